#include "uncertainty_format.h"

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "bounded_file.h"
#include "file_error.h"
#include "fixed_format.h"
#include "line_cursor.h"
#include "printable_text.h"
#include "safe_file.h"
#include "sha256.h"
#include "written_field_reader.h"

namespace tsl2 {
namespace {

// Indexed by the 1-based component number, so slot 0 is empty and component 3 (total) reads slot
// 3.
constexpr const char* COMPONENT_FIELDS[] = {nullptr, "relative error of the primary dose",
                                            "relative error of the scattered dose",
                                            "relative error of the total dose"};
constexpr const char* REFERENCE_FIELD = "ReferenceError";

// A sidecar is 21.6 MB; many times that is something else and is not read.
constexpr std::size_t MAX_UNCERTAINTY_BYTES = std::size_t{64} << 20;

// Called only when ResultSha256 is set. An empty Estimator is written as "collision", so a writer
// that leaves it blank still produces a second line that IsEstimatorName accepts.
std::string PairingLines(const UncertaintyHeader& header) {
  std::string text = std::string(UNCERTAINTY_SHA256_FIELD) + " = " + header.ResultSha256;
  text += fixed_format::LINE_END;
  text += std::string(UNCERTAINTY_ESTIMATOR_FIELD) + " = " +
          (header.Estimator.empty() ? std::string("collision") : header.Estimator);
  text += fixed_format::LINE_END;
  return text;
}

// An estimator's name: lower-case letters and hyphens, as the engine names
// them; anything else is not one.
bool IsEstimatorName(std::string_view text) {
  // At most 32 characters, each a lower-case letter or a hyphen: "track-length" passes, while
  // "Collision" or "" fail.
  return !text.empty() && text.size() <= 32 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || c == '-';
  });
}

// put(data, n) receives every byte in file order. Sharing this one routine keeps
// FormatUncertaintyFile, both WriteUncertaintyFile overloads and the returned hash byte for byte
// identical.
template <class Put>
void WriteUncertainty(const UncertaintyHeader& header, const ResultRowSource& rows, Put&& put) {
  std::string head = FormatResultHeader(header.Run);
  // Exactly one field wide with no terminating NUL; it is appended by its size, never read as a C
  // string.
  char reference[RESULT_VALUE_WIDTH];
  fixed_format::PutE(reference, header.ReferenceError, RESULT_VALUE_WIDTH, RESULT_VALUE_DECIMALS);
  head.append(reference, sizeof reference);
  head += fixed_format::LINE_END;
  put(head.data(), head.size());
  double values[CELLS_X];
  // Two bytes beyond the row's characters for its line end, matching the +2 per row in
  // UNCERTAINTY_ROWS_END_BYTES; the whole buffer is put each time.
  char row[RESULT_ROW_CHARACTERS + 2];
  // The reader walks the same ForEachGridRow order, which is what makes line N of the file the
  // same cell for the writer and the reader.
  ForEachGridRow(UNCERTAINTY_COMPONENTS, [&](int component, int cellY, int cellZ) {
    rows(component, cellY, cellZ, values);
    FormatResultRow(values, row);
    put(row, sizeof row);
  });
  // Without a hash, no pairing lines are written and the file ends after the rows, the same as a
  // sidecar from before the pairing lines existed.
  if (!header.ResultSha256.empty()) {
    const std::string tail = PairingLines(header);
    put(tail.data(), tail.size());
  }
}

// One relative error field: a finite number not below 0. False with the
// reason otherwise, and problem NotANumber when it is not a number at all.
bool ParseErrorField(std::string_view field, WrittenFieldReader& written, double& value,
                     std::string& reason, ReadProblem& problem) {
  // Fast path: WrittenFieldReader on an exactly field-wide span. A wrong width or an unusual
  // spelling falls back to ParseFixedReal, which reads into a float that is then widened to
  // double.
  if (field.size() != RESULT_VALUE_WIDTH || !written.Read(field.data(), value)) {
    float read = 0;
    fixed_format::FieldError error;
    if (!fixed_format::ParseFixedReal(field, RESULT_VALUE_DECIMALS, read, error)) {
      reason = "\"" + PrintableText(field) + "\" is not a number";
      problem = ReadProblem::NotANumber;
      return false;
    }
    value = read;
  }
  // Rejects NaN, infinities and negatives. Here problem is left as the caller had it, which is
  // Other unless an earlier parse set it.
  if (!std::isfinite(value) || value < 0) {
    reason = "\"" + PrintableText(field) + "\" is not a relative error (a fraction, 0 or more)";
    return false;
  }
  return true;
}

