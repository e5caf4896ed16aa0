// Phantom job files: every value a run depends on is read as written or
// refused with the key path the user wrote, so that no misspelt key, out of
// range number or impossible geometry reaches the transport.
#include "phantom_job.h"

#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "engine_test_files.h"
#include "file_error.h"
#include "printable_text.h"

namespace tsl2 {
namespace {

using Json = nlohmann::ordered_json;
using testing::TempFolder;
using testing::WriteFile;

// The standard CTDI body phantom job. The phantom gives only its shape and its 32 cm diameter, and
// the parser fills in the PMMA material and the 15 cm length. It has no projections, extent or
// centre, so it shows what an omitted key reads as, and most refusal cases patch it.
constexpr const char* CTDI_JOB = R"({
  "result": "body32_120kV",
  "spectrum": "W120kV_body.csv",
  "sad_cm": 60.0,
  "beam_cm": [50.0, 1.0],
  "histories": 2e8,
  "phantom": { "shape": "ctdi", "diameter_cm": 32 },
  "grid": { "cell_mm": [2, 5, 2] }
})";

// A cylinder job that sets every key a cylinder takes: material and density, a centre off the
// axis, two inserts of which only the second overrides its material's density, and a grid extent.
// A patch that sets inserts replaces the whole array, so each insert case restates the inserts it
// keeps.
constexpr const char* CYLINDER_JOB = R"({
  "result": "water_bone",
  "spectrum": "spectra/W120kV_body.csv",
  "sad_cm": 60,
  "beam_cm": [40, 2],
  "histories": 1e7,
  "projections": 36,
  "phantom": {
    "shape": "cylinder",
    "diameter_cm": 20,
    "length_cm": 30,
    "material": "water",
    "density_g_cm3": 1.02,
    "inserts": [
      { "x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone" },
      { "x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "lung",
        "density_g_cm3": 0.3 }
    ],
    "centre_cm": [1, -2, 0.5]
  },
  "grid": { "cell_mm": [1, 5, 1], "extent_cm": [24, 30, 24] }
})";

// A racetrack job with histories written as an integer and with no length or material, which the
// parser fills in as 40 cm and soft_tissue. Its spectrum is an absolute path.
constexpr const char* RACETRACK_JOB = R"({
  "result": "racetrack",
  "spectrum": "/data/spectra/W120kV_body.csv",
  "sad_cm": 60,
  "beam_cm": [40, 10],
  "histories": 20000000,
  "phantom": { "shape": "racetrack", "a_cm": 20, "b_cm": 20 },
  "grid": { "cell_mm": [1, 5, 1] }
})";

// A base job with a JSON merge patch applied: a key set to null is removed,
// an array is replaced whole.
std::string Patched(const char* base, const std::string& patch) {
  Json job = Json::parse(base);
  job.merge_patch(Json::parse(patch));
  return job.dump(2);
}

