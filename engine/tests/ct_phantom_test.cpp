// A patient's CT as a phantom: a synthetic series written with the DICOM
// library, run as a CT job, against the same object as an analytic phantom
// job; and what a CT job writes (the patient's space, no identifier).
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <teem/nrrd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "ct_phantom.h"
#include "ct_series_writer.h"
#include "engine_test_files.h"
#include "file_error.h"
#include "hu_calibration.h"
#include "memory_check.h"
#include "phantom_job_run.h"
#include "sha256.h"
#include "structure_dose.h"
#include "phantom_simulation.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;
using testing::CtSeriesSpec;
using testing::TempFolder;

const fs::path DATA = TSL2_PROJECT_DIR "/data";
const fs::path SPECTRUM = TSL2_PROJECT_DIR "/example/spectra/W120kV_body.csv";

// A water-like cylinder 16 cm across with a bone rod 3 cm across, 4 cm from
// its axis towards the patient's left, over six 10 mm slices of 72 x 72
// pixels of 2.5 mm: the box runs from -90 to 90 mm across and -30 to 30 mm
// along the body, centred on the cylinder's axis.
constexpr double CYLINDER_RADIUS_MM = 80;
constexpr double ROD_RADIUS_MM = 15;
constexpr double ROD_X_MM = 40;
constexpr double BONE_HU = 1000;

double PhantomHu(double x, double y, double) {
  if (std::hypot(x - ROD_X_MM, y) <= ROD_RADIUS_MM) return BONE_HU;
  if (std::hypot(x, y) <= CYLINDER_RADIUS_MM) return 0;
  return -1000;
}

CtSeriesSpec CylinderSeries() {
  CtSeriesSpec spec;
  spec.image.columns = 72;
  spec.image.rows = 72;
  spec.image.pixelSpacing = {2.5, 2.5};
  spec.image.position = {-88.75, -88.75, 0};
  spec.image.sliceThickness = 10;
  spec.slices = 6;
  spec.firstZ = -25;
  spec.spacing = 10;
  spec.huAt = PhantomHu;
  return spec;
}

void CopyData(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(DATA)) {
    if (entry.path().extension() == ".dat") {
      fs::copy_file(entry.path(), folder / entry.path().filename());
    }
  }
}

nlohmann::json BaseJob(const std::string& result, double histories) {
  return {{"result", result},
          {"spectrum", SPECTRUM.string()},
          {"sad_cm", 60.0},
          {"beam_cm", {20.0, 1.0}},
          {"histories", histories}};
}

fs::path WriteJob(const fs::path& folder, const std::string& name, const nlohmann::json& job) {
  const fs::path file = folder / name;
  std::ofstream(file) << job.dump(2);
  return file;
}

// The dose of a region (cells whose centre lies within radius of (x, z) in
// the two cells either side of the scan plane), per unit reference, batch by batch: its
// mean and the standard error of the mean.
struct RegionDose {
  double value = 0;
  double sigma = 0;
};

RegionDose DoseIn(const PhantomJobInputs& inputs, const PhantomSums& sums,
                  const CellContents& contents, double xMm, double zMm, double radiusMm,
                  const std::vector<std::vector<double>>& batchEnergy) {
  (void)sums;
  const VolumeGrid& g = inputs.problem.grid;
  double mass = 0;
  std::vector<std::size_t> cells;
  for (int iz = 0; iz < g.cells[2]; ++iz) {
    for (int iy = 0; iy < g.cells[1]; ++iy) {
      for (int ix = 0; ix < g.cells[0]; ++ix) {
        const double x = g.CentreMm(0, ix);
        const double y = g.CentreMm(1, iy);
        const double z = g.CentreMm(2, iz);
        if (std::fabs(y) >= 10 || std::hypot(x - xMm, z - zMm) > radiusMm) continue;
        const std::size_t c = g.Index(ix, iy, iz);
        cells.push_back(c);
        mass += contents.massG[c];
      }
    }
  }
  const int batches = static_cast<int>(batchEnergy.size());
  double sum = 0;
  double squares = 0;
  for (int b = 0; b < batches; ++b) {
    double energy = 0;
    for (std::size_t c : cells) energy += batchEnergy[static_cast<std::size_t>(b)][c];
    const double dose = energy / mass / sums.reference[static_cast<std::size_t>(b)];
    sum += dose;
    squares += dose * dose;
  }
  RegionDose r;
  r.value = sum / batches;
  r.sigma = std::sqrt(std::max(0.0, squares / batches - r.value * r.value) / (batches - 1));
  return r;
}

