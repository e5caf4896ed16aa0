/*
 * Lays a segmentation's integer labels onto a run's dose grid and tabulates the dose of each
 * structure as CSV. StructureTableOfRun drives it: it reads the run record JSON, loads the total
 * dose, density and total error volumes the record lists, and checks each file's SHA-256 first. It
 * then reads the label map, maps it cell by cell onto the dose grid with LabelsOnGrid, derives
 * each cell's mass from the density, and gathers per-label statistics in StructureDoses for
 * StructureDoseCsv. NRRD files are loaded through teem, and every refusal is a FileError (Input)
 * naming the offending file.
 */
#include "structure_dose.h"

#include <teem/nrrd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>

#include "bounded_file.h"
#include "classic_numbers.h"
#include "file_error.h"
#include "printable_text.h"
#include "run_record.h"
#include "sha256.h"

namespace tsl2 {
namespace fs = std::filesystem;

namespace {

// [[noreturn]] lets callers such as the volume lambda end on a Refuse without a return value.
[[noreturn]] void Refuse(const fs::path& file, const std::string& reason) {
  throw FileError(FailedOperation::Input, file.string(), reason);
}

// Six significant digits, trailing zeros dropped: 512 gives "512", 1.25 gives "1.25".
std::string Mm(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

std::string Triple(const std::array<double, 3>& v, const char* separator) {
  return Mm(v[0]) + separator + Mm(v[1]) + separator + Mm(v[2]);
}

// A key/value of the header, or empty.
std::string KeyValue(const Nrrd* nrrd, const std::string& key) {
  // A missing key and an empty value both come back as an empty string. ReadLabelMap's segment
  // scan relies on this to stop.
  char* value = nrrdKeyValueGet(nrrd, key.c_str());
  if (value == nullptr) return {};
  std::string text(value);
  std::free(value);
  return text;
}

// Loads a NRRD file with teem; FileError naming it when teem cannot.
std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> Load(const fs::path& file) {
  // teem reads whatever a name leads to: a FIFO would hold it for ever and
  // a device would feed it without end.
  std::error_code error;
  // The error_code overload turns a missing file into false, and so into this refusal, rather than
  // a filesystem exception.
  if (!fs::is_regular_file(file, error)) Refuse(file, "not a regular file");
  // nrrdNuke frees both the Nrrd and its data when the pointer goes out of scope, on every path
  // including the throws below.
  std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNuke);
  if (!nrrd) throw std::bad_alloc();
  int loaded;
  {
    // teem reads the header's numbers with the C library's locale.
    const ClassicNumbers classic;
    loaded = nrrdLoad(nrrd.get(), file.c_str(), nullptr);
  }
  if (loaded != 0) {
    // biffGetDone takes and clears teem's accumulated NRRD error text, which must be freed.
    char* why = biffGetDone(NRRD);
    std::string reason = why != nullptr ? why : "";
    std::free(why);
    // teem's report is several lines; its last says what.
    while (!reason.empty() && reason.back() == '\n') reason.pop_back();
    const auto line = reason.rfind('\n');
    if (line != std::string::npos) reason = reason.substr(line + 1);
    Refuse(file, "not a readable NRRD volume (" + PrintableMessage(reason) + ")");
  }
  return nrrd;
}

}  // namespace

LabelMap ReadLabelMap(const fs::path& file) {
  const auto nrrd = Load(file);
  const Nrrd* n = nrrd.get();
  // A stack of overlapping segments is a 4-D volume and is refused here.
  if (n->dim != 3) {
    Refuse(file, "a label map of " + std::to_string(n->dim) +
                     " dimensions; it must be one volume of three (export the segmentation "
                     "as a label map, not as overlapping layers)");
  }
  // Only integer element types pass; a float volume is refused even when every value is whole.
  switch (n->type) {
    case nrrdTypeChar:
    case nrrdTypeUChar:
    case nrrdTypeShort:
    case nrrdTypeUShort:
    case nrrdTypeInt:
    case nrrdTypeUInt:
    case nrrdTypeLLong:
    case nrrdTypeULLong:
      break;
    default:
      Refuse(file, "its values are not integers; a label map holds integer labels");
  }
  // Only x and y of both the directions and the origin change sign. A RAS origin (10, 20, 30)
  // becomes (-10, -20, 30) in LPS.
  double flip = 1;  // RAS to LPS: x and y change sign
  if (n->space == nrrdSpaceRightAnteriorSuperior) {
    flip = -1;
  } else if (n->space != nrrdSpaceLeftPosteriorSuperior) {
    Refuse(file,
           "its space is not left-posterior-superior (nor right-anterior-superior): it "
           "cannot be laid on the patient");
  }
  LabelMap map;
  for (unsigned a = 0; a < 3; ++a) {
    map.size[a] = static_cast<int>(n->axis[a].size);
    for (unsigned c = 0; c < 3; ++c) {
      // direction[a] is one voxel's step along axis a in mm. An axis without a finite direction
      // refuses the file.
      const double v = n->axis[a].spaceDirection[c];
      if (!std::isfinite(v)) Refuse(file, "no space directions for every axis");
      map.direction[a][c] = c < 2 ? flip * v : v;
    }
    const double o = n->spaceOrigin[a];
    if (!std::isfinite(o)) Refuse(file, "no space origin");
    map.originMm[a] = a < 2 ? flip * o : o;
  }
  const std::size_t count = nrrdElementNumber(n);
  map.labels.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    // nrrdDLookup reads an element of any of the accepted types as a double.
    const double label = nrrdDLookup[n->type](n->data, i);
    // Far beyond any segmentation's labels, and beyond what converts.
    if (!(std::fabs(label) < 9e15)) Refuse(file, "a label beyond 9e15");
    map.labels[i] = static_cast<std::int64_t>(label);
  }
  // Segment keys are scanned from Segment0 until both Name and LabelValue are absent, so a gap in
  // the numbering ends the scan. A LabelValue that is not wholly an integer (for example "3x")
  // skips that segment. A repeated label keeps the later name.
  for (int s = 0;; ++s) {
    const std::string prefix = "Segment" + std::to_string(s) + "_";
    const std::string name = KeyValue(n, prefix + "Name");
    const std::string value = KeyValue(n, prefix + "LabelValue");
    if (name.empty() && value.empty()) break;
    char* end = nullptr;
    const long long label = std::strtoll(value.c_str(), &end, 10);
    if (value.empty() || end == nullptr || *end != '\0') continue;
    map.names[label] = name.empty() ? "label " + std::to_string(label) : name;
  }
  return map;
}

