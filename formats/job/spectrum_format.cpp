/*
 * Writes a SpectrumTable as the comma-separated spectrum text and reads such text back. The reader
 * keeps the first line as the comment and turns the rest into one flat stream of fields with
 * FieldsOf. FieldReader then hands those fields out in the layout's order, so where the lines
 * break after the first one does not matter. Each failure is a SpectrumFileError that names the
 * line of the field at fault.
 */
#include "spectrum_format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "fixed_format.h"
#include "printable_text.h"

namespace tsl2 {
namespace {

constexpr std::string_view LINE_END = fixed_format::LINE_END;

// Each value gets a comma before it, so the row starts with head and never ends with a comma.
void AppendRow(std::string& text, const std::string& head, const std::vector<double>& values,
               const char* pattern) {
  text += head;
  char field[64];
  for (double value : values) {
    std::snprintf(field, sizeof field, pattern, value);
    text += ',';
    text += field;
  }
  text += LINE_END;
}

// Strips only blanks and tabs; a part made of nothing else becomes empty.
std::string Trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const std::size_t last = text.find_last_not_of(" \t");
  return std::string(text.substr(first, last - first + 1));
}

struct Field {
  std::string text;
  long line = 0;
};

// Splits the lines after the first into fields.
std::vector<Field> FieldsOf(std::string_view text, std::size_t start, long& lastLine) {
  std::vector<Field> fields;
  long line = 1;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    const std::size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view record = text.substr(start, end - start);
    while (!record.empty() && (record.back() == '\r' || record.back() == '\n'))
      record.remove_suffix(1);
    ++line;
    start = next;
    if (record.find_first_not_of(" \t") == std::string_view::npos) continue;
    std::vector<std::string> parts(1);
    bool quoted = false;
    // Quote marks stay in the part and only decide whether a comma splits; they are removed below,
    // so "a,b",1 gives the fields a,b and 1.
    for (char c : record) {
      if (c == '"') quoted = !quoted;
      if (c == ',' && !quoted) {
        parts.emplace_back();
      } else {
        parts.back() += c;
      }
    }
    // A comma that ends the line starts no field, but an empty field between two commas is kept
    // and later fails as not a number.
    if (parts.size() > 1 && Trim(parts.back()).empty()) parts.pop_back();
    for (const std::string& part : parts) {
      std::string field = Trim(part);
      // Keeps the text between the opening quote and the next quote, or up to the end when no
      // quote closes it; text after the closing quote is dropped.
      if (!field.empty() && field.front() == '"') {
        const std::size_t close = field.find('"', 1);
        field = field.substr(1, close == std::string::npos ? std::string::npos : close - 1);
      }
      fields.push_back({std::move(field), line});
    }
  }
  lastLine = line;
  return fields;
}

class FieldReader {
 public:
  FieldReader(std::vector<Field> fields, long lastLine, const std::string& fileName)
      : fields_(std::move(fields)), lastLine_(lastLine), fileName_(fileName) {}

  const Field& Next(const char* name) {
    if (next_ >= fields_.size()) {
      throw SpectrumFileError(SpectrumProblem::EndsEarly, fileName_,
                              std::string("the file ends where ") + name + " is due", lastLine_,
                              name);
    }
    return fields_[next_++];
  }

  // One leading plus is stripped because from_chars rejects it; the rest must be consumed entirely
  // and be finite, so 1e400, nan, inf and 12cm all fail as NotANumber.
  double NextNumber(const char* name) {
    const Field& field = Next(name);
    std::string_view text = field.text;
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size() ||
        !std::isfinite(value)) {
      throw SpectrumFileError(SpectrumProblem::NotANumber, fileName_,
                              "\"" + PrintableText(field.text) + "\" is not a number", field.line,
                              name, field.text);
    }
    return value;
  }

  // Line of the field handed out last, or 1 before any, for errors about a value already read.
  long LineOfLast() const { return next_ == 0 ? 1 : fields_[next_ - 1].line; }
  std::size_t Left() const { return fields_.size() - next_; }

 private:
  std::vector<Field> fields_;
  std::size_t next_ = 0;
  long lastLine_;
  // Held by reference, so the caller's name must outlive the reader.
  const std::string& fileName_;
};

}  // namespace

std::string FormatSpectrumPosition(double position) {
  char text[64];
  // Tries one to eight decimals and keeps the first that reads back within 1e-9 cm: 12.5 stops at
  // one; 0.25 prints 0.2 at one and so stops at two; 1/3 never comes close enough and stays at
  // 0.33333333.
  for (int decimals = 1; decimals < 9; ++decimals) {
    std::snprintf(text, sizeof text, "%.*f", decimals, position);
    if (std::fabs(std::strtod(text, nullptr) - position) < 1e-9) break;
  }
  return text;
}