// Runs a job's simulation batch by batch (one batch a run of its own seed,
// so each batch's cells are known), and measures its cells.
struct BatchedRun {
  PhantomJobInputs inputs;
  std::vector<std::vector<double>> energy;  // by batch, by cell (keV)
  PhantomSums all;                          // the references by batch
  CellContents contents;
};

BatchedRun RunBatches(const fs::path& job, int batches) {
  BatchedRun run;
  run.inputs = ReadPhantomJobInputs(job, DataFolders{job.parent_path(), {}});
  PhantomProblem& problem = run.inputs.problem;
  PrepareTrackLength(problem);
  problem.histories /= batches;
  for (int b = 0; b < batches; ++b) {
    PhantomSettings settings;
    settings.threads = 2;
    settings.seed = 1000 + static_cast<std::uint64_t>(b);
    settings.batches = 2;
    const PhantomSums sums = RunPhantomSimulation(problem, settings, {});
    std::vector<double> cells(sums.primary.size());
    for (std::size_t c = 0; c < cells.size(); ++c) cells[c] = sums.primary[c] + sums.scattered[c];
    run.energy.push_back(std::move(cells));
    run.all.reference.push_back(sums.reference[0] + sums.reference[1]);
  }
  run.contents = MeasureCells(problem, run.inputs.catalogueLabels, 2);
  return run;
}

// The voxelisation's effect, allowed on top of 3 sigma: the voxels move the
// cylinder's and the rod's surfaces by up to half a voxel (1.25 mm), in
// and out in turn around them. A ray that crosses a surface where it lies
// 1.25 mm off travels that much more or less through tissue (about 0.2/cm
// at the spectrum's mean energy: 2.5 %), but over a rotation the rays see
// surfaces moved out as often as in, and the regions' doses change by less
// than 1 %: 2 % is allowed.
constexpr double VOXELISATION = 0.02;

TEST(CtPhantom, ACylinderSeriesGivesTheDoseOfTheSameAnalyticCylinder) {
  TempFolder folder;
  CopyData(folder.path());
  testing::WriteCtSeries(folder.path() / "series", CylinderSeries());
  const HuCalibration calibration = ParseHuCalibration("default", DefaultHuCalibrationText());
  const double histories = 4e5;

  nlohmann::json ct = BaseJob("ct", histories);
  ct["phantom"] = {{"shape", "ct"}, {"series", "series"}};
  ct["isocentre_mm"] = {0, 0, 0};
  nlohmann::json analytic = BaseJob("analytic", histories);
  analytic["phantom"] = {{"shape", "cylinder"},
                         {"diameter_cm", 16},
                         {"length_cm", 6},
                         {"material", "soft_tissue"},
                         {"density_g_cm3", calibration.Density(0)},
                         {"inserts",
                          {{{"x_cm", 4},
                            {"z_cm", 0},
                            {"diameter_cm", 3},
                            {"length_cm", 6},
                            {"material", "cortical_bone"},
                            {"density_g_cm3", calibration.Density(BONE_HU)}}}}};
  analytic["grid"] = {{"cell_mm", {2.5, 10, 2.5}}, {"extent_cm", {18, 6, 18}}};

  constexpr int BATCHES = 10;
  const BatchedRun a = RunBatches(WriteJob(folder.path(), "ct.json", ct), BATCHES);
  const BatchedRun b = RunBatches(WriteJob(folder.path(), "analytic.json", analytic), BATCHES);
  // The same grid, cell for cell.
  ASSERT_EQ(a.inputs.problem.grid.cells, b.inputs.problem.grid.cells);
  ASSERT_EQ(a.inputs.problem.grid.originMm, b.inputs.problem.grid.originMm);

  struct Region {
    const char* name;
    double x, z, radius;  // mm, engine axes
  };
  for (const Region& r : {Region{"centre", 0, 0, 20}, Region{"bone rod", 40, 0, 10},
                          Region{"opposite the rod", -55, 0, 12}, Region{"front", 0, -55, 12},
                          Region{"back", 0, 55, 12}}) {
    const RegionDose da = DoseIn(a.inputs, a.all, a.contents, r.x, r.z, r.radius, a.energy);
    const RegionDose db = DoseIn(b.inputs, b.all, b.contents, r.x, r.z, r.radius, b.energy);
    const double allowed =
        3 * std::hypot(da.sigma, db.sigma) + VOXELISATION * std::max(da.value, db.value);
    EXPECT_NEAR(da.value, db.value, allowed) << r.name << ": CT " << da.value << " +- " << da.sigma
                                             << ", analytic " << db.value << " +- " << db.sigma;
    // The comparison must mean something: a few per cent at most.
    EXPECT_LT(da.sigma, 0.03 * da.value) << r.name;
  }
}

