// The result file (NAME.tsl2) that carries a run's dose from the engine to
// the viewer: its grid, its header, the order of its values, its writer and
// its reader.
//
// Layout, CR LF line ends:
//   line 1      the condition comment, A30
//   lines 2-6   SourceAxisDistance, BeamWidthRotation, BeamWidthAxial,
//               PhantomA, PhantomB, each F5.1
//   line 7      HistoryCount, E8.2
//   lines 8-    for component 1 (primary), 2 (scattered); CellY 1..40;
//               CellZ 1..100: one line of the 200 CellX values, each E9.3.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "dose_grid.h"
#include "safe_file.h"

namespace tsl2 {

inline constexpr int RESULT_COMPONENTS = 2;  // primary, scattered

inline constexpr int RESULT_HEADER_LINES = 7;
inline constexpr int RESULT_COMMENT_WIDTH = 30;  // A30
inline constexpr int RESULT_VALUE_WIDTH = 9;     // E9.3
inline constexpr int RESULT_VALUE_DECIMALS = 3;
inline constexpr int RESULT_ROW_CHARACTERS = CELLS_X * RESULT_VALUE_WIDTH;
inline constexpr long RESULT_ROWS = long{RESULT_COMPONENTS} * CELLS_Y * CELLS_Z;
inline constexpr long RESULT_FILE_LINES = RESULT_HEADER_LINES + RESULT_ROWS;
// Header 32 + 5 x 7 + 10 bytes, then rows of 1800 characters and CR LF.
inline constexpr long RESULT_HEADER_BYTES = (RESULT_COMMENT_WIDTH + 2) + 5 * (5 + 2) + (8 + 2);
inline constexpr long RESULT_FILE_BYTES =
    RESULT_HEADER_BYTES + RESULT_ROWS * (RESULT_ROW_CHARACTERS + 2);

// The run's conditions as repeated at the top of a result file.
struct ResultHeader {
  std::string ConditionComment;   // line 1 (raw bytes, code page of the writer)
  double SourceAxisDistance = 0;  // cm
  double BeamWidthRotation = 0;   // cm, at the rotation centre
  double BeamWidthAxial = 0;      // cm, at the rotation centre
  double PhantomA = 0;            // cm, straight part of the racetrack
  double PhantomB = 0;            // cm, thickness (diameter of the half-discs)
  double HistoryCount = 0;        // photon histories
  // The SHA-256 of the whole file's bytes, which its sidecar and run record
  // name; set by the readers that hold the whole file, empty otherwise.
  std::string Sha256;
};

// Calls row(component, cellY, cellZ) for each line of values of components
// 1..components in the order the result file holds them. The one statement of
// the loop nesting, shared with the uncertainty sidecar's three blocks.
template <class RowFunction>
constexpr void ForEachGridRow(int components, RowFunction&& row) {
  for (int component = 1; component <= components; ++component) {
    for (int cellY = 1; cellY <= CELLS_Y; ++cellY) {
      for (int cellZ = 1; cellZ <= CELLS_Z; ++cellZ) row(component, cellY, cellZ);
    }
  }
}

// The result file's rows: components 1 (primary) and 2 (scattered).
template <class RowFunction>
constexpr void ForEachResultRow(RowFunction&& row) {
  ForEachGridRow(RESULT_COMPONENTS, row);
}

// 0-based line of the file that holds the values of (component, CellY, CellZ).
constexpr long ResultLineOf(int component, int cellY, int cellZ) {
  return RESULT_HEADER_LINES + (long{component} - 1) * CELLS_Y * CELLS_Z +
         (long{cellY} - 1) * CELLS_Z + (cellZ - 1);
}

// ResultLineOf is the closed form of ForEachResultRow's order; checked here
// so that the two cannot drift apart.
constexpr bool ResultLineOfFollowsTheNesting() {
  long line = RESULT_HEADER_LINES;
  bool agrees = true;
  ForEachResultRow(
      [&](int c, int y, int z) { agrees = agrees && ResultLineOf(c, y, z) == line++; });
  return agrees && line == RESULT_FILE_LINES;
}
static_assert(ResultLineOfFollowsTheNesting());

// Fills values[0..CELLS_X) with the dose of CellX = 1..200 for one
// (component, CellY, CellZ).
using ResultRowSource = std::function<void(int component, int cellY, int cellZ, double* values)>;

// One row line: the CELLS_X values as E9.3 fields, then the line end, into
// out[0..RESULT_ROW_CHARACTERS + 2), without allocating.
void FormatResultRow(const double* values, char* out);

// The header's seven lines with their line ends.
std::string FormatResultHeader(const ResultHeader& header);

// The whole file as text (14,416,077 bytes).
std::string FormatResultFile(const ResultHeader& header, const ResultRowSource& rows);

// Writes the file, replacing any earlier one, and returns only once it is
// closed. Throws FileError (Open or Write) naming the file.
void WriteResultFile(const std::filesystem::path& file, const ResultHeader& header,
                     const ResultRowSource& rows);

// Writes the whole file into out without putting it in place (the caller
// commits it together with its companions) and returns the SHA-256 of the
// bytes written. Throws FileError (Open or Write) naming out's target.
std::string WriteResultFile(SafeFileWriter& out, const ResultHeader& header,
                            const ResultRowSource& rows);

// A file that belongs with a result: the result's extension ".tsl2" (in any
// case) replaced by suffix (".err", ".run.json"), or suffix added to a name
// without it. NAME.tsl2, NAME.TSL2 and NAME thus share their companions,
// which the engine settles by refusing a second result of the three.
std::filesystem::path ResultCompanionFile(const std::filesystem::path& resultFile,
                                          std::string_view suffix);

// Reading. Fields are read free-form: a field ends at a blank, a comma or a
// line end, and every field where a number is due must be one number and
// nothing else. Errors are FileError (Read) with the file name as given, the
// 1-based line, the field ("PhantomA", "a dose value") and the reason.

// Parses the header from the file's text: line 1 whole, then six numbers.
// Returns the position just after the sixth number.
std::size_t ParseResultFileHeader(std::string_view text, const std::string& fileName,
                                  ResultHeader& header);

// Where the 200 values of (component, CellY, CellZ) go.
using ResultRowTarget = std::function<double*(int component, int cellY, int cellZ)>;

// Parses the dose values that follow the header (from position start) into
// the rows that target hands out.
void ParseResultValues(std::string_view text, std::size_t start, const std::string& fileName,
                       const ResultRowTarget& target);

}  // namespace tsl2