// Accepts the label map only when its voxels coincide with the dose grid's cells, with its axes in
// any order and either direction. It returns the label of each grid cell in grid index order.
std::vector<std::int64_t> LabelsOnGrid(const LabelMap& map, const VolumeGrid& grid,
                                       const PatientPlacement& placement, const fs::path& file) {
  // Both grids in the patient's terms for the message: counts, spacings and
  // first centre.
  std::array<double, 3> spacing{};
  for (std::size_t a = 0; a < 3; ++a) {
    // The voxel spacing along axis a is the length of its direction vector.
    spacing[a] = std::hypot(map.direction[a][0], map.direction[a][1], map.direction[a][2]);
  }
  // Both this block and the next only feed the refusal message: the centre of the grid's first
  // cell, and the grid's counts and cell sizes along patient x, y and z.
  std::array<double, 3> gridFirst = placement.originMm;
  for (std::size_t g = 0; g < 3; ++g) {
    for (std::size_t c = 0; c < 3; ++c) {
      gridFirst[c] += placement.axis[g][c] * grid.CentreMm(static_cast<int>(g), 0);
    }
  }
  // The dose grid's counts and cell sizes along the patient's x, y and z.
  std::array<int, 3> gridCells{};
  std::array<double, 3> gridCellMm{};
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t g = 0; g < 3; ++g) {
      // A patient axis that no grid axis follows closely (component over 0.5) keeps count 0 in the
      // message.
      if (std::fabs(placement.axis[g][c]) > 0.5) {
        gridCells[c] = grid.cells[g];
        gridCellMm[c] = grid.cellMm[g];
      }
    }
  }
  auto refuse = [&] {
    Refuse(file,
           "its grid (" + std::to_string(map.size[0]) + " x " + std::to_string(map.size[1]) +
               " x " + std::to_string(map.size[2]) + " voxels of " + Triple(spacing, " x ") +
               " mm, the first at (" + Triple(map.originMm, ", ") + ") mm) is not the dose grid (" +
               std::to_string(gridCells[0]) + " x " + std::to_string(gridCells[1]) + " x " +
               std::to_string(gridCells[2]) + " cells of " + Triple(gridCellMm, " x ") +
               " mm along x, y, z, the first at (" + Triple(gridFirst, ", ") +
               ") mm); a label map must lie on the dose grid: the series' own voxels when the "
               "job has no grid");
  };
  // Each label axis along one grid axis, either way.
  std::array<std::size_t, 3> along{};
  std::array<int, 3> sign{};
  std::array<bool, 3> taken{};
  // For each label axis the search seeks a grid axis it is parallel or antiparallel to within
  // 1e-6, divided by the spacing to a cosine, which takes placement.axis as unit vectors. taken
  // stops two label axes from claiming one grid axis, and an oblique axis refuses the map.
  for (std::size_t a = 0; a < 3; ++a) {
    if (!(spacing[a] > 0)) refuse();
    bool found = false;
    for (std::size_t g = 0; g < 3 && !found; ++g) {
      double dot = 0;
      for (std::size_t c = 0; c < 3; ++c) dot += map.direction[a][c] * placement.axis[g][c];
      dot /= spacing[a];
      if (std::fabs(std::fabs(dot) - 1) < 1e-6 && !taken[g]) {
        along[a] = g;
        sign[a] = dot > 0 ? 1 : -1;
        taken[g] = found = true;
      }
    }
    if (!found) refuse();
    const std::size_t g = along[a];
    // Counts must match exactly and spacings to a relative 1e-4. With 0.97656 mm cells, 0.9766 mm
    // differs by 0.00004, under the 0.0000977 allowed.
    if (map.size[a] != grid.cells[g] ||
        std::fabs(spacing[a] - grid.cellMm[g]) > 1e-4 * grid.cellMm[g]) {
      refuse();
    }
  }
  // The first voxel's cell: the grid's first or last along each axis.
  std::array<int, 3> start{};
  for (std::size_t a = 0; a < 3; ++a) {
    const std::size_t g = along[a];
    double t = 0;
    for (std::size_t c = 0; c < 3; ++c) {
      t += (map.originMm[c] - placement.originMm[c]) * placement.axis[g][c];
    }
    // The first voxel's position along the grid axis is turned into a cell index. With cellMm 2
    // and originMm -1, t = 0 gives (0 + 1) / 2 - 0.5 = 0. A reversed axis of 100 cells needs t =
    // 198, giving index 99.
    const double index = (t - grid.originMm[g]) / grid.cellMm[g] - 0.5;
    const int expected = sign[a] > 0 ? 0 : grid.cells[g] - 1;
    if (std::fabs(index - expected) > 1e-3) refuse();
    start[a] = expected;
  }
  std::vector<std::int64_t> cells(grid.CellCount(), 0);
  std::size_t i = 0;
  // i walks the labels in NRRD storage order, with axis 0 fastest. Since counts match and the axes
  // form a one-to-one mapping, every grid cell is written once.
  for (int k = 0; k < map.size[2]; ++k) {
    for (int j = 0; j < map.size[1]; ++j) {
      for (int v = 0; v < map.size[0]; ++v, ++i) {
        std::array<int, 3> at{};
        const int step[3] = {v, j, k};
        for (std::size_t a = 0; a < 3; ++a) at[along[a]] = start[a] + sign[a] * step[a];
        cells[grid.Index(at[0], at[1], at[2])] = map.labels[i];
      }
    }
  }
  return cells;
}

