// A patient's CT as a phantom: a synthetic series written with the DICOM
// library, run as a CT job, against the same object as an analytic phantom
// job; and what a CT job writes (the patient's space, no identifier).
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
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

TEST(CtPhantom, WritesItsVolumesInThePatientsSpaceAndNoIdentifier) {
  TempFolder folder;
  CopyData(folder.path());
  // The body 10 mm to the patient's left of the series' middle.
  CtSeriesSpec spec = CylinderSeries();
  spec.huAt = [](double x, double y, double z) { return PhantomHu(x - 10, y, z); };
  testing::WriteCtSeries(folder.path() / "series", spec);
  nlohmann::json ct = BaseJob("patient", 2e4);
  ct["phantom"] = {{"shape", "ct"}, {"series", "series"}};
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
  // Nothing the program wrote or said names the patient.
  std::vector<std::string> texts = {console};
  for (const auto& entry : fs::directory_iterator(folder.path())) {
    if (entry.is_regular_file()) texts.push_back(testing::ReadFile(entry.path()));
  }
  for (const std::string& text : texts) {
    for (const char* identifier : {testing::PATIENT_NAME, "Nakamura", "Hanako", testing::PATIENT_ID,
                                   testing::PATIENT_BIRTH_DATE, "1948"}) {
      EXPECT_EQ(text.find(identifier), std::string::npos) << identifier;
    }
  }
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
  EXPECT_FALSE(fs::exists(folder.path() / "x.run.json"));
}

}  // namespace
}  // namespace tsl2
