// The parallel mode's tallies: every deposit and every air-kerma contribution
// summed as a 64-bit integer count of a fixed unit. Integer sums are exact and
// do not depend on the order of the adds, so any split of the histories over
// threads and ranks gives the same sums, bit for bit.
#pragma once

#include <cstdint>
#include <vector>

#include "conditions.h"
#include "dose_tally.h"
#include "physics_tables.h"

namespace tsl2 {

// The unit: 2^-21 keV (for the reference, 2^-21 keV times the unit of
// AirMuTr).
//
// Range. A history deposits at most its starting energy times its weight,
// summed over all its cells: each incoherent scattering gives E - E' and the
// photoelectric absorption the rest, at most 150 keV times the weight
// (weight 1 on the central row's filtration). Nothing bounds how many
// histories reach one cell, so the check below assumes that every history of
// the run puts everything into the same cell. Rounding each amount to the
// unit at most doubles it (an amount below half a unit becomes 0, any other at
// most gains half a unit), so a 10^10-history run of 150 keV photons sums to
// at most 2 x 10^10 x 150 x 2^21 = 6.3e18 units, below 2^63 = 9.2e18. At
// 2^-22 keV the same run could reach 1.3e19 and overflow.
//
// Resolution. Every amount from 4 keV up is a single whose last bit is worth
// at least 2^-21 keV, so it converts exactly; below 4 keV the rounding moves an
// amount by at most 2^-22 keV (2.4e-7 keV), a few parts in 10^8 of a 10 keV
// deposit, far below the three digits the result file keeps.
inline constexpr double FIXED_UNITS_PER_KEV = 2097152.0;  // 2^21
inline constexpr double KEV_PER_FIXED_UNIT = 1.0 / FIXED_UNITS_PER_KEV;

// An amount (keV, single as formed) in fixed units, rounded half up. In
// double, amount x 2^21 is exact and adding 0.5 is exact, so the truncation
// rounds exactly; the amounts are never negative.
inline std::int64_t ToFixedUnits(float amount) {
  return static_cast<std::int64_t>(static_cast<double>(amount) * FIXED_UNITS_PER_KEV + 0.5);
}

struct FixedDoseTally {
  using Value = std::int64_t;
  // Same layout as DoseTally: component fastest, then CellX, CellY, CellZ.
  std::vector<std::int64_t, HugePageAllocator<std::int64_t>> values =
      std::vector<std::int64_t, HugePageAllocator<std::int64_t>>(2 * CELLS_X * CELLS_Y * CELLS_Z,
                                                                 0);
  std::int64_t AirKermaReference = 0;

  std::int64_t& at(int component, int cellX, int cellY, int cellZ) {
    return values[DoseTally::Index(component, cellX, cellY, cellZ)];
  }

  // Adds another tally, element by element (exact).
  void Add(const FixedDoseTally& other);
};

// The sums in keV (and keV times the AirMuTr unit) for the normalisation and
// the result file: each count times 2^-21, rounded to double.
void ConvertToDoseTally(const FixedDoseTally& fixed, DoseTally& tally);

}  // namespace tsl2
