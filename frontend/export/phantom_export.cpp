/*
 * Writes a phantom result's doses and the total dose's relative error as NRRD volumes and CSV
 * tables, in per cent or, when a kerma scale is given, in mGy. Every value is read from the
 * result's Primary, Scattered, Total and TotalError arrays by flat cell index. The factor
 * MilliGray / 100 turns per cent into mGy, and the kerma's relative sigma is added in quadrature
 * to each cell's error. Csv builds a whole table in memory, and WriteWhole hands that text or the
 * volume bytes to a SafeFileWriter, throwing ExportError when the commit fails.
 * ExportPhantomResult writes the viewer's set of files in turn and stops at the first failure.
 */
#include "phantom_export.h"

#include <charconv>
#include <cmath>

#include "dose_export.h"
#include "printable_text.h"
#include "safe_file.h"
#include "volume_file.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;

// Six significant digits with a decimal point whatever the locale, as the
// racetrack's tables.
std::string Digits(double value, int digits = 6) {
  // 64 chars is far more than any general-format double at up to 12 significant digits needs.
  char text[64];
  const auto [end, ec] =
      std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits);
  // A failed conversion yields the text "nan", never a partial number.
  return ec == std::errc() ? std::string(text, end) : std::string("nan");
}

// Any value other than Primary or Scattered selects Total.
const std::vector<float>& ValuesOf(const PhantomResult& result, PhantomDose dose) {
  return dose == PhantomDose::Primary     ? result.Primary
         : dose == PhantomDose::Scattered ? result.Scattered
                                          : result.Total;
}

const char* NameOf(PhantomDose dose) {
  return dose == PhantomDose::Primary     ? "primary"
         : dose == PhantomDose::Scattered ? "scattered"
                                          : "total";
}

// TotalError holds per cent, so dividing by 100 gives a fraction. With 2 % own error and a kerma
// sigma of 0.05, the result is sqrt(0.02² + 0.05²) ≈ 0.0539, written as 5.39 %.
double RelativeErrorOf(const PhantomResult& result, std::size_t cell,
                       const std::optional<KermaScale>& kerma) {
  const double own = result.TotalError[cell] / 100.0;
  // The negated test also sends NaN to 0, matching the CSV note that 0 means no dose in the cell.
  if (!(own > 0)) return 0;  // no dose, no estimate
  return kerma ? std::sqrt(own * own + kerma->RelativeSigma * kerma->RelativeSigma) : own;
}

// Commit decides the outcome; on failure the file and the writer's reason travel in ExportError to
// the caller.
void WriteWhole(const fs::path& file, const std::string& bytes) {
  tsl2::SafeFileWriter writer(file);
  writer.Write(bytes);
  if (!writer.Commit()) throw ExportError(file, writer.Failure().reason);
}

// These key-value pairs go into the NRRD header. The kerma gets 10 digits and the history count
// 12, so a count such as 100000000 stays in plain digits rather than exponent form.
std::vector<tsl2::VolumeKeyValue> Keys(const PhantomResult& result, const std::string& unit,
                                       const std::optional<KermaScale>& kerma) {
  std::vector<tsl2::VolumeKeyValue> keys = {
      {"unit", unit},
      {"reference", kerma ? "free-in-air air kerma at the rotation centre " +
                                Digits(kerma->MilliGray, 10) + " mGy" +
                                (kerma->Source.empty() ? "" : " (" + kerma->Source + ")")
                          : "per cent of the free-in-air air kerma at the rotation centre"},
      {"result", result.Name},
      {"spectrum", result.Spectrum},
      {"histories", Digits(result.HistoriesSimulated, 12)}};
  return keys;
}

// The unit string used in the NRRD content and unit key and in the CSV column heads.
std::string UnitName(const std::optional<KermaScale>& kerma) { return kerma ? "mGy" : "%"; }

