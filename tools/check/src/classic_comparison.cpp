/*
 * Maps a region of the folded classic grid onto the eight mirror-image boxes of a phantom job's
 * unfolded grid, averages dose on each side and judges the ratio of the two means. MirrorImages
 * needs a grid whose cells match the classic cells, and its boxes feed ImagesDose.
 * ClassicRegionDose reads the classic block in GridIndex order, and Agreement combines the two
 * estimates. Both dose functions take the cells' errors as independent and add the shared
 * reference error once.
 */
#include "classic_comparison.h"

#include <cmath>
#include <stdexcept>

#include "dose_grid.h"
#include "self_check.h"

namespace tsl2::check {
namespace {

// Classic cell sizes per axis, indexed like grid.cellMm so each axis can be compared directly.
constexpr double CLASSIC_CELL_MM[3] = {CELL_SIZE_X_MM, CELL_SIZE_Y_MM, CELL_SIZE_Z_MM};

// The phantom grid's cell whose low face lies at mm along axis, which must
// be a face of its cells.
int CellAt(const VolumeGrid& grid, int axis, double mm) {
  const auto a = static_cast<std::size_t>(axis);
  // Position in cells from the grid's origin: with origin -100 mm and 1 mm cells, mm = -2 gives
  // 98.
  const double position = (mm - grid.originMm[a]) / grid.cellMm[a];
  const double cell = std::round(position);
  // A face off the grid by more than a millionth of a cell throws rather than rounding to a
  // neighbour, which would change the box's size.
  if (std::fabs(position - cell) > 1e-6) {
    throw std::invalid_argument("the phantom job's cells do not line up with the classic cells");
  }
  return static_cast<int>(cell);
}

}  // namespace

std::vector<PhantomRegion> MirrorImages(const VolumeGrid& grid, const Region& region) {
  for (int a = 0; a < 3; ++a) {
    if (std::fabs(grid.cellMm[static_cast<std::size_t>(a)] - CLASSIC_CELL_MM[a]) > 1e-9) {
      throw std::invalid_argument("the phantom job's cells are not the classic 1 x 5 x 1 mm");
    }
  }
  const int first[3] = {region.FirstCellX, region.FirstCellY, region.FirstCellZ};
  const int last[3] = {region.LastCellX, region.LastCellY, region.LastCellZ};
  std::vector<PhantomRegion> images;
  for (int signs = 0; signs < 8; ++signs) {
    PhantomRegion image;
    image.Name = region.Name;
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      // The classic cells from first to last cover |coordinate| from
      // (first - 1) to last cells.
      const double low = (first[a] - 1) * CLASSIC_CELL_MM[a];
      const double high = last[a] * CLASSIC_CELL_MM[a];
      // Bit a of signs picks the side for axis a, and a clear bit means negative, so signs 0 is
      // the (-X, -Y, -Z) image.
      const bool negative = (signs >> a & 1) == 0;
      image.First[i] = CellAt(grid, a, negative ? -high : low);
      // CellAt gives the cell starting at a face, so the cell ending there is one less: X cells 1
      // to 20 of 1 mm give the negative image from the cell at -20 mm to the one before the cell
      // at 0 mm.
      image.Last[i] = CellAt(grid, a, negative ? -low : high) - 1;
      // Grid cells are 0-based here, unlike the region's 1-based classic cells.
      if (image.First[i] < 0 || image.Last[i] >= grid.cells[i]) {
        throw std::invalid_argument("a mirror image of the " + region.Name +
                                    " region leaves the phantom job's grid");
      }
    }
    images.push_back(image);
  }
  return images;
}

DoseEstimate ClassicRegionDose(const Region& region, const std::vector<float>& dose,
                               const std::vector<float>& relativeErrors, double referenceError) {
  double sum = 0;
  double variance = 0;
  // y, then z, then x innermost follows GridIndex's layout, so the block is read in order.
  for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
    for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
      for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx) {
        const double value = dose[GridIndex(cx, cy, cz)];
        const double error = value * relativeErrors[GridIndex(cx, cy, cz)];
        sum += value;
        variance += error * error;
      }
    }
  }
  DoseEstimate estimate;
  estimate.Mean = sum / region.CellCount();
  // The relative variance of the sum, which the mean shares because dividing by the cell count
  // scales both alike; a zero sum gives 0 instead of dividing by zero.
  const double cellsPart = sum > 0 ? variance / (sum * sum) : 0.0;
  estimate.RelativeError = std::sqrt(cellsPart + referenceError * referenceError);
  return estimate;
}

DoseEstimate ImagesDose(const VolumeGrid& grid, const std::vector<PhantomRegion>& images,
                        const std::vector<float>& dose, const std::vector<float>* relativeErrors,
                        double referenceError) {
  double sum = 0;
  double variance = 0;
  int cells = 0;
  for (const PhantomRegion& image : images) {
    for (int iz = image.First[2]; iz <= image.Last[2]; ++iz) {
      for (int iy = image.First[1]; iy <= image.Last[1]; ++iy) {
        for (int ix = image.First[0]; ix <= image.Last[0]; ++ix) {
          const std::size_t cell = grid.Index(ix, iy, iz);
          sum += dose[cell];
          // With no relative errors, only the reference error enters the result.
          if (relativeErrors != nullptr) {
            const double error = dose[cell] * (*relativeErrors)[cell];
            variance += error * error;
          }
        }
      }
    }
    cells += image.CellCount();
  }
  DoseEstimate estimate;
  // No images, or only empty ones, give a mean of 0.
  estimate.Mean = cells > 0 ? sum / cells : 0.0;
  const double cellsPart = sum > 0 ? variance / (sum * sum) : 0.0;
  estimate.RelativeError = std::sqrt(cellsPart + referenceError * referenceError);
  return estimate;
}

DoseAgreement Agreement(const DoseEstimate& phantom, const DoseEstimate& classic) {
  DoseAgreement a;
  // The ratio's relative error from both estimates' relative errors in quadrature.
  a.RelativeError = std::hypot(phantom.RelativeError, classic.RelativeError);
  a.Limit = SIGMA_FACTOR * a.RelativeError + RUNS_ALLOWED_BIAS;
  if (classic.Mean > 0) {
    a.Ratio = phantom.Mean / classic.Mean;
    a.Agrees = std::fabs(a.Ratio - 1.0) <= a.Limit;
  } else {
    a.Ratio = phantom.Mean > 0 ? INFINITY : 1.0;
    a.Agrees = !(phantom.Mean > 0);
  }
  return a;
}

}  // namespace tsl2::check
