/*
 * Loads per-bin aluminium attenuation and air energy-transfer coefficients from the engine's
 * fixed-column data files, and finds the folder holding them. ReadColumn cuts one fixed field from
 * each of the first BIN_LINES lines and parses it with the engine's own parser into a float.
 * ReadEngineCoefficients reads both files and then requires every aluminium value to be positive.
 * FindEngineDataFolder tries candidate folders in a fixed order and returns the first that holds
 * both files.
 */
#include "engine_coefficients.h"

#include "fixed_format.h"
#include "input_file.h"
#include "line_cursor.h"
#include "physics_file_columns.h"
#include "spectrum_error.h"

namespace tessalin::spectrum {

namespace {

namespace pf = tsl2::physics_files;

// Reads one column of every one of the per-bin lines of file.
BinArray ReadColumn(const std::filesystem::path& file, const pf::Column& columnOfFile) {
  // First counts columns from 1, hence column - 1 below.
  const int column = columnOfFile.First;
  const int width = columnOfFile.Width;
  const int decimals = columnOfFile.ReadDecimals;
  // Bounded as the engine bounds its own inputs: they are kilobytes.
  const std::string text = ReadInputFile(file, std::size_t{16} << 20);
  tsl2::LineCursor lines(text);
  BinArray values{};
  std::string_view line;
  // Lines after the first BIN_LINES are not read.
  for (int i = 0; i < pf::BIN_LINES; ++i) {
    if (!lines.Next(line)) {
      throw SpectrumError(file.string() + ": ends at line " + std::to_string(i) + "; " +
                          std::to_string(pf::BIN_LINES) + " lines are needed");
    }
    // A line too short to reach the field gives an empty field, which the parser then judges.
    // substr also clips a field that runs past the line's end.
    const std::string field(line.size() >= static_cast<std::size_t>(column - 1)
                                ? line.substr(column - 1, width)
                                : std::string_view());
    // The engine's own field parser, so that every value is the single the
    // engine stores.
    float value = 0.0f;
    tsl2::fixed_format::FieldError fieldError;
    // Negative values are refused here; zero passes, which leaves air values free to be zero.
    if (!tsl2::fixed_format::ParseFixedReal(field, decimals, value, fieldError) || value < 0.0f) {
      throw SpectrumError(file.string() + ", line " + std::to_string(i + 1) + ", columns " +
                          std::to_string(column) + "-" + std::to_string(column + width - 1) +
                          ": \"" + field + "\" is not a non-negative number");
    }
    // The float value is widened to double, so it stays the single-precision value the engine
    // holds.
    values[i] = value;
  }
  return values;
}

}  // namespace

EngineCoefficients ReadEngineCoefficients(const std::filesystem::path& folder) {
  EngineCoefficients coefficients;
  coefficients.AluminiumMu = ReadColumn(folder / pf::MUS_FILE, pf::MUS_MATERIAL[pf::MUS_ALUMINIUM]);
  coefficients.AirMuTr = ReadColumn(folder / pf::AIR_MU_TR_FILE, pf::AIR_MU_TR);
  for (int i = 0; i < ENERGY_BINS; ++i) {
    // Only aluminium must be strictly positive; a zero would leave that bin unattenuated by any
    // thickness.
    if (coefficients.AluminiumMu[i] <= 0.0) {
      throw SpectrumError((folder / pf::MUS_FILE).string() + ", line " + std::to_string(i + 1) +
                          ": the aluminium coefficient must be positive");
    }
  }
  coefficients.Source = "Mus.dat and AirMUtr.dat in " + folder.string();
  return coefficients;
}

std::optional<std::filesystem::path> FindEngineDataFolder(const std::filesystem::path& toolFolder) {
  namespace fs = std::filesystem;
  // The error_code overloads make an unreadable path count as absent instead of throwing.
  auto holdsBoth = [](const fs::path& folder) {
    std::error_code error;
    return fs::is_regular_file(folder / pf::MUS_FILE, error) &&
           fs::is_regular_file(folder / pf::AIR_MU_TR_FILE, error);
  };
  if (holdsBoth(toolFolder)) return toolFolder;
  // Installed: bin/ beside share/tessalin.
  const fs::path installed = toolFolder.parent_path() / "share" / "tessalin";
  if (holdsBoth(installed)) return installed;
  // For example, /opt/t/build/bin checks /opt/t/build/bin/data, then /opt/t/build/data, and so on
  // up to /data. The loop stops at the root, where parent_path is unchanged, or when a relative
  // path runs out.
  for (fs::path folder = toolFolder;; folder = folder.parent_path()) {
    if (holdsBoth(folder / "data")) return folder / "data";
    if (folder == folder.parent_path() || folder.empty()) break;
  }
  return std::nullopt;
}

}  // namespace tessalin::spectrum