// The constructor writes four '#' comment lines. Header must then be called once, before the Row
// calls, and Write saves everything in one piece. Position columns come first, then the three
// doses and the error.
class Csv {
 public:
  Csv(const PhantomResult& result, const std::string& what, const std::optional<KermaScale>& kerma)
      : kerma_(kerma) {
    text_ += "# " + tsl2::PrintableText(result.RecordFile.filename().string()) + ": " + what + "\n";
    text_ += "# spectrum " + tsl2::PrintableText(result.Spectrum) + ", " +
             Digits(result.HistoriesSimulated, 12) + " histories\n";
    text_ +=
        kerma ? "# doses in mGy, for a free-in-air air kerma of " + Digits(kerma->MilliGray) +
                    " mGy at the rotation centre" +
                    (kerma->Source.empty() ? "" : " (" + tsl2::PrintableText(kerma->Source) + ")") +
                    "; its relative error " + Digits(100 * kerma->RelativeSigma) +
                    " % is within the errors\n"
              : std::string(
                    "# doses in %: per cent of the free-in-air air kerma at the rotation "
                    "centre\n");
    text_ += "# relative standard error of the total dose in % (0: no dose in the cell)\n";
  }
  void Header(const std::vector<std::string>& positions) {
    for (const std::string& p : positions) text_ += p + " (mm),";
    const std::string unit = UnitName(kerma_);
    text_ += "Primary dose (" + unit + "),Scattered dose (" + unit + "),Total dose (" + unit +
             "),Total dose relative error (%)\n";
  }
  void Row(const std::vector<double>& positions, const PhantomResult& result, std::size_t cell) {
    // For example, a total of 50 % with a 12 mGy kerma gives 50 × 12 / 100 = 6 mGy. Without a
    // kerma the factor is 1 and the values stay in per cent.
    const double factor = kerma_ ? kerma_->MilliGray / 100 : 1.0;
    for (const double mm : positions) text_ += Digits(mm) + ",";
    // Only the doses are scaled. The error column is always a percentage, and it includes the
    // kerma's sigma only when a kerma is given.
    text_ += Digits(factor * result.Primary[cell]) + "," + Digits(factor * result.Scattered[cell]) +
             "," + Digits(factor * result.Total[cell]) + "," +
             Digits(100 * RelativeErrorOf(result, cell, kerma_)) + "\n";
  }
  void Write(const fs::path& file) { WriteWhole(file, text_); }

 private:
  std::optional<KermaScale> kerma_;
  std::string text_;
};

// Indexed by axis number 0, 1, 2, as used by CentreMm and the cell arrays.
const char* AXIS_NAMES[3] = {"X", "Y", "Z"};

}  // namespace

void WritePhantomDoseVolume(const fs::path& file, const PhantomResult& result, PhantomDose dose,
                            const std::optional<KermaScale>& kerma) {
  // The result's own values stay untouched; scaling happens in a separate float copy.
  const std::vector<float>& values = ValuesOf(result, dose);
  std::vector<float> scaled(values.size());
  const double factor = kerma ? kerma->MilliGray / 100 : 1.0;
  for (std::size_t c = 0; c < values.size(); ++c)
    scaled[c] = static_cast<float>(factor * values[c]);
  // For example "total dose (mGy)" or "scattered dose (%)".
  const std::string content = std::string(NameOf(dose)) + " dose (" + UnitName(kerma) + ")";
  WriteWhole(file, tsl2::FloatVolumeBytes(result.Grid, scaled.data(), content,
                                          Keys(result, UnitName(kerma), kerma),
                                          tsl2::VolumeEncoding::Raw));
}

void WritePhantomErrorVolume(const fs::path& file, const PhantomResult& result,
                             const std::optional<KermaScale>& kerma) {
  // One error per cell, sized from TotalError; without a kerma each entry is just the cell's own
  // error.
  std::vector<float> errors(result.TotalError.size());
  for (std::size_t c = 0; c < errors.size(); ++c) {
    errors[c] = static_cast<float>(100 * RelativeErrorOf(result, c, kerma));
  }
  WriteWhole(file,
             tsl2::FloatVolumeBytes(result.Grid, errors.data(), "total dose relative error (%)",
                                    Keys(result, "% (relative standard error)", kerma),
                                    tsl2::VolumeEncoding::Raw));
}

void WritePhantomSliceCsv(const fs::path& file, const PhantomResult& result,
                          SliceOrientation orientation, const std::array<int, 3>& cell,
                          const std::optional<KermaScale>& kerma) {
  const tsl2::VolumeGrid& g = result.Grid;
  const SliceAxes axes = AxesOf(orientation);
  const auto n = static_cast<std::size_t>(axes.Normal);
  // With normal X the slice is sagittal, with normal Y axial, and with normal Z coronal.
  const char* names[3] = {"sagittal", "axial", "coronal"};  // by the normal axis
  Csv csv(result,
          std::string(names[n]) + " slice at " + AXIS_NAMES[n] + " = " +
              Digits(g.CentreMm(axes.Normal, cell[n])) + " mm (the cell's centre)",
          kerma);
  csv.Header({AXIS_NAMES[axes.Horizontal], AXIS_NAMES[axes.Vertical]});
  // at starts as cell, so its normal coordinate stays fixed while the two loops sweep the slice's
  // other two axes.
  std::array<int, 3> at = cell;
  const auto h = static_cast<std::size_t>(axes.Horizontal);
  const auto v = static_cast<std::size_t>(axes.Vertical);
  // Vertical is the outer loop, so each run of consecutive rows moves along the horizontal axis. A
  // 100 × 100 slice gives 10000 rows.
  for (at[v] = 0; at[v] < g.cells[v]; ++at[v]) {
    for (at[h] = 0; at[h] < g.cells[h]; ++at[h]) {
      csv.Row({g.CentreMm(axes.Horizontal, at[h]), g.CentreMm(axes.Vertical, at[v])}, result,
              g.Index(at[0], at[1], at[2]));
    }
  }
  csv.Write(file);
}

