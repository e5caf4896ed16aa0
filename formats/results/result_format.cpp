#include "result_format.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "file_error.h"
#include "fixed_format.h"
#include "printable_text.h"
#include "safe_file.h"
#include "sha256.h"

namespace tsl2 {
namespace {

constexpr std::string_view LINE_END = fixed_format::LINE_END;

constexpr const char* HEADER_FIELDS[] = {"SourceAxisDistance", "BeamWidthRotation",
                                         "BeamWidthAxial",     "PhantomA",
                                         "PhantomB",           "HistoryCount"};

// Writes the header, then each row through put(row text with its line end).
// fileName names the file in errors (empty for text that is not a file).
template <class Put>
void WriteResult(const std::string& fileName, const ResultHeader& header,
                 const ResultRowSource& rows, Put&& put) {
  const std::string head = FormatResultHeader(header);
  // A header field is a line of its own, so a sign may fill it, but
  // asterisks would leave a file the viewer cannot read.
  const double fields[] = {header.SourceAxisDistance, header.BeamWidthRotation,
                           header.BeamWidthAxial,     header.PhantomA,
                           header.PhantomB,           header.HistoryCount};
  for (int i = 0; i < 6; ++i) {
    const std::string text =
        i < 5 ? fixed_format::FormatF(fields[i], 5, 1) : fixed_format::FormatE(fields[i], 8, 2);
    if (text.find('*') != std::string::npos) {
      throw FileError(FailedOperation::Write, fileName,
                      std::string(HEADER_FIELDS[i]) + " does not fit its field: \"" + text + "\"",
                      0, HEADER_FIELDS[i]);
    }
  }
  put(head.data(), head.size());
  double values[CELLS_X];
  char row[RESULT_ROW_CHARACTERS + 2];
  ForEachResultRow([&](int component, int cellY, int cellZ) {
    rows(component, cellY, cellZ, values);
    FormatResultRow(values, row);
    for (int i = 0; i < CELLS_X; ++i) {
      // The reader separates values by blanks, so every value must leave the
      // first character of its field blank: a negative dose or asterisks
      // would run into the value before it, NaN or Inf would not read as
      // numbers.
      if (row[i * RESULT_VALUE_WIDTH] != ' ' || !std::isfinite(values[i])) {
        char reason[200];
        std::snprintf(reason, sizeof reason,
                      "the dose %g of component %d, cell (%d, %d, %d) cannot be written in its "
                      "E9.3 field with a blank before it",
                      values[i], component, i + 1, cellY, cellZ);
        throw FileError(FailedOperation::Write, fileName, reason, 0, "a dose value");
      }
    }
    put(row, sizeof row);
  });
}

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == ','; }

// 1-based line number of a position, counted only when an error is reported.
long LineAt(std::string_view text, std::size_t pos) {
  pos = std::min(pos, text.size());
  return 1 +
         static_cast<long>(std::count(text.begin(), text.begin() + static_cast<long>(pos), '\n'));
}

[[noreturn]] void FailRead(const std::string& fileName, std::string_view text, std::size_t pos,
                           const std::string& field, const std::string& reason, ReadProblem problem,
                           std::string_view fieldText = {}) {
  throw FileError(FailedOperation::Read, fileName, reason, LineAt(text, pos), field, problem,
                  std::string(fieldText));
}

class FreeFormReader {
 public:
  FreeFormReader(std::string_view text, std::size_t pos, const std::string& fileName)
      : text_(text), pos_(pos), fileName_(fileName) {}

  double Next(const char* field) {
    const char* const end = text_.data() + text_.size();
    const char* p = text_.data() + pos_;
    while (p != end && IsSeparator(*p)) ++p;
    if (p == end) {
      FailRead(fileName_, text_, text_.size(), field,
               std::string("the file ends where ") + field + " is due", ReadProblem::EndsEarly);
    }
    const char* fieldStart = p;
    const char* q = p;
    while (q != end && !IsSeparator(*q)) ++q;
    if (*p == '+' && q - p > 1 && p[1] != '-') ++p;  // from_chars takes no plus sign
    double value = 0;
    const auto [stop, ec] = std::from_chars(p, q, value, std::chars_format::general);
    if (ec != std::errc() || stop != q || !std::isfinite(value)) {
      FailRead(fileName_, text_, static_cast<std::size_t>(fieldStart - text_.data()), field,
               std::string("\"") +
                   PrintableText(std::string_view(
                       fieldStart,
                       std::min<std::size_t>(static_cast<std::size_t>(q - fieldStart), 20))) +
                   "\" is not a number",
               ReadProblem::NotANumber,
               std::string_view(fieldStart, std::min<std::size_t>(
                                                static_cast<std::size_t>(q - fieldStart), 20)));
    }
    pos_ = static_cast<std::size_t>(q - text_.data());
    previousWidth_ = lastWidth_;
    lastWidth_ = static_cast<std::size_t>(q - fieldStart);
    lastStart_ = static_cast<std::size_t>(fieldStart - text_.data());
    return value;
  }

