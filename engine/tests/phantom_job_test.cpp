// Phantom jobs from the job file to the files they write: the CTDI figures
// against what the physics says of them, the same files for any number of
// threads, and the refusals that leave nothing behind.
#include "phantom_job_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <numbers>
#include <sstream>
#include <string>
#include <utility>

#include "bounded_file.h"
#include "engine_error.h"
#include "sha256.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

const fs::path DATA = TSL2_PROJECT_DIR "/data";
const fs::path SPECTRUM = TSL2_PROJECT_DIR "/example/spectra/W120kV_body.csv";

class PhantomJobTest : public testing::Test {
 protected:
  void SetUp() override {
    folder_ =
        fs::temp_directory_path() / ("phantom_job_test_" + std::to_string(::getpid()) + "_" +
                                     testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path WriteJob(const std::string& name, const nlohmann::json& job) {
    const fs::path file = folder_ / name;
    std::ofstream(file) << job.dump(2);
    return file;
  }

  static nlohmann::json CtdiJob(int diameter, double histories) {
    return {{"result", "ctdi"},
            {"spectrum", SPECTRUM.string()},
            {"sad_cm", 60.0},
            {"beam_cm", {50.0, 1.0}},
            {"histories", histories},
            {"phantom", {{"shape", "ctdi"}, {"diameter_cm", diameter}}},
            {"grid", {{"cell_mm", {4, 10, 4}}}}};
  }

  // Runs a job in batch mode; returns the console.
  std::string Run(const fs::path& job, int threads, std::uint64_t seed = 0) {
    std::istringstream in;
    std::ostringstream out;
    PhantomRunOptions options;
    options.threads = threads;
    options.seed = seed;
    options.batch = true;
    RunPhantomJob(job, in, out, nullptr, options, [] { return TimeOfDay{}; });
    return out.str();
  }

  fs::path folder_;
};

TEST_F(PhantomJobTest, CtdiFiguresAgreeWithWhatTheBeamAndThePhantomMake) {
  // Copying the data beside the job as a user's folder holds it.
  for (const auto& entry : fs::directory_iterator(DATA)) {
    if (entry.path().extension() == ".dat")
      fs::copy_file(entry.path(), folder_ / entry.path().filename());
  }
  const fs::path job = WriteJob("head.json", CtdiJob(16, 4e5));
  Run(job, 2);
  const auto ctdi =
      nlohmann::json::parse(ReadBoundedFile(folder_ / "ctdi.ctdi.json", 1 << 20, "large"));
  const double air = ctdi["ctdi100_air"]["value"];
  const double airSigma = ctdi["ctdi100_air"]["sigma"];
  // A 1 cm beam lies wholly within the 100 mm chamber: its integral over
  // the nominal width is the kerma at the centre itself.
  EXPECT_NEAR(air, 1.0, 0.03 + 3 * airSigma);
  // In the head phantom the centre gets less than the periphery, both well
  // under the free-in-air value (published CTDIw/CTDIair for 16 cm PMMA at
  // 120 kV lie near 0.7 to 0.9).
  const double centre = ctdi["ctdi100_centre"]["value"];
  const double periphery = ctdi["ctdi100_periphery"]["value"];
  const double weighted = ctdi["ctdi_w"]["value"];
  EXPECT_LT(centre, periphery);
  EXPECT_GT(centre, 0.5 * periphery);
  EXPECT_NEAR(weighted, centre / 3 + periphery * 2 / 3, 1e-12);
  EXPECT_GT(weighted / air, 0.5);
  EXPECT_LT(weighted / air, 1.1);
  for (const char* hole :
       {"ctdi100_hole_0deg", "ctdi100_hole_90deg", "ctdi100_hole_180deg", "ctdi100_hole_270deg"}) {
    // A whole rotation treats the four peripheral holes alike.
    EXPECT_NEAR(double(ctdi[hole]["value"]), periphery,
                4 * double(ctdi[hole]["sigma"]) + 0.02 * periphery)
        << hole;
  }
  const auto record =
      nlohmann::json::parse(ReadBoundedFile(folder_ / "ctdi.run.json", 1 << 20, "large"));
  // The five volumes and the CTDI figures, each named with its hash.
  ASSERT_EQ(record["files"].size(), 6u);
  for (const auto& f : record["files"]) {
    EXPECT_EQ(f["sha256"],
              Sha256Hex(ReadBoundedFile(folder_ / std::string(f["file"]), 64 << 20, "large")));
  }
}

TEST_F(PhantomJobTest, TheSameFilesForAnyNumberOfThreads) {
  nlohmann::json job = CtdiJob(16, 1e5);
  job["phantom"] = {{"shape", "cylinder"},
                    {"diameter_cm", 20},
                    {"length_cm", 20},
                    {"material", "water"},
                    {"inserts",
                     {{{"x_cm", 5},
                       {"z_cm", 0},
                       {"diameter_cm", 3},
                       {"length_cm", 20},
                       {"material", "cortical_bone"}}}}};
  job["projections"] = 36;
  const fs::path file = WriteJob("water.json", job);
  for (const auto& entry : fs::directory_iterator(DATA)) {
    if (entry.path().extension() == ".dat")
      fs::copy_file(entry.path(), folder_ / entry.path().filename());
  }
  Run(file, 1, 5);
  const std::string one = ReadBoundedFile(folder_ / "ctdi_total.nrrd", 64 << 20, "large");
  const std::string oneError =
      ReadBoundedFile(folder_ / "ctdi_total_error.nrrd", 64 << 20, "large");
  Run(file, 2, 5);
  EXPECT_EQ(Sha256Hex(one),
            Sha256Hex(ReadBoundedFile(folder_ / "ctdi_total.nrrd", 64 << 20, "large")));
  EXPECT_EQ(Sha256Hex(oneError),
            Sha256Hex(ReadBoundedFile(folder_ / "ctdi_total_error.nrrd", 64 << 20, "large")));
  Run(file, 2, 6);
  EXPECT_NE(Sha256Hex(one),
            Sha256Hex(ReadBoundedFile(folder_ / "ctdi_total.nrrd", 64 << 20, "large")))
      << "another seed must give another run";
}

TEST_F(PhantomJobTest, AGridOverTheMemoryIsRefusedWithBothFigures) {
  for (const auto& entry : fs::directory_iterator(DATA)) {
    if (entry.path().extension() == ".dat") {
      fs::copy_file(entry.path(), folder_ / entry.path().filename());
    }
  }
  nlohmann::json job = CtdiJob(32, 1e4);
  job["grid"]["cell_mm"] = {0.5, 1, 0.5};  // 640 x 150 x 640 cells
  const fs::path file = WriteJob("fine.json", job);
  std::istringstream in;
  std::ostringstream out;
  PhantomRunOptions options;
  options.threads = 2;
  options.batch = true;
  options.memoryLimit = [] {
    return std::optional<MemoryLimit>(MemoryLimit{1ull << 30, "a test"});
  };
  try {
    RunPhantomJob(file, in, out, nullptr, options, [] { return TimeOfDay{}; });
    FAIL() << "ran";
  } catch (const FileError& error) {
    EXPECT_EQ(error.field(), "grid.cell_mm");
    const std::string reason = error.what();
    EXPECT_NE(reason.find("1024 MiB"), std::string::npos) << reason;
    EXPECT_NE(reason.find(std::to_string(
                  PhantomRunMemoryNeed(VolumeGrid{{640, 150, 640}, {0.5, 1, 0.5}},
                                       VolumeGrid{{320, 75, 320}, {0.5, 1, 0.5}}, 2) >>
                  20)),
              std::string::npos)
        << reason;
  }
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(fs::exists(folder_ / "ctdi.run.json"));
}

TEST_F(PhantomJobTest, RefusedJobsWriteNothing) {
  for (const auto& entry : fs::directory_iterator(DATA)) {
    if (entry.path().extension() == ".dat")
      fs::copy_file(entry.path(), folder_ / entry.path().filename());
  }
  struct Case {
    std::string what;
    std::function<void(nlohmann::json&)> change;
    std::string field;
  };
  const std::vector<Case> cases = {
      {"a fan that misses an off-centre phantom",
       [](nlohmann::json& j) {
         j["beam_cm"] = {4.0, 1.0};
         j["phantom"] = {{"shape", "cylinder"},
                         {"diameter_cm", 6},
                         {"length_cm", 10},
                         {"material", "water"},
                         {"centre_cm", {10, 0, 0}}};
       },
       "beam_cm"},
      {"a phantom beside the beam along the body axis",
       [](nlohmann::json& j) {
         j["phantom"] = {{"shape", "cylinder"},
                         {"diameter_cm", 6},
                         {"length_cm", 10},
                         {"material", "water"},
                         {"centre_cm", {0, 30, 0}}};
       },
       "phantom.centre_cm"},
      {"a focal spot inside the phantom", [](nlohmann::json& j) { j["sad_cm"] = 7; }, "sad_cm"},
      {"a missing spectrum", [](nlohmann::json& j) { j["spectrum"] = "nowhere.csv"; }, ""},
  };
  for (const Case& c : cases) {
    nlohmann::json job = CtdiJob(16, 1e4);
    c.change(job);
    const fs::path file = WriteJob("bad.json", job);
    try {
      Run(file, 1);
      ADD_FAILURE() << c.what << ": ran";
    } catch (const FileError& error) {
      if (!c.field.empty()) {
        EXPECT_EQ(error.field(), c.field) << c.what << ": " << error.what();
      }
    }
    EXPECT_FALSE(fs::exists(folder_ / "ctdi_total.nrrd")) << c.what;
    EXPECT_FALSE(fs::exists(folder_ / "ctdi.run.json")) << c.what;
  }
}

}  // namespace
}  // namespace tsl2