// The base text with its one occurrence of from replaced, for what a tree
// cannot hold (a key given twice, a number beyond a double).
std::string Replaced(const char* base, const std::string& from, const std::string& to) {
  std::string text = base;
  // A from that is not in the base is recorded as a failure of its own. The text then stays
  // unchanged, so the case also fails at its expected refusal, and replace is never called with
  // npos.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// Returns the FileError that the parse throws, or nullopt when the text is accepted. Any other
// exception escapes and fails the calling test.
std::optional<FileError> RefusalOf(const std::string& text) {
  try {
    ParsePhantomJobText("job.json", text);
  } catch (const FileError& error) {
    return error;
  }
  return std::nullopt;
}

void ExpectRefusedAt(const std::string& text, const std::string& field, const std::string& reason) {
  const std::optional<FileError> error = RefusalOf(text);
  ASSERT_TRUE(error) << text;
  EXPECT_EQ(error->operation(), FailedOperation::Input);
  EXPECT_EQ(error->file(), "job.json");
  EXPECT_EQ(error->line(), 0);
  EXPECT_EQ(error->field(), field) << error->what();
  EXPECT_NE(std::string(error->what()).find(reason), std::string::npos) << error->what();
}

// The bundled examples lie three folders above the test data folder.
std::filesystem::path ExampleFolder() {
  return testing::DataDir() / ".." / ".." / ".." / "example";
}

// Omitted keys take the parser's values: no projections, no extent, no density override, and a
// centre at the origin.
TEST(PhantomJob, ReadsTheStandardBodyPhantomJob) {
  const PhantomJob job = ParsePhantomJobText("job.json", CTDI_JOB);
  EXPECT_EQ(job.Result, "body32_120kV");
  EXPECT_EQ(job.Spectrum, "W120kV_body.csv");
  EXPECT_EQ(job.SadCm, 60.0);
  // The two beam_cm values are read in order, as the width in rotation and then the width along
  // the axis.
  EXPECT_EQ(job.BeamRotationCm, 50.0);
  EXPECT_EQ(job.BeamAxialCm, 1.0);
  EXPECT_EQ(job.Histories, 2e8);
  EXPECT_FALSE(job.Projections);
  EXPECT_EQ(job.Phantom.Shape, PhantomShape::Ctdi);
  EXPECT_EQ(job.Phantom.DiameterCm, 32.0);
  EXPECT_EQ(job.Phantom.LengthCm, 15.0);
  EXPECT_EQ(job.Phantom.Material, "pmma");
  EXPECT_FALSE(job.Phantom.DensityGCm3);
  // The dosimetry holes are the engine's: they are not inserts.
  EXPECT_TRUE(job.Phantom.Inserts.empty());
  EXPECT_EQ(job.Phantom.CentreCm, (std::array<double, 3>{0, 0, 0}));
  EXPECT_EQ(job.CellMm, (std::array<double, 3>{2, 5, 2}));
  EXPECT_FALSE(job.ExtentCm);
}

// An insert that gives no density leaves DensityGCm3 empty, and an insert may be shorter than the
// phantom.
TEST(PhantomJob, ReadsACylinderWithABoneAndALungInsert) {
  const PhantomJob job = ParsePhantomJobText("job.json", CYLINDER_JOB);
  EXPECT_EQ(job.Spectrum, "spectra/W120kV_body.csv");
  EXPECT_EQ(job.Histories, 1e7);
  ASSERT_TRUE(job.Projections);
  EXPECT_EQ(*job.Projections, 36);
  const PhantomSpec& phantom = job.Phantom;
  EXPECT_EQ(phantom.Shape, PhantomShape::Cylinder);
  EXPECT_EQ(phantom.DiameterCm, 20.0);
  EXPECT_EQ(phantom.LengthCm, 30.0);
  EXPECT_EQ(phantom.Material, "water");
  EXPECT_EQ(phantom.DensityGCm3, 1.02);
  EXPECT_EQ(phantom.CentreCm, (std::array<double, 3>{1, -2, 0.5}));
  ASSERT_EQ(phantom.Inserts.size(), 2u);
  const PhantomInsert& bone = phantom.Inserts[0];
  EXPECT_EQ(bone.XCm, 5.0);
  EXPECT_EQ(bone.ZCm, 0.0);
  EXPECT_EQ(bone.DiameterCm, 3.0);
  EXPECT_EQ(bone.LengthCm, 30.0);
  EXPECT_EQ(bone.Material, "cortical_bone");
  EXPECT_FALSE(bone.DensityGCm3);
  const PhantomInsert& lung = phantom.Inserts[1];
  EXPECT_EQ(lung.XCm, -4.0);
  EXPECT_EQ(lung.ZCm, 3.0);
  EXPECT_EQ(lung.DiameterCm, 2.0);
  EXPECT_EQ(lung.LengthCm, 10.0);
  EXPECT_EQ(lung.Material, "lung");
  EXPECT_EQ(lung.DensityGCm3, 0.3);
  EXPECT_EQ(job.CellMm, (std::array<double, 3>{1, 5, 1}));
  ASSERT_TRUE(job.ExtentCm);
  EXPECT_EQ(*job.ExtentCm, (std::array<double, 3>{24, 30, 24}));
}

// The racetrack's omitted length and material default to 40 cm and soft_tissue; a patch that gives
// them replaces both.
TEST(PhantomJob, ReadsARacetrackWithItsDefaults) {
  const PhantomJob job = ParsePhantomJobText("job.json", RACETRACK_JOB);
  EXPECT_EQ(job.Spectrum, "/data/spectra/W120kV_body.csv");
  EXPECT_EQ(job.BeamRotationCm, 40.0);
  EXPECT_EQ(job.BeamAxialCm, 10.0);
  EXPECT_EQ(job.Histories, 2e7);
  EXPECT_EQ(job.Phantom.Shape, PhantomShape::Racetrack);
  EXPECT_EQ(job.Phantom.ACm, 20.0);
  EXPECT_EQ(job.Phantom.BCm, 20.0);
  EXPECT_EQ(job.Phantom.LengthCm, 40.0);
  EXPECT_EQ(job.Phantom.Material, "soft_tissue");

  const PhantomJob other = ParsePhantomJobText(
      "job.json",
      Patched(RACETRACK_JOB, R"({"phantom": {"length_cm": 25.5, "material": "adipose"}})"));
  EXPECT_EQ(other.Phantom.LengthCm, 25.5);
  EXPECT_EQ(other.Phantom.Material, "adipose");
}

// A ct phantom names a series folder. With no grid key, CellsFromSeries is set, and isocentre_mm,
// which only a ct phantom may give, is read as three millimetre values.
TEST(PhantomJob, ReadsACtSeriesWithoutAGridOnTheSeriesVoxels) {
  const PhantomJob job = ParsePhantomJobText("job.json", R"({
  "result": "patient", "spectrum": "W120kV_body.csv", "sad_cm": 59.5,
  "beam_cm": [50, 4], "histories": 1e6,
  "phantom": { "shape": "ct", "series": "series/chest", "series_uid": "1.2.840.99.7",
               "calibration": "scanner.txt" },
  "isocentre_mm": [12.5, -140, -301.25]
})");
  EXPECT_EQ(job.Phantom.Shape, PhantomShape::Ct);
  EXPECT_EQ(job.Phantom.Series, "series/chest");
  EXPECT_EQ(job.Phantom.SeriesUid, "1.2.840.99.7");
  EXPECT_EQ(job.Phantom.Calibration, "scanner.txt");
  EXPECT_TRUE(job.CellsFromSeries);
  ASSERT_TRUE(job.IsocentreMm.has_value());
  EXPECT_EQ(*job.IsocentreMm, (std::array<double, 3>{12.5, -140, -301.25}));
}