std::string RunJob(const fs::path& job) {
  std::istringstream in;
  std::ostringstream out;
  PhantomRunOptions options;
  options.threads = 2;
  options.batch = true;
  RunPhantomJob(job, in, out, nullptr, options, [] { return TimeOfDay{}; });
  return out.str();
}

// The RT Dose read back by a second reader (pydicom, Debian's, under
// /usr/bin/python3) against the total dose's volume at the same patient
// coordinates; its console line, and whether it agreed.
struct RtDoseCheck {
  std::string said;
  bool agreed = false;
};
RtDoseCheck CheckRtDose(const fs::path& rtDose, const fs::path& volume, const fs::path& ctImage,
                        const std::string& units, double scale) {
  const std::string command = "/usr/bin/python3 " TSL2_PROJECT_DIR
                              "/engine/tests/rtdose_check.py '" +
                              rtDose.string() + "' '" + volume.string() + "' '" + ctImage.string() +
                              "' " + units + " " + std::to_string(scale);
  RtDoseCheck check;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return check;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) check.said += buffer;
  check.agreed = ::pclose(pipe) == 0;
  return check;
}

// A CTDI result as a ctdi job leaves it: the job, its CTDI figures (a CTDIw
// of 0.8 +- 0.008 per unit air kerma) and its run record, which hashes both.
void WriteCtdiResult(const fs::path& folder, const std::string& name, double sadCm) {
  nlohmann::json job = BaseJob(name, 1e6);
  job["sad_cm"] = sadCm;
  job["phantom"] = {{"shape", "ctdi"}, {"diameter_cm", 32}};
  job["grid"] = {{"cell_mm", {2, 5, 2}}};
  const std::string jobText = job.dump(2);
  const std::string figures =
      nlohmann::json{{"ctdi_w", {{"value", 0.8}, {"sigma", 0.008}}}}.dump(2);
  testing::WriteFile(folder / (name + ".json"), jobText);
  testing::WriteFile(folder / (name + ".ctdi.json"), figures);
  const nlohmann::json record = {
      {"format", "tessalin-run-record"},
      {"kind", "phantom"},
      {"files", {{{"file", name + ".ctdi.json"}, {"sha256", Sha256Hex(figures)}}}},
      {"inputs",
       {{{"role", "job"}, {"file", name + ".json"}, {"sha256", Sha256Hex(jobText)}},
        {{"role", "spectrum"},
         {"file", SPECTRUM.filename().string()},
         {"sha256", Sha256Hex(testing::ReadFile(SPECTRUM))}}}}};
  testing::WriteFile(folder / (name + ".run.json"), record.dump(2));
}

// A label map as 3D Slicer exports a segmentation, on the cylinder series'
// voxels: 1 the bone rod (named), 2 a disc of 20 mm about the axis (not).
std::vector<short> WriteLabelMap(const fs::path& file, double spacingMm) {
  const int n = static_cast<int>(std::lround(180 / spacingMm));
  std::vector<short> labels;
  for (int k = 0; k < 6; ++k) {
    for (int j = 0; j < n; ++j) {
      for (int i = 0; i < n; ++i) {
        const double x = -90 + (i + 0.5) * spacingMm;
        const double y = -90 + (j + 0.5) * spacingMm;
        labels.push_back(std::hypot(x - ROD_X_MM, y) <= ROD_RADIUS_MM ? 1
                         : std::hypot(x, y) <= 20                     ? 2
                                                                      : 0);
      }
    }
  }
  std::ofstream out(file, std::ios::binary);
  out << "NRRD0004\ntype: short\ndimension: 3\nspace: left-posterior-superior\nsizes: " << n << ' '
      << n << " 6\nspace directions: (" << spacingMm << ",0,0) (0," << spacingMm
      << ",0) (0,0,10)\nkinds: domain domain domain\nendian: little\nencoding: raw\n"
      << "space origin: (" << -90 + spacingMm / 2 << ',' << -90 + spacingMm / 2 << ",-25)\n"
      << "Segment0_Name:=Bone rod\nSegment0_LabelValue:=1\n\n";
  out.write(reinterpret_cast<const char*>(labels.data()),
            static_cast<std::streamsize>(labels.size() * sizeof(short)));
  return labels;
}

