#include "phantom_check.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tsl2::check {
namespace {

// One region of a 4 x 3 x 2 grid of 2 x 5 x 2 mm cells against an expected
// energy and reference: the dose the engine would write is 100 x energy /
// (density x volume) / reference, and the verdict follows 3 sigma + 1 %.
TEST(ComparePhantomRegionTest, NormalisesAsTheEngineAndJudgesWithinThreeSigmaAndOnePerCent) {
  VolumeGrid grid;
  grid.cells = {4, 3, 2};
  grid.cellMm = {2, 5, 2};
  grid.originMm = {-4, -7.5, -2};
  PhantomRegion region;
  region.Name = "box";
  region.First = {1, 0, 1};
  region.Last = {2, 1, 1};  // 4 cells of 0.02 cm^3
  const double volume = 4 * 0.02;
  const double density = 1.92;
  const ReferenceMoments reference{5e4, 0};
  // An energy whose dose is exactly 10 (per cent) in every cell.
  const double energy = 10.0 / 100.0 * density * volume * reference.Mean;
  struct Case {
    const char* what;
    float cellDose;         // per cent, in every cell of the region
    double relativeError;   // of the region's energy
    double referenceError;  // relative
    double expectedEnergy;  // keV
    bool agrees;
  };
  const Case cases[] = {
      {"equal", 10.0f, 0.01, 0.0, energy, true},
      {"3.9 % high, 1 % sigma", 10.39f, 0.01, 0.0, energy, true},
      {"4.1 % high, 1 % sigma", 10.41f, 0.01, 0.0, energy, false},
      {"4.1 % low, 1 % sigma", 9.59f, 0.01, 0.0, energy, false},
      {"the reference's error counts too", 10.41f, 0.01, 0.0075, energy, true},
      {"none expected and none found", 0.0f, 0.0, 0.0, 0.0, true},
      {"none expected but some found", 1.0f, 0.0, 0.0, 0.0, false},
      {"three times the dose, but too noisy to judge", 30.0f, 0.25, 0.0, energy, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<float> volumeValues(grid.CellCount(), 1000.0f);  // outside the region: ignored
    for (int iz = region.First[2]; iz <= region.Last[2]; ++iz) {
      for (int iy = region.First[1]; iy <= region.Last[1]; ++iy) {
        for (int ix = region.First[0]; ix <= region.Last[0]; ++ix) {
          volumeValues[grid.Index(ix, iy, iz)] = c.cellDose;
        }
      }
    }
    const RegionMoments expected{c.expectedEnergy, std::pow(c.relativeError * c.expectedEnergy, 2)};
    const ReferenceMoments ref{reference.Mean, std::pow(c.referenceError * reference.Mean, 2)};
    const PhantomRegionComparison row =
        ComparePhantomRegion(region, grid, volumeValues, expected, density, ref);
    EXPECT_FLOAT_EQ(static_cast<float>(row.MonteCarlo), c.cellDose);
    if (c.expectedEnergy > 0) {
      EXPECT_NEAR(row.Deterministic, 10.0, 1e-12);
      EXPECT_NEAR(row.RelativeError, std::hypot(c.relativeError, c.referenceError), 1e-12);
    }
    EXPECT_EQ(row.Judged, c.relativeError <= 0.2);
    if (row.Judged) {
      EXPECT_EQ(row.Agrees, c.agrees);
    }
    EXPECT_DOUBLE_EQ(row.LowCm[0], -0.2);
    EXPECT_DOUBLE_EQ(row.HighCm[1], 0.25);
  }
}

}  // namespace
}  // namespace tsl2::check
