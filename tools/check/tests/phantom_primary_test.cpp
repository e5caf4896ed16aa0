#include "phantom_primary.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "check_test_support.h"
#include "phantom_job_run.h"
#include "phantom_regions.h"

namespace tsl2::check {
namespace {

using testing::DataDir;
using testing::TempFolder;

// A phantom job's problem as the engine reads it: the job's text in a
// temporary folder, the example spectrum and the repository's data files.
struct JobProblem {
  TempFolder folder;
  PhantomJobInputs inputs;
};

nlohmann::json WaterCylinder(double axialCm = 4.0) {
  return {{"result", "check"},
          {"spectrum", CHECK_EXAMPLE_SPECTRUM},
          {"sad_cm", 60.0},
          {"beam_cm", {24.0, axialCm}},
          {"histories", 1e6},
          {"phantom",
           {{"shape", "cylinder"}, {"diameter_cm", 20}, {"length_cm", 20}, {"material", "water"}}},
          {"grid", {{"cell_mm", {5, 5, 5}}}}};
}

nlohmann::json Insert(double x, double z, double diameter, const char* material) {
  return {{"x_cm", x},
          {"z_cm", z},
          {"diameter_cm", diameter},
          {"length_cm", 20},
          {"material", material}};
}

std::unique_ptr<JobProblem> ReadJob(const nlohmann::json& job) {
  auto p = std::make_unique<JobProblem>();
  const auto file = p->folder.path() / "check.json";
  testing::WriteText(file, job.dump(2));
  p->inputs = ReadPhantomJobInputs(file, DataFolders{p->folder.path(), DataDir()});
  return p;
}

constexpr int BATCHES = 20;

// A piece of a ray's path: the medium, its density as a multiple of the
// nominal one, and the length (cm).
struct Piece {
  const char* medium;
  double scale;
  double length;
};

// Gold values at points that one ray per source angle reaches along a path
// simple enough to write down: with one projection the focal spot sits at
// (0, 0, +60) and its central ray runs down the Z axis (no extra
// filtration); a continuous rotation about a centred, uniform cylinder sends
// the same ray to its centre from every angle. The expected deposit density
// is the histories x ray density (1 / (fan x cone width x reach x in-plane
// distance)) x mu x mean deposit x exp(-sum mu l), by hand.
TEST(PhantomPrimaryModelTest, DepositDensityOnRaysOfKnownPathMatchesTheHandFormula) {
  struct Case {
    const char* what;
    nlohmann::json job;
    Vec3 point;
    std::vector<Piece> path;  // from the phantom's surface to the point
    const char* medium;       // at the point
    double scale;
  };
  auto withInsert = [](nlohmann::json job, const nlohmann::json& insert) {
    job["phantom"]["inserts"] = {insert};
    return job;
  };
  auto oneProjection = [](nlohmann::json job) {
    job["projections"] = 1;
    return job;
  };
  nlohmann::json denser = WaterCylinder();
  denser["phantom"]["density_g_cm3"] = 2.0;
  nlohmann::json racetrack = WaterCylinder();
  racetrack["phantom"] = {{"shape", "racetrack"}, {"a_cm", 10}, {"b_cm", 12}, {"length_cm", 20}};
  const double offPlane = std::hypot(60.0, 1.0) / 60.0;  // path per unit of in-plane path
  const Case cases[] = {
      {"water cylinder, centre, continuous rotation",
       WaterCylinder(),
       {0, 0, 0},
       {{"water", 1, 10}},
       "water",
       1},
      {"water cylinder, centre, one projection",
       oneProjection(WaterCylinder()),
       {0, 0, 0},
       {{"water", 1, 10}},
       "water",
       1},
      {"twice the density", oneProjection(denser), {0, 0, 0}, {{"water", 2, 10}}, "water", 2},
      {"4 cm nearer the focal spot",
       oneProjection(WaterCylinder()),
       {0, 0, 4},
       {{"water", 1, 6}},
       "water",
       1},
      {"1 cm off the plane of the source",
       oneProjection(WaterCylinder()),
       {0, 1, 0},
       {{"water", 1, 10 * offPlane}},
       "water",
       1},
      {"a bone insert on the ray",
       oneProjection(withInsert(WaterCylinder(), Insert(0, 5, 2, "cortical_bone"))),
       {0, 0, 0},
       {{"water", 1, 8}, {"cortical_bone", 1, 2}},
       "water",
       1},
      {"a bone insert beside the ray",
       oneProjection(withInsert(WaterCylinder(), Insert(3, 5, 2, "cortical_bone"))),
       {0, 0, 0},
       {{"water", 1, 10}},
       "water",
       1},
      {"the point in a bone insert",
       oneProjection(withInsert(WaterCylinder(), Insert(0, 0, 2, "cortical_bone"))),
       {0, 0, 0},
       {{"water", 1, 9}, {"cortical_bone", 1, 1}},
       "cortical_bone",
       1},
      {"racetrack of soft tissue, through its flat face",
       oneProjection(racetrack),
       {0, 0, 0},
       {{"soft_tissue", 1, 6}},
       "soft_tissue",
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto job = ReadJob(c.job);
    const PhantomProblem& problem = job->inputs.problem;
    const PhantomPrimaryModel model(problem, BATCHES);
    auto tables = [&](const char* medium) -> const TransportTables& {
      for (std::size_t m = 0; m < problem.mediumNames.size(); ++m) {
        if (problem.mediumNames[m] == medium) return *problem.media.tables[m];
      }
      ADD_FAILURE() << "no medium " << medium;
      return *problem.media.tables[0];
    };
    const double reach = std::hypot(60.0 - c.point.z, c.point.y);
    const double rays =
        1.0 / (static_cast<double>(problem.beam.FanAngle) * 2.0 *
               static_cast<double>(problem.beam.ConeHalfAngle) * reach * (60.0 - c.point.z));
    const PhantomPlan plan = PlanPhantomRun(problem, BATCHES);
    double mean = 0;
    double square = 0;
    for (int bin = FIRST_ENERGY_BIN; bin <= ENERGY_BINS; ++bin) {
      const double histories = static_cast<double>(plan.perBatch[bin]) * BATCHES;
      if (histories == 0) continue;
      const float energy = bin * 0.5f;
      double depth = 0;
      for (const Piece& piece : c.path) {
        depth += tables(piece.medium).CoefficientsAt(energy).MuTotal * piece.scale * piece.length;
      }
      const TransportTables& here = tables(c.medium);
      const FlightCoefficients mu = here.CoefficientsAt(energy);
      const RecoilMoments recoil = IncoherentRecoil(here, energy);
      const double reached = histories * rays * mu.MuTotal * c.scale * std::exp(-depth);
      mean += reached * (mu.P1 * energy + (1 - mu.P2) * recoil.Mean);
      square += reached * (mu.P1 * energy * energy + (1 - mu.P2) * recoil.MeanSquare);
    }
    const DepositDensity d = model.At(c.point);
    // The hand formula's shares and energies are singles, as the tables'.
    EXPECT_NEAR(d.Mean / mean, 1.0, 1e-7);
    EXPECT_NEAR(d.Square / square, 1.0, 1e-7);
  }
}

TEST(PhantomPrimaryModelTest, DepositDensityIsZeroOutsideThePhantomAndTheBeam) {
  const auto job = ReadJob(WaterCylinder());
  const PhantomPrimaryModel model(job->inputs.problem, BATCHES);
  struct Case {
    const char* what;
    Vec3 point;
    bool dose;
  };
  // The 4 cm beam's cone reaches 2 cm off the plane at the centre, less
  // nearer a focal spot and more farther from it.
  const Case cases[] = {
      {"centre", {0, 0, 0}, true},
      {"outside the cylinder", {0, 0, 10.5}, false},
      {"on -Y: the cone is whole", {0, -1.5, 0}, true},
      {"past the cone's edge at every angle", {0, 2.4, 0}, false},
      {"past it at the surface too", {0, -2.4, 9}, false},
      {"inside it for the far focal spots only", {0, 2.1, 9}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DepositDensity d = model.At(c.point);
    EXPECT_EQ(d.Mean > 0, c.dose);
    EXPECT_EQ(d.Square > 0, c.dose);
  }
}

// The integral along Y that follows the cone's edge for each source angle
// against a plain midpoint sum of point values, fine enough that its error
// at the edge is a few parts in ten thousand: boxes inside the beam, across
// its edges and half outside, near the axis and near the surface.
TEST(PhantomPrimaryModelTest, IntegralAlongYFollowsTheConesEdge) {
  nlohmann::json narrow = WaterCylinder(1.0);
  narrow["projections"] = 36;
  const auto job = ReadJob(narrow);
  const PhantomPrimaryModel model(job->inputs.problem, BATCHES);
  struct Case {
    double x, z, yLow, yHigh;
  };
  const Case cases[] = {{0, 0, -0.3, 0.3},
                        {0, 0, -0.5, 0.5},
                        {0.5, -8.5, 0.0, 0.5},
                        {-3, 7, -1.0, 0.4},
                        {0, 0, 0.4, 1.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << " " << c.z << " " << c.yLow << ":" << c.yHigh);
    constexpr int STEPS = 4000;
    const double h = (c.yHigh - c.yLow) / STEPS;
    double sum = 0;
    for (int i = 0; i < STEPS; ++i) sum += model.At({c.x, c.yLow + (i + 0.5) * h, c.z}).Mean * h;
    const double integral = model.AlongY(c.x, c.z, c.yLow, c.yHigh).Mean;
    ASSERT_GT(sum, 0);
    EXPECT_NEAR(integral / sum, 1.0, 5e-4);
  }
}

// The Gauss points the check integrates a region with against a lattice of
// sixteen midpoints per centimetre across X and Z, for every region of a
// water cylinder with a bone insert and of the example racetrack. In 36
// projections the insert's shadows and the racetrack's corners (where its
// flat faces meet the half-discs) cross the regions as edges and kinks (a
// continuous rotation smooths them), so this is where the few points per
// centimetre are least accurate.
TEST(PhantomPrimaryModelTest, RegionIntegralsAgreeWithAFineLatticeToHalfAPerMille) {
  nlohmann::json withBone = WaterCylinder();
  withBone["phantom"]["inserts"] = {Insert(5, 0, 3, "cortical_bone")};
  nlohmann::json racetrack = WaterCylinder();
  racetrack["beam_cm"] = {40, 10};
  racetrack["phantom"] = {{"shape", "racetrack"}, {"a_cm", 20}, {"b_cm", 20}, {"length_cm", 40}};
  for (nlohmann::json job : {withBone, racetrack}) {
    SCOPED_TRACE(job["phantom"]["shape"].get<std::string>());
    job["projections"] = 36;
    const auto read = ReadJob(job);
    const PhantomProblem& problem = read->inputs.problem;
    const VolumeGrid& grid = problem.grid;
    const PhantomPrimaryModel model(problem, BATCHES);
    for (const PhantomRegion& region : PhantomCheckRegions(problem, model)) {
      SCOPED_TRACE(region.Name);
      constexpr int PER_CM = 16;
      const double x0 = region.FaceCm(grid, 0, 0), x1 = region.FaceCm(grid, 0, 1);
      const double z0 = region.FaceCm(grid, 2, 0), z1 = region.FaceCm(grid, 2, 1);
      const int nx = static_cast<int>(std::lround((x1 - x0) * PER_CM));
      const int nz = static_cast<int>(std::lround((z1 - z0) * PER_CM));
      const double hx = (x1 - x0) / nx, hz = (z1 - z0) / nz;
      double lattice = 0;
      for (int i = 0; i < nx; ++i) {
        for (int k = 0; k < nz; ++k) {
          const DepositDensity column =
              model.AlongY(x0 + (i + 0.5) * hx, z0 + (k + 0.5) * hz, region.FaceCm(grid, 1, 0),
                           region.FaceCm(grid, 1, 1));
          lattice += column.Mean * hx * hz;
        }
      }
      EXPECT_NEAR(IntegrateRegion(model, grid, region).Mean / lattice, 1.0, 5e-4);
    }
  }
}

// The expected air-kerma reference against the engine's own simulation of
// the job, within four predicted standard errors: a narrow beam puts half
// its rays through the window, so a wrong share of the fan or the cone
// shows; a wide one tests the window's edges in both.
TEST(PhantomPrimaryModelTest, ReferenceMatchesTheEnginesSimulation) {
  struct Beam {
    double rotation, axial;  // cm
    double histories;
    double largestError;  // relative, predicted
  };
  for (const Beam& beam : {Beam{2, 1, 2e5, 0.005}, Beam{24, 4, 1e6, 0.011}}) {
    SCOPED_TRACE(beam.rotation);
    nlohmann::json job = WaterCylinder();
    job["beam_cm"] = {beam.rotation, beam.axial};
    job["histories"] = beam.histories;
    job["grid"]["cell_mm"] = {20, 20, 20};
    const auto read = ReadJob(job);
    const PhantomProblem& problem = read->inputs.problem;
    PhantomSettings settings;
    // Only the reference is compared: the cheaper estimator serves.
    settings.estimator = Estimator::Collision;
    settings.batches = BATCHES;
    const PhantomSums sums = RunPhantomSimulation(problem, settings, nullptr);
    double reference = 0;
    for (double r : sums.reference) reference += r;
    const ReferenceMoments expected = PhantomPrimaryModel(problem, BATCHES).Reference();
    const double sigma = std::sqrt(expected.Variance);
    EXPECT_LT(sigma / expected.Mean, beam.largestError);
    EXPECT_NEAR(reference, expected.Mean, 4 * sigma);
  }
}

// The regions a job gets, and that each lies in one medium by the engine's
// own measure of the cells: every cell the mass of its volume at the
// medium's density, and the medium's label.
TEST(PhantomCheckRegionsTest, EachJobGetsTheRegionsItHasRoomForInOneMediumEach) {
  nlohmann::json withBone = WaterCylinder();
  withBone["phantom"]["inserts"] = {Insert(5, 0, 3, "cortical_bone")};
  nlohmann::json narrowBeam = withBone;
  narrowBeam["beam_cm"] = {24, 1};
  nlohmann::json narrowFan = WaterCylinder();
  narrowFan["beam_cm"] = {10, 4};
  nlohmann::json racetrack = WaterCylinder();
  racetrack["beam_cm"] = {40, 10};
  racetrack["phantom"] = {{"shape", "racetrack"}, {"a_cm", 20}, {"b_cm", 20}, {"length_cm", 40}};
  nlohmann::json denseBody = withBone;
  denseBody["phantom"]["density_g_cm3"] = 1.2;
  nlohmann::json ctdi = WaterCylinder(1.0);
  ctdi["beam_cm"] = {50, 1};
  ctdi["phantom"] = {{"shape", "ctdi"}, {"diameter_cm", 16}};
  ctdi["grid"]["cell_mm"] = {2, 5, 2};
  struct Case {
    const char* what;
    nlohmann::json job;
    std::vector<std::string> names;
  };
  const std::vector<std::string> all = {"centre",    "mid-radius", "lateral", "sub-surface",
                                        "off-plane", "insert 1",   "beside 1"};
  const Case cases[] = {
      {"water cylinder with a bone insert", withBone, all},
      {"the same with a denser body", denseBody, all},
      {"a 1 cm beam: no room off the plane",
       narrowBeam,
       {"centre", "mid-radius", "lateral", "sub-surface", "insert 1", "beside 1"}},
      {"a 10 cm fan: only the middle is always in it", narrowFan, {"centre", "off-plane"}},
      {"racetrack", racetrack, {"centre", "mid-radius", "lateral", "sub-surface", "off-plane"}},
      // The holes of air lie on the axis and 1 cm under the surface at
      // every quarter turn: the centre hole stands for the centre, and the
      // sub-surface boxes have no room beside them.
      {"CTDI head phantom",
       ctdi,
       {"mid-radius", "lateral", "insert 1", "beside 1", "insert 2", "beside 2", "insert 3",
        "beside 3", "insert 4", "beside 4", "insert 5", "beside 5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto read = ReadJob(c.job);
    const PhantomProblem& problem = read->inputs.problem;
    const PhantomPrimaryModel model(problem, BATCHES);
    const std::vector<PhantomRegion> regions = PhantomCheckRegions(problem, model);
    std::vector<std::string> names;
    for (const PhantomRegion& r : regions) names.push_back(r.Name);
    EXPECT_EQ(names, c.names);

    const CellContents contents = MeasureCells(problem, read->inputs.catalogueLabels);
    const VolumeGrid& grid = problem.grid;
    for (const PhantomRegion& r : regions) {
      SCOPED_TRACE(r.Name);
      const int insert = r.Name.starts_with("insert ") ? std::stoi(r.Name.substr(7)) : 0;
      EXPECT_EQ(r.PhantomRegionIndex, insert);
      const RegionMedium medium = std::visit(
          [&](const auto& shape) { return shape.MediumOf(r.PhantomRegionIndex); }, problem.shape);
      const auto label = read->inputs.catalogueLabels[static_cast<std::size_t>(medium.material)];
      for (int iz = r.First[2]; iz <= r.Last[2]; ++iz) {
        for (int iy = r.First[1]; iy <= r.Last[1]; ++iy) {
          for (int ix = r.First[0]; ix <= r.Last[0]; ++ix) {
            const std::size_t cell = grid.Index(ix, iy, iz);
            ASSERT_NEAR(contents.massG[cell],
                        model.DensityOf(r.PhantomRegionIndex) * grid.CellVolumeCm3(), 1e-12);
            ASSERT_EQ(contents.label[cell], label);
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace tsl2::check