// PhantomReachCm is the largest distance from the rotation axis, which is Y, so a Y offset never
// changes it. The racetrack cases fit a straight part along X of half-length a/2, capped by half
// circles of radius b/2: with a 20, b 10 and the centre at x 3, the end sits at 13 and the reach
// is 13 + 5 = 18. A cylinder reaches its radius plus the centre's distance in X and Z: 16 +
// hypot(3, 4) = 21.
TEST(PhantomJob, ReachIsTheFarthestPointFromTheRotationAxis) {
  const auto racetrack = [](double a, double b, std::array<double, 3> centre) {
    PhantomSpec phantom;
    phantom.Shape = PhantomShape::Racetrack;
    phantom.ACm = a;
    phantom.BCm = b;
    phantom.CentreCm = centre;
    return phantom;
  };
  const auto cylinder = [](PhantomShape shape, double diameter, std::array<double, 3> centre) {
    PhantomSpec phantom;
    phantom.Shape = shape;
    phantom.DiameterCm = diameter;
    phantom.CentreCm = centre;
    return phantom;
  };
  const struct {
    PhantomSpec phantom;
    double reach;  // cm
  } cases[] = {
      {racetrack(20, 20, {0, 0, 0}), 20},
      // Along X the straight part's end moves out with the centre.
      {racetrack(20, 10, {3, 0, 0}), 18},
      {racetrack(20, 10, {-3, 0, 0}), 18},
      // Across it, the end's distance grows as a hypotenuse, not a sum.
      {racetrack(20, 20, {0, 0, 5}), std::hypot(10.0, 5.0) + 10},
      // Along Y nothing changes.
      {racetrack(20, 20, {0, 7, 0}), 20},
      {cylinder(PhantomShape::Cylinder, 20, {0, 0, 0}), 10},
      {cylinder(PhantomShape::Cylinder, 32, {3, 9, 4}), 21},
      {cylinder(PhantomShape::Ctdi, 16, {0, 0, -2}), 10},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reach);
    EXPECT_DOUBLE_EQ(PhantomReachCm(c.phantom), c.reach);
  }
}

