#include "check_regions.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "check_test_support.h"

namespace tsl2::check {
namespace {

using testing::ExampleJob;

Conditions Job(float sad, float beamAxial, float a, float b) {
  Conditions c = ReadConditions(ExampleJob());
  c.SourceAxisDistance = sad;
  c.BeamWidthAxial = beamAxial;
  c.PhantomA = a;
  c.PhantomB = b;
  DeriveQuantities(c);
  return c;
}

TEST(CheckRegionsTest, PlacesTheFourRegionsInsideThePhantomAndTheCone) {
  struct Case {
    const char* what;
    Conditions job;
    int onPlaneLastY;  // centre, mid-radius and sub-surface
    int offPlaneFirstY, offPlaneLastY;
    int midFirstZ, surfaceFirstZ, surfaceLastZ;
  };
  const Case cases[] = {
      // Cone edge near the axis at 4.8 cm: off-plane at 2.0 to 3.0 cm.
      {"the example job", Job(60, 10, 20, 20), 2, 5, 6, 46, 94, 98},
      // A 4 cm cone leaves the on-plane regions one cell; the circle's
      // rounded top pushes the sub-surface layer 1 mm down at X = 2 cm.
      {"a circle in a narrow cone", Job(50, 4, 0, 16), 1, 2, 3, 36, 73, 77},
      {"a thin slab", Job(60, 10, 20, 8), 2, 5, 6, 16, 34, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<Region> regions = CheckRegions(c.job);
    ASSERT_EQ(regions.size(), 4u);
    EXPECT_EQ(regions[0].Name, "centre");
    EXPECT_EQ(regions[1].Name, "mid-radius");
    EXPECT_EQ(regions[2].Name, "sub-surface");
    EXPECT_EQ(regions[3].Name, "off-plane");
    for (const Region& r : regions) {
      EXPECT_EQ(r.FirstCellX, 1);
      EXPECT_EQ(r.LastCellX, 20);
    }
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(regions[i].FirstCellY, 1);
      EXPECT_EQ(regions[i].LastCellY, c.onPlaneLastY);
    }
    EXPECT_EQ(regions[0].FirstCellZ, 1);
    EXPECT_EQ(regions[0].LastCellZ, 10);
    EXPECT_EQ(regions[1].FirstCellZ, c.midFirstZ);
    EXPECT_EQ(regions[1].LastCellZ, c.midFirstZ + 9);
    EXPECT_EQ(regions[2].FirstCellZ, c.surfaceFirstZ);
    EXPECT_EQ(regions[2].LastCellZ, c.surfaceLastZ);
    EXPECT_EQ(regions[3].FirstCellY, c.offPlaneFirstY);
    EXPECT_EQ(regions[3].LastCellY, c.offPlaneLastY);
    EXPECT_EQ(regions[3].FirstCellZ, 1);
  }
}

// The regions' sizes are in cm, their cells the grid's: on 2 x 5 x 2 mm
// cells the example job's regions are 10 cells across X (2 cm), the centre
// 5 deep (1 cm), the sub-surface layer ends one cell (2 mm) under the face.
TEST(CheckRegionsTest, TakeTheirCellsFromTheGrid) {
  const Conditions job = Job(60, 10, 20, 20);
  VolumeGrid coarse = OCTANT_GRID;
  coarse.cells = {100, 40, 50};
  coarse.cellMm = {2.0, 5.0, 2.0};
  const std::vector<Region> fine = CheckRegions(job);
  const std::vector<Region> regions = CheckRegions(job, coarse);
  ASSERT_EQ(regions.size(), fine.size());
  for (std::size_t i = 0; i < regions.size(); ++i) {
    SCOPED_TRACE(regions[i].Name);
    EXPECT_EQ(regions[i].LastCellX, 10);
    EXPECT_EQ(regions[i].FirstCellY, fine[i].FirstCellY);
    EXPECT_EQ(regions[i].LastCellY, fine[i].LastCellY);
  }
  EXPECT_EQ(regions[0].LastCellZ, 5);
  EXPECT_EQ(regions[2].LastCellZ, 49);
  // A cell of four times the volume, its dose per unit tally a quarter.
  EXPECT_DOUBLE_EQ(NormalisedDose(4.0, 1.0, coarse), NormalisedDose(1.0, 1.0));
  VolumeGrid whole = coarse;
  whole.fold = GridFold::None;
  EXPECT_THROW(CheckRegions(job, whole), std::invalid_argument);
}

TEST(CheckRegionsTest, RefusesJobsWithoutRoomForThem) {
  EXPECT_THROW(CheckRegions(Job(60, 2, 20, 20)), std::invalid_argument);  // cone of 2 cm
  EXPECT_THROW(CheckRegions(Job(60, 10, 20, 3)), std::invalid_argument);  // b of 3 cm
  EXPECT_NO_THROW(CheckRegions(Job(60, 3, 20, 20)));
}

}  // namespace
}  // namespace tsl2::check