void WritePhantomProfileCsv(const fs::path& file, const PhantomResult& result,
                            const std::vector<ProfilePoint>& points, const std::string& what,
                            const std::optional<KermaScale>& kerma) {
  const tsl2::VolumeGrid& g = result.Grid;
  Csv csv(result, "profile " + what, kerma);
  csv.Header({"distance", "X", "Y", "Z"});
  const auto nx = static_cast<std::size_t>(g.cells[0]);
  const auto ny = static_cast<std::size_t>(g.cells[1]);
  for (const ProfilePoint& p : points) {
    // Decodes the flat index with X fastest, then Y, then Z. With nx = 10, ny = 20 and Cell 1234:
    // ix = 4, iy = 123 % 20 = 3, iz = 1234 / 200 = 6.
    const int ix = static_cast<int>(p.Cell % nx), iy = static_cast<int>(p.Cell / nx % ny),
              iz = static_cast<int>(p.Cell / (nx * ny));
    csv.Row({p.DistanceMm, g.CentreMm(0, ix), g.CentreMm(1, iy), g.CentreMm(2, iz)}, result,
            p.Cell);
  }
  csv.Write(file);
}

// One point per X cell at the given Y and Z, with the distance set to the cell's X centre.
std::vector<ProfilePoint> ProfileAlongX(const PhantomResult& result,
                                        const std::array<int, 3>& cell) {
  const tsl2::VolumeGrid& g = result.Grid;
  std::vector<ProfilePoint> points;
  for (int ix = 0; ix < g.cells[0]; ++ix) {
    points.push_back({g.CentreMm(0, ix), g.Index(ix, cell[1], cell[2])});
  }
  return points;
}

std::vector<fs::path> ExportPhantomResult(const PhantomResult& result,
                                          const std::array<int, 3>& cell,
                                          const std::vector<ProfilePoint>& points,
                                          const std::string& profileWhat,
                                          const std::optional<KermaScale>& kerma) {
  // Every file goes into the record's folder, named from result.Name plus a suffix.
  const fs::path folder = result.RecordFile.parent_path();
  const std::string unit = kerma ? "_mGy" : "_percent";
  const auto beside = [&](const std::string& suffix) { return folder / (result.Name + suffix); };
  std::vector<fs::path> written;
  for (const PhantomDose dose :
       {PhantomDose::Primary, PhantomDose::Scattered, PhantomDose::Total}) {
    const fs::path file = beside("_" + std::string(NameOf(dose)) + unit + ".nrrd");
    WritePhantomDoseVolume(file, result, dose, kerma);
    written.push_back(file);
  }
  // In mGy the error file's name marks that the kerma's error is included, even though its values
  // stay in per cent.
  fs::path file = beside(kerma ? "_total_mGy_error_percent.nrrd" : "_total_error_percent.nrrd");
  WritePhantomErrorVolume(file, result, kerma);
  written.push_back(file);
  const std::pair<SliceOrientation, const char*> slices[] = {
      {SliceOrientation::Axial, "_axial"},
      {SliceOrientation::Coronal, "_coronal"},
      {SliceOrientation::Sagittal, "_sagittal"}};
  for (const auto& [orientation, name] : slices) {
    // file is reused for each table so that the same path is both written and reported.
    file = beside(name + unit + ".csv");
    WritePhantomSliceCsv(file, result, orientation, cell, kerma);
    written.push_back(file);
  }
  // With no points, no profile file is written and none is listed.
  if (!points.empty()) {
    file = beside("_profile" + unit + ".csv");
    WritePhantomProfileCsv(file, result, points, profileWhat, kerma);
    written.push_back(file);
  }
  return written;
}

}  // namespace tessalin
