// Reads what the self-check needs of a result file: its seven header lines
// and the primary dose block. Kept in one file of its own so that the format
// library's reader can take its place.
#pragma once

#include <array>
#include <filesystem>
#include <string>
#include <vector>

#include "dose_grid.h"

namespace tsl2::check {

struct ResultPrimary {
  std::array<std::string, HEADER_LINES> HeaderLines;  // without line ends
  std::vector<float> Primary;                         // relative dose, GridIndex order
};

// Throws CheckInputError naming the file and line when the file is missing,
// short, or holds a field that is not a number.
ResultPrimary ReadResultPrimary(const std::filesystem::path& file);

}  // namespace tsl2::check
