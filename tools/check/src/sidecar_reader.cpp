#include "sidecar_reader.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string_view>

#include "check_error.h"
#include "fixed_format.h"

namespace tsl2::check {
namespace {

// Each block of the sidecar is laid out as the result's primary block.
constexpr int VALUE_WIDTH = RESULT_VALUE_WIDTH;
constexpr int BLOCK_ROWS = CELLS_Y * CELLS_Z;

struct RowCells {
  int CellY = 0;
  int CellZ = 0;
};

// The (CellY, CellZ) of each row of a block, in the result's row order.
const std::vector<RowCells>& BlockRows() {
  static const std::vector<RowCells> rows = [] {
    std::vector<RowCells> r(BLOCK_ROWS);
    for (int cellY = 1; cellY <= CELLS_Y; ++cellY) {
      for (int cellZ = 1; cellZ <= CELLS_Z; ++cellZ) {
        const long row = ResultLineOf(1, cellY, cellZ) - RESULT_HEADER_LINES;
        r[static_cast<std::size_t>(row)] = {cellY, cellZ};
      }
    }
    return r;
  }();
  return rows;
}

[[noreturn]] void Fail(const std::filesystem::path& file, long line, const std::string& reason) {
  std::string where = file.string();
  if (line > 0) where += ", line " + std::to_string(line);
  throw CheckInputError(where + ": " + reason);
}

float ParseError(const std::filesystem::path& file, long line, std::string_view field, int column) {
  float value = 0;
  fixed_format::FieldError error;
  if (!fixed_format::ParseFixedReal(field, 3, value, error)) {
    Fail(file, line,
         "value " + std::to_string(column) + " \"" + std::string(field) + "\" is not a number");
  }
  if (!(value >= 0.0f)) {
    Fail(file, line,
         "value " + std::to_string(column) + " \"" + std::string(field) +
             "\" is negative; a relative standard error cannot be");
  }
  return value;
}

}  // namespace

std::filesystem::path SidecarPathFor(const std::filesystem::path& result) {
  std::filesystem::path sidecar = result;
  sidecar.replace_extension(".err");
  return sidecar;
}

Sidecar ReadSidecar(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) Fail(file, 0, "cannot be opened");
  std::ostringstream buffer;
  buffer << in.rdbuf();
  const std::string text = buffer.str();

  Sidecar sidecar;
  std::vector<float>* blocks[3] = {&sidecar.Primary, &sidecar.Scattered, &sidecar.Total};
  for (std::vector<float>* block : blocks) block->assign(GRID_CELLS, 0.0f);
  std::size_t start = 0;
  long line = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view record(text.data() + start, end - start);
    if (!record.empty() && record.back() == '\r') record.remove_suffix(1);
    ++line;
    start = end + 1;
    if (line <= RESULT_HEADER_LINES) {
      sidecar.HeaderLines[static_cast<std::size_t>(line - 1)] = std::string(record);
      continue;
    }
    if (line == RESULT_HEADER_LINES + 1) {
      sidecar.ReferenceError = ParseError(file, line, record.substr(0, VALUE_WIDTH), 1);
      continue;
    }
    if (line > SIDECAR_LINES) Fail(file, line, "more lines than a sidecar holds");
    if (record.size() < static_cast<std::size_t>(RESULT_ROW_CHARACTERS)) {
      Fail(file, line,
           "an error row of " + std::to_string(record.size()) + " characters, not 1800");
    }
    const long row = line - RESULT_HEADER_LINES - 2;  // 0-based over the three blocks
    std::vector<float>& block = *blocks[row / BLOCK_ROWS];
    const RowCells cells = BlockRows()[static_cast<std::size_t>(row % BLOCK_ROWS)];
    for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
      block[GridIndex(cellX, cells.CellY, cells.CellZ)] = ParseError(
          file, line, record.substr(static_cast<std::size_t>(cellX - 1) * VALUE_WIDTH, VALUE_WIDTH),
          cellX);
    }
  }
  if (line < SIDECAR_LINES) {
    Fail(file, 0,
         "ends after line " + std::to_string(line) + " of the " + std::to_string(SIDECAR_LINES) +
             " a sidecar holds");
  }
  return sidecar;
}

void WriteSidecar(const std::filesystem::path& file, const Sidecar& sidecar) {
  std::string text;
  text.reserve(static_cast<std::size_t>(SIDECAR_LINES) * (RESULT_ROW_CHARACTERS + 2));
  for (const std::string& header : sidecar.HeaderLines) text += header + "\r\n";
  text += fixed_format::FormatE(sidecar.ReferenceError, VALUE_WIDTH, 3) + "\r\n";
  const std::vector<float>* blocks[3] = {&sidecar.Primary, &sidecar.Scattered, &sidecar.Total};
  char row[RESULT_ROW_CHARACTERS];
  for (const std::vector<float>* block : blocks) {
    for (const RowCells& cells : BlockRows()) {
      for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
        // A block left empty is written as cells without dose.
        const float value = block->size() == GRID_CELLS
                                ? (*block)[GridIndex(cellX, cells.CellY, cells.CellZ)]
                                : 0.0f;
        fixed_format::PutE(row + (cellX - 1) * VALUE_WIDTH, value, VALUE_WIDTH, 3);
      }
      text.append(row, sizeof row);
      text += "\r\n";
    }
  }
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) Fail(file, 0, "cannot be written");
}

}  // namespace tsl2::check
