/*
 * Turns the tool's arguments into a CommandLine. CLI11 splits them into option strings, and each
 * string is then converted and checked here, with messages that name the option, to fill
 * GeneratorOptions. ValidateOptions judges the combined options last. Help and version return
 * before any value is converted. The file also builds the default output name, the usage text and
 * the console report that main prints after writing.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "csv_table.h"
#include "spectrum_error.h"

namespace tessalin::spectrum {

namespace {

// For example, --kv abc fails with: --kv: "abc" is not a number.
double Number(const std::string& option, std::string_view text) {
  double value = 0.0;
  if (!ParseNumber(text, value)) {
    throw SpectrumError(option + ": \"" + std::string(text) + "\" is not a number");
  }
  return value;
}

// Empty parts are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty part.
// Those parts then fail in Number or ParseMaterial. The parts are views into text and must not
// outlive it.
std::vector<std::string_view> Split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(separator, start);
    parts.push_back(
        text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

// "Al:6.81,Cu:0.1" gives two filters. Only the first colon splits an item, so "Al:1:2" passes
// "1:2" to Number, which rejects it.
std::vector<FlatFilter> ParseFilters(std::string_view text) {
  std::vector<FlatFilter> filters;
  for (std::string_view item : Split(text, ',')) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      throw SpectrumError("--filter: \"" + std::string(item) +
                          "\" is not MATERIAL:MM (for example Al:6.81)");
    }
    const auto material = ParseMaterial(item.substr(0, colon));
    if (!material) {
      throw SpectrumError("--filter: unknown material \"" + std::string(item.substr(0, colon)) +
                          "\" (Al, Cu, Sn, Be, C, PTFE, water)");
    }
    const double thickness = Number("--filter", item.substr(colon + 1));
    if (thickness < 0.0)
      throw SpectrumError("--filter: negative thickness in \"" + std::string(item) + "\"");
    filters.push_back({*material, thickness});
  }
  return filters;
}

std::vector<double> ParsePositions(std::string_view text) {
  const auto range = Split(text, ':');
  // Three colon parts form a range and one part forms a list. Two parts, or four or more, are an
  // error.
  if (range.size() == 3) {
    const double first = Number("--positions", range[0]);
    const double last = Number("--positions", range[1]);
    const double step = Number("--positions", range[2]);
    if (!(step > 0.0) || last < first) {
      throw SpectrumError("--positions: a range FIRST:LAST:STEP needs FIRST <= LAST and STEP > 0");
    }
    // With 0:20:1 the count is 20, giving 21 positions from 0 to 20. With 0:1:0.3 the count is
    // about 3.33, which is not whole and is refused.
    const double count = (last - first) / step;
    if (std::fabs(count - std::round(count)) > 1e-9 || count > 1000) {
      throw SpectrumError("--positions: the range does not end on LAST in whole steps");
    }
    std::vector<double> positions;
    for (int i = 0; i <= static_cast<int>(std::round(count)); ++i) {
      // Rounding to 1e-9 removes floating drift, so 0:1:0.1 yields 0.3 rather than
      // 0.30000000000000004.
      positions.push_back(std::round((first + i * step) * 1e9) / 1e9);
    }
    return positions;
  }
  if (range.size() != 1)
    throw SpectrumError("--positions: expected a list x0,x1,... or a range FIRST:LAST:STEP");
  std::vector<double> positions;
  for (std::string_view item : Split(text, ',')) positions.push_back(Number("--positions", item));
  return positions;
}

// The text is cut to fit the 64-byte buffer.
std::string Format(const char* pattern, double value) {
  char text[64];
  std::snprintf(text, sizeof text, pattern, value);
  return text;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  // CLI11 splits the line: every option takes exactly one value, a value
  // that looks like an option ("-o --data DIR") is a missing value rather
  // than a file name, and anything it does not know is an error. The values
  // are then read here, with this tool's own messages.
  CLI::App app("tessalin-spectrum");
  app.set_help_flag();  // the tool's own --help text, below
  app.allow_extras(false);
  // Every option except --filter keeps its last occurrence, so "--kv 80 --kv 100" gives 100.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  bool help = false;
  bool version = false;
  std::optional<std::string> kv, model, hvl, bowtie, positions, sad, comment, data, output;
  std::vector<std::string> filters;
  app.add_flag("-h,--help", help);
  app.add_flag("--version", version);
  app.add_option("--kv", kv);
  app.add_option("--model", model);
  // Each --filter occurrence takes one value and all occurrences are kept, unlike the other
  // options.
  app.add_option("--filter", filters)->take_all()->expected(1)->allow_extra_args(false);
  app.add_option("--hvl", hvl);
  app.add_option("--bowtie", bowtie);
  app.add_option("--positions", positions);
  app.add_option("--sad", sad);
  app.add_option("--comment", comment);
  app.add_option("--data", data);
  app.add_option("-o,--output", output);
  // CLI11 hands an option its one value even when that value is the next
  // option ("-o --data DIR" would write a file named "--data"); such a value
  // is refused, a negative number ("--sad -60") is not.
  const CLI::Validator notAnOption(
      [](std::string& value) {
        // Only values starting with "--", or exactly -o or -h, are refused. An empty return
        // accepts the value.
        const bool option = value.rfind("--", 0) == 0 || value == "-o" || value == "-h";
        return option ? "\"" + value + "\" is an option; the value is missing" : std::string();
      },
      "");
  for (CLI::Option* option : app.get_options()) {
    // Flags expect no value and so get no check.
    if (option->get_expected_min() > 0) option->check(notAnOption);
  }
  // CLI11 parses an argc/argv pair whose first entry is the program name. The pointers stay valid
  // while arguments lives.
  std::vector<const char*> argv = {"tessalin-spectrum"};
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  try {
    app.parse(static_cast<int>(argv.size()), argv.data());
  } catch (const CLI::ParseError& error) {
    // --help wins over anything wrong on the same line.
    if (std::find(arguments.begin(), arguments.end(), "--help") != arguments.end() ||
        std::find(arguments.begin(), arguments.end(), "-h") != arguments.end()) {
      CommandLine line;
      line.Help = true;
      return line;
    }
    // Wrapping the error in SpectrumError makes main add the --help hint.
    throw SpectrumError(error.what());
  }

  CommandLine line;
  // --help is checked before --version, so it wins when both are given.
  if (help) {
    line.Help = true;
    return line;
  }
  if (version) {
    line.Version = true;
    return line;
  }
  GeneratorOptions& options = line.Options;
  // An option that is not given leaves the GeneratorOptions default in place.
  if (kv) options.Kv = Number("--kv", *kv);
  if (model) {
    const auto parsed = ParseModel(*model);
    if (!parsed) throw SpectrumError("--model: \"" + *model + "\" is neither tasmics nor tasmip");
    options.Model = *parsed;
  }
  // All --filter occurrences are joined in the order given.
  for (const std::string& text : filters) {
    for (const FlatFilter& filter : ParseFilters(text)) options.Filters.push_back(filter);
  }
  if (hvl) options.TargetHvl1 = Number("--hvl", *hvl);
  if (bowtie) {
    const std::string& name = *bowtie;
    // These three names are taken as built-ins even if a file of that name exists.
    if (name == "body" || name == "head" || name == "none") {
      options.Bowtie = BuiltinBowtie(name);
    } else {
      std::error_code error;
      if (!std::filesystem::is_regular_file(name, error)) {
        throw SpectrumError("--bowtie: \"" + name +
                            "\" is neither body, head, none nor a table file");
      }
      options.Bowtie = ReadBowtieTable(name);
      // The stem replaces the full path, which served only for ReadBowtieTable's messages. This
      // stem appears in the report and in the default file name: "tables/my_fan.txt" gives
      // W120kV_my_fan.csv at 120 kV.
      options.Bowtie.Name = std::filesystem::path(name).stem().string();
    }
  }
  if (positions) options.Positions = ParsePositions(*positions);
  if (sad) options.SourceAxisDistance = Number("--sad", *sad);
  if (comment) options.Comment = *comment;
  if (data) line.DataFolder = *data;
  // Default aluminium is added only when neither --filter nor --hvl is given.
  if (filters.empty() && !options.TargetHvl1)
    options.Filters.push_back({Material::Al, DEFAULT_FLAT_ALUMINIUM});
  // Validation runs before the output name, which is built from the checked kV and bow-tie name.
  ValidateOptions(options);
  line.Output =
      output ? std::filesystem::path(*output) : std::filesystem::path(DefaultOutputName(options));
  return line;
}

std::string DefaultOutputName(const GeneratorOptions& options) {
  // %g drops trailing zeros: 100 kV with the head bow-tie and TASMICS gives W100kV_head.csv.
  std::string name = "W" + Format("%g", options.Kv) + "kV_" + options.Bowtie.Name;
  if (options.Model == TubeModel::Tasmip) name += "_tasmip";
  return name + ".csv";
}

std::string UsageText() {
  return R"(Usage: tessalin-spectrum [options]

Writes an X-ray spectrum file for the setup window of Tessalin: the photon
spectra of up to 26 beam directions of a tungsten-anode CT tube, behind a flat
filtration and a bow-tie filter, with each direction's filtration in mm Al.

Options:
  --kv KV            tube voltage in kV (default 120); TASMICS 20-150 kV,
                     TASMIP 30-140 kV; between whole kV the two neighbouring
                     spectra are blended linearly
  --model NAME       tasmics (default; Hernandez & Boone 2014, 0.8 mm Be
                     inherent) or tasmip (Boone & Seibert 1997)
  --filter LIST      flat filtration, MATERIAL:MM[,MATERIAL:MM...]; may be
                     repeated; materials Al, Cu, Sn, Be, C, PTFE, water.
                     Default: Al:6.81 unless --filter or --hvl is given
  --hvl MM           target first half-value layer of the central beam in
                     mm Al: solves the aluminium added to the flat filtration
  --bowtie NAME      body (default), head, none, or a table file of lines
                     "position_cm, mm_Al" (increasing positions; # comments)
  --positions LIST   beam directions as distances from the centre at the
                     rotation centre, cm: x0,x1,... or FIRST:LAST:STEP;
                     the first is 0, increasing, multiples of 0.1 cm, at
                     most 26 (default 0:20:1)
  --sad CM           focus-to-centre distance for the fan-angle row, which
                     the setup window does not use (default 60)
  --comment TEXT     first line of the file (ASCII; default: a description)
  --data DIR         folder holding the engine's Mus.dat and AirMUtr.dat
                     (default: beside the tool, else the installed
                     share/tessalin, else the data/ folder of the tool's
                     folder or of one above it)
  -o, --output FILE  file to write (default W<kV>kV_<bowtie>.csv here)
  -h, --help         show this text
  --version          show the program's version

Each off-centre spectrum is the central one times exp(-mu_Al (F_j - F_0)),
the rule the engine applies, with the aluminium coefficients of Mus.dat.
The report gives HVL1, HVL2 and mean energy of the central beam and the air
kerma of the outermost direction relative to the centre.

Example:
  tessalin-spectrum --kv 80 --positions 0:25:1 -o W80kV_body.csv
)";
}

std::string FormatReport(const GeneratedSpectra& spectra, const GeneratorOptions& options,
                         const std::filesystem::path& output,
                         const std::string& coefficientSource) {
  std::string report;
  report += "Spectrum file:        " + output.string() + "\n";
  report += "Comment:              " + spectra.Comment + "\n";
  report += "Model:                " + std::string(ModelName(options.Model)) + ", " +
            Format("%g", options.Kv) + " kV\n";
  // The added-aluminium line is printed when aluminium was added or a target HVL1 was asked for.
  if (spectra.AddedAluminium > 0.0 || options.TargetHvl1) {
    report += "Added aluminium:      " + Format("%.3f", spectra.AddedAluminium) + " mm (for HVL1 " +
              Format("%g", *options.TargetHvl1) + " mm Al)\n";
  }
  report += "Bow-tie:              " + options.Bowtie.Name + "\n";
  // front() and back() read the central and outermost directions, so Positions and Filtrations
  // must each hold at least one entry.
  report += "Directions:           " + std::to_string(spectra.Positions.size()) + ", 0 to " +
            Format("%g", spectra.Positions.back()) + " cm\n";
  report += "Central filtration:   " + Format("%.3f", spectra.Filtrations.front()) + " mm Al\n";
  report += "Central HVL1:         " + Format("%.2f", spectra.Central.Hvl1) + " mm Al\n";
  report += "Central HVL2:         " + Format("%.2f", spectra.Central.Hvl2) + " mm Al\n";
  report += "Central mean energy:  " + Format("%.1f", spectra.Central.MeanEnergy) + " keV\n";
  report += "Outermost direction:  " + Format("%g", spectra.Positions.back()) + " cm, " +
            Format("%.3f", spectra.Filtrations.back()) + " mm Al, air kerma " +
            Format("%.3f", spectra.OutermostKerma) + " of the centre\n";
  report += "Coefficients:         " + coefficientSource + "\n";
  return report;
}

}  // namespace tessalin::spectrum
