// What the self-check needs of a result file: its seven header lines as
// text and the primary dose block, read with the format library's reader.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "dose_grid.h"
#include "line_cursor.h"
#include "result_format.h"

namespace tsl2::check {

struct ResultPrimary {
  std::array<std::string, RESULT_HEADER_LINES> HeaderLines;  // without line ends
  std::vector<float> Primary;                                // relative dose, GridIndex order
  std::string Sha256;  // of the file's bytes, which its sidecar names
};

// Throws CheckInputError naming the file, line and field when the file is
// missing, short, or holds a field that is not a number.
ResultPrimary ReadResultPrimary(const std::filesystem::path& file);

// Both blocks of a result, for comparisons of the whole dose.
struct ResultDose {
  std::array<std::string, RESULT_HEADER_LINES> HeaderLines;  // without line ends
  std::vector<float> Primary;                                // relative dose, GridIndex order
  std::vector<float> Scattered;                              // the same
  std::string Sha256;
};
ResultDose ReadResultDose(const std::filesystem::path& file);

// The whole file's bytes, read bounded: a folder, a device, a pipe or a
// file larger than maxBytes is refused at once. Throws CheckInputError naming
// the file and why.
std::string ReadInputFile(const std::filesystem::path& file, std::uintmax_t maxBytes);

// The first count lines of text, without their line ends (CR LF or LF).
template <std::size_t N>
std::array<std::string, N> LeadingLines(const std::string& text) {
  std::array<std::string, N> lines;
  LineCursor cursor(text);
  std::string_view line;
  for (std::string& kept : lines) {
    if (!cursor.Next(line)) break;
    kept = line;
  }
  return lines;
}

}  // namespace tsl2::check
