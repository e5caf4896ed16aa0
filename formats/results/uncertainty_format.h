// The uncertainty sidecar (NAME.err beside NAME.tsl2): the relative standard
// error of every cell's primary, scattered and total dose, and of the air-kerma
// reference, laid out as the result file so that one look at both lines them
// up. The result file itself is left exactly as it is, so older files and
// other tools that read only it are not disturbed.
//
// Layout, CR LF line ends, 12008 lines:
//   lines 1-7   the result file's header, exactly
//   line 8      the air-kerma reference's relative standard error, E9.3
//   lines 9-    for component 1 (primary), 2 (scattered), 3 (total); CellY
//               1..40; CellZ 1..100: one line of the 200 CellX values, each
//               E9.3: the result file's rows, with a third block.
//   then        "result-sha256 = " and the SHA-256 of the result file's bytes,
//               "estimator = " and the dose estimator of the run
//               ("collision", "track-length"): what pairs the sidecar with
//               the one result it describes, since two runs of the same job
//               have the same header. Sidecars written before these two
//               lines existed end after the rows and are still read.
// Every value is a fraction (0.012 for 1.2 %), 0 for a cell that got no dose.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

#include "result_format.h"
#include "safe_file.h"

namespace tsl2 {

inline constexpr int UNCERTAINTY_COMPONENTS = 3;  // primary, scattered, total
inline constexpr int UNCERTAINTY_TOTAL = 3;       // the component number of the total
inline constexpr int UNCERTAINTY_HEADER_LINES = RESULT_HEADER_LINES + 1;
inline constexpr long UNCERTAINTY_ROWS = long{UNCERTAINTY_COMPONENTS} * CELLS_Y * CELLS_Z;
inline constexpr long UNCERTAINTY_FILE_LINES = UNCERTAINTY_HEADER_LINES + UNCERTAINTY_ROWS;
inline constexpr long UNCERTAINTY_ROWS_END_BYTES =
    RESULT_HEADER_BYTES + (RESULT_VALUE_WIDTH + 2) + UNCERTAINTY_ROWS * (RESULT_ROW_CHARACTERS + 2);
// The two pairing lines of a sidecar whose estimator is "collision".
inline constexpr long UNCERTAINTY_PAIRING_BYTES = (16 + 64 + 2) + (12 + 9 + 2);
inline constexpr long UNCERTAINTY_FILE_BYTES =
    UNCERTAINTY_ROWS_END_BYTES + UNCERTAINTY_PAIRING_BYTES;
// The first line after the rows.
inline constexpr long UNCERTAINTY_PAIRING_LINE = UNCERTAINTY_FILE_LINES + 1;
inline constexpr char UNCERTAINTY_SHA256_FIELD[] = "result-sha256";
inline constexpr char UNCERTAINTY_ESTIMATOR_FIELD[] = "estimator";

// The sidecar's path for a result file: its extension ".tsl2" (in any case)
// replaced by ".err", or ".err" added to a name without it. The viewer lists
// "*.tsl2" only, so the sidecar never shows among the results.
std::filesystem::path UncertaintyFileFor(const std::filesystem::path& resultFile);

struct UncertaintyHeader {
  ResultHeader Run;           // lines 1-7, the result's own header
  double ReferenceError = 0;  // relative standard error of AirKermaReference
  // The pairing lines: 64 lower-case hex digits and the estimator's name.
  // Both empty for a sidecar written before they existed; the writer needs
  // both.
  std::string ResultSha256;
  std::string Estimator;
};

// The whole file as text; rows(component, cellY, cellZ, values) gives the
// 200 errors of component 1 (primary), 2 (scattered) or 3 (total).
std::string FormatUncertaintyFile(const UncertaintyHeader& header, const ResultRowSource& rows);

// Writes the file, replacing any earlier one, and returns only once it is
// closed. Throws FileError (Open or Write) naming the file.
void WriteUncertaintyFile(const std::filesystem::path& file, const UncertaintyHeader& header,
                          const ResultRowSource& rows);

// Writes the whole file into out without putting it in place: the caller
// commits it together with the files it belongs with. Returns the SHA-256
// of the bytes written. Throws FileError (Open or Write) naming out's target.
std::string WriteUncertaintyFile(SafeFileWriter& out, const UncertaintyHeader& header,
                                 const ResultRowSource& rows);

// Reading is strict, since a sidecar that does not fit its result must not
// be shown as if it did: the header as the result's reader takes it, then
// line 8 and exactly 12000 rows of 200 fixed-column E9.3 fields (CR LF or
// LF), each a finite relative error not below 0, and nothing after them.
// Errors are FileError (Read) with the file name as given, the 1-based line,
// the field ("ReferenceError", "relative error of the primary dose", ...)
// and the reason; a truncated file names the first line that is missing.
void ParseUncertaintyFile(std::string_view text, const std::string& fileName,
                          UncertaintyHeader& header, const ResultRowTarget& target);

// Reads and parses the file at path (see ParseUncertaintyFile); FileError
// (Open) when it cannot be opened, (Read) when it cannot be read.
void ReadUncertaintyFile(const std::filesystem::path& file, UncertaintyHeader& header,
                         const ResultRowTarget& target);

// Throws FileError (Input) naming the sidecar, line and field of the first
// header value that differs from the result's: a sidecar left from another
// run must not be shown beside this one.
void CheckUncertaintyMatchesResult(const UncertaintyHeader& header, const ResultHeader& result,
                                   const std::string& fileName);

// The same, and then the pairing: a sidecar that names a result (by the
// SHA-256 of its bytes) must name this one, resultSha256 being the hash of
// the result file beside it. Throws FileError (Input, field "result-sha256")
// when it names another. A sidecar from before the pairing lines is checked
// by its header alone.
void CheckUncertaintyPairsWithResult(const UncertaintyHeader& header, const ResultHeader& result,
                                     std::string_view resultSha256, const std::string& fileName);

}  // namespace tsl2