// CR and LF count as blank, so a trailing line end or a CR left by an LF split passes.
bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

// component must be 1..3; slot 0 is null.
std::string RowName(int component, int cellY, int cellZ) {
  static const char* const NAMES[] = {nullptr, "primary", "scattered", "total"};
  return std::string("the ") + NAMES[component] + " row of CellY " + std::to_string(cellY) +
         ", CellZ " + std::to_string(cellZ);
}

// The lines after the rows: "result-sha256 = HEX" and "estimator = NAME",
// in this order, then nothing but blanks.
template <class Fail>
void ReadPairingLines(LineCursor& lines, const Fail& fail, UncertaintyHeader& read) {
  // The array order makes the hash line come before the estimator line. The address in value also
  // picks which validator and which wording apply.
  const struct {
    const char* field;
    std::string* value;
  } expected[] = {{UNCERTAINTY_SHA256_FIELD, &read.ResultSha256},
                  {UNCERTAINTY_ESTIMATOR_FIELD, &read.Estimator}};
  std::string_view line;
  for (const auto& entry : expected) {
    const std::string prefix = std::string(entry.field) + " = ";
    // fail always throws, so none of the code below runs on a missing line. The reported line is
    // the one that was due, one past the last read.
    if (!lines.Next(line)) {
      fail(lines.LineNumber() + 1, entry.field,
           std::string("the file ends where the line \"") + entry.field + " = ...\" is due",
           ReadProblem::EndsEarly);
    }
    // Any other text after the rows is reported with its first 40 bytes.
    if (line.substr(0, prefix.size()) != prefix) {
      fail(lines.LineNumber(), entry.field,
           std::string("text follows the last row where the line \"") + entry.field +
               " = ...\" is due (a sidecar holds " + std::to_string(UNCERTAINTY_FILE_LINES) +
               " lines of values)",
           ReadProblem::Other, line.substr(0, 40));
    }
    std::string_view value = line.substr(prefix.size());
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
    const bool valid =
        entry.value == &read.ResultSha256 ? IsSha256Hex(value) : IsEstimatorName(value);
    if (!valid) {
      fail(lines.LineNumber(), entry.field,
           "\"" + PrintableText(value.substr(0, 80)) + "\" is not " +
               (entry.value == &read.ResultSha256 ? "a SHA-256 (64 lower-case hex digits)"
                                                  : "an estimator's name"),
           ReadProblem::Other, value.substr(0, 80));
    }
    *entry.value = std::string(value);
  }
  // After the estimator's line, only blanks may remain.
  if (!IsBlank(lines.Rest())) {
    fail(lines.LineNumber() + 1, "", "text follows the estimator's line, the sidecar's last");
  }
}

}  // namespace

std::filesystem::path UncertaintyFileFor(const std::filesystem::path& resultFile) {
  return ResultCompanionFile(resultFile, ".err");
}

std::string FormatUncertaintyFile(const UncertaintyHeader& header, const ResultRowSource& rows) {
  std::string text;
  // The exact size for a "collision" sidecar; a longer estimator name only makes the string grow
  // once more.
  text.reserve(static_cast<std::size_t>(UNCERTAINTY_FILE_BYTES));
  WriteUncertainty(header, rows, [&](const char* data, std::size_t n) { text.append(data, n); });
  return text;
}

std::string WriteUncertaintyFile(SafeFileWriter& out, const UncertaintyHeader& header,
                                 const ResultRowSource& rows) {
  // Checked first, so that no rows are formatted for a writer that has already failed.
  out.ThrowIfFailed();
  Sha256 hash;
  WriteUncertainty(header, rows, [&](const char* data, std::size_t n) {
    out.WriteOrThrow(data, n);
    hash.Add(data, n);
  });
  // The hash covers exactly the bytes handed to out; the caller commits them later.
  return hash.Hex();
}