// Each case merges a patch into a valid job and expects the refusal named by its key path. Numbers
// are typed strictly: a string, true or null is refused where a number belongs. Counts must be
// whole and in range, so histories takes 1 to 1e13 and projections 1 to 100000, and 25000000.5 and
// 36.5 are refused even though they lie within range. Unknown keys are refused with a list of the
// keys that object does take, since a misspelt key such as histroies is never read.
TEST(PhantomJob, BadValuesAreRefusedByTheirKeyPath) {
  // One byte more than the 100 that a result name may hold.
  const std::string longName(101, 'n');
  // The focal spot must lie beyond the phantom's reach: sad_cm 16 equals the reach of the 32 cm
  // phantom and is refused, and a centre at z 45 gives 16 + 45 = 61. An insert at x -6, z 6 with
  // diameter 4 reaches hypot(6, 6) + 2, about 10.49, past the 10 cm radius, though |x| + 2 and |z|
  // + 2 are each only 8. Inserts at z 3 and z 1.5, both 2 cm wide, are 1.5 apart, under the 2
  // their radii add up to, so they overlap.
  const struct {
    const char* base;
    std::string patch;
    // The expected key path; it is empty when the whole document is refused.
    const char* field;
    // A fragment that must appear somewhere in what().
    const char* reason;
  } cases[] = {
      // A CT series as the phantom.
      {CTDI_JOB, R"({"isocentre_mm": [0, 0, 0]})", "isocentre_mm", "only a ct phantom"},
      {CTDI_JOB, R"({"phantom": {"shape": "ct", "diameter_cm": null}})", "phantom.series",
       "is missing"},
      {CTDI_JOB, R"({"phantom": {"shape": "ct", "diameter_cm": null, "series": ""}})",
       "phantom.series", "must not be empty"},
      {CTDI_JOB, R"({"phantom": {"shape": "ct", "diameter_cm": null, "series": "s", "a_cm": 1}})",
       "phantom.a_cm", "a ct phantom's keys are"},
      {CTDI_JOB,
       R"({"phantom": {"shape": "ct", "diameter_cm": null, "series": "s", "series_uid": "1.2.x"}})",
       "phantom.series_uid", "digits and dots"},
      {CTDI_JOB, R"({"phantom": {"shape": "ct", "diameter_cm": null, "series": "s"},
                     "isocentre_mm": [0, 0]})",
       "isocentre_mm", "array of 3 numbers"},
      // The dose per structure, the calibration from CTDIvol, the helical scan.
      {CTDI_JOB, R"({"structures": "labels.nrrd"})", "structures", "only a ct phantom"},
      {CTDI_JOB, R"({"calibration": {"ctdivol_mgy": 0, "ctdi_result": "a.run.json"}})",
       "calibration.ctdivol_mgy", "must be a positive number of mGy"},
      {CTDI_JOB, R"({"calibration": {"ctdivol_mgy": 12}})", "calibration.ctdi_result",
       "is missing"},
      {CTDI_JOB, R"({"calibration": {"ctdivol": 12, "ctdi_result": "a.run.json"}})",
       "calibration.ctdivol", "unknown key; a calibration's keys are ctdivol_mgy"},
      {RACETRACK_JOB, R"({"scan": {"helical": {"from_cm": -5, "to_cm": 5, "pitch": 0}}})",
       "scan.helical.pitch", "must be a positive number"},
      {RACETRACK_JOB, R"({"scan": {"helical": {"from_cm": 5, "to_cm": 5, "pitch": 1}}})",
       "scan.helical.to_cm", "must be beyond from_cm"},
      {RACETRACK_JOB, R"({"scan": {"helical": {"from_mm": -5, "to_mm": 5, "pitch": 1}}})",
       "scan.helical.from_mm", "unknown key; a helical scan has from_cm"},
      {RACETRACK_JOB,
       R"({"projections": 36, "scan": {"helical": {"from_cm": -5, "to_cm": 5, "pitch": 1}}})",
       "projections", "a helical scan is a continuous rotation"},
      {CTDI_JOB, R"({"scan": {"helical": {"from_cm": -5, "to_cm": 5, "pitch": 1}}})", "scan",
       "a ctdi job takes no helical scan"},
      {CTDI_JOB, R"({"scan": {"axial": {}}})", "scan.axial", "unknown key"},
      // The result name.
      {CTDI_JOB, R"({"result": null})", "result", "is missing"},
      {CTDI_JOB, R"({"result": ""})", "result", "must not be empty"},
      {CTDI_JOB, R"({"result": 7})", "result", "must be a string, not a number"},
      {CTDI_JOB, R"({"result": "out/body"})", "result", "folder separator"},
      {CTDI_JOB, R"({"result": "out\\body"})", "result", "folder separator"},
      {CTDI_JOB, R"({"result": ".."})", "result", "\"..\""},
      {CTDI_JOB, R"({"result": "."})", "result", "working folder itself"},
      {CTDI_JOB, R"({"result": "body.json"})", "result", "ends in .json"},
      {CTDI_JOB, R"({"result": "body.NRRD"})", "result", "ends in .nrrd"},
      {CTDI_JOB, R"({"result": "JOKEN.DAT"})", "result", "input files"},
      {CTDI_JOB, R"({"result": "a\u001b[31mb"})", "result", "\"a\\x1b[31mb\" holds a control byte"},
      {CTDI_JOB, R"({"result": ")" + longName + R"("})", "result", "at most 100"},
      // The spectrum file.
      {CTDI_JOB, R"({"spectrum": null})", "spectrum", "is missing"},
      {CTDI_JOB, R"({"spectrum": ""})", "spectrum", "must not be empty"},
      {CTDI_JOB, R"({"spectrum": ["a.csv"]})", "spectrum", "must be a string, not an array"},
      {CTDI_JOB, R"({"spectrum": "a\u0000.csv"})", "spectrum", "\"a\\x00.csv\" holds a control"},
      // The scan.
      {CTDI_JOB, R"({"sad_cm": "60"})", "sad_cm", "must be a number, not a string"},
      {CTDI_JOB, R"({"sad_cm": true})", "sad_cm", "must be a number, not true or false"},
      {CTDI_JOB, R"({"sad_cm": -60})", "sad_cm", "must be a positive number of cm"},
      {CTDI_JOB, R"({"sad_cm": 0})", "sad_cm", "must be a positive number of cm"},
      {CTDI_JOB, R"({"beam_cm": 50})", "beam_cm", "must be an array of 2 numbers"},
      {CTDI_JOB, R"({"beam_cm": [50]})", "beam_cm", "must be an array of 2 numbers"},
      {CTDI_JOB, R"({"beam_cm": [50, 1, 1]})", "beam_cm", "must be an array of 2 numbers"},
      {CTDI_JOB, R"({"beam_cm": [0, 1]})", "beam_cm[0]", "must be a positive number of cm"},
      {CTDI_JOB, R"({"beam_cm": [50, -1]})", "beam_cm[1]", "must be a positive number of cm"},
      {CTDI_JOB, R"({"beam_cm": [50, null]})", "beam_cm[1]", "must be a number, not null"},
      {CTDI_JOB, R"({"histories": null})", "histories", "is missing"},
      {CTDI_JOB, R"({"histories": "2e8"})", "histories", "must be a number, not a string"},
      {CTDI_JOB, R"({"histories": 0})", "histories", "whole number from 1 to 1e+13"},
      {CTDI_JOB, R"({"histories": 0.5})", "histories", "whole number from 1 to 1e+13"},
      {CTDI_JOB, R"({"histories": 25000000.5})", "histories", "whole number"},
      {CTDI_JOB, R"({"histories": -2e8})", "histories", "whole number"},
      {CTDI_JOB, R"({"histories": 1.0000001e13})", "histories", "whole number from 1 to 1e+13"},
      {CTDI_JOB, R"({"projections": 0})", "projections", "whole number from 1 to 100000"},
      {CTDI_JOB, R"({"projections": 100001})", "projections", "whole number from 1 to 100000"},
      {CTDI_JOB, R"({"projections": 36.5})", "projections", "whole number"},
      {CTDI_JOB, R"({"projections": 4294967332})", "projections", "whole number"},
      {CTDI_JOB, R"({"projections": "36"})", "projections", "must be a number, not a string"},
      // Keys nobody reads would be a silent wrong result.
      {CTDI_JOB, R"({"histroies": 2e8})", "histroies", "unknown key; a job's keys are result"},
      {CTDI_JOB, R"({"Sad_cm": 60})", "Sad_cm", "unknown key"},
      // The phantom.
      {CTDI_JOB, R"({"phantom": null})", "phantom", "is missing"},
      {CTDI_JOB, R"({"phantom": "ctdi"})", "phantom", "must be an object"},
      {CTDI_JOB, R"({"phantom": {"shape": null}})", "phantom.shape", "is missing"},
      {CTDI_JOB, R"({"phantom": {"shape": 32}})", "phantom.shape", "must be a string"},
      {CTDI_JOB, R"({"phantom": {"shape": "sphere"}})", "phantom.shape",
       "unknown shape \"sphere\"; known: racetrack, cylinder, ctdi"},
      {CTDI_JOB, R"({"phantom": {"diameter_cm": 20}})", "phantom.diameter_cm", "16 (head) or 32"},
      {CTDI_JOB, R"({"phantom": {"diameter_cm": 32.5}})", "phantom.diameter_cm", "16 (head) or 32"},
      {CTDI_JOB, R"({"phantom": {"diameter_cm": null}})", "phantom.diameter_cm", "is missing"},
      // The standard phantom's material and length are not the job's to set.
      {CTDI_JOB, R"({"phantom": {"material": "water"}})", "phantom.material", "unknown key"},
      {CTDI_JOB, R"({"phantom": {"length_cm": 15}})", "phantom.length_cm", "PMMA"},
      {CTDI_JOB, R"({"phantom": {"inserts": []}})", "phantom.inserts", "unknown key"},
      {CTDI_JOB, R"({"phantom": {"centre_cm": [0, 0]}})", "phantom.centre_cm",
       "must be an array of 3 numbers"},
      {CTDI_JOB, R"({"phantom": {"centre_cm": [0, "0", 0]}})", "phantom.centre_cm[1]",
       "must be a number"},
      // The focal spot inside the phantom, centred and off centre.
      {CTDI_JOB, R"({"sad_cm": 16})", "sad_cm", "the focal spot lies inside the phantom"},
      {CTDI_JOB, R"({"sad_cm": 15})", "sad_cm", "reach of 16 cm"},
      {CTDI_JOB, R"({"phantom": {"centre_cm": [0, 0, 45]}})", "sad_cm", "reach of 61 cm"},
      {CTDI_JOB, R"({"phantom": {"centre_cm": [-45, 0, 0]}})", "sad_cm", "inside the phantom"},
      {RACETRACK_JOB, R"({"sad_cm": 20})", "sad_cm", "inside the phantom"},
      {RACETRACK_JOB, R"({"sad_cm": 21, "phantom": {"centre_cm": [0, 0, 5]}})", "sad_cm",
       "inside the phantom"},
      {RACETRACK_JOB, R"({"sad_cm": 22.9, "phantom": {"centre_cm": [3, 0, 0]}})", "sad_cm",
       "inside the phantom"},
      // The racetrack's own values.
      {RACETRACK_JOB, R"({"phantom": {"a_cm": 0}})", "phantom.a_cm", "positive number of cm"},
      {RACETRACK_JOB, R"({"phantom": {"b_cm": null}})", "phantom.b_cm", "is missing"},
      {RACETRACK_JOB, R"({"phantom": {"length_cm": -40}})", "phantom.length_cm", "positive"},
      {RACETRACK_JOB, R"({"phantom": {"material": "bone"}})", "phantom.material",
       "unknown material \"bone\"; known: soft_tissue, water, pmma, air, cortical_bone, lung, "
       "adipose"},
      {RACETRACK_JOB, R"({"phantom": {"inserts": []}})", "phantom.inserts",
       "unknown key; a racetrack phantom's keys are"},
      {RACETRACK_JOB, R"({"phantom": {"diameter_cm": 20}})", "phantom.diameter_cm", "unknown key"},
      // The cylinder's own values.
      {CYLINDER_JOB, R"({"phantom": {"material": null}})", "phantom.material", "is missing"},
      {CYLINDER_JOB, R"({"phantom": {"material": "Water"}})", "phantom.material",
       "unknown material \"Water\""},
      {CYLINDER_JOB, R"({"phantom": {"diameter_cm": 0}})", "phantom.diameter_cm", "positive"},
      {CYLINDER_JOB, R"({"phantom": {"length_cm": null}})", "phantom.length_cm", "is missing"},
      {CYLINDER_JOB, R"({"phantom": {"density_g_cm3": 0}})", "phantom.density_g_cm3",
       "positive number of g/cm^3"},
      {CYLINDER_JOB, R"({"phantom": {"density_g_cm3": 1000}})", "phantom.density_g_cm3",
       "at most 25 g/cm^3"},
      {CYLINDER_JOB, R"({"phantom": {"a_cm": 20}})", "phantom.a_cm",
       "unknown key; a cylinder phantom's keys are"},
      // The inserts.
      {CYLINDER_JOB, R"({"phantom": {"inserts": {}}})", "phantom.inserts", "must be an array"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [5]}})", "phantom.inserts[0]", "must be an object"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": "5", "z_cm": 0, "diameter_cm": 2, "length_cm": 10, "material": "lung"}]}})",
       "phantom.inserts[1].x_cm", "must be a number, not a string"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "diameter_cm": 2, "length_cm": 10, "material": "lung"}]}})",
       "phantom.inserts[1].z_cm", "is missing"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": -3, "length_cm": 30, "material": "cortical_bone"}]}})",
       "phantom.inserts[0].diameter_cm", "positive number of cm"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "bone"}]}})",
       "phantom.inserts[1].material", "unknown material \"bone\"; known: soft_tissue"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "lung",
          "density_g_cm3": 300}]}})",
       "phantom.inserts[1].density_g_cm3", "at most 25"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "lung",
          "colour": "red"}]}})",
       "phantom.inserts[1].colour", "unknown key; an insert's keys are x_cm"},
      // Outside the cylinder: across its wall, diagonally (a check of |x|
      // and |z| apart would pass it), on the negative side, along its axis.
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 8, "z_cm": 0, "diameter_cm": 5, "length_cm": 30, "material": "cortical_bone"}]}})",
       "phantom.inserts[0]", "reaches outside the phantom"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -6, "z_cm": 6, "diameter_cm": 4, "length_cm": 10, "material": "lung"}]}})",
       "phantom.inserts[1]", "reaches outside the phantom"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 0, "z_cm": -9, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"}]}})",
       "phantom.inserts[0]", "reaches outside the phantom"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30.5, "material": "cortical_bone"}]}})",
       "phantom.inserts[0].length_cm", "longer than the phantom (30 cm)"},
      // Overlaps: with the first, with a later one, one inside another.
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "lung"},
         {"x_cm": 6, "z_cm": 2, "diameter_cm": 2, "length_cm": 10, "material": "air"}]}})",
       "phantom.inserts[2]", "overlaps phantom.inserts[0]"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": -4, "z_cm": 3, "diameter_cm": 2, "length_cm": 10, "material": "lung"},
         {"x_cm": -4, "z_cm": 1.5, "diameter_cm": 2, "length_cm": 10, "material": "air"}]}})",
       "phantom.inserts[2]", "overlaps phantom.inserts[1]"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": [
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": 5, "z_cm": 0, "diameter_cm": 1, "length_cm": 10, "material": "air"}]}})",
       "phantom.inserts[1]", "overlaps phantom.inserts[0]"},
      // The grid.
      {CTDI_JOB, R"({"grid": null})", "grid", "is missing"},
      {CTDI_JOB, R"({"grid": [2, 5, 2]})", "grid", "must be an object"},
      {CTDI_JOB, R"({"grid": {"cell_mm": null}})", "grid.cell_mm", "is missing"},
      {CTDI_JOB, R"({"grid": {"cell_mm": [2, 5]}})", "grid.cell_mm",
       "must be an array of 3 numbers"},
      {CTDI_JOB, R"({"grid": {"cell_mm": [0.09, 5, 2]}})", "grid.cell_mm[0]",
       "must be a cell size from 0.1 to 100 mm"},
      {CTDI_JOB, R"({"grid": {"cell_mm": [2, 5, 100.5]}})", "grid.cell_mm[2]", "0.1 to 100 mm"},
      {CTDI_JOB, R"({"grid": {"cell_mm": [2, -5, 2]}})", "grid.cell_mm[1]", "0.1 to 100 mm"},
      {CTDI_JOB, R"({"grid": {"extent_cm": [40, 0, 40]}})", "grid.extent_cm[1]",
       "positive number of cm"},
      {CTDI_JOB, R"({"grid": {"extent_cm": [40, 30]}})", "grid.extent_cm",
       "must be an array of 3 numbers"},
      {CTDI_JOB, R"({"grid": {"cells": [100, 10, 100]}})", "grid.cells",
       "unknown key; the grid's keys are cell_mm, extent_cm"},
      // The whole file.
      {CTDI_JOB, "[]", "", "must be a JSON object"},
  };
  for (const auto& c : cases) {
    // The patch names the case, since several cases share one key path.
    SCOPED_TRACE(c.patch);
    // A patch that is not an object replaces the whole document.
    ExpectRefusedAt(Patched(c.base, c.patch), c.field, c.reason);
  }
}