  std::size_t position() const { return pos_; }
  // Width of the last field read and of the one before it, and where the
  // last one starts.
  std::size_t lastWidth() const { return lastWidth_; }
  std::size_t previousWidth() const { return previousWidth_; }
  std::size_t lastStart() const { return lastStart_; }

 private:
  std::string_view text_;
  std::size_t pos_;
  const std::string& fileName_;
  std::size_t lastWidth_ = 0;
  std::size_t previousWidth_ = 0;
  std::size_t lastStart_ = 0;
};

}  // namespace

void FormatResultRow(const double* values, char* out) {
  for (int i = 0; i < CELLS_X; ++i) {
    fixed_format::PutE(out + i * RESULT_VALUE_WIDTH, values[i], RESULT_VALUE_WIDTH,
                       RESULT_VALUE_DECIMALS);
  }
  out[RESULT_ROW_CHARACTERS] = LINE_END[0];
  out[RESULT_ROW_CHARACTERS + 1] = LINE_END[1];
}

std::string FormatResultHeader(const ResultHeader& header) {
  namespace ff = fixed_format;
  std::string text = ff::FormatA(header.ConditionComment, RESULT_COMMENT_WIDTH);
  text += LINE_END;
  for (double value : {header.SourceAxisDistance, header.BeamWidthRotation, header.BeamWidthAxial,
                       header.PhantomA, header.PhantomB}) {
    text += ff::FormatF(value, 5, 1);
    text += LINE_END;
  }
  text += ff::FormatE(header.HistoryCount, 8, 2);
  text += LINE_END;
  return text;
}

std::string FormatResultFile(const ResultHeader& header, const ResultRowSource& rows) {
  std::string text;
  text.reserve(static_cast<std::size_t>(RESULT_FILE_BYTES));
  WriteResult("", header, rows, [&](const char* data, std::size_t n) { text.append(data, n); });
  return text;
}

void WriteResultFile(const std::filesystem::path& file, const ResultHeader& header,
                     const ResultRowSource& rows) {
  // Written beside the target and renamed over it only when complete, so an
  // earlier result of the same name survives any failure here, a full disk
  // and a file-size limit included.
  SafeFileWriter out(file);
  out.ThrowIfFailed();  // before formatting megabytes for nobody
  WriteResult(file.string(), header, rows,
              [&](const char* data, std::size_t n) { out.WriteOrThrow(data, n); });
  out.CommitOrThrow();
}

std::string WriteResultFile(SafeFileWriter& out, const ResultHeader& header,
                            const ResultRowSource& rows) {
  out.ThrowIfFailed();
  Sha256 hash;
  WriteResult(out.Target().string(), header, rows, [&](const char* data, std::size_t n) {
    out.WriteOrThrow(data, n);
    hash.Add(data, n);
  });
  return hash.Hex();
}

std::filesystem::path ResultCompanionFile(const std::filesystem::path& resultFile,
                                          std::string_view suffix) {
  std::string extension = resultFile.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::filesystem::path companion = resultFile;
  if (extension == ".tsl2") companion.replace_extension();
  companion += std::string(suffix);
  return companion;
}

std::size_t ParseResultFileHeader(std::string_view text, const std::string& fileName,
                                  ResultHeader& header) {
  const std::size_t lineEnd = text.find('\n');
  if (lineEnd == std::string_view::npos) {
    FailRead(fileName, text, text.size(), "ConditionComment", "the file ends within its first line",
             ReadProblem::EndsEarly);
  }
  std::string_view first = text.substr(0, lineEnd);
  if (!first.empty() && first.back() == '\r') first.remove_suffix(1);

  ResultHeader read;
  read.ConditionComment = std::string(first);
  FreeFormReader reader(text, lineEnd + 1, fileName);
  double* const targets[] = {&read.SourceAxisDistance, &read.BeamWidthRotation,
                             &read.BeamWidthAxial,     &read.PhantomA,
                             &read.PhantomB,           &read.HistoryCount};
  for (int i = 0; i < 6; ++i) *targets[i] = reader.Next(HEADER_FIELDS[i]);
  header = std::move(read);
  return reader.position();
}

void ParseResultValues(std::string_view text, std::size_t start, const std::string& fileName,
                       const ResultRowTarget& target) {
  FreeFormReader reader(text, start, fileName);
  ForEachResultRow([&](int component, int cellY, int cellZ) {
    double* row = target(component, cellY, cellZ);
    assert(row != nullptr);
    for (int i = 0; i < CELLS_X; ++i) row[i] = reader.Next("a dose value");
  });
  // A file cut inside its last exponent (".123E-0" for ".123E-02") still
  // reads as a number. The writer ends the file with a line end and writes
  // every value in the same width, so a last value with neither is a cut.
  if (reader.position() == text.size() && reader.lastWidth() != reader.previousWidth()) {
    FailRead(fileName, text, reader.lastStart(), "a dose value",
             "the file ends inside its last dose value \"" +
                 PrintableText(text.substr(reader.lastStart())) +
                 "\": it is narrower than the values before it and no line end follows",
             ReadProblem::EndsEarly);
  }
}

}  // namespace tsl2
