/*
 * Reads comma-separated numeric tables. The first non-blank line is the header, kept as text, and
 * every later non-blank line must hold as many numeric fields as the header. ParseNumber is shared
 * with the command-line and bow-tie parsers, so all of them accept the same number syntax. Column
 * maps a heading to its index, and callers read rows by that index.
 */
#include "csv_table.h"

#include <charconv>
#include <cmath>

#include "line_cursor.h"
#include "spectrum_error.h"

namespace tessalin::spectrum {

namespace {

// Spaces, tabs and carriage returns are trimmed. A line made only of them becomes empty.
std::string_view Trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

// Empty fields are kept, so "1,,2" gives three fields and the empty middle one then fails
// ParseNumber. The fields are views into line.
std::vector<std::string_view> SplitCsvLine(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  while (true) {
    const auto comma = line.find(',', start);
    fields.push_back(Trim(line.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return fields;
}

bool ParseNumber(std::string_view text, double& value) {
  // from_chars takes no leading plus sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters ("1.5mm"), out-of-range values such as 1e999, and infinities or NaN all
  // return false. "+2" is read as 2.
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

int CsvTable::Column(std::string_view heading) const {
  for (std::size_t i = 0; i < Header.size(); ++i) {
    // With duplicate headings, the first one found is returned.
    if (Header[i] == heading) return static_cast<int>(i);
  }
  throw SpectrumError(Name + ": no column \"" + std::string(heading) + "\"");
}

CsvTable ParseCsv(std::string_view name, std::string_view text) {
  CsvTable table;
  table.Name = std::string(name);
  tsl2::LineCursor lines(text);
  std::string_view read;
  while (lines.Next(read)) {
    // The line number is taken before trimming and kept for error messages.
    const long lineNumber = lines.LineNumber();
    const std::string_view line = Trim(read);
    if (line.empty()) continue;
    const auto fields = SplitCsvLine(line);
    if (table.Header.empty()) {
      // Header fields are stored as text and are not checked for duplicates.
      for (auto field : fields) table.Header.emplace_back(field);
      continue;
    }
    if (fields.size() != table.Header.size()) {
      throw SpectrumError(table.Name + ", line " + std::to_string(lineNumber) + ": " +
                          std::to_string(fields.size()) + " fields where the header has " +
                          std::to_string(table.Header.size()));
    }
    std::vector<double> row(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (!ParseNumber(fields[i], row[i])) {
        throw SpectrumError(table.Name + ", line " + std::to_string(lineNumber) + ", field " +
                            std::to_string(i + 1) + " (" + table.Header[i] + "): \"" +
                            std::string(fields[i]) + "\" is not a number");
      }
    }
    table.Rows.push_back(std::move(row));
  }
  // A header with no data rows is accepted and leaves Rows empty.
  if (table.Header.empty()) throw SpectrumError(table.Name + ": the table is empty");
  return table;
}

}  // namespace tessalin::spectrum
