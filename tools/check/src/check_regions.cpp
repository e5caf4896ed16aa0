#include "check_regions.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "dose_tally.h"
#include "phantom_geometry.h"

namespace tsl2::check {
namespace {

constexpr double CELL_X = 0.1;  // cm
constexpr double CELL_Y = 0.5;  // cm
constexpr double CELL_Z = 0.1;  // cm
constexpr double CELL_VOLUME = CELL_X * CELL_Y * CELL_Z;
constexpr int REGION_CELLS_X = 20;        // 2 cm
constexpr int REGION_CELLS_Z = 10;        // 1 cm
constexpr int SURFACE_CELLS_Z = 5;        // 0.5 cm
constexpr int SURFACE_GAP_CELLS = 2;      // 2 mm of tissue above the sub-surface layer
constexpr double CONE_EDGE_MARGIN = 0.3;  // cm kept between a region and the cone's edge

// True when every corner of every cell of the region lies in the phantom,
// so that each cell's whole volume can take dose.
bool InsidePhantom(const PhantomGeometry& geometry, const Region& r) {
  const double x1 = r.LastCellX * CELL_X;
  const double y1 = r.LastCellY * CELL_Y;
  const double z0 = (r.FirstCellZ - 1) * CELL_Z;
  const double z1 = r.LastCellZ * CELL_Z;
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

std::vector<Region> CheckRegions(const Conditions& c) {
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(c);
  const int depthCells = static_cast<int>(std::floor(c.HalfPhantomB / CELL_Z + 1e-6));
  if (depthCells < 2 * REGION_CELLS_Z || depthCells > CELLS_Z) {
    throw std::invalid_argument(
        "the phantom's thickness b must lie between 4 and 20 cm for the check's regions");
  }
  // Off-plane: half-way to the cone's edge at the cells near the axis, one
  // cell or two, kept a margin inside the edge.
  const double nearEdge =
      ConeEdgeAt(c, std::hypot(REGION_CELLS_X * CELL_X, REGION_CELLS_Z * CELL_Z));
  const int offPlaneFirstY = static_cast<int>(std::floor(nearEdge * 0.5 / CELL_Y)) + 1;
  int offPlaneLastY = offPlaneFirstY + 1;
  if (offPlaneLastY * CELL_Y > nearEdge - CONE_EDGE_MARGIN) offPlaneLastY = offPlaneFirstY;
  if (offPlaneFirstY < 2 || offPlaneLastY * CELL_Y > nearEdge - CONE_EDGE_MARGIN ||
      offPlaneLastY > CELLS_Y) {
    throw std::invalid_argument("the beam is too narrow along the body axis for the check");
  }
  // On-plane: up to 1 cm along Y, below the off-plane cells and a margin
  // inside the cone's edge at their corner farthest from the axis.
  const double edge = ConeEdgeAt(c, std::hypot(REGION_CELLS_X * CELL_X, c.HalfPhantomB));
  int lastCellY = std::min(2, offPlaneFirstY - 1);
  if (edge < 2 * CELL_Y + CONE_EDGE_MARGIN) lastCellY = 1;
  if (edge < CELL_Y + CONE_EDGE_MARGIN) {
    throw std::invalid_argument("the beam is too narrow along the body axis for the check");
  }

  std::vector<Region> regions;
  Region centre{"centre", 1, REGION_CELLS_X, 1, lastCellY, 1, REGION_CELLS_Z};
  regions.push_back(centre);

  Region mid = centre;
  mid.Name = "mid-radius";
  const int midCell = static_cast<int>(std::lround(depthCells * 0.5));
  mid.FirstCellZ = midCell - REGION_CELLS_Z / 2 + 1;
  mid.LastCellZ = midCell + REGION_CELLS_Z / 2;
  regions.push_back(mid);

  Region surface = centre;
  surface.Name = "sub-surface";
  surface.LastCellZ = depthCells - SURFACE_GAP_CELLS;
  surface.FirstCellZ = surface.LastCellZ - SURFACE_CELLS_Z + 1;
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
  for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
    for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
      for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx) {
        const double xc = (cx - 0.5) * CELL_X;
        const double yc = (cy - 0.5) * CELL_Y;
        const double zc = (cz - 0.5) * CELL_Z;
        const GaussRule& cellRule =
            model.NearBeamEdge(xc, yc, zc, 0.5 * CELL_X, 0.5 * CELL_Y, 0.5 * CELL_Z) ? edgeRule
                                                                                     : rule;
        CellMoments cell;
        const std::size_t n = cellRule.Nodes.size();
        for (std::size_t i = 0; i < n; ++i) {
          const double x = xc + 0.5 * CELL_X * cellRule.Nodes[i];
          for (std::size_t j = 0; j < n; ++j) {
            const double y = yc + 0.5 * CELL_Y * cellRule.Nodes[j];
            for (std::size_t k = 0; k < n; ++k) {
              const double z = zc + 0.5 * CELL_Z * cellRule.Nodes[k];
              const double w =
                  cellRule.Weights[i] * cellRule.Weights[j] * cellRule.Weights[k] / 8.0;
              const DepositDensity d = model.FoldedAt(x, y, z);
              cell.Mean += w * d.Mean;
              cell.Variance += w * d.Square;
            }
          }
        }
        cell.Mean *= CELL_VOLUME;
        cell.Variance *= CELL_VOLUME;
        cells.push_back(cell);
      }
    }
  }
  return cells;
}

double NormalisedDose(double cellTally, double airKermaReference) {
  return cellTally / CELL_VOLUME / (8.0 * airKermaReference);
}

}  // namespace tsl2::check