namespace tsl2 {
namespace {

// The energy both estimators leave in a box of cells (keV), over the run.
double BoxEnergy(const PhantomSums& sums, const VolumeGrid& grid, std::array<double, 3> lowCm,
                 std::array<double, 3> highCm) {
  double energy = 0;
  for (int iz = 0; iz < grid.cells[2]; ++iz) {
    for (int iy = 0; iy < grid.cells[1]; ++iy) {
      for (int ix = 0; ix < grid.cells[0]; ++ix) {
        const double c[3] = {grid.CentreMm(0, ix) / 10, grid.CentreMm(1, iy) / 10,
                             grid.CentreMm(2, iz) / 10};
        bool in = true;
        for (int a = 0; a < 3; ++a) in = in && c[a] > lowCm[a] && c[a] < highCm[a];
        if (!in) continue;
        const std::size_t cell = grid.Index(ix, iy, iz);
        energy += sums.primary[cell] + sums.scattered[cell];
      }
    }
  }
  return energy;
}

// The cells are measured on one side of each mirror plane and copied to
// the others: the whole phantom's mass and every hole's air must come out
// where they are, on both sides.
TEST(PhantomCells, MeasuredOnOneSideOfTheMirrorsTheyHoldTheWholePhantom) {
  const fs::path folder = fs::temp_directory_path() / ("cells_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path job = folder / "ctdi.json";
  // 5 mm cells across 32 cm: 64 of them, the holes' axes at cell corners.
  std::ofstream(job) << R"({"result": "c", "spectrum": ")" << SPECTRUM.string() << R"(",
    "sad_cm": 60, "beam_cm": [50, 1], "histories": 1e3,
    "phantom": {"shape": "ctdi", "diameter_cm": 32}, "grid": {"cell_mm": [5, 10, 5]}})";
  const PhantomJobInputs inputs = ReadPhantomJobInputs(job, DataFolders{folder, DATA});
  fs::remove_all(folder);
  const VolumeGrid& g = inputs.problem.grid;
  ASSERT_EQ(g.cells[1] % 2, 1);  // 150 / 10: an odd count, the middle cell on the plane
  const CellContents cells = MeasureCells(inputs.problem, inputs.catalogueLabels, 2);
  double mass = 0;
  for (double m : cells.massG) mass += m;
  const double pmma = 1.19;
  const double air = 0.001205;
  const double hole = std::numbers::pi * 0.655 * 0.655 * 15.0;
  const double expected = std::numbers::pi * 16.0 * 16.0 * 15.0 * pmma - 5 * hole * (pmma - air);
  EXPECT_NEAR(mass, expected, 0.002 * expected);
  // The centre hole and the four at 15 cm from the axis, each seen at the
  // cell beside its axis on either side.
  auto labelAt = [&](double xCm, double zCm) {
    const int ix = static_cast<int>(std::floor((xCm * 10 - g.originMm[0]) / g.cellMm[0]));
    const int iy = g.cells[1] / 2;
    const int iz = static_cast<int>(std::floor((zCm * 10 - g.originMm[2]) / g.cellMm[2]));
    return cells.label[g.Index(ix, iy, iz)];
  };
  const std::uint8_t airLabel = labelAt(0.2, 0.2);
  const std::uint8_t pmmaLabel = labelAt(8, 8);
  EXPECT_NE(airLabel, pmmaLabel);
  for (const auto& [x, z] : {std::pair{15.0, 0.0}, {-15.0, 0.0}, {0.0, 15.0}, {0.0, -15.0}}) {
    for (const double side : {-0.2, 0.2}) {
      EXPECT_EQ(labelAt(x + side, z + side), airLabel) << x << ", " << z << " by " << side;
    }
  }
  EXPECT_EQ(labelAt(-8, 8), pmmaLabel);
  EXPECT_EQ(labelAt(-8, -8), pmmaLabel);
  EXPECT_EQ(labelAt(-15.8, 15.8), 0);  // the grid's corner, outside the phantom
}

TEST(PhantomEstimators, TrackLengthAndCollisionLeaveTheSameEnergyInEachRegion) {
  const fs::path folder = fs::temp_directory_path() / ("estimators_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const fs::path job = folder / "water_bone.json";
  std::ofstream(job) << R"({"result": "w", "spectrum": ")" << SPECTRUM.string() << R"(",
    "sad_cm": 60, "beam_cm": [30, 2], "histories": 3e5,
    "phantom": {"shape": "cylinder", "diameter_cm": 20, "length_cm": 20, "material": "water",
                "inserts": [{"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 20,
                             "material": "cortical_bone"},
                            {"x_cm": -5, "z_cm": 0, "diameter_cm": 3, "length_cm": 20,
                             "material": "lung", "density_g_cm3": 0.3}]},
    "grid": {"cell_mm": [5, 10, 5]}})";
  PhantomJobInputs inputs = ReadPhantomJobInputs(job, DataFolders{folder, DATA});
  PrepareTrackLength(inputs.problem);
  PhantomSettings settings;
  settings.threads = 2;
  settings.estimator = Estimator::Collision;
  const PhantomSums collision = RunPhantomSimulation(inputs.problem, settings, {});
  // The same seed: the estimators draw alike, so both runs follow the very
  // same photons and only the scoring differs.
  settings.estimator = Estimator::TrackLength;
  const PhantomSums track = RunPhantomSimulation(inputs.problem, settings, {});
  struct Region {
    const char* name;
    std::array<double, 3> low;
    std::array<double, 3> high;
  };
  // The scan plane's slab (the beam is 2 cm wide), and the scatter beside it.
  const Region regions[] = {
      {"centre", {-3, -1, -3}, {3, 1, 3}},
      {"bone insert", {3.5, -1, -1.5}, {6.5, 1, 1.5}},
      {"lung insert", {-6.5, -1, -1.5}, {-3.5, 1, 1.5}},
      {"periphery", {-10, -1, 6}, {10, 1, 10}},
      {"beside the beam", {-10, 3, -10}, {10, 8, 10}},
  };
  for (const Region& r : regions) {
    const double c = BoxEnergy(collision, inputs.problem.grid, r.low, r.high);
    const double t = BoxEnergy(track, inputs.problem.grid, r.low, r.high);
    EXPECT_EQ(track.reference, collision.reference);
    // The collision estimator's own spread at this count is up to 2 % (the
    // light lung insert); a wrong k(E), a density left out or a medium's
    // tables mixed up move a region by far more. At 1.2e7 histories every
    // region agreed within 0.8 %.
    EXPECT_NEAR(t / c, 1.0, 0.04) << r.name;
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace tsl2
