// The energy grid every file of the system shares: spectra, the conditions
// file and the physics data all run over the same bins.
#pragma once

namespace tsl2 {

// Bin i (1..ENERGY_BINS) stands for 0.5 * i keV. Tables indexed by bin keep
// entry 0 unused, so they hold ENERGY_BINS + 1 entries.
inline constexpr int ENERGY_BINS = 300;
inline constexpr double ENERGY_BIN_WIDTH = 0.5;  // keV

}  // namespace tsl2