// A float volume's values (teem's reader).
std::vector<float> ReadFloatVolume(const fs::path& file) {
  const std::unique_ptr<Nrrd, Nrrd* (*)(Nrrd*)> nrrd(nrrdNew(), nrrdNuke);
  if (nrrdLoad(nrrd.get(), file.c_str(), nullptr) != 0 || nrrd->type != nrrdTypeFloat) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  const auto* values = static_cast<const float*>(nrrd->data);
  return std::vector<float>(values, values + nrrdElementNumber(nrrd.get()));
}

std::vector<std::vector<std::string>> CsvRows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        fields.emplace_back();
      } else {
        fields.back() += c;
      }
    }
    rows.push_back(fields);
  }
  return rows;
}

TEST(CtPhantom, WritesItsVolumesInThePatientsSpaceAndNoIdentifier) {
  TempFolder folder;
  CopyData(folder.path());
  // The body 10 mm to the patient's left of the series' middle.
  CtSeriesSpec spec = CylinderSeries();
  spec.huAt = [](double x, double y, double z) { return PhantomHu(x - 10, y, z); };
  testing::WriteCtSeries(folder.path() / "series", spec);
  nlohmann::json ct = BaseJob("patient", 2e4);
  ct["phantom"] = {{"shape", "ct"}, {"series", "series"}};
  // With a CTDIvol of 12 mGy and a CTDIw of 0.8 per unit air kerma, one
  // rotation's free-in-air air kerma is 15 mGy.
  WriteCtdiResult(folder.path(), "body32", 60);
  ct["calibration"] = {{"ctdivol_mgy", 12}, {"ctdi_result", "body32.run.json"}};
  const std::vector<short> labels = WriteLabelMap(folder.path() / "labels.nrrd", 2.5);
  ct["structures"] = "labels.nrrd";
  const std::string console = RunJob(WriteJob(folder.path(), "patient.json", ct));

  // Found: the centre of the body's voxels (the rod is body too), mid-series.
  const auto record = nlohmann::json::parse(testing::ReadFile(folder.path() / "patient.run.json"));
  const auto iso = record["ct"]["isocentre_mm"];
  EXPECT_NEAR(iso[0].get<double>(), 10, 0.3);
  EXPECT_NEAR(iso[1].get<double>(), 0, 0.3);
  EXPECT_DOUBLE_EQ(iso[2].get<double>(), 0);
  EXPECT_EQ(record["ct"]["series_sha256"].get<std::string>().size(), 64u);

  for (const char* volume :
       {"primary", "scattered", "total", "total_error", "material", "density"}) {
    const std::string bytes =
        testing::ReadFile(folder.path() / ("patient_" + std::string(volume) + ".nrrd"));
    const std::string header = bytes.substr(0, bytes.find("\n\n"));
    EXPECT_NE(header.find("space: left-posterior-superior\n"), std::string::npos) << volume;
    EXPECT_NE(header.find("space directions: (2.5,0,0) (0,0,10) (0,2.5,0)\n"), std::string::npos)
        << volume << '\n'
        << header;
    // The first cell's centre is the series' first voxel's.
    std::ostringstream origin;
    origin << "space origin: (" << -88.75 << "," << -88.75 << "," << -25 << ")\n";
    EXPECT_NE(header.find(origin.str()), std::string::npos) << volume << '\n' << header;
  }
  // The RT Dose: the same dose at the same places, on the CT's study and
  // frame of reference, and listed in the record.
  constexpr double KERMA_MGY = 15;
  EXPECT_DOUBLE_EQ(record["calibration"]["air_kerma_per_rotation_mgy"].get<double>(), KERMA_MGY);
  EXPECT_DOUBLE_EQ(record["calibration"]["relative_sigma"].get<double>(), 0.01);
  for (const auto& [volume, scale] : {std::pair{"patient_total.nrrd", KERMA_MGY / 100 / 1000},
                                      std::pair{"patient_total_mgy.nrrd", 1.0 / 1000}}) {
    const RtDoseCheck check =
        CheckRtDose(folder.path() / "patient_rtdose.dcm", folder.path() / volume,
                    folder.path() / "series" / "img001.dcm", "GY", scale);
    EXPECT_TRUE(check.agreed) << volume << ": " << check.said;
  }
  for (const char* file :
       {"patient_rtdose.dcm", "patient_structures.csv", "patient_total_mgy.nrrd"}) {
    EXPECT_NE(record.dump().find("\"" + std::string(file) + "\""), std::string::npos) << file;
  }

  // The structures: each one's voxels, its mean (energy over mass) as the
  // volumes give it, in per cent and in mGy with the calibration's error.
  const auto rows = CsvRows(testing::ReadFile(folder.path() / "patient_structures.csv"));
  ASSERT_EQ(rows.size(), 3u);
  const std::vector<float> total = ReadFloatVolume(folder.path() / "patient_total.nrrd");
  const std::vector<float> density = ReadFloatVolume(folder.path() / "patient_density.nrrd");
  ASSERT_EQ(total.size(), labels.size());
  const std::string names[] = {"Bone rod", "label 2"};
  double means[2] = {0, 0};
  for (int label = 1; label <= 2; ++label) {
    const auto& row = rows[static_cast<std::size_t>(label)];
    ASSERT_EQ(row.size(), 13u);
    EXPECT_EQ(row[0], std::to_string(label));
    EXPECT_EQ(row[1], names[label - 1]);
    // The label map's voxel (i, j, k) is the dose grid's cell (i, k, j).
    double dose = 0;
    double mass = 0;
    std::size_t voxels = 0;
    for (int k = 0; k < 6; ++k) {
      for (int j = 0; j < 72; ++j) {
        for (int i = 0; i < 72; ++i) {
          if (labels[static_cast<std::size_t>(i + 72 * (j + 72 * k))] != label) continue;
          const auto c = static_cast<std::size_t>(i + 72 * (k + 6 * j));
          ++voxels;
          dose += total[c] * density[c];
          mass += density[c];
        }
      }
    }
    EXPECT_EQ(row[2], std::to_string(voxels));
    const double mean = std::stod(row[5]);
    const double sigma = std::stod(row[6]);
    means[label - 1] = mean;
    EXPECT_NEAR(mean, dose / mass, 1e-4 * mean) << names[label - 1];
    EXPECT_GT(sigma, 0);
    EXPECT_LT(sigma, 0.2 * mean);
    EXPECT_LE(std::stod(row[8]), mean);  // D98
    EXPECT_GE(std::stod(row[7]), mean);  // D2
    EXPECT_NEAR(std::stod(row[9]), mean * KERMA_MGY / 100, 1e-4 * mean);
    EXPECT_NEAR(std::stod(row[10]), std::hypot(sigma, 0.01 * mean) * KERMA_MGY / 100,
                1e-4 * std::stod(row[10]));
  }
  // Bone takes more energy per gram than soft tissue at these energies.
  EXPECT_GT(means[0], means[1]);
  // The same table from the written files (the route of a reader of the
  // volumes): the same structures and doses, the mean's error from the
  // cells' errors instead of the batches'.
  const auto again = CsvRows(
      StructureTableOfRun(folder.path() / "patient.run.json", folder.path() / "labels.nrrd"));
  ASSERT_EQ(again.size(), rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    for (const std::size_t f : {0u, 1u, 2u, 3u, 5u, 7u, 8u, 9u, 11u, 12u}) {
      if (r == 0) {
        EXPECT_EQ(again[r][f], rows[r][f]);
      } else if (f < 4) {
        EXPECT_EQ(again[r][f], rows[r][f]) << r << ' ' << f;
      } else {
        EXPECT_NEAR(std::stod(again[r][f]), std::stod(rows[r][f]), 1e-4 * std::stod(rows[r][f]))
            << r << ' ' << f;
      }
    }
  }
  // Nothing else the program wrote or said names the patient; the RT Dose
  // must, to be filed under the CT's patient.
  std::vector<std::string> texts = {console};
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (!entry.is_regular_file()) continue;
    const std::string bytes = testing::ReadFile(entry.path());
    if (entry.path().filename() == "patient_rtdose.dcm") {
      EXPECT_NE(bytes.find(testing::PATIENT_ID), std::string::npos);
    } else {
      texts.push_back(bytes);
    }
  }
  for (const std::string& text : texts) {
    for (const char* identifier : {testing::PATIENT_NAME, "Nakamura", "Hanako", testing::PATIENT_ID,
                                   testing::PATIENT_BIRTH_DATE, "1948"}) {
      EXPECT_EQ(text.find(identifier), std::string::npos) << identifier;
    }
  }
}