// Takes the doses by value because nth_element reorders them. For n = 1000 and percent 2, at =
// 980, and cells 980 to 999 are the top 20, which is 2%. For percent 98, at = 20. A single value
// gives at = 0, and an empty set gives 0.
double DoseToVolumePercent(std::vector<float> doses, int percent) {
  if (doses.empty()) return 0;
  // Ascending, the cell at n (100 - percent) / 100 (rounded down) and those
  // above it are percent % of the cells.
  const std::size_t n = doses.size();
  const std::size_t at = std::min(n - 1, n * static_cast<std::size_t>(100 - percent) / 100);
  std::nth_element(doses.begin(), doses.begin() + static_cast<std::ptrdiff_t>(at), doses.end());
  return doses[at];
}

std::vector<StructureDose> StructureDoses(const std::vector<std::int64_t>& cellLabels,
                                          const std::map<std::int64_t, std::string>& names,
                                          const float* dose, const double* massG,
                                          double cellVolumeCm3, const float* relativeErrorPercent) {
  // Label 0 is background and gets no row. The std::map yields the rows in ascending label order.
  std::map<std::int64_t, std::vector<std::size_t>> members;
  for (std::size_t c = 0; c < cellLabels.size(); ++c) {
    if (cellLabels[c] != 0) members[cellLabels[c]].push_back(c);
  }
  std::vector<StructureDose> rows;
  for (const auto& [label, cells] : members) {
    StructureDose row;
    row.label = label;
    const auto name = names.find(label);
    row.name = name != names.end() ? name->second : "label " + std::to_string(label);
    row.cells = cells.size();
    row.volumeCm3 = static_cast<double>(cells.size()) * cellVolumeCm3;
    double energy = 0;  // dose x mass
    double variance = 0;
    std::vector<float> doses;
    doses.reserve(cells.size());
    for (const std::size_t c : cells) {
      row.massG += massG[c];
      // The mean is mass-weighted, and per-cell absolute sigmas add in quadrature. Doses 10 and 20
      // in masses 1 and 3 give mean 70 / 4 = 17.5. At 10% error each, sigmas are 1 and 6, so
      // meanSigma is sqrt(37) / 4 ≈ 1.52.
      energy += dose[c] * massG[c];
      if (relativeErrorPercent != nullptr) {
        const double sigma = dose[c] * massG[c] * relativeErrorPercent[c] / 100.0;
        variance += sigma * sigma;
      }
      doses.push_back(dose[c]);
    }
    // A structure of zero total mass keeps the row's default mean and sigma rather than dividing
    // by zero.
    if (row.massG > 0) {
      row.mean = energy / row.massG;
      row.meanSigma = std::sqrt(variance) / row.massG;
    }
    // d2 works on a copy; only the second call may take doses by move.
    row.d2 = DoseToVolumePercent(doses, 2);
    row.d98 = DoseToVolumePercent(std::move(doses), 98);
    rows.push_back(std::move(row));
  }
  return rows;
}