// These faults cannot be written as a merge patch, so the base text is edited directly. A number
// beyond a double's range and a key given twice are each refused at the key path where they stand,
// not as a syntax error with a line. For example, 1e400 in histories names histories, and a second
// material inside the second insert names phantom.inserts[1].material.
TEST(PhantomJob, WhatTheParserMeetsFirstIsNamedByItsKeyPath) {
  const struct {
    const char* base;
    const char* from;
    const char* to;
    const char* field;
    const char* reason;
  } cases[] = {
      // JSON has no NaN or infinity, but a number beyond a double is one.
      {CTDI_JOB, "2e8", "1e400", "histories", "must be a finite number"},
      {CTDI_JOB, "60.0", "-1e400", "sad_cm", "must be a finite number"},
      {CTDI_JOB, "[50.0, 1.0]", "[50.0, 1e999]", "beam_cm[1]", "must be a finite number"},
      {CYLINDER_JOB, "\"x_cm\": -4", "\"x_cm\": -4e308000", "phantom.inserts[1].x_cm",
       "must be a finite number"},
      {CYLINDER_JOB, "[24, 30, 24]", "[24, 30, 2.5e308]", "grid.extent_cm[2]",
       "must be a finite number"},
      // A key given twice would leave one of its values unread.
      {CTDI_JOB, "\"sad_cm\": 60.0,", "\"sad_cm\": 60.0, \"sad_cm\": 90,", "sad_cm", "given twice"},
      {CYLINDER_JOB, "\"material\": \"lung\",", "\"material\": \"lung\", \"material\": \"air\",",
       "phantom.inserts[1].material", "given twice"},
      {CTDI_JOB, "\"shape\": \"ctdi\"", "\"shape\": \"ctdi\", \"shape\": \"ctdi\"", "phantom.shape",
       "given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    ExpectRefusedAt(Replaced(c.base, c.from, c.to), c.field, c.reason);
  }
  // The same key in two objects is two keys.
  EXPECT_NO_THROW(ParsePhantomJobText("job.json", CYLINDER_JOB));
}

// Each case puts a value on its boundary and expects it to be accepted. The 16 cm phantom reaches
// 8 cm, so sad_cm 8.001 passes, and a centre at (-3, 100, 4) reaches 16 + 5 = 21, below 21.001.
// Off centre in Z the racetrack reaches hypot(10, 5) + 10, about 21.18, so 21.5 passes. In the
// insert case, x 8.5 with diameter 3 touches the 10 cm wall, x 5.5 touches the first insert, and
// (-4.8, -6.4) lies 8 cm out and touches the wall with its 2 cm radius.
TEST(PhantomJob, ValuesAtTheirLimitsAreTaken) {
  // Exactly the 100 bytes that a result name may hold.
  const std::string longestName(100, 'n');
  const struct {
    const char* base;
    std::string patch;
  } cases[] = {
      {CTDI_JOB, R"({"phantom": {"diameter_cm": 16}, "sad_cm": 8.001})"},
      {CTDI_JOB, R"({"histories": 1})"},
      {CTDI_JOB, R"({"histories": 1e13})"},
      {CTDI_JOB, R"({"histories": 10000000000000})"},
      {CTDI_JOB, R"({"projections": 1})"},
      {CTDI_JOB, R"({"projections": 100000})"},
      {CTDI_JOB, R"({"projections": 36.0})"},
      {CTDI_JOB, R"({"grid": {"cell_mm": [0.1, 100, 0.1], "extent_cm": [0.5, 1e3, 0.5]}})"},
      {CTDI_JOB, R"({"result": ")" + longestName + R"("})"},
      {CTDI_JOB, R"({"result": "body.v2"})"},
      {CTDI_JOB, R"({"phantom": {"centre_cm": [-3, 100, 4]}, "sad_cm": 21.001})"},
      // The racetrack's reach off centre is exact, not the sum of the offset
      // and the centred reach (25 here).
      {RACETRACK_JOB, R"({"sad_cm": 21.5, "phantom": {"centre_cm": [0, 0, 5]}})"},
      {RACETRACK_JOB, R"({"sad_cm": 23.1, "phantom": {"centre_cm": [-3, 0, 0]}})"},
      // An insert may touch the wall and another insert, and be as long as
      // the phantom: 0.1 and -0.7 are 0.7999999999999999 apart in doubles.
      {CYLINDER_JOB, R"({"phantom": {"density_g_cm3": 25, "inserts": [
         {"x_cm": 8.5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "cortical_bone"},
         {"x_cm": 5.5, "z_cm": 0, "diameter_cm": 3, "length_cm": 30, "material": "adipose"},
         {"x_cm": -4.8, "z_cm": -6.4, "diameter_cm": 4, "length_cm": 1, "material": "air"},
         {"x_cm": 0.1, "z_cm": 0, "diameter_cm": 1.0, "length_cm": 10, "material": "lung"},
         {"x_cm": -0.7, "z_cm": 0, "diameter_cm": 0.6, "length_cm": 10, "material": "pmma"}]}})"},
      {CYLINDER_JOB, R"({"phantom": {"inserts": []}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    const std::optional<FileError> error = RefusalOf(Patched(c.base, c.patch));
    // The streamed message is only built when the check fails, that is when error holds a value,
    // so it never dereferences an empty optional.
    EXPECT_FALSE(error) << error->field() << ": " << error->what();
  }
}

