#include "result_reader.h"

#include <fstream>
#include <sstream>
#include <string_view>

#include "check_error.h"
#include "fixed_format.h"

namespace tsl2::check {
namespace {

constexpr int VALUE_WIDTH = 9;  // E9.3
constexpr int RESULT_LINES = HEADER_LINES + 2 * GRID_Y * GRID_Z;

[[noreturn]] void Fail(const std::filesystem::path& file, long line, const std::string& reason) {
  std::string where = file.string();
  if (line > 0) where += ", line " + std::to_string(line);
  throw CheckInputError(where + ": " + reason);
}

}  // namespace

ResultPrimary ReadResultPrimary(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, 0, "cannot be opened");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  ResultPrimary result;
  result.Primary.assign(GRID_CELLS, 0.0f);
  std::size_t start = 0;
  long line = 0;
  // Only the header and the primary block are needed; the scattered block is
  // counted so that a cut-off file is refused.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view record(text.data() + start, end - start);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    ++line;
    start = end + 1;
    if (line <= HEADER_LINES) {
      result.HeaderLines[static_cast<std::size_t>(line - 1)] = std::string(record);
      continue;
    }
    if (line > RESULT_LINES) Fail(file, line, "more lines than a result file holds");
    if (record.size() < static_cast<std::size_t>(GRID_X * VALUE_WIDTH)) {
      Fail(file, line, "a dose row of " + std::to_string(record.size()) + " characters, not 1800");
    }
    const long row = line - HEADER_LINES - 1;  // 0-based over both blocks
    if (row >= GRID_Y * GRID_Z) continue;      // scattered block
    const int cellY = static_cast<int>(row / GRID_Z) + 1;
    const int cellZ = static_cast<int>(row % GRID_Z) + 1;
    for (int cellX = 1; cellX <= GRID_X; ++cellX) {
      const std::string_view field =
          record.substr(static_cast<std::size_t>(cellX - 1) * VALUE_WIDTH, VALUE_WIDTH);
      float value = 0;
      fixed_format::FieldError error;
      if (!fixed_format::ParseFixedReal(field, 3, value, error)) {
        Fail(file, line,
             "value " + std::to_string(cellX) + " \"" + std::string(field) + "\" is not a number");
      }
      result.Primary[GridIndex(cellX, cellY, cellZ)] = value;
    }
  }
  if (line < RESULT_LINES) {
    Fail(file, 0,
         "ends after line " + std::to_string(line) + " of the " + std::to_string(RESULT_LINES) +
             " a result file holds");
  }
  return result;
}

}  // namespace tsl2::check
