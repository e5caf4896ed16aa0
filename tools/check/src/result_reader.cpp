/*
 * Reads a result file whole and within a size bound, hashes its exact bytes, keeps its header
 * lines as text and parses both dose blocks through the format library's parser into flat grids.
 * Any FileError from reading or parsing becomes a CheckInputError that carries the file, line and
 * field. ReadResultPrimary keeps only the primary block and the hash that ReadResultDose produces.
 */
#include "result_reader.h"

#include "bounded_file.h"
#include "check_error.h"
#include "file_error.h"
#include "printable_text.h"
#include "result_format.h"
#include "sha256.h"

namespace tsl2::check {

std::string ReadInputFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  try {
    return ReadBoundedFile(file, maxBytes,
                           "the file is too large for a result or an uncertainty file");
  } catch (const FileError& error) {
    throw CheckInputError(LocationText(error.file(), error.line(), error.field()) + ": " +
                          PrintableMessage(error.what()));
  }
}

ResultDose ReadResultDose(const std::filesystem::path& file) {
  // A result is 14.4 MB; twice that is something else.
  const std::string text = ReadInputFile(file, 2 * static_cast<std::uintmax_t>(RESULT_FILE_BYTES));
  ResultDose result;
  // The hash is taken of the bytes as read, before any parsing, so it can be compared with the
  // hash that a sidecar names.
  result.Sha256 = Sha256Hex(text);
  result.HeaderLines = LeadingLines<RESULT_HEADER_LINES>(text);
  // The reader hands out rows as doubles.
  std::vector<double> blocks[2];
  for (std::vector<double>& block : blocks) block.assign(GRID_CELLS, 0.0);
  try {
    ResultHeader header;
    const std::size_t start = ParseResultFileHeader(text, file.string(), header);
    ParseResultValues(text, start, file.string(), [&](int component, int cellY, int cellZ) {
      // Each parsed value is written at X index 1 of block component - 1: component 1 fills the
      // primary block and component 2 the scattered block.
      return &blocks[component - 1][GridIndex(1, cellY, cellZ)];
    });
  } catch (const FileError& error) {
    throw CheckInputError(LocationText(error.file(), error.line(), error.field()) + ": " +
                          PrintableMessage(error.what()));
  }
  // The values are narrowed from double to float here; any cell the parser never wrote stays 0.
  result.Primary.assign(blocks[0].begin(), blocks[0].end());
  result.Scattered.assign(blocks[1].begin(), blocks[1].end());
  return result;
}

ResultPrimary ReadResultPrimary(const std::filesystem::path& file) {
  ResultDose dose = ReadResultDose(file);
  return {std::move(dose.HeaderLines), std::move(dose.Primary), std::move(dose.Sha256)};
}

}  // namespace tsl2::check
