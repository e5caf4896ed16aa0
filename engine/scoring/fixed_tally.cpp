/*
 * Merges the parallel mode's integer tallies and turns them into the keV sums that normalisation
 * and the result file read.
 */
#include "fixed_tally.h"

namespace tsl2 {

void FixedDoseTally::Add(const FixedDoseTally& other) {
  for (std::size_t i = 0; i < values.size(); ++i) values[i] += other.values[i];
  AirKermaReference += other.AirKermaReference;
}

void ConvertToDoseTally(const FixedDoseTally& fixed, DoseTally& tally) {
  for (std::size_t i = 0; i < fixed.values.size(); ++i) {
    // Element i maps to element i; for example, 2^21 units become 1.0 keV.
    tally.values[i] = static_cast<double>(fixed.values[i]) * KEV_PER_FIXED_UNIT;
  }
  tally.AirKermaReference = static_cast<double>(fixed.AirKermaReference) * KEV_PER_FIXED_UNIT;
}

}  // namespace tsl2
