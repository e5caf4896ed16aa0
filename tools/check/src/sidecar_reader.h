// Reads a result's uncertainty sidecar (NAME.tsl2 -> NAME.err): the result's
// seven header lines, the air-kerma reference's relative standard error, and
// three blocks (primary, scattered, total) of per-cell relative standard
// errors in the result's row layout. Kept in one file of its own until the
// format library has the sidecar's reader and writer, which then take its
// place.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dose_grid.h"

namespace tsl2::check {

inline constexpr int SIDECAR_LINES = RESULT_HEADER_LINES + 1 + 3 * CELLS_Y * CELLS_Z;  // 12008

struct Sidecar {
  std::array<std::string, RESULT_HEADER_LINES> HeaderLines;  // without line ends
  double ReferenceError = 0;   // relative standard error of the air-kerma reference
  std::vector<float> Primary;  // relative standard errors, GridIndex order
  std::vector<float> Scattered;
  std::vector<float> Total;
};

// The sidecar's name for a result file: its extension replaced by ".err".
std::filesystem::path SidecarPathFor(const std::filesystem::path& result);

// Throws CheckInputError naming the file and line when the file is missing,
// has the wrong number of lines, or holds a field that is not a number or is
// negative.
Sidecar ReadSidecar(const std::filesystem::path& file);

// Writes a sidecar in the layout above (E9.3 fields, CR LF line ends).
// Throws CheckInputError when the file cannot be written.
void WriteSidecar(const std::filesystem::path& file, const Sidecar& sidecar);

}  // namespace tsl2::check
