#include "uncertainty_format.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bounded_file.h"
#include "file_error.h"
#include "fixed_format.h"
#include "safe_file.h"

namespace tsl2 {
namespace {

constexpr const char* COMPONENT_FIELDS[] = {nullptr, "relative error of the primary dose",
                                            "relative error of the scattered dose",
                                            "relative error of the total dose"};
constexpr const char* REFERENCE_FIELD = "ReferenceError";

// A sidecar is 21.6 MB; many times that is something else and is not read.
constexpr std::size_t MAX_UNCERTAINTY_BYTES = std::size_t{64} << 20;

template <class Put>
void WriteUncertainty(const UncertaintyHeader& header, const ResultRowSource& rows, Put&& put) {
  std::string head = FormatResultHeader(header.Run);
  char reference[RESULT_VALUE_WIDTH];
  fixed_format::PutE(reference, header.ReferenceError, RESULT_VALUE_WIDTH, RESULT_VALUE_DECIMALS);
  head.append(reference, sizeof reference);
  head += fixed_format::LINE_END;
  put(head.data(), head.size());
  double values[CELLS_X];
  char row[RESULT_ROW_CHARACTERS + 2];
  ForEachGridRow(UNCERTAINTY_COMPONENTS, [&](int component, int cellY, int cellZ) {
    rows(component, cellY, cellZ, values);
    FormatResultRow(values, row);
    put(row, sizeof row);
  });
}

// Reads fields as the writer makes them (" .123E-02") directly, which keeps
// the 2.4 million fields of a sidecar within the viewer's load time. Each
// exponent's 1000 values are worked out once, on first use, so that a field
// costs a table look-up instead of a division; every value is the double
// nearest the field's decimal text. Read() is false for any other text,
// which the general fixed-column reader then takes.
class WrittenFieldReader {
 public:
  bool Read(const char* f, double& value) {
    if (f[0] != ' ' || f[1] != '.' || f[5] != 'E' || (f[6] != '+' && f[6] != '-')) return false;
    const unsigned d0 = unsigned(f[2] - '0'), d1 = unsigned(f[3] - '0'), d2 = unsigned(f[4] - '0');
    const unsigned e0 = unsigned(f[7] - '0'), e1 = unsigned(f[8] - '0');
    // A character below '0' wraps round to a large unsigned value too.
    if (d0 > 9 || d1 > 9 || d2 > 9 || e0 > 9 || e1 > 9) return false;
    const int exponent = (f[6] == '-' ? -1 : 1) * int(e0 * 10 + e1);
    const double* table = tables_[std::size_t(exponent + MAX_EXPONENT)].get();
    if (table == nullptr) table = Fill(exponent);
    value = table[d0 * 100 + d1 * 10 + d2];
    return true;
  }

 private:
  static constexpr int MAX_EXPONENT = 99;  // two exponent digits
  static constexpr int MANTISSAS = 1000;   // three mantissa digits

  const double* Fill(int exponent) {
    // Powers of ten that a double holds exactly: one product or quotient
    // with one of them is the correctly rounded value of the decimal text.
    static constexpr double EXACT_POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                     1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                     1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    const int power = exponent - RESULT_VALUE_DECIMALS;  // value = mantissa x 10^power
    auto table = std::make_unique<double[]>(MANTISSAS);
    for (int mantissa = 0; mantissa < MANTISSAS; ++mantissa) {
      if (power >= 0 && power <= 22) {
        table[mantissa] = mantissa * EXACT_POWERS_OF_TEN[power];
      } else if (power < 0 && power >= -22) {
        table[mantissa] = mantissa / EXACT_POWERS_OF_TEN[-power];
      } else {
        // An inexact power would round twice: the decimal reader instead.
        char text[16];
        const int n = std::snprintf(text, sizeof text, "%de%d", mantissa, power);
        std::from_chars(text, text + n, table[mantissa]);
      }
    }
    auto& slot = tables_[std::size_t(exponent + MAX_EXPONENT)];
    slot = std::move(table);
    return slot.get();
  }

  std::array<std::unique_ptr<double[]>, 2 * MAX_EXPONENT + 1> tables_;
};

// One relative error field: a finite number not below 0. False with the
// reason otherwise, and problem NotANumber when it is not a number at all.
bool ParseErrorField(std::string_view field, WrittenFieldReader& written, double& value,
                     std::string& reason, ReadProblem& problem) {
  if (field.size() != RESULT_VALUE_WIDTH || !written.Read(field.data(), value)) {
    float read = 0;
    fixed_format::FieldError error;
    if (!fixed_format::ParseFixedReal(field, RESULT_VALUE_DECIMALS, read, error)) {
      reason = "\"" + std::string(field) + "\" is not a number";
      problem = ReadProblem::NotANumber;
      return false;
    }
    value = read;
  }
  if (!std::isfinite(value) || value < 0) {
    reason = "\"" + std::string(field) + "\" is not a relative error (a fraction, 0 or more)";
    return false;
  }
  return true;
}

// The text's lines one by one, counted, without their line ends (CR LF or LF).
class LineCursor {
 public:
  LineCursor(std::string_view text, std::size_t start, long lineNumber)
      : text_(text), pos_(start), line_(lineNumber) {}