TEST(CtPhantom, RefusesACalibrationOfAnotherBeamAndALabelMapOfAnotherGrid) {
  TempFolder folder;
  CopyData(folder.path());
  CtSeriesSpec spec = CylinderSeries();
  testing::WriteCtSeries(folder.path() / "series", spec);
  WriteCtdiResult(folder.path(), "body32", 60);
  WriteCtdiResult(folder.path(), "body32_sad57", 57);
  WriteCtdiResult(folder.path(), "edited", 60);
  testing::WriteFile(folder.path() / "edited.ctdi.json",
                     R"({"ctdi_w": {"value": 0.4, "sigma": 0.008}})");
  WriteLabelMap(folder.path() / "labels.nrrd", 2.5);
  WriteLabelMap(folder.path() / "coarse.nrrd", 5);
  // A FIFO would hold the reader for ever, a device feed it without end.
  ASSERT_EQ(::mkfifo((folder.path() / "pipe.nrrd").c_str(), 0600), 0);
  struct Case {
    const char* name;
    const char* ctdiResult;
    const char* structures;
    const char* field;
    const char* reason;
  } cases[] = {
      {"another SAD", "body32_sad57.run.json", "labels.nrrd", "calibration.ctdi_result",
       "body32_sad57.run.json: a CTDI result of another beam: its sad_cm is 57, this job's 60"},
      {"figures edited", "edited.run.json", "labels.nrrd", "calibration.ctdi_result",
       "edited.ctdi.json is not the file the record names"},
      {"no record", "none.run.json", "labels.nrrd", "calibration.ctdi_result", "none.run.json"},
      {"label map on 5 mm voxels", "body32.run.json", "coarse.nrrd", "",
       "its grid (36 x 36 x 6 voxels of 5 x 5 x 10 mm, the first at (-87.5, -87.5, -25) mm) is "
       "not the dose grid (72 x 72 x 6 cells of 2.5 x 2.5 x 10 mm along x, y, z, the first at "
       "(-88.75, -88.75, -25) mm)"},
      {"label map a FIFO", "body32.run.json", "pipe.nrrd", "", "not a regular file"},
      {"label map a device", "body32.run.json", "/dev/zero", "", "not a regular file"},
  };
  for (const Case& c : cases) {
    nlohmann::json job = BaseJob("refused", 1e4);
    job["phantom"] = {{"shape", "ct"}, {"series", "series"}};
    job["isocentre_mm"] = {0, 0, 0};
    job["calibration"] = {{"ctdivol_mgy", 12}, {"ctdi_result", c.ctdiResult}};
    job["structures"] = c.structures;
    try {
      RunJob(WriteJob(folder.path(), "refused.json", job));
      ADD_FAILURE() << c.name;
    } catch (const FileError& e) {
      EXPECT_EQ(e.field(), c.field) << c.name;
      EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos)
          << c.name << ": " << e.what();
    }
    EXPECT_FALSE(fs::exists(folder.path() / "refused.run.json")) << c.name;
  }
}

