/*
 * Tests that an octant region of the classic grid maps onto its eight mirror images in a phantom
 * job's full grid. They also test that grids not built on the classic cells are refused. The
 * region means and relative errors are checked on both grids, as is the agreement limit of three
 * combined sigma plus 1 %.
 */
#include "classic_comparison.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

#include "dose_grid.h"

namespace tsl2::check {
namespace {

// The grid a phantom job gives the example racetrack (a = b = 20 cm, 40 cm
// long) with the classic cells: the rotation centre is a corner of cells.
VolumeGrid RacetrackGrid() {
  // The grid spans 40 cm in X and Y and 20 cm in Z, with its origin at minus half of each. The
  // centre therefore falls on the cell boundaries at indices 200, 40 and 100.
  VolumeGrid grid;
  grid.cells = {400, 80, 200};
  grid.cellMm = {1, 5, 1};
  grid.originMm = {-200, -200, -100};
  return grid;
}

TEST(MirrorImagesTest, FindsTheEightImagesOfAClassicRegion) {
  const Region region{"box", 3, 20, 1, 2, 5, 10};  // x 0.2-2 cm, y 0-1 cm, z 0.4-1 cm
  const std::vector<PhantomRegion> images = MirrorImages(RacetrackGrid(), region);
  ASSERT_EQ(images.size(), 8u);
  // First the image at -X, -Y, -Z; the sign of X changes fastest.
  struct Expected {
    int x0, x1, y0, y1, z0, z1;
  };
  // Worked for X: classic cells 3 to 20 cover 2 to 20 mm from the centre. With the centre at
  // boundary 200, the +X image is 202 to 219 and the -X image is 180 (200 - 20) to 197 (200 - 3).
  // Y's 0 to 10 mm gives 40 to 41 and 38 to 39. Z's 4 to 10 mm gives 104 to 109 and 90 to 95.
  const Expected expected[8] = {{180, 197, 38, 39, 90, 95},   {202, 219, 38, 39, 90, 95},
                                {180, 197, 40, 41, 90, 95},   {202, 219, 40, 41, 90, 95},
                                {180, 197, 38, 39, 104, 109}, {202, 219, 38, 39, 104, 109},
                                {180, 197, 40, 41, 104, 109}, {202, 219, 40, 41, 104, 109}};
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    const PhantomRegion& image = images[static_cast<std::size_t>(i)];
    const Expected& e = expected[i];
    EXPECT_EQ(image.First, (std::array<int, 3>{e.x0, e.y0, e.z0}));
    EXPECT_EQ(image.Last, (std::array<int, 3>{e.x1, e.y1, e.z1}));
    // A mirror image keeps the classic region's cell count.
    EXPECT_EQ(image.CellCount(), region.CellCount());
  }
}

TEST(MirrorImagesTest, RefusesGridsWhoseCellsAreNotTheClassicOnes) {
  const Region region{"box", 1, 20, 1, 2, 1, 10};
  struct Case {
    const char* what;
    VolumeGrid grid;
  };
  VolumeGrid coarse = RacetrackGrid();
  // With 2 mm cells in X and Z, a classic 1 mm cell no longer matches one phantom cell.
  coarse.cells = {200, 80, 100};
  coarse.cellMm = {2, 5, 2};
  coarse.originMm = {-200, -200, -100};
  VolumeGrid shifted = RacetrackGrid();
  // A half-millimetre shift puts the rotation centre in the middle of a cell instead of on a
  // boundary.
  shifted.originMm[0] = -199.5;
  VolumeGrid small = RacetrackGrid();
  small.cells = {30, 80, 200};
  // Thirty 1 mm cells from -15 mm reach only 15 mm on each side, while the region's images reach
  // 20 mm.
  small.originMm[0] = -15;
  const Case cases[] = {{"2 mm cells", coarse},
                        {"cells half a cell off the centre", shifted},
                        {"a grid narrower than the region's images", small}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_THROW(MirrorImages(c.grid, region), std::invalid_argument);
  }
}

// The images' mean counts every image's cells once and no other cell; the
// classic region's mean its own cells; the errors add as the cells'.
TEST(RegionDoseTest, MeansAndErrorsOfBothGrids) {
  const VolumeGrid grid = RacetrackGrid();
  const Region region{"box", 1, 2, 1, 1, 1, 1};  // two cells, 16 images of them
  const std::vector<PhantomRegion> images = MirrorImages(grid, region);
  std::vector<float> dose(grid.CellCount(), 100.0f);  // everywhere else: ignored
  std::vector<float> errors(grid.CellCount(), 0.0f);
  double sum = 0;
  int n = 0;
  for (const PhantomRegion& image : images) {
    for (int ix = image.First[0]; ix <= image.Last[0]; ++ix) {
      const std::size_t cell = grid.Index(ix, image.First[1], image.First[2]);
      // Each image cell gets its own dose, from 1 to 16, so counting a cell twice, or counting any
      // cell outside the images, would move the mean away from 136 / 16 = 8.5.
      dose[cell] = static_cast<float>(1 + n);
      errors[cell] = 0.1f;
      sum += 1 + n;
      ++n;
    }
  }
  ASSERT_EQ(n, 16);
  const DoseEstimate folded = ImagesDose(grid, images, dose, &errors, 0.02);
  EXPECT_DOUBLE_EQ(folded.Mean, sum / 16);
  double squares = 0;
  for (int k = 1; k <= 16; ++k) squares += 0.01 * k * k;
  // Each cell's absolute error is 0.1 times its dose k, giving squares of 0.01 k². Their sum,
  // relative to the summed dose, is added in quadrature to the reference's 0.02 squared, which is
  // 0.0004.
  EXPECT_NEAR(folded.RelativeError, std::sqrt(squares / (sum * sum) + 0.0004), 1e-7);
  // With no per-cell errors, only the reference error remains.
  EXPECT_NEAR(ImagesDose(grid, images, dose, nullptr, 0.02).RelativeError, 0.02, 1e-15);

  std::vector<float> classic(GRID_CELLS, 100.0f);
  std::vector<float> classicErrors(GRID_CELLS, 0.0f);
  // Worked: doses 2 and 4 have a mean of 3. Their absolute errors are 0.5 x 2 = 1 and 0.25 x 4 =
  // 1, which gives sqrt(2) over the summed dose of 6.
  classic[GridIndex(1, 1, 1)] = 2.0f;
  classic[GridIndex(2, 1, 1)] = 4.0f;
  classicErrors[GridIndex(1, 1, 1)] = 0.5f;
  classicErrors[GridIndex(2, 1, 1)] = 0.25f;
  const DoseEstimate octant = ClassicRegionDose(region, classic, classicErrors, 0.0);
  EXPECT_DOUBLE_EQ(octant.Mean, 3.0);
  EXPECT_NEAR(octant.RelativeError, std::sqrt(2.0) / 6.0, 1e-15);
}

TEST(AgreementTest, AllowsThreeSigmaOfBothAndOnePerCent) {
  struct Case {
    double phantom, phantomError, classic, classicError;
    bool agrees;
  };
  // With no errors the limit is 0.01, so 1.0099 agrees and 1.0101 does not. Errors of 0.012 and
  // 0.016 combine to 0.02, giving a limit of 0.07: 1.069 lies within it, while 0.929 is 0.071 low
  // and does not. A zero classic dose agrees only with a zero phantom dose.
  const Case cases[] = {
      {1.00, 0.0, 1.00, 0.0, true},       {1.0099, 0.0, 1.00, 0.0, true},
      {1.0101, 0.0, 1.00, 0.0, false},    {1.069, 0.012, 1.00, 0.016, true},
      {0.929, 0.012, 1.00, 0.016, false}, {0.0, 0.0, 0.0, 0.0, true},
      {0.1, 0.0, 0.0, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.phantom);
    const DoseAgreement a = Agreement({c.phantom, c.phantomError}, {c.classic, c.classicError});
    EXPECT_EQ(a.Agrees, c.agrees);
    // The limit is checked in every case, the zero-dose ones included.
    EXPECT_NEAR(a.Limit, 3 * std::hypot(c.phantomError, c.classicError) + 0.01, 1e-15);
  }
}

}  // namespace
}  // namespace tsl2::check
