// The columns of the three physics data files the engine reads, shared by
// the engine's reader, the generator that writes them and the spectrum tool
// that reads two of them.
//
// Each value is an Ew.d field right-justified in its columns. The writer
// puts more digits in a field than the reader's d: d only matters to a field
// written without a point, and the extra digits keep the coefficients'
// interpolation accurate.
#pragma once

#include "energy_bins.h"

namespace tsl2::physics_files {

struct Column {
  int First;          // 1-based first column
  int Width;          // characters
  int ReadDecimals;   // d of the reader's Fw.d / Ew.d field
  int WrittenDigits;  // digits the writer puts after the point
};

// ICRUSoft.dat: the row count and the density (free-form, one a line), the
// energy rows (energy in MeV and the three coefficients of soft tissue in
// 1/cm), then FORM_ROWS rows of the scattering functions.
inline constexpr const char* ICRU_SOFT_FILE = "ICRUSoft.dat";
inline constexpr int MAX_SOFT_ROWS = 35;
inline constexpr int FORM_ROWS = 45;
inline constexpr Column SOFT_ENERGY{1, 9, 3, 3};  // MeV
inline constexpr Column SOFT_COHERENT{10, 10, 3, 4};
inline constexpr Column SOFT_INCOHERENT{20, 10, 3, 4};
inline constexpr Column SOFT_PHOTOELECTRIC{30, 10, 3, 4};
inline constexpr Column FORM_X{1, 10, 3, 4};  // 1/angstrom
inline constexpr Column FORM_COHERENT_CUMULATIVE{11, 12, 5, 6};
inline constexpr Column FORM_INCOHERENT_S{23, 12, 5, 6};

// AirMUtr.dat: one line per energy bin, the bin energy in MeV and the mass
// energy-transfer coefficient of air in cm^2/g. The energy fills its nine
// columns, so the two fields touch.
inline constexpr const char* AIR_MU_TR_FILE = "AirMUtr.dat";
inline constexpr Column AIR_ENERGY{1, 9, 3, 4};  // MeV
inline constexpr Column AIR_MU_TR{10, 12, 4, 6};

// Mus.dat: one line per energy bin, the bin energy in MeV and the linear
// attenuation coefficients (1/cm) of water, aluminium, copper and titanium.
inline constexpr const char* MUS_FILE = "Mus.dat";
inline constexpr Column MUS_ENERGY{1, 10, 3, 4};  // MeV
inline constexpr int MUS_MATERIALS = 4;
inline constexpr Column MUS_MATERIAL[MUS_MATERIALS] = {
    {11, 13, 5, 6}, {24, 13, 5, 6}, {37, 13, 5, 6}, {50, 13, 5, 6}};
inline constexpr int MUS_ALUMINIUM = 1;  // index in MUS_MATERIAL: the filter material

// Both per-bin files hold one line for each of the ENERGY_BINS bins.
inline constexpr int BIN_LINES = ENERGY_BINS;

}  // namespace tsl2::physics_files