void WriteUncertaintyFile(const std::filesystem::path& file, const UncertaintyHeader& header,
                          const ResultRowSource& rows) {
  // As the result itself: beside the target, renamed over it only when
  // complete, so a failed write keeps the earlier sidecar whole.
  SafeFileWriter out(file);
  out.ThrowIfFailed();  // before formatting megabytes for nobody
  WriteUncertainty(header, rows,
                   [&](const char* data, std::size_t n) { out.WriteOrThrow(data, n); });
  // Only here does the new file replace the target; an exception thrown earlier leaves the target
  // as it was.
  out.CommitOrThrow();
}

void ParseUncertaintyFile(std::string_view text, const std::string& fileName,
                          UncertaintyHeader& header, const ResultRowTarget& target) {
  // The kind of failure and the field's bytes let a caller word the message
  // in the user's language; the reason stays the English account.
  const auto fail = [&fileName](long line, const std::string& field, const std::string& reason,
                                ReadProblem problem = ReadProblem::Other,
                                std::string_view text = {}) {
    throw FileError(FailedOperation::Read, fileName, reason, line, field, problem,
                    std::string(text));
  };
  // Shared by all ParseErrorField calls; the first failure throws, so a leftover value is never
  // reported for a later field.
  ReadProblem problem = ReadProblem::Other;
  // Filled locally and moved into header only after the whole file has parsed, so a throw leaves
  // the caller's header untouched. Rows already given to target may hold values.
  UncertaintyHeader read;
  WrittenFieldReader written;
  const std::size_t afterHistories = ParseResultFileHeader(text, fileName, read.Run);

  // The sixth number ends line 7; nothing but blanks may follow it there.
  LineCursor lines(text, afterHistories, RESULT_HEADER_LINES - 1);
  std::string_view line;
  if (!lines.Next(line) || !IsBlank(line)) {
    fail(RESULT_HEADER_LINES, "HistoryCount", "line 7 holds more than HistoryCount");
  }
  if (!lines.Next(line)) {
    fail(UNCERTAINTY_HEADER_LINES, REFERENCE_FIELD,
         "the file ends where the reference's relative error is due", ReadProblem::EndsEarly);
  }
  std::string reason;
  if (line.size() < std::size_t{RESULT_VALUE_WIDTH}) {
    fail(lines.LineNumber(), REFERENCE_FIELD,
         "the line has " + std::to_string(line.size()) + " characters where the E9.3 field has " +
             std::to_string(RESULT_VALUE_WIDTH));
  }
  const std::string_view referenceField = line.substr(0, RESULT_VALUE_WIDTH);
  // reason stays empty when the number parsed but text follows it, which selects the fallback
  // message below.
  if (!ParseErrorField(referenceField, written, read.ReferenceError, reason, problem) ||
      !IsBlank(line.substr(std::min(line.size(), std::size_t{RESULT_VALUE_WIDTH})))) {
    if (reason.empty()) reason = "line 8 holds more than the reference's relative error";
    fail(lines.LineNumber(), REFERENCE_FIELD, reason, problem, referenceField);
  }

  ForEachGridRow(UNCERTAINTY_COMPONENTS, [&](int component, int cellY, int cellZ) {
    const char* const field = COMPONENT_FIELDS[component];
    if (!lines.Next(line)) {
      fail(lines.LineNumber() + 1, field,
           "the file ends where " + RowName(component, cellY, cellZ) + " is due",
           ReadProblem::EndsEarly);
    }
    // A short last line with nothing after it means the file was cut. A wrong length anywhere else
    // is a malformed line and gets the message below instead.
    if (line.size() < std::size_t{RESULT_ROW_CHARACTERS} && lines.Rest().empty()) {
      fail(lines.LineNumber(), field,
           "the file is cut short: it ends after " + std::to_string(line.size()) + " of the " +
               std::to_string(RESULT_ROW_CHARACTERS) + " characters of " +
               RowName(component, cellY, cellZ),
           ReadProblem::EndsEarly);
    }
    if (line.size() != std::size_t{RESULT_ROW_CHARACTERS}) {
      fail(lines.LineNumber(), field,
           "the line has " + std::to_string(line.size()) + " characters where " +
               RowName(component, cellY, cellZ) + " has " + std::to_string(RESULT_ROW_CHARACTERS) +
               " (200 E9.3 fields)");
    }
    // target supplies the CELLS_X doubles to fill for this row.
    double* row = target(component, cellY, cellZ);
    assert(row != nullptr);
    for (int i = 0; i < CELLS_X; ++i) {
      const char* f = line.data() + i * RESULT_VALUE_WIDTH;
      // The common case inline; anything else through the full check.
      if (written.Read(f, row[i])) continue;
      // Slow path: ParseErrorField reads the field again with the full checks and gives the
      // reason.
      const std::string_view value(f, RESULT_VALUE_WIDTH);
      if (!ParseErrorField(value, written, row[i], reason, problem)) {
        fail(lines.LineNumber(), field,
             reason + " (CellX " + std::to_string(i + 1) + " of " +
                 RowName(component, cellY, cellZ) + ")",
             problem, value);
      }
    }
  });
  // A file ending in blanks after the rows leaves ResultSha256 and Estimator empty. Anything else
  // must be both pairing lines.
  if (!IsBlank(lines.Rest())) ReadPairingLines(lines, fail, read);
  header = std::move(read);
}