  // The next line; false at the end of the text.
  bool Next(std::string_view& line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    const bool last = end == std::string_view::npos;
    if (last) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    pos_ = last ? end : end + 1;
    ++line_;
    return true;
  }
  long LineNumber() const { return line_; }  // of the line last returned
  std::string_view Rest() const { return text_.substr(std::min(pos_, text_.size())); }

 private:
  std::string_view text_;
  std::size_t pos_;
  long line_;
};

bool IsBlank(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

std::string RowName(int component, int cellY, int cellZ) {
  static const char* const NAMES[] = {nullptr, "primary", "scattered", "total"};
  return std::string("the ") + NAMES[component] + " row of CellY " + std::to_string(cellY) +
         ", CellZ " + std::to_string(cellZ);
}

}  // namespace

std::filesystem::path UncertaintyFileFor(const std::filesystem::path& resultFile) {
  std::filesystem::path sidecar = resultFile;
  std::string extension = resultFile.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (extension == ".tsl2") {
    sidecar.replace_extension(".err");
  } else {
    sidecar += ".err";
  }
  return sidecar;
}

std::string FormatUncertaintyFile(const UncertaintyHeader& header, const ResultRowSource& rows) {
  std::string text;
  text.reserve(static_cast<std::size_t>(UNCERTAINTY_FILE_BYTES));
  WriteUncertainty(header, rows, [&](const char* data, std::size_t n) { text.append(data, n); });
  return text;
}

void WriteUncertaintyFile(const std::filesystem::path& file, const UncertaintyHeader& header,
                          const ResultRowSource& rows) {
  // As the result itself: beside the target, renamed over it only when
  // complete, so a failed write keeps the earlier sidecar whole.
  SafeFileWriter out(file);
  out.ThrowIfFailed();  // before formatting megabytes for nobody
  WriteUncertainty(header, rows,
                   [&](const char* data, std::size_t n) { out.WriteOrThrow(data, n); });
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
  ReadProblem problem = ReadProblem::Other;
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
    double* row = target(component, cellY, cellZ);
    assert(row != nullptr);
    for (int i = 0; i < CELLS_X; ++i) {
      const char* f = line.data() + i * RESULT_VALUE_WIDTH;
      // The common case inline; anything else through the full check.
      if (written.Read(f, row[i])) continue;
      const std::string_view value(f, RESULT_VALUE_WIDTH);
      if (!ParseErrorField(value, written, row[i], reason, problem)) {
        fail(lines.LineNumber(), field,
             reason + " (CellX " + std::to_string(i + 1) + " of " +
                 RowName(component, cellY, cellZ) + ")",
             problem, value);
      }
    }
  });
  if (!IsBlank(lines.Rest())) {
    fail(lines.LineNumber() + 1, "",
         "text follows the last row (a sidecar holds " + std::to_string(UNCERTAINTY_FILE_LINES) +
             " lines)");
  }
  header = std::move(read);
}

void ReadUncertaintyFile(const std::filesystem::path& file, UncertaintyHeader& header,
                         const ResultRowTarget& target) {
  const std::string text = ReadBoundedFile(file, MAX_UNCERTAINTY_BYTES,
                                           "the file is too large to be an uncertainty file");
  ParseUncertaintyFile(text, file.string(), header, target);
}

void CheckUncertaintyMatchesResult(const UncertaintyHeader& header, const ResultHeader& result,
                                   const std::string& fileName) {
  const ResultHeader& own = header.Run;
  const auto differ = [&](long line, const char* field, const std::string& ours,
                          const std::string& theirs) {
    throw FileError(FailedOperation::Input, fileName,
                    std::string("the header does not match the result file's: ") + field + " " +
                        ours + " against " + theirs,
                    line, field);
  };
  if (own.ConditionComment != result.ConditionComment) {
    differ(1, "ConditionComment", "\"" + own.ConditionComment + "\"",
           "\"" + result.ConditionComment + "\"");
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
      std::snprintf(ours, sizeof ours, "%.9g", value.ours);
      std::snprintf(theirs, sizeof theirs, "%.9g", value.theirs);
      differ(line, value.field, ours, theirs);
    }
    ++line;
  }
}

}  // namespace tsl2