TEST(PhantomJob, SyntaxErrorsNameTheirLine) {
  const struct {
    std::string text;
    long line;
  } cases[] = {
      {"{\n  \"result\": \"a\",\n  \"spectrum\" \"b.csv\"\n}\n", 3},
      {"{\n  \"result\": \"a\"\n  \"spectrum\": \"b.csv\"\n}\n", 3},
      {"{\n  \"result\": \"a\",\n  \"histories\": 2e8,\n}\n", 4},
      {"{\r\n  \"result\": \"a\",\r\n  \"histories\": 2e8,\r\n  \"sad_cm\": 6O\r\n}\r\n", 4},
      {"// a comment\n{}\n", 1},
      {"{\"result\": \"a\"}\n\n{}\n", 3},
      {"{\n  \"result\": \"a\",\n", 3},
      {"{\n  \"result\": \"a\xff\"\n}\n", 2},
      // The byte the parser stopped at is the line's own line feed.
      {"{\n  \"result\": \"a\nb\"\n}\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(PrintableText(c.text));
    const std::optional<FileError> error = RefusalOf(c.text);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->operation(), FailedOperation::Read);
    EXPECT_EQ(error->file(), "job.json");
    EXPECT_EQ(error->line(), c.line) << error->what();
    EXPECT_EQ(error->field(), "");
    const std::string reason = error->what();
    EXPECT_NE(reason.find("not valid JSON at column"), std::string::npos) << reason;
    // The parser's own name and position are left out; the line is the error's.
    EXPECT_EQ(reason.find("json.exception"), std::string::npos) << reason;
    EXPECT_EQ(reason.find("parse error at line"), std::string::npos) << reason;
    // The file's bytes reach the message escaped.
    EXPECT_EQ(reason, PrintableMessage(reason));
  }
}

