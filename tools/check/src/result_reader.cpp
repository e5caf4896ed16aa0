#include "result_reader.h"

#include <fstream>
#include <sstream>

#include "check_error.h"
#include "file_error.h"
#include "result_format.h"

namespace tsl2::check {

std::string ReadInputFile(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw CheckInputError(file.string() + ": cannot be opened");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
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
