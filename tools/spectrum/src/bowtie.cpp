/*
 * Builds bow-tie profiles: aluminium thickness in mm sampled against position in cm. A profile
 * comes either from a built-in name, which takes one column of an embedded CSV, or from a user
 * table of two fields per line. ParseBowtieTable requires strictly increasing positions,
 * non-negative thicknesses and at least two points. ThicknessAt depends on that order for its
 * binary search and linear interpolation. The "none" profile holds no points and reads as zero
 * thickness everywhere.
 */
#include "bowtie.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#include "csv_table.h"
#include "embedded_data.h"
#include "input_file.h"
#include "spectrum_error.h"

namespace tessalin::spectrum {

// lower_bound finds the first sample at or past x. When x equals the first position, the exact
// match returns before j - 1 is used. For example, positions 0, 1, 2 with thicknesses 2, 3, 5 at x
// = 1.5 give j = 2 and t = 0.5, which yields 4.
double BowtieProfile::ThicknessAt(double x) const {
  if (Position.empty()) return 0.0;
  if (x < Position.front() || x > Position.back()) {
    char text[200];
    std::snprintf(text, sizeof text,
                  "position %g cm lies outside the bow-tie profile \"%s\" (%g to %g cm)", x,
                  Name.c_str(), Position.front(), Position.back());
    throw SpectrumError(text);
  }
  const auto upper = std::lower_bound(Position.begin(), Position.end(), x);
  const auto j = static_cast<std::size_t>(upper - Position.begin());
  if (Position[j] == x) return Thickness[j];
  const double t = (x - Position[j - 1]) / (Position[j] - Position[j - 1]);
  return Thickness[j - 1] + t * (Thickness[j] - Thickness[j - 1]);
}

BowtieProfile BuiltinBowtie(std::string_view name) {
  BowtieProfile profile;
  profile.Name = std::string(name);
  // An empty profile makes ThicknessAt return 0 at every position.
  if (name == "none") return profile;
  // Kept in size at the isocentre plane: the filter then spares the same
  // body width at any focus-to-centre distance.
  std::string column;
  if (name == "body")
    column = "body_mmAl_pos54.1";
  else if (name == "head")
    column = "head_mmAl_pos54.1";
  else
    throw SpectrumError("unknown bow-tie \"" + std::string(name) +
                        "\" (body, head, none or a table file)");
  // Column throws if either heading is missing from the embedded table.
  const CsvTable csv =
      ParseCsv("bowtie_profiles_Al_vs_position.csv", EmbeddedText(EmbeddedFile::Bowtie));
  const int positionColumn = csv.Column("position_cm");
  const int thicknessColumn = csv.Column(column);
  for (const auto& row : csv.Rows) {
    profile.Position.push_back(row[positionColumn]);
    profile.Thickness.push_back(row[thicknessColumn]);
  }
  return profile;
}

BowtieProfile ParseBowtieTable(std::string_view name, std::string_view text) {
  BowtieProfile profile;
  profile.Name = std::string(name);
  std::istringstream in{std::string(text)};
  std::string line;
  long lineNumber = 0;
  // The line number counts every line, skipped ones included, so messages point at the real line
  // of the file. Carriage returns are dropped, so files with CRLF line endings read the same.
  while (std::getline(in, line)) {
    ++lineNumber;
    std::replace(line.begin(), line.end(), '\t', ' ');
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto first = line.find_first_not_of(' ');
    if (first == std::string::npos || line[first] == '#') continue;
    // A comma or blanks separate the two fields.
    std::replace(line.begin(), line.end(), ',', ' ');
    std::istringstream fields(line);
    std::string field[3];
    // Reading a third field detects a line with too many fields, and an empty second field detects
    // one with too few. For example, "1.5, 2.0" splits into "1.5" and "2.0".
    fields >> field[0] >> field[1] >> field[2];
    auto where = [&](int f) {
      return profile.Name + ", line " + std::to_string(lineNumber) + ", field " +
             std::to_string(f + 1);
    };
    if (field[1].empty() || !field[2].empty()) {
      throw SpectrumError(profile.Name + ", line " + std::to_string(lineNumber) +
                          ": expected two fields, position (cm) and thickness (mm Al)");
    }
    double value[2];
    for (int f = 0; f < 2; ++f) {
      if (!ParseNumber(field[f], value[f]))
        throw SpectrumError(where(f) + ": \"" + field[f] + "\" is not a number");
    }
    // Equal positions are refused as well, so the interpolation in ThicknessAt never divides by
    // zero.
    if (!profile.Position.empty() && value[0] <= profile.Position.back()) {
      throw SpectrumError(where(0) + ": positions must increase");
    }
    if (value[1] < 0.0) throw SpectrumError(where(1) + ": negative thickness");
    profile.Position.push_back(value[0]);
    profile.Thickness.push_back(value[1]);
  }
  if (profile.Position.size() < 2)
    throw SpectrumError(profile.Name + ": a bow-tie table needs at least two points");
  return profile;
}

// The limit of 1 << 20 is 1048576 bytes. The full path names the table in messages.
BowtieProfile ReadBowtieTable(const std::filesystem::path& file) {
  // A table is a few lines; a megabyte is something else.
  return ParseBowtieTable(file.string(), ReadInputFile(file, std::size_t{1} << 20));
}

}  // namespace tessalin::spectrum
