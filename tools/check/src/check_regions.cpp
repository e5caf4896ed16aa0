#include "check_regions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "dose_tally.h"
#include "phantom_geometry.h"

namespace tsl2::check {
namespace {

// The regions' sizes in cm, made whole cells of the grid.
constexpr double REGION_X_CM = 2.0;
constexpr double REGION_Z_CM = 1.0;
constexpr double SURFACE_Z_CM = 0.5;
constexpr double SURFACE_GAP_CM = 0.2;    // tissue above the sub-surface layer
constexpr double CONE_EDGE_MARGIN = 0.3;  // cm kept between a region and the cone's edge

double CellCm(const VolumeGrid& grid, std::size_t axis) { return grid.cellMm[axis] * 0.1; }
// The far face of cell i (1-based) along an axis, and the centre of cell i,
// cm from the rotation centre.
double FarFaceCm(const VolumeGrid& grid, std::size_t axis, int i) {
  return grid.originMm[axis] * 0.1 + i * CellCm(grid, axis);
}
double CentreCm(const VolumeGrid& grid, std::size_t axis, int i) {
  return grid.originMm[axis] * 0.1 + (i - 0.5) * CellCm(grid, axis);
}
double CellVolume(const VolumeGrid& grid) {
  return CellCm(grid, 0) * CellCm(grid, 1) * CellCm(grid, 2);
}
int WholeCells(double cm, double cellCm) { return static_cast<int>(std::lround(cm / cellCm)); }

// True when every corner of every cell of the region lies in the phantom,
// so that each cell's whole volume can take dose.
bool InsidePhantom(const PhantomGeometry& geometry, const Region& r) {
  const double x1 = FarFaceCm(r.Grid, 0, r.LastCellX);
  const double y1 = FarFaceCm(r.Grid, 1, r.LastCellY);
  const double z0 = FarFaceCm(r.Grid, 2, r.FirstCellZ - 1);
  const double z1 = FarFaceCm(r.Grid, 2, r.LastCellZ);
  for (double x : {0.0, x1}) {
    for (double y : {0.0, y1}) {
      for (double z : {z0, z1}) {
        if (!geometry.Inside(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z))) {
          return false;
        }
      }
    }
  }
  return true;
}

// Where the cone's edge lies along Y (cm) at the in-plane distance of a
// point at radius from the rotation centre, on the side nearest a focal spot.
double ConeEdgeAt(const Conditions& c, double radius) {
  return std::tan(static_cast<double>(c.ConeHalfAngle)) * (c.SourceAxisDistance - radius);
}

}  // namespace