std::string StructureDoseCsv(const std::vector<StructureDose>& rows,
                             const std::vector<DoseColumns>& columns) {
  auto number = [](double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", v);
    return std::string(text);
  };
  // A quote is doubled, as CSV requires, and line ends become spaces, so a name stays in one field
  // on one line: A "b" is written as "A ""b""".
  auto quoted = [](const std::string& text) {
    std::string q = "\"";
    for (const char c : text) {
      if (c == '"') q += '"';
      q += (c == '\n' || c == '\r') ? ' ' : c;
    }
    return q + '"';
  };
  std::string csv = "label,name,voxels,volume_cm3,mass_g";
  for (const DoseColumns& d : columns) {
    csv += ",mean_" + d.unit + ",mean_sigma_" + d.unit + ",d2_" + d.unit + ",d98_" + d.unit;
  }
  csv += '\n';
  for (const StructureDose& r : rows) {
    csv += std::to_string(r.label) + ',' + quoted(r.name) + ',' + std::to_string(r.cells) + ',' +
           number(r.volumeCm3) + ',' + number(r.massG);
    for (const DoseColumns& d : columns) {
      const double mean = r.mean * d.scale;
      // Each column set scales the statistical sigma and adds the set's common relative sigma in
      // quadrature. For a mean of 50 mGy, a scaled sigma of 1 and 0.05 common, the result is
      // hypot(1, 2.5) ≈ 2.69. D2 and D98 are scaled only.
      const double sigma = std::hypot(r.meanSigma * d.scale, mean * d.commonRelativeSigma);
      csv += ',' + number(mean) + ',' + number(sigma) + ',' + number(r.d2 * d.scale) + ',' +
             number(r.d98 * d.scale);
    }
    csv += '\n';
  }
  return csv;
}

// The grid gets cells of the direction lengths, with originMm at minus half a cell, so cell 0's
// centre lies on the NRRD space origin, the first voxel's centre. The placement axes are the
// directions scaled to unit length.
PlacedVolume ReadPlacedFloatVolume(const fs::path& file) {
  const auto nrrd = Load(file);
  const Nrrd* n = nrrd.get();
  if (n->type != nrrdTypeFloat || n->dim != 3 || n->spaceDim != 3) {
    Refuse(file, "not a 3D volume of 32-bit floats in a 3D space");
  }
  PlacedVolume v;
  for (unsigned a = 0; a < 3; ++a) {
    const double* d = n->axis[a].spaceDirection;
    const double size = std::hypot(d[0], d[1], d[2]);
    if (!(size > 0) || !std::isfinite(size) || !std::isfinite(n->spaceOrigin[a])) {
      Refuse(file, "no space direction or origin for every axis");
    }
    v.grid.cells[a] = static_cast<int>(n->axis[a].size);
    v.grid.cellMm[a] = size;
    v.grid.originMm[a] = -0.5 * size;
    for (unsigned c = 0; c < 3; ++c) v.placement.axis[a][c] = d[c] / size;
    v.placement.originMm[a] = n->spaceOrigin[a];
  }
  const auto* values = static_cast<const float*>(n->data);
  // The values are copied because teem's buffer is freed with the Nrrd when this function returns.
  v.values.assign(values, values + nrrdElementNumber(n));
  return v;
}

