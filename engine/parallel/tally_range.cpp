#include "tally_range.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "engine_error.h"
#include "fixed_tally.h"
#include "source_sampling.h"

namespace tsl2 {

namespace {

// The thinnest filtration any ray can get: the interpolation never leaves the
// range of the two rows it joins, and below the first row's position it joins
// row 1 to the point (0, 0).
double ThinnestFiltration(const Conditions& c) {
  const int last =
      std::clamp(c.FilterRowCount + 2, 1, static_cast<int>(c.FilterPosition.size()) - 1);
  double thinnest = c.FilterThickness[1];
  for (int row = 2; row <= last; ++row) {
    thinnest = std::min(thinnest, static_cast<double>(c.FilterThickness[row]));
  }
  if (c.FilterPosition[1] > 0.0f) thinnest = std::min(thinnest, 0.0);
  return thinnest;
}

}  // namespace

void CheckFixedTallyRange(const Conditions& c, const PhysicsTables& tables) {
  const double extraMin = ThinnestFiltration(c) - static_cast<double>(c.FilterThickness[1]);
  double doseBound = 0;       // keV
  double referenceBound = 0;  // keV x AirMuTr unit
  for (int bin = FIRST_ENERGY_BIN; bin <= std::min(c.TopEnergyBin, ENERGY_BINS); ++bin) {
    const double histories = static_cast<double>(BinHistories(c, bin)) * PROJECTION_STEPS;
    if (histories == 0) continue;
    const double energy = 0.5 * bin;
    // Checked before exp(): under the floating-point traps an overflow
    // would stop the engine instead of refusing the job.
    const double exponent = -(extraMin * static_cast<double>(tables.FilterMu[bin]));
    const double heaviest = exponent < 600.0 ? std::exp(exponent) : 1e260;
    doseBound += histories * energy * heaviest;
    referenceBound +=
        histories * std::fabs(static_cast<double>(tables.AirMuTr[bin])) * energy * heaviest;
  }
  // Twice for the rounding to whole units, and a little more for the
  // single-precision forming of the amounts.
  const double factor = 2.0 * (1.0 + 0x1p-20) * FIXED_UNITS_PER_KEV;
  const double limit = 0x1p63 * (1.0 - 0x1p-40);
  for (const auto& [bound, what] : {std::pair{doseBound, "energy deposited"},
                                    std::pair{referenceBound, "air-kerma reference"}}) {
    if (!(bound * factor < limit)) {
      char reason[300];
      std::snprintf(reason, sizeof reason,
                    "the run is too large for the parallel mode's exact tallies: the %s could "
                    "reach %.3g keV, more than the 64-bit sums hold (%.3g keV); run fewer "
                    "histories (HistoryCount %.4g)",
                    what, bound, limit / factor, static_cast<double>(c.HistoryCount));
      throw EngineError(FailedOperation::Input, "joken.dat", reason);
    }
  }
}

}  // namespace tsl2
