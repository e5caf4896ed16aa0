/*
 * Loads a phantom job's result from its run record. LoadPhantomResult first reads the record,
 * checks its format and kind, reads the grid and maps each named file to its SHA-256. It then
 * hashes every result file before reading any of them. Only after that does it read the four float
 * volumes, the material labels and the optional CTDI figures, each checked against the record's
 * grid. Every failure becomes a PhantomResultError that carries a problem kind and a file name,
 * which PhantomProblemMessage turns into the user's text.
 */
#include "phantom_result.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <nlohmann/json.hpp>

#include "bounded_file.h"
#include "file_error.h"
#include "printable_text.h"
#include "run_record.h"
#include "volume_reader.h"

namespace tessalin {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// IsRunRecordPath matches this suffix in any case, and the result's Name is cut from the file name
// by the suffix's length alone.
constexpr char RECORD_SUFFIX[] = ".run.json";

// The cast to unsigned char is needed because std::tolower is undefined for a negative char.
std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A missing key or a non-number throws json::exception, which ReadCtdi reports as FileUnreadable.
CtdiFigure FigureOf(const json& node) {
  return {node.at("value").get<double>(), node.at("sigma").get<double>()};
}

CtdiFigures ReadCtdi(const fs::path& file, const std::string& name) {
  CtdiFigures figures;
  try {
    // A CTDI file is small, so reading stops at 64 KiB; a FileError from the read is caught below.
    const json c = json::parse(tsl2::ReadBoundedFile(file, 64 * 1024, "too large"));
    if (c.at("format") != "tessalin-ctdi") {
      throw PhantomResultError(PhantomProblem::FileUnreadable, name, "not a CTDI file");
    }
    figures.PhantomDiameterCm = c.at("phantom_diameter_cm");
    figures.BeamAxialCm = c.at("beam_width_axial_cm");
    figures.Centre = FigureOf(c.at("ctdi100_centre"));
    // The keys are read in the order of Holes, so Holes[0] is the 0° hole and Holes[3] the 270°
    // hole.
    const char* holes[4] = {"0deg", "90deg", "180deg", "270deg"};
    for (std::size_t h = 0; h < 4; ++h) {
      figures.Holes[h] = FigureOf(c.at(std::string("ctdi100_hole_") + holes[h]));
    }
    figures.Periphery = FigureOf(c.at("ctdi100_periphery"));
    figures.Weighted = FigureOf(c.at("ctdi_w"));
    figures.Air = FigureOf(c.at("ctdi100_air"));
  } catch (const json::exception& e) {
    throw PhantomResultError(PhantomProblem::FileUnreadable, name, e.what());
  } catch (const tsl2::FileError& e) {
    throw PhantomResultError(PhantomProblem::FileUnreadable, name, e.what());
  }
  return figures;
}

}  // namespace

PhantomResultError::PhantomResultError(PhantomProblem problem, std::string file,
                                       const std::string& detail)
    : std::runtime_error(detail), problem_(problem), file_(std::move(file)) {}

std::string PhantomResult::MaterialOf(std::size_t cell) const {
  // at() throws std::out_of_range for a cell past the grid; a label past the named ones gives "".
  const std::size_t label = Material.at(cell);
  return label < MaterialNames.size() ? MaterialNames[label] : std::string();
}

std::vector<bool> PhantomResult::SolidLabels() const {
  // Labels without a name start as solid and stay so; only label 0 and labels named "air" are
  // cleared. For example, names {"outside", "water", "air"} give solid[1] true, solid[2] false,
  // and solid[3] to solid[255] true.
  std::vector<bool> solid(256, true);
  solid[0] = false;
  for (std::size_t label = 1; label < MaterialNames.size() && label < 256; ++label) {
    solid[label] = MaterialNames[label] != "air";
  }
  return solid;
}