std::string StructureTableOfRun(const fs::path& runRecord, const fs::path& labelMap) {
  // This reader takes records up to 16 MiB and checks only the format name and the files array,
  // not the version or the fields ParseRunRecord requires.
  const std::string text = ReadBoundedFile(runRecord, 1 << 24, "too large for a run record");
  nlohmann::json record;
  try {
    record = nlohmann::json::parse(text);
  } catch (const nlohmann::json::exception&) {
    Refuse(runRecord, "not a run record (not JSON)");
  }
  if (!record.is_object() || record.value("format", std::string()) != RUN_RECORD_FORMAT ||
      !record.contains("files") || !record["files"].is_array()) {
    Refuse(runRecord, "not a run record");
  }
  const std::string name = runRecord.filename().string();
  if (!name.ends_with(".run.json")) Refuse(runRecord, "a run record's name ends in .run.json");
  // The 9 characters removed are ".run.json", so "case.run.json" gives stem "case".
  const std::string stem = name.substr(0, name.size() - 9);
  // A volume the record lists, as it was written.
  auto volume = [&](const std::string& suffix) {
    const std::string file = stem + suffix;
    // The first entry with the exact file name decides. The file is read whole (up to 2^36 bytes)
    // to hash it, then loaded again through teem.
    for (const auto& entry : record["files"]) {
      if (!entry.is_object() || entry.value("file", std::string()) != file) continue;
      const fs::path path = runRecord.parent_path() / file;
      const std::string bytes = ReadBoundedFile(path, std::size_t{1} << 36, "too large");
      if (Sha256Hex(bytes) != entry.value("sha256", std::string())) {
        Refuse(path, "not the file the run record lists (its SHA-256 differs)");
      }
      return ReadPlacedFloatVolume(path);
    }
    Refuse(runRecord,
           "lists no " + file +
               (suffix == "_density.nrrd" ? ": the dose per structure is a CT job's" : ""));
  };
  const PlacedVolume total = volume("_total.nrrd");
  const PlacedVolume density = volume("_density.nrrd");
  const PlacedVolume error = volume("_total_error.nrrd");
  // Only the cell counts are compared; density and error are read with the total's spacing and
  // placement.
  if (density.grid.cells != total.grid.cells || error.grid.cells != total.grid.cells) {
    Refuse(runRecord, "its volumes are not of one grid");
  }
  const LabelMap map = ReadLabelMap(labelMap);
  const std::vector<std::int64_t> cells = LabelsOnGrid(map, total.grid, total.placement, labelMap);
  const VolumeGrid& g = total.grid;
  std::vector<double> mass(density.values.size());
  // Each cell's mass in grams is its density times the cell volume in cm3, which StructureDoses
  // uses as weights.
  for (std::size_t c = 0; c < mass.size(); ++c) mass[c] = density.values[c] * g.CellVolumeCm3();
  // The dose columns always include percent (scale 1, no common sigma). mGy columns are added only
  // for a positive air kerma per rotation: with 20 mGy, a mean of 50 percent becomes 10 mGy.
  std::vector<DoseColumns> columns = {{"percent", 1.0, 0.0}};
  if (record.contains("calibration") && record["calibration"].is_object()) {
    const auto& calibration = record["calibration"];
    const double kerma = calibration.value("air_kerma_per_rotation_mgy", 0.0);
    if (kerma > 0) {
      columns.push_back({"mGy", kerma / 100.0, calibration.value("relative_sigma", 0.0)});
    }
  }
  return StructureDoseCsv(StructureDoses(cells, map.names, total.values.data(), mass.data(),
                                         g.CellVolumeCm3(), error.values.data()),
                          columns);
}

}  // namespace tsl2