// A helical scan moves the source along the body axis with its angle: over
// a long uniform cylinder its dose at z is the axial rotation's profile
// summed over the rotations, (1 / feed) x the integral of the axial profile
// D1 over the scan's range about z. A source that did not move, moved at
// another speed, or a sum not normalised per rotation misses it by far.
TEST(CtPhantom, AHelicalScansDoseIsTheAxialProfileSummedOverItsRotations) {
  TempFolder folder;
  CopyData(folder.path());
  constexpr double PITCH = 2;  // with a 1 cm beam: a 2 cm feed, the profile's gaps and all
  constexpr double FEED_CM = PITCH * 1.0;
  nlohmann::json axial = BaseJob("axial", 2e5);
  axial["phantom"] = {
      {"shape", "cylinder"}, {"diameter_cm", 16}, {"length_cm", 40}, {"material", "water"}};
  // 4 cm cells across, so the middle four lie wholly in the water; 1 cm
  // along the axis.
  axial["grid"] = {{"cell_mm", {40, 10, 40}}, {"extent_cm", {16, 40, 16}}};
  nlohmann::json helical = axial;
  helical["result"] = "helical";
  helical["scan"] = {{"helical", {{"from_cm", -10}, {"to_cm", 10}, {"pitch", PITCH}}}};
  RunJob(WriteJob(folder.path(), "axial.json", axial));
  RunJob(WriteJob(folder.path(), "helical.json", helical));

  // The mean dose of the middle four cells at each of the 40 planes, and
  // its standard error (the cells' errors as independent).
  auto profile = [&](const std::string& name) {
    const std::vector<float> dose = ReadFloatVolume(folder.path() / (name + "_total.nrrd"));
    const std::vector<float> error = ReadFloatVolume(folder.path() / (name + "_total_error.nrrd"));
    std::vector<std::pair<double, double>> planes;
    for (int y = 0; y < 40; ++y) {
      double sum = 0;
      double variance = 0;
      for (int z = 1; z <= 2; ++z) {
        for (int x = 1; x <= 2; ++x) {
          const auto c = static_cast<std::size_t>(x + 4 * (y + 40 * z));
          sum += dose[c];
          variance += std::pow(dose[c] * error[c] / 100, 2);
        }
      }
      planes.emplace_back(sum / 4, std::sqrt(variance) / 4);
    }
    return planes;
  };
  const auto d1 = profile("axial");
  const auto dh = profile("helical");
  ASSERT_EQ(d1.size(), 40u);
  ASSERT_EQ(dh.size(), 40u);
  // Over the middle 4 cm (two feeds, so the ripple of the helix averages
  // out): plane m at y_m sees the rotations from y_m - 10 to y_m + 10 cm,
  // i.e. the axial profile's 20 planes from m - 10 to m + 9 (1 cm each).
  double helicalMean = 0;
  double helicalVariance = 0;
  double expected = 0;
  double expectedVariance = 0;
  for (int m = 18; m < 22; ++m) {
    helicalMean += dh[static_cast<std::size_t>(m)].first / 4;
    helicalVariance += std::pow(dh[static_cast<std::size_t>(m)].second / 4, 2);
    for (int c = m - 10; c < m + 10; ++c) {
      expected += d1[static_cast<std::size_t>(c)].first * 1.0 / FEED_CM / 4;
      expectedVariance += std::pow(d1[static_cast<std::size_t>(c)].second / FEED_CM / 4, 2);
    }
  }
  const double sigma = std::sqrt(helicalVariance + expectedVariance);
  EXPECT_NEAR(helicalMean, expected, 3 * sigma + 0.02 * expected)
      << "helical " << helicalMean << ", axial profile's sum over the rotations " << expected
      << " +- " << sigma;
  EXPECT_LT(sigma, 0.02 * expected);
  // The scan's middle is far above one rotation's peak: the rotations add.
  EXPECT_GT(helicalMean, 1.2 * d1[20].first);
}