bool IsRunRecordPath(const fs::path& path) {
  const std::string name = Lower(path.filename().string());
  const std::string suffix = RECORD_SUFFIX;
  // The strictly greater size means a bare ".run.json" is not a record. "Head.RUN.JSON" matches
  // after lowering.
  return name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

PhantomResult LoadPhantomResult(const fs::path& recordFile) {
  PhantomResult result;
  result.RecordFile = recordFile;
  const std::string recordName = recordFile.filename().string();
  // The files the record names are looked up beside the record; a bare file name means the current
  // folder.
  const fs::path folder =
      recordFile.parent_path().empty() ? fs::path(".") : recordFile.parent_path();
  // When the record lists a name twice, the later hash replaces the earlier one.
  std::map<std::string, std::string> sha256;  // by file name
  json record;
  try {
    record = json::parse(tsl2::ReadBoundedFile(recordFile, tsl2::RUN_RECORD_MAX_BYTES,
                                               "too large for a run record"));
    // A json value compared with a string is simply unequal when it is not a string, so a wrong
    // type here gives the phantom message instead of a type error.
    if (record.at("format") != tsl2::RUN_RECORD_FORMAT || record.at("kind") != "phantom") {
      throw PhantomResultError(PhantomProblem::RecordUnreadable, recordName,
                               "not the run record of a phantom job");
    }
    for (const json& f : record.at("files")) {
      sha256[f.at("file").get<std::string>()] = f.at("sha256").get<std::string>();
    }
    const json& grid = record.at("grid");
    for (std::size_t a = 0; a < 3; ++a) {
      result.Grid.cells[a] = grid.at("cells").at(a).get<int>();
      result.Grid.cellMm[a] = grid.at("cell_mm").at(a).get<double>();
      result.Grid.originMm[a] = grid.at("origin_mm").at(a).get<double>();
      // Each axis needs 1 to 100000 cells and a finite origin. Writing !(cellMm > 0) also rejects
      // a NaN size.
      if (result.Grid.cells[a] < 1 || result.Grid.cells[a] > 100000 ||
          !(result.Grid.cellMm[a] > 0) || !std::isfinite(result.Grid.cellMm[a]) ||
          !std::isfinite(result.Grid.originMm[a])) {
        throw PhantomResultError(PhantomProblem::RecordUnreadable, recordName,
                                 "its grid places no cells");
      }
    }
    // Only the presence of "ct" counts, whatever its value.
    result.PatientSpace = record.contains("ct");
    for (const json& f : record.at("inputs")) {
      // When several inputs have the spectrum role the last one wins; with none, Spectrum stays
      // "".
      if (f.at("role") == "spectrum") result.Spectrum = f.at("file").get<std::string>();
    }
    // value() gives "" for an absent key but throws type_error for a present key of another type,
    // which becomes RecordUnreadable.
    result.Estimator = record.value("estimator", "");
    result.HistoriesSimulated = record.at("histories_simulated").get<double>();
    result.StartTime = record.value("start_time", "");
    const json& median = record.at("median_relative_error_total");
    // The key must exist, but a null or any other non-number leaves MedianRelativeError empty.
    if (median.is_number()) result.MedianRelativeError = median.get<double>();
  } catch (const json::exception& e) {
    throw PhantomResultError(PhantomProblem::RecordUnreadable, recordName, e.what());
  } catch (const tsl2::FileError& e) {
    throw PhantomResultError(PhantomProblem::RecordUnreadable, recordName, e.what());
  }
  const std::string file = recordFile.filename().string();
  // For example, "Head.run.json" gives Name "Head".
  result.Name = file.substr(0, file.size() - std::string(RECORD_SUFFIX).size());

  // Every file's bytes first: a changed one refuses the whole result before
  // anything of it is shown.
  std::vector<std::string> names;
  // The order matters below: names[0] to names[3] are the float volumes and names[4] is the
  // material volume, as in PHANTOM_VOLUME_KINDS.
  for (const char* kind : PHANTOM_VOLUME_KINDS) {
    names.push_back(result.Name + "_" + kind + ".nrrd");
  }
  const std::string ctdiName = result.Name + ".ctdi.json";
  // The CTDI file is optional. It is checked only when the record lists it, but then its hash must
  // match like any volume's.
  const bool ctdi = sha256.count(ctdiName) > 0;
  if (ctdi) names.push_back(ctdiName);
  for (const std::string& name : names) {
    const auto named = sha256.find(name);
    if (named == sha256.end()) {
      throw PhantomResultError(PhantomProblem::RecordUnreadable, recordName,
                               "the record names no file " + tsl2::PrintableText(name));
    }
    std::error_code error;
    // With an error code, is_regular_file returns false when the status cannot be read, so such a
    // file is reported as FileMissing.
    if (!fs::is_regular_file(folder / name, error)) {
      throw PhantomResultError(PhantomProblem::FileMissing, name, "no such file");
    }
    const std::optional<std::string> hash = tsl2::Sha256HexOfFile(folder / name);
    if (!hash) throw PhantomResultError(PhantomProblem::FileUnreadable, name, "cannot be read");
    // The hashes are compared exactly as text.
    if (*hash != named->second) {
      throw PhantomResultError(
          PhantomProblem::FileChanged, name,
          "SHA-256 " + *hash + ", the record names " + tsl2::PrintableText(named->second));
    }
  }

  const std::size_t cells = result.Grid.CellCount();
  auto read = [&](const std::string& name) {
    tsl2::VolumeFileData data;
    try {
      data = tsl2::ReadVolumeFile(folder / name);
    } catch (const tsl2::VolumeReadError& e) {
      throw PhantomResultError(PhantomProblem::FileUnreadable, name, e.what());
    }
    for (std::size_t a = 0; a < 3; ++a) {
      // The cell counts must be equal and each cell size must agree within a relative 1e-6; the
      // origin is not compared.
      if (data.Cells[a] != result.Grid.cells[a] ||
          std::fabs(data.CellMm[a] - result.Grid.cellMm[a]) > 1e-6 * result.Grid.cellMm[a]) {
        throw PhantomResultError(PhantomProblem::FileUnreadable, name,
                                 "its cells are not the record's grid");
      }
    }
    return data;
  };
  // These pointers pair with names[0] to names[3] in the same order.
  std::vector<float>* floats[] = {&result.Primary, &result.Scattered, &result.Total,
                                  &result.TotalError};
  for (std::size_t k = 0; k < 4; ++k) {
    tsl2::VolumeFileData data = read(names[k]);
    // A volume is refused unless it gives exactly one float per cell of the record's grid.
    if (data.Values.size() != cells) {
      throw PhantomResultError(PhantomProblem::FileUnreadable, names[k],
                               "not a volume of 32-bit floats");
    }
    *floats[k] = std::move(data.Values);
  }
  tsl2::VolumeFileData labels = read(names[4]);
  if (labels.Labels.size() != cells) {
    throw PhantomResultError(PhantomProblem::FileUnreadable, names[4], "not a label volume");
  }
  result.Material = std::move(labels.Labels);
  // Names come from the header keys label.0, label.1 and so on, up to the first missing or empty
  // one. Labels after such a gap get no name, so MaterialOf returns "" for them and SolidLabels
  // counts them as solid.
  for (int label = 0; label < 256; ++label) {
    const std::string name = labels.Key("label." + std::to_string(label));
    if (name.empty()) break;
    result.MaterialNames.push_back(name);
  }
  // The CTDI file is parsed only after its hash has matched above.
  if (ctdi) result.Ctdi = ReadCtdi(folder / ctdiName, ctdiName);
  return result;
}

std::string PhantomProblemMessage(const PhantomResultError& error) {
  std::string reason;
  // The switch has one case for each of the four problems.
  switch (error.Problem()) {
    case PhantomProblem::RecordUnreadable:
      reason = "ファントム計算の記録ファイルとして読めません";
      break;
    case PhantomProblem::FileMissing:
      reason = "記録ファイルが挙げる結果のファイルがありません";
      break;
    case PhantomProblem::FileChanged:
      reason =
          "計算の後で変更されています（記録ファイルの SHA-256 と一致しません）。"
          "計算をやり直してください";
      break;
    case PhantomProblem::FileUnreadable:
      reason = "結果のファイルとして読めません";
      break;
  }
  // The file name and the reader's detail both pass through the printable filters before they are
  // joined into the message.
  return "*** ファントム結果を読み込めません ***\n\n" + tsl2::PrintableText(error.File()) + "：" +
         reason + "\n\n詳細：" + tsl2::PrintableMessage(error.what());
}

}  // namespace tessalin
