// What the self-check needs of a result's uncertainty sidecar (NAME.tsl2 ->
// NAME.err), read with the format library's reader: the seven header lines
// as text, the air-kerma reference's relative standard error and the three
// blocks of per-cell relative standard errors.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dose_grid.h"
#include "result_format.h"

namespace tsl2::check {

struct Sidecar {
  std::array<std::string, RESULT_HEADER_LINES> HeaderLines;  // without line ends
  double ReferenceError = 0;     // relative standard error of the air-kerma reference
  std::vector<float> Primary;    // relative standard errors, GridIndex order
  std::vector<float> Scattered;  // the same
  std::vector<float> Total;      // the same
  std::string ResultSha256;      // the result it names; empty in an older sidecar
};

// The sidecar's name for a result file.
std::filesystem::path SidecarPathFor(const std::filesystem::path& result);

// Throws CheckInputError naming the file, line and field when the file is
// missing, has the wrong number of lines, or holds a field that is not a
// relative error.
Sidecar ReadSidecar(const std::filesystem::path& file);

}  // namespace tsl2::check
