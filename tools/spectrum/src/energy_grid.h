// The energy binning of spectrum files and of the engine, as the tool's
// arrays hold it: element i of a BinArray is bin k = i + 1.
#pragma once

#include <array>

#include "energy_bins.h"

namespace tessalin::spectrum {

using tsl2::ENERGY_BIN_WIDTH;
using tsl2::ENERGY_BINS;

// One value per bin; element i holds bin k = i + 1.
using BinArray = std::array<double, ENERGY_BINS>;

// Energy of the element i of a BinArray, keV.
constexpr double BinEnergy(int i) { return ENERGY_BIN_WIDTH * (i + 1); }

}  // namespace tessalin::spectrum