// A CT job's helix is given in the patient's z; the engine's Y runs from
// the isocentre, in cm, and the calibration's pitch is the helix's.
TEST(CtPhantom, AHelicalCtScanRunsAlongThePatientsZ) {
  TempFolder folder;
  CopyData(folder.path());
  testing::WriteCtSeries(folder.path() / "series", CylinderSeries());
  WriteCtdiResult(folder.path(), "body32", 60);
  nlohmann::json job = BaseJob("helix", 1e4);
  job["phantom"] = {{"shape", "ct"}, {"series", "series"}};
  job["isocentre_mm"] = {0, 0, 5};
  job["scan"] = {{"helical", {{"from_mm", -15}, {"to_mm", 25}, {"pitch", 0.8}}}};
  job["calibration"] = {{"ctdivol_mgy", 12}, {"ctdi_result", "body32.run.json"}};
  const PhantomJobInputs in =
      ReadPhantomJobInputs(WriteJob(folder.path(), "helix.json", job), {folder.path(), {}});
  ASSERT_TRUE(in.problem.helical.has_value());
  EXPECT_DOUBLE_EQ(in.problem.helical->fromCm, -2);
  EXPECT_DOUBLE_EQ(in.problem.helical->toCm, 2);
  EXPECT_DOUBLE_EQ(in.problem.helical->feedCm, 0.8);
  EXPECT_DOUBLE_EQ(in.problem.helical->Rotations(), 5);
  ASSERT_TRUE(in.calibration.has_value());
  EXPECT_DOUBLE_EQ(in.calibration->kermaMgy, 12 * 0.8 / 0.8);
  // A helix has no mirror: a centred cylinder, folded about all three
  // planes on one rotation, is not folded at all on a helix.
  nlohmann::json cylinder = BaseJob("cylinder", 1e4);
  cylinder["phantom"] = {
      {"shape", "cylinder"}, {"diameter_cm", 16}, {"length_cm", 20}, {"material", "water"}};
  cylinder["grid"] = {{"cell_mm", {20, 10, 20}}};
  const fs::path axial = WriteJob(folder.path(), "axial.json", cylinder);
  EXPECT_EQ(ScoringFold(ReadPhantomJobInputs(axial, {folder.path(), {}}).problem).mirrored,
            (std::array<bool, 3>{true, true, true}));
  cylinder["scan"] = {{"helical", {{"from_cm", -5}, {"to_cm", 5}, {"pitch", 1}}}};
  const fs::path helix = WriteJob(folder.path(), "helix_cylinder.json", cylinder);
  EXPECT_FALSE(ScoringFold(ReadPhantomJobInputs(helix, {folder.path(), {}}).problem).Any());
}

