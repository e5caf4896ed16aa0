// A phantom result written for 3D tools and spreadsheets, as the racetrack's
// export does: NRRD volumes of a dose or of the total's relative error, and
// CSV tables of a slice or a profile, in per cent of the air kerma or, with
// a kerma scale, in mGy. Every file is written whole or not at all (failures
// are ExportError). No Qt.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kerma_scale.h"
#include "phantom_result.h"
#include "phantom_slices.h"

namespace tessalin {

enum class PhantomDose { Primary, Scattered, Total };

// One dose over the whole grid, in per cent or mGy, as 32-bit floats on the
// engine's axes (mm from the rotation centre).
void WritePhantomDoseVolume(const std::filesystem::path& file, const PhantomResult& result,
                            PhantomDose dose, const std::optional<KermaScale>& kerma);

// The total dose's relative standard error in per cent, the kerma's in
// quadrature when the doses are in mGy.
void WritePhantomErrorVolume(const std::filesystem::path& file, const PhantomResult& result,
                             const std::optional<KermaScale>& kerma);

// The slice through cell: its two axes' positions (mm) and the three doses,
// then the total's relative error (%), one line per cell.
void WritePhantomSliceCsv(const std::filesystem::path& file, const PhantomResult& result,
                          SliceOrientation orientation, const std::array<int, 3>& cell,
                          const std::optional<KermaScale>& kerma);

// A profile: the distance along it and each point's position (mm), the three
// doses and the total's relative error. what says where the line runs.
void WritePhantomProfileCsv(const std::filesystem::path& file, const PhantomResult& result,
                            const std::vector<ProfilePoint>& points, const std::string& what,
                            const std::optional<KermaScale>& kerma);

// The profile along X through cell (the command line's --view profile).
std::vector<ProfilePoint> ProfileAlongX(const PhantomResult& result,
                                        const std::array<int, 3>& cell);

// The viewer's export beside NAME.run.json, each name ending in its unit U
// ("percent" or "mGy"): NAME_primary_U.nrrd, NAME_scattered_U.nrrd,
// NAME_total_U.nrrd, NAME_total_error_percent.nrrd (NAME_total_mGy_error_percent.nrrd
// in mGy, the kerma's error within), NAME_axial_U.csv, NAME_coronal_U.csv,
// NAME_sagittal_U.csv through cell, and NAME_profile_U.csv when points is
// not empty. Returns the files written; throws ExportError at the first
// that fails.
std::vector<std::filesystem::path> ExportPhantomResult(const PhantomResult& result,
                                                       const std::array<int, 3>& cell,
                                                       const std::vector<ProfilePoint>& points,
                                                       const std::string& profileWhat,
                                                       const std::optional<KermaScale>& kerma);

}  // namespace tessalin