std::vector<Region> CheckRegions(const Conditions& c, const VolumeGrid& grid) {
  if (grid.fold != GridFold::Octant || grid.originMm != std::array<double, 3>{0, 0, 0}) {
    throw std::invalid_argument("the check's regions need an octant grid from the rotation centre");
  }
  const double cellX = CellCm(grid, 0);
  const double cellY = CellCm(grid, 1);
  const double cellZ = CellCm(grid, 2);
  const int regionCellsX = WholeCells(REGION_X_CM, cellX);
  const int regionCellsZ = WholeCells(REGION_Z_CM, cellZ);
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(c);
  const int depthCells = static_cast<int>(std::floor(c.HalfPhantomB / cellZ + 1e-6));
  if (depthCells < 2 * regionCellsZ || depthCells > grid.cells[2]) {
    throw std::invalid_argument(
        "the phantom's thickness b must lie between 4 and 20 cm for the check's regions");
  }
  // Off-plane: half-way to the cone's edge at the cells near the axis, one
  // cell or two, kept a margin inside the edge.
  const double nearEdge = ConeEdgeAt(c, std::hypot(regionCellsX * cellX, regionCellsZ * cellZ));
  const int offPlaneFirstY = static_cast<int>(std::floor(nearEdge * 0.5 / cellY)) + 1;
  int offPlaneLastY = offPlaneFirstY + 1;
  if (offPlaneLastY * cellY > nearEdge - CONE_EDGE_MARGIN) offPlaneLastY = offPlaneFirstY;
  if (offPlaneFirstY < 2 || offPlaneLastY * cellY > nearEdge - CONE_EDGE_MARGIN ||
      offPlaneLastY > grid.cells[1]) {
    throw std::invalid_argument("the beam is too narrow along the body axis for the check");
  }
  // On-plane: up to 1 cm along Y, below the off-plane cells and a margin
  // inside the cone's edge at their corner farthest from the axis.
  const double edge = ConeEdgeAt(c, std::hypot(regionCellsX * cellX, c.HalfPhantomB));
  int lastCellY = std::min(2, offPlaneFirstY - 1);
  if (edge < 2 * cellY + CONE_EDGE_MARGIN) lastCellY = 1;
  if (edge < cellY + CONE_EDGE_MARGIN) {
    throw std::invalid_argument("the beam is too narrow along the body axis for the check");
  }

  std::vector<Region> regions;
  Region centre{"centre", 1, regionCellsX, 1, lastCellY, 1, regionCellsZ, grid};
  regions.push_back(centre);

  Region mid = centre;
  mid.Name = "mid-radius";
  const int midCell = static_cast<int>(std::lround(depthCells * 0.5));
  mid.FirstCellZ = midCell - regionCellsZ / 2 + 1;
  mid.LastCellZ = midCell + regionCellsZ / 2;
  regions.push_back(mid);

  Region surface = centre;
  surface.Name = "sub-surface";
  surface.LastCellZ = depthCells - WholeCells(SURFACE_GAP_CM, cellZ);
  surface.FirstCellZ = surface.LastCellZ - WholeCells(SURFACE_Z_CM, cellZ) + 1;
  // Over a rounded face (small a) the layer moves down until it is inside.
  while (!InsidePhantom(geometry, surface) && surface.FirstCellZ > mid.LastCellZ + 1) {
    --surface.FirstCellZ;
    --surface.LastCellZ;
  }
  regions.push_back(surface);

  Region offPlane = centre;
  offPlane.Name = "off-plane";
  offPlane.FirstCellY = offPlaneFirstY;
  offPlane.LastCellY = offPlaneLastY;
  regions.push_back(offPlane);

  for (const Region& r : regions) {
    if (!InsidePhantom(geometry, r)) {
      throw std::invalid_argument("the " + r.Name + " region does not fit inside the phantom");
    }
  }
  return regions;
}

std::vector<CellMoments> IntegrateCells(const PrimaryDoseModel& model, const Region& region,
                                        int gaussPoints) {
  const GaussRule rule = GaussLegendre(gaussPoints);
  const GaussRule edgeRule = GaussLegendre(std::max(gaussPoints, EDGE_POINTS));
  std::vector<CellMoments> cells;
  cells.reserve(static_cast<std::size_t>(region.CellCount()));
  const VolumeGrid& grid = region.Grid;
  const double cellX = CellCm(grid, 0);
  const double cellY = CellCm(grid, 1);
  const double cellZ = CellCm(grid, 2);
  const double cellVolume = CellVolume(grid);
  for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
    for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
      for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx) {
        const double xc = CentreCm(grid, 0, cx);
        const double yc = CentreCm(grid, 1, cy);
        const double zc = CentreCm(grid, 2, cz);
        const GaussRule& cellRule =
            model.NearBeamEdge(xc, yc, zc, 0.5 * cellX, 0.5 * cellY, 0.5 * cellZ) ? edgeRule : rule;
        CellMoments cell;
        const std::size_t n = cellRule.Nodes.size();
        for (std::size_t i = 0; i < n; ++i) {
          const double x = xc + 0.5 * cellX * cellRule.Nodes[i];
          for (std::size_t j = 0; j < n; ++j) {
            const double y = yc + 0.5 * cellY * cellRule.Nodes[j];
            for (std::size_t k = 0; k < n; ++k) {
              const double z = zc + 0.5 * cellZ * cellRule.Nodes[k];
              const double w =
                  cellRule.Weights[i] * cellRule.Weights[j] * cellRule.Weights[k] / 8.0;
              const DepositDensity d = model.FoldedAt(x, y, z);
              cell.Mean += w * d.Mean;
              cell.Variance += w * d.Square;
            }
          }
        }
        cell.Mean *= cellVolume;
        cell.Variance *= cellVolume;
        cells.push_back(cell);
      }
    }
  }
  return cells;
}

double NormalisedDose(double cellTally, double airKermaReference, const VolumeGrid& grid) {
  // An octant cell's tally holds its eight mirror images.
  return cellTally / CellVolume(grid) / (8.0 * airKermaReference);
}

}  // namespace tsl2::check