// The check before the run counts the voxels beside the grid, and says both.
TEST(CtPhantom, RefusesARunOverTheMemoryWithTheGridsAndTheVoxelsShare) {
  TempFolder folder;
  CopyData(folder.path());
  testing::WriteCtSeries(folder.path() / "series", CylinderSeries());
  nlohmann::json job = BaseJob("big", 1e4);
  job["phantom"] = {{"shape", "ct"}, {"series", "series"}};
  std::istringstream in;
  std::ostringstream out;
  PhantomRunOptions options;
  options.threads = 2;
  options.batch = true;
  // A limit just under the need: the grid and the voxels must both count.
  std::uint64_t gridNeed = 0;
  std::uint64_t voxelBytes = 0;
  {
    const PhantomJobInputs inputs = ReadPhantomJobInputs(WriteJob(folder.path(), "big.json", job),
                                                         DataFolders{folder.path(), {}});
    gridNeed = PhantomRunMemoryNeed(inputs.problem.grid, ScoringFold(inputs.problem).scoring, 2);
    voxelBytes = std::get<VoxelShape>(inputs.problem.shape).Bytes();
  }
  ASSERT_GT(voxelBytes, 0u);
  options.memoryLimit = [&] {
    return std::optional<MemoryLimit>(MemoryLimit{gridNeed + voxelBytes - 1, "a test"});
  };
  try {
    RunPhantomJob(folder.path() / "big.json", in, out, nullptr, options,
                  [] { return TimeOfDay{}; });
    FAIL() << "ran";
  } catch (const FileError& error) {
    EXPECT_EQ(error.field(), "grid.cell_mm");
    const std::string reason = error.what();
    EXPECT_NE(reason.find("needs " + std::to_string(gridNeed >> 20) + " MiB and the CT's voxels " +
                          std::to_string(voxelBytes >> 20) + " MiB, " +
                          std::to_string((gridNeed + voxelBytes) >> 20) + " MiB in all"),
              std::string::npos)
        << reason;
  }
  EXPECT_FALSE(fs::exists(folder.path() / "big.run.json"));
}

TEST(CtPhantom, RefusesASeriesThatIsNotAxialAndOneWithoutABody) {
  TempFolder folder;
  CopyData(folder.path());
  CtSeriesSpec coronal = CylinderSeries();
  coronal.image.columns = coronal.image.rows = 8;
  coronal.image.orientation = {1, 0, 0, 0, 0, -1};
  coronal.edit = [](int k, testing::CtImageSpec& s) { s.position = {-10, -25 + 10.0 * k, 10}; };
  testing::WriteCtSeries(folder.path() / "coronal", coronal);
  nlohmann::json job = BaseJob("x", 1e4);
  job["phantom"] = {{"shape", "ct"}, {"series", "coronal"}};
  try {
    RunJob(WriteJob(folder.path(), "coronal.json", job));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(fs::path(e.file()), folder.path() / "coronal");
    EXPECT_NE(std::string(e.what()).find("not an axial series"), std::string::npos) << e.what();
  }
  CtSeriesSpec empty = CylinderSeries();
  empty.image.columns = empty.image.rows = 8;
  empty.huAt = [](double, double, double) { return -1000.0; };
  testing::WriteCtSeries(folder.path() / "air", empty);
  job["phantom"]["series"] = "air";
  try {
    RunJob(WriteJob(folder.path(), "air.json", job));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_NE(std::string(e.what()).find("give isocentre_mm"), std::string::npos) << e.what();
  }
  // Without its frame of reference the RT Dose could not be laid on the CT:
  // refused before the run.
  CtSeriesSpec unplaced = CylinderSeries();
  unplaced.image.columns = unplaced.image.rows = 8;
  unplaced.edit = [](int, testing::CtImageSpec& s) { s.frameUid.clear(); };
  testing::WriteCtSeries(folder.path() / "unplaced", unplaced);
  job["phantom"]["series"] = "unplaced";
  job["isocentre_mm"] = {0, 0, 0};
  try {
    RunJob(WriteJob(folder.path(), "unplaced.json", job));
    FAIL();
  } catch (const FileError& e) {
    EXPECT_EQ(fs::path(e.file()).parent_path(), folder.path() / "unplaced");
    EXPECT_NE(std::string(e.what()).find("Frame of Reference UID"), std::string::npos) << e.what();
  }
  EXPECT_FALSE(fs::exists(folder.path() / "x.run.json"));
}

}  // namespace
}  // namespace tsl2
