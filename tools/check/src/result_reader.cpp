#include "result_reader.h"

#include "bounded_file.h"
#include "check_error.h"
#include "file_error.h"
#include "result_format.h"

namespace tsl2::check {

// A result is 14.4 MB and its sidecar 21.6 MB; many times that is neither.
constexpr std::size_t MAX_INPUT_BYTES = std::size_t{256} << 20;

std::string ReadInputFile(const std::filesystem::path& file) {
  try {
    return ReadBoundedFile(file, MAX_INPUT_BYTES,
                           "the file is too large for a result or an uncertainty file");
  } catch (const FileError& error) {
    if (error.operation() == FailedOperation::Open)
      throw CheckInputError(file.string() + ": cannot be opened");
    throw CheckInputError(LocationText(error.file(), error.line(), error.field()) + ": " +
                          error.what());
  }
}

ResultPrimary ReadResultPrimary(const std::filesystem::path& file) {
  const std::string text = ReadInputFile(file);
  ResultPrimary result;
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
                          error.what());
  }
  result.Primary.assign(primary.begin(), primary.end());
  return result;
}

}  // namespace tsl2::check
