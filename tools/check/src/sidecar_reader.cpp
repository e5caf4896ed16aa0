/*
 * Reads a result's uncertainty sidecar into a Sidecar: the whole text is read, its leading header
 * lines kept as text, and the format library's parser fills three per-cell blocks and the
 * reference error. Parse errors are turned into CheckInputError carrying the file, line and field.
 */
#include "sidecar_reader.h"

#include "check_error.h"
#include "file_error.h"
#include "result_reader.h"
#include "uncertainty_format.h"

namespace tsl2::check {

std::filesystem::path SidecarPathFor(const std::filesystem::path& result) {
  return UncertaintyFileFor(result);
}

Sidecar ReadSidecar(const std::filesystem::path& file) {
  const std::string text = ReadInputFile(file);
  Sidecar sidecar;
  sidecar.HeaderLines = LeadingLines<RESULT_HEADER_LINES>(text);
  std::vector<double> blocks[UNCERTAINTY_COMPONENTS];
  // Each block starts as GRID_CELLS zeros, so every address the callback hands out lies inside an
  // allocated block.
  for (std::vector<double>& block : blocks) block.assign(GRID_CELLS, 0.0);
  try {
    UncertaintyHeader header;
    // The callback gives the parser the address for a value; component counts from 1, hence the
    // component - 1.
    ParseUncertaintyFile(text, file.string(), header, [&](int component, int cellY, int cellZ) {
      return &blocks[component - 1][GridIndex(1, cellY, cellZ)];
    });
    sidecar.ReferenceError = header.ReferenceError;
  } catch (const FileError& error) {
    // Only the format library's FileError is caught; it is rethrown as CheckInputError with its
    // location text in front.
    throw CheckInputError(LocationText(error.file(), error.line(), error.field()) + ": " +
                          error.what());
  }
  // The blocks are parsed as doubles and stored in the Sidecar as floats.
  sidecar.Primary.assign(blocks[0].begin(), blocks[0].end());
  sidecar.Scattered.assign(blocks[1].begin(), blocks[1].end());
  sidecar.Total.assign(blocks[2].begin(), blocks[2].end());
  return sidecar;
}

}  // namespace tsl2::check