std::string FormatSpectrumText(const SpectrumTable& table) {
  std::string text;
  text += table.Comment;
  text += LINE_END;
  // N is the last direction index, one less than the number of positions.
  text += std::to_string(table.Position.size() - 1);
  text += LINE_END;
  text += "Position(cm)";
  for (double x : table.Position) text += "," + FormatSpectrumPosition(x);
  text += LINE_END;
  AppendRow(text, "FanAngle(deg)", table.FanAngle, "%.3f");
  AppendRow(text, "Filtration(mmAl)", table.Filtration, "%.3f");
  // Fluence is stored by direction; each output row gathers bin i from every direction.
  std::vector<double> row(table.Fluence.size());
  char energy[16];
  for (int i = 0; i < ENERGY_BINS; ++i) {
    for (std::size_t j = 0; j < row.size(); ++j) row[j] = table.Fluence[j][i];
    // Labels bin i by i + 1 bin widths, with one decimal.
    std::snprintf(energy, sizeof energy, "%.1f", ENERGY_BIN_WIDTH * (i + 1));
    AppendRow(text, energy, row, "%.8f");
  }
  return text;
}

std::string SpectrumCommentOf(std::string_view text) {
  std::string_view first = text.substr(0, text.find('\n'));
  while (!first.empty() && (first.back() == '\r' || first.back() == '\n')) first.remove_suffix(1);
  return std::string(first);
}

SpectrumTable ParseSpectrumText(std::string_view text, const std::string& fileName) {
  if (text.empty()) {
    throw SpectrumFileError(SpectrumProblem::Empty, fileName, "the file is empty", 0, "");
  }
  SpectrumTable table;
  table.Comment = SpectrumCommentOf(text);
  const std::size_t lineEnd = text.find('\n');
  long lastLine = 1;
  std::vector<Field> all;
  // With no second line there are no fields, and reading N then fails as EndsEarly.
  if (lineEnd != std::string_view::npos) all = FieldsOf(text, lineEnd + 1, lastLine);
  FieldReader fields(std::move(all), lastLine, fileName);
  const double n = fields.NextNumber("N");
  // N must be a whole number from 0 to MAX_LAST_DIRECTION; 2.5 or -1 stop the read.
  if (n != std::floor(n) || n < 0 || n > MAX_LAST_DIRECTION) {
    throw SpectrumFileError(
        SpectrumProblem::DirectionCount, fileName,
        "the last direction N is not an integer from 0 to " + std::to_string(MAX_LAST_DIRECTION),
        fields.LineOfLast(), "N", "", n);
  }
  const int last = static_cast<int>(n);
  // Heading fields are taken without any check of their text.
  fields.Next("a heading");
  const auto impossible = [&](const char* field, const std::string& reason, double value) {
    throw SpectrumFileError(SpectrumProblem::Impossible, fileName, reason, fields.LineOfLast(),
                            field, "", value);
  };
  for (int j = 0; j <= last; ++j) {
    table.Position.push_back(fields.NextNumber("Position"));
    // Direction 0 is compared with 0 cm, so no position may be negative; equal neighbours are
    // allowed.
    const double before = j == 0 ? 0.0 : table.Position[static_cast<std::size_t>(j) - 1];
    if (table.Position.back() < before) {
      impossible("Position",
                 "the position of direction " + std::to_string(j) + " lies before " +
                     (j == 0 ? std::string("the central ray at 0 cm")
                             : "that of direction " + std::to_string(j - 1)) +
                     ": the positions must not decrease",
                 table.Position.back());
    }
  }
  fields.Next("a heading");
  // These fields need not be numbers, and FanAngle stays empty.
  for (int j = 0; j <= last; ++j) fields.Next("FanAngle");  // read and not used
  fields.Next("a heading");
  for (int j = 0; j <= last; ++j) {
    table.Filtration.push_back(fields.NextNumber("Filtration"));
    if (table.Filtration.back() < 0) {
      impossible("Filtration",
                 "the filtration of direction " + std::to_string(j) +
                     " is negative: no filter adds photons",
                 table.Filtration.back());
    }
  }
  table.Fluence.assign(static_cast<std::size_t>(last + 1), {});
  for (int k = 0; k < ENERGY_BINS; ++k) {
    // The energy label is skipped unread; the bin follows from k alone.
    fields.Next("an energy");
    for (int j = 0; j <= last; ++j) {
      const double fluence = fields.NextNumber("Fluence");
      if (fluence < 0) {
        impossible("Fluence",
                   "the fluence of direction " + std::to_string(j) + " at " +
                       FormatSpectrumPosition(0.5 * (k + 1)) + " keV is negative",
                   fluence);
      }
      table.Fluence[static_cast<std::size_t>(j)][static_cast<std::size_t>(k)] = fluence;
    }
  }
  // Extra fields are counted for the caller rather than refused.
  table.FieldsLeftOver = fields.Left();
  bool positive = false;
  // Only direction 0 must hold a positive value; the other directions may be all zero.
  for (double value : table.Fluence[0]) positive = positive || value > 0;
  // The spectrum plot divides by the largest value, and the engine by the sum.
  if (!positive) {
    throw SpectrumFileError(SpectrumProblem::NoPositiveCentral, fileName,
                            "the central spectrum has no positive value", 0, "Fluence");
  }
  return table;
}

}  // namespace tsl2