void ReadUncertaintyFile(const std::filesystem::path& file, UncertaintyHeader& header,
                         const ResultRowTarget& target) {
  // 64 MiB, about three times a 21.6 MB sidecar.
  const std::string text = ReadBoundedFile(file, MAX_UNCERTAINTY_BYTES,
                                           "the file is too large to be an uncertainty file");
  ParseUncertaintyFile(text, file.string(), header, target);
}

void CheckUncertaintyPairsWithResult(const UncertaintyHeader& header, const ResultHeader& result,
                                     std::string_view resultSha256, const std::string& fileName) {
  CheckUncertaintyMatchesResult(header, result, fileName);
  // An empty hash, from a sidecar without pairing lines, skips this check. Only the first 12 hex
  // digits of each hash are quoted in the message.
  if (!header.ResultSha256.empty() && header.ResultSha256 != resultSha256) {
    throw FileError(FailedOperation::Input, fileName,
                    "the sidecar belongs to another run of the same job: it names the result "
                    "whose SHA-256 begins " +
                        header.ResultSha256.substr(0, 12) + ", the result beside it begins " +
                        PrintableText(resultSha256.substr(0, 12)),
                    UNCERTAINTY_PAIRING_LINE, UNCERTAINTY_SHA256_FIELD);
  }
}

void CheckUncertaintyMatchesResult(const UncertaintyHeader& header, const ResultHeader& result,
                                   const std::string& fileName) {
  const ResultHeader& own = header.Run;
  // differ always throws, so only the first differing value is reported.
  const auto differ = [&](long line, const char* field, const std::string& ours,
                          const std::string& theirs) {
    throw FileError(FailedOperation::Input, fileName,
                    std::string("the header does not match the result file's: ") + field + " " +
                        ours + " against " + theirs,
                    line, field);
  };
  if (own.ConditionComment != result.ConditionComment) {
    differ(1, "ConditionComment", "\"" + PrintableText(own.ConditionComment) + "\"",
           "\"" + PrintableText(result.ConditionComment) + "\"");
  }
  const struct {
    const char* field;
    double ours, theirs;
  } values[] = {{"SourceAxisDistance", own.SourceAxisDistance, result.SourceAxisDistance},
                {"BeamWidthRotation", own.BeamWidthRotation, result.BeamWidthRotation},
                {"BeamWidthAxial", own.BeamWidthAxial, result.BeamWidthAxial},
                {"PhantomA", own.PhantomA, result.PhantomA},
                {"PhantomB", own.PhantomB, result.PhantomB},
                {"HistoryCount", own.HistoryCount, result.HistoryCount}};
  long line = 2;
  for (const auto& value : values) {
    if (value.ours != value.theirs) {
      char ours[32], theirs[32];
      // %.9g prints nine significant digits, for example 100000 for 1e5, so the message shows the
      // two values in a comparable form.
      std::snprintf(ours, sizeof ours, "%.9g", value.ours);
      std::snprintf(theirs, sizeof theirs, "%.9g", value.theirs);
      differ(line, value.field, ours, theirs);
    }
    ++line;
  }
}

}  // namespace tsl2
