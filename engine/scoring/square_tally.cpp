/*
 * Merges the parallel mode's exact 128-bit sums of squares and turns them into double sums in
 * keV^2 for the uncertainty estimate.
 */
#include "square_tally.h"

#include "fixed_tally.h"

namespace tsl2 {

void FixedSquareTally::Add(const FixedSquareTally& other) {
  for (std::size_t i = 0; i < values.size(); ++i) values[i] += other.values[i];
  AirKermaSquares += other.AirKermaSquares;
}

void ConvertToSquareTally(const FixedSquareTally& fixed, SquareTally& squares) {
  constexpr double KEV2_PER_UNIT = KEV_PER_FIXED_UNIT * KEV_PER_FIXED_UNIT;  // 2^-42, exact
  for (std::size_t i = 0; i < fixed.values.size(); ++i) {
    // The only rounding is the count's conversion to double; scaling by a power of two adds no
    // further error.
    squares.values[i] = static_cast<double>(fixed.values[i]) * KEV2_PER_UNIT;
  }
  squares.AirKermaSquares = static_cast<double>(fixed.AirKermaSquares) * KEV2_PER_UNIT;
}

}  // namespace tsl2
