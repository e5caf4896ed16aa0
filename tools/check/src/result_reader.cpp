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

ResultPrimary ReadResultPrimary(const std::filesystem::path& file) {
  // A result is 14.4 MB; twice that is something else.
  const std::string text = ReadInputFile(file, 2 * static_cast<std::uintmax_t>(RESULT_FILE_BYTES));
  ResultPrimary result;
  result.Sha256 = Sha256Hex(text);
  result.HeaderLines = LeadingLines<RESULT_HEADER_LINES>(text);
  // The reader hands out rows as doubles; the primary block is kept, the
  // scattered rows all go through one scratch row.
  std::vector<double> primary(GRID_CELLS, 0.0);
  std::vector<double> scratch(CELLS_X, 0.0);
  try {
    ResultHeader header;
    const std::size_t start = ParseResultFileHeader(text, file.string(), header);
    ParseResultValues(text, start, file.string(), [&](int component, int cellY, int cellZ) {
      return component == 1 ? &primary[GridIndex(1, cellY, cellZ)] : scratch.data();
    });
  } catch (const FileError& error) {
    throw CheckInputError(LocationText(error.file(), error.line(), error.field()) + ": " +
                          PrintableMessage(error.what()));
  }
  result.Primary.assign(primary.begin(), primary.end());
  return result;
}

}  // namespace tsl2::check