// ReadPhantomJob reports these as file problems, not JSON ones. An empty or whitespace-only file
// is EndsEarly. A file longer than PHANTOM_JOB_MAX_BYTES is TooLarge, though its trailing blanks
// alone would still be valid JSON. A folder is Folder, and a missing file fails to Open. Here
// file() is the full path as passed, and a refused value names that path in place of job.json.
TEST(PhantomJob, FilesThatHoldNoJobGetTheReadersError) {
  TempFolder folder;
  const auto job = folder.path() / "job.json";
  const auto empty = folder.path() / "empty.json";
  const auto blank = folder.path() / "blank.json";
  const auto large = folder.path() / "large.json";
  WriteFile(job, CTDI_JOB);
  WriteFile(empty, "");
  WriteFile(blank, " \r\n\t\n");
  // A job padded past the limit with blanks JSON would take.
  WriteFile(large, std::string(CTDI_JOB) + std::string(PHANTOM_JOB_MAX_BYTES, ' '));

  EXPECT_EQ(ReadPhantomJob(job).Result, "body32_120kV");
  const struct {
    std::filesystem::path file;
    FailedOperation operation;
    ReadProblem problem;
    const char* reason;
  } cases[] = {
      {empty, FailedOperation::Read, ReadProblem::EndsEarly, "the file is empty"},
      {blank, FailedOperation::Read, ReadProblem::EndsEarly, "the file is empty"},
      {large, FailedOperation::Read, ReadProblem::TooLarge, "too large"},
      {folder.path(), FailedOperation::Read, ReadProblem::Folder, "a folder"},
      {folder.path() / "missing.json", FailedOperation::Open, ReadProblem::Other, "does not exist"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    try {
      ReadPhantomJob(c.file);
      ADD_FAILURE() << "read";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), c.operation);
      EXPECT_EQ(error.readProblem(), c.problem);
      EXPECT_EQ(error.file(), c.file.string());
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
    }
  }
  // A bad value in a file is named by the file it is in.
  WriteFile(job, Patched(CTDI_JOB, R"({"sad_cm": 0})"));
  try {
    ReadPhantomJob(job);
    ADD_FAILURE() << "read";
  } catch (const FileError& error) {
    EXPECT_EQ(error.file(), job.string());
    EXPECT_EQ(error.field(), "sad_cm");
  }
}

// The bundled examples must parse, have the expected shape and insert count, and name a spectrum
// that exists relative to the example folder.
TEST(PhantomJob, BundledExamplesAreReadAndNameTheirSpectrum) {
  const struct {
    const char* file;
    PhantomShape shape;
    std::size_t inserts;
  } cases[] = {
      {"ctdi32.json", PhantomShape::Ctdi, 0},
      {"water_bone.json", PhantomShape::Cylinder, 1},
      {"racetrack.json", PhantomShape::Racetrack, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const std::filesystem::path file = ExampleFolder() / c.file;
    PhantomJob job;
    // Default-constructed first, so that the assignment can sit inside ASSERT_NO_THROW.
    ASSERT_NO_THROW(job = ReadPhantomJob(file));
    EXPECT_EQ(job.Phantom.Shape, c.shape);
    EXPECT_EQ(job.Phantom.Inserts.size(), c.inserts);
    // Relative to the job's folder, as the engine will look for it.
    EXPECT_TRUE(std::filesystem::is_regular_file(ExampleFolder() / job.Spectrum)) << job.Spectrum;
  }
}

}  // namespace
}  // namespace tsl2
