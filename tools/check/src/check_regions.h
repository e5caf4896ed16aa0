// The regions of the dose grid the self-check compares, and the deterministic
// primary dose integrated over their cells.
#pragma once

#include <string>
#include <vector>

#include "conditions.h"
#include "primary_dose.h"
#include "volume_grid.h"

namespace tsl2::check {

// A box of whole dose cells, 1-based and inclusive, in a folded grid: the
// classic run's octant unless the region says otherwise.
struct Region {
  std::string Name;
  int FirstCellX = 1, LastCellX = 1;
  int FirstCellY = 1, LastCellY = 1;
  int FirstCellZ = 1, LastCellZ = 1;
  VolumeGrid Grid = OCTANT_GRID;

  int CellCount() const {
    return (LastCellX - FirstCellX + 1) * (LastCellY - FirstCellY + 1) *
           (LastCellZ - FirstCellZ + 1);
  }
};

// The four regions for a job: centre, mid-radius (half-way to the flat face
// along Z), sub-surface (just under the flat face) and off-plane (beside the
// centre, half-way to the cone's edge along the body axis). Each is 2 cm
// across X, 1 cm along Y and 1 cm (0.5 cm under the surface) along Z,
// clipped to whole cells of grid (an octant grid: its cells start at the
// rotation centre and stand for their eight mirror images) inside the
// phantom and away from the beam's edges. Throws std::invalid_argument when
// the phantom is too small to hold them, or for a grid that is no octant.
std::vector<Region> CheckRegions(const Conditions& conditions,
                                 const VolumeGrid& grid = OCTANT_GRID);

// Expected primary tally of each cell of a region (keV, folded over the
// mirror images) and its variance (keV^2), integrated with gaussPoints
// Gauss-Legendre points per cell along each axis. Cells in x-fastest, then
// z, then y order.
//
// One point, the cell's centre, is the default: away from the beam's edges
// the dose is smooth on the scale of a cell (attenuation lengths of
// centimetres, the focal spot 40 cm or more away), so the centre's error,
// about (mu h)^2 / 24, is some 1e-4 at most, far below the 2 % the
// comparison allows and the Monte Carlo's own noise; one ray per cell, step
// and image keeps the check within a second. A cell that an edge of the fan
// or the cone crosses (a narrow fan reaches into the regions) gets
// EDGE_POINTS per axis instead, which brings the error of its jump down to a
// few per cent of that one cell.
inline constexpr int EDGE_POINTS = 8;
struct CellMoments {
  double Mean = 0;
  double Variance = 0;
};
std::vector<CellMoments> IntegrateCells(const PrimaryDoseModel& model, const Region& region,
                                        int gaussPoints = 1);

// The normalisation of the result file: a raw cell tally (keV) of a cell of
// grid as the relative dose the engine writes, for an air-kerma reference sum.
double NormalisedDose(double cellTally, double airKermaReference,
                      const VolumeGrid& grid = OCTANT_GRID);

}  // namespace tsl2::check
