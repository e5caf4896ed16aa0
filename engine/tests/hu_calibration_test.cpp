/*
 * Tests the HU calibration table. They check that the built-in default text matches the data
 * folder's table file. They check that parsing the default gives the expected density and material
 * bin at chosen HU values. They also check that a malformed table raises FileError carrying the
 * name given to ParseHuCalibration, the 1-based line at fault and a reason.
 */
#include "hu_calibration.h"

#include <gtest/gtest.h>

#include "engine_test_files.h"
#include "file_error.h"

namespace tsl2 {
namespace {

TEST(HuCalibration, TheDefaultIsTheDataFolderTable) {
  // The comparison is byte for byte, so editing either the data file or the built-in text alone
  // fails here.
  EXPECT_EQ(
      testing::ReadFile(std::filesystem::path(TSL2_PROJECT_DIR) / "data" / "ct_calibration.txt"),
      DefaultHuCalibrationText());
}

TEST(HuCalibration, DefaultGivesThePublishedDensitiesAndBins) {
  const HuCalibration c = ParseHuCalibration("default", DefaultHuCalibrationText());
  EXPECT_EQ(c.airBelow, -950);
  struct Case {
    double hu;
    double density;
    const char* material;
  };
  // Points of the ramp, a point between two, the step from soft tissue to
  // bone, and the ends held constant.
  for (const Case& k :
       {Case{-2000, 0.00121, "lung"}, Case{-98, 0.9305, "adipose"},
        Case{-42, (0.9305 * 56 + 1.0305 * 56) / 112, "adipose"}, Case{0, 1.018, "soft_tissue"},
        Case{100, 1.1199, "soft_tissue"}, Case{101, 1.0768, "cortical_bone"},
        Case{1000, 1.609, "cortical_bone"}, Case{5000, 2.793, "cortical_bone"}}) {
    EXPECT_NEAR(c.Density(k.hu), k.density, 5e-4) << k.hu;
    // BinOf gives an index into bins. Soft tissue at 100 and cortical bone at 101 place the
    // boundary between them, although the density drops there.
    EXPECT_EQ(c.bins[c.BinOf(k.hu)].material, k.material) << k.hu;
  }
}

TEST(HuCalibration, RefusesABadTableWithItsLine) {
  struct Case {
    const char* text;
    long line;
    const char* reason;
  };

  for (const Case& k : {
           Case{"air_below -900\ndensity -1000 0.001\nmaterial 0 bone\n", 3,
                "unknown material \"bone\""},
           Case{"air_below -900\ndensity 0 1\ndensity -5 1\nmaterial 0 water\n", 3,
                "the density points' HU must rise"},
           Case{"air_below -900\ndensity 0 -1\n", 2, "a density must be positive"},
           Case{"air_below -9x0\n", 1, "HU \"-9x0\" is not a number"},
           Case{"air_below -900\ndensity -1000 0.001\nmaterial 5 water\nmaterial 5 lung\n", 4,
                "the material lines' HU must rise"},
           Case{"air_below -900\nramp 0 1\n", 2, "unknown keyword \"ramp\""},
           Case{"air_below -900\ndensity -1000 0.001\n", 0, "no \"material\" line"},
       }) {
    try {
      ParseHuCalibration("mine.txt", k.text);
      // ADD_FAILURE rather than FAIL, so that the remaining cases still run.
      ADD_FAILURE() << k.text;
    } catch (const FileError& e) {
      EXPECT_EQ(e.file(), "mine.txt");
      EXPECT_EQ(e.line(), k.line) << k.text;
      EXPECT_STREQ(e.what(), k.reason);
    }
  }
}

}  // namespace
}  // namespace tsl2
