/*
 * Turns the spectrum and history count into each (step, bin) pair's histories, and adds them up
 * over every bin and projection step for the run's total.
 */
#include "projection_plan.h"

namespace tsl2 {

std::int32_t BinHistories(const Conditions& c, int energyBin) {
  if (energyBin > ENERGY_BINS) return 0;
  // For example, a bin with spectrum 0.3 in a 90-history run gives 0.3 * 90 / 9 = 3 histories per
  // step.
  const float share = c.Spectrum[energyBin] * c.HistoryCount / static_cast<float>(PROJECTION_STEPS);
  // Written negated so that a NaN share also runs no history.
  if (!(share >= 1.0f)) return 0;
  return static_cast<std::int32_t>(share);
}

std::int64_t RunHistoryCount(const Conditions& conditions) {
  std::int64_t total = 0;
  for (int bin = FIRST_ENERGY_BIN; bin <= conditions.TopEnergyBin; ++bin) {
    total += BinHistories(conditions, bin);
  }
  // Every step gets the same bins, so one step's sum times the step count covers the run.
  return total * PROJECTION_STEPS;
}

}  // namespace tsl2
