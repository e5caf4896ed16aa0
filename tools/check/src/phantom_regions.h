// The regions of a phantom job's grid that the check compares, and the
// deterministic primary dose integrated over them.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "phantom_primary.h"
#include "phantom_simulation.h"
#include "volume_grid.h"

namespace tsl2::check {

// A box of whole cells of a job's grid, from 0 and inclusive, that lies in
// one region of the phantom (one medium, one density) so that every cell's
// mass is its volume times that density.
struct PhantomRegion {
  std::string Name;
  std::array<int, 3> First{0, 0, 0};
  std::array<int, 3> Last{0, 0, 0};
  int PhantomRegionIndex = 0;  // the shape's region it lies in

  int CellCount() const {
    return (Last[0] - First[0] + 1) * (Last[1] - First[1] + 1) * (Last[2] - First[2] + 1);
  }
  // The box's low (side 0) or high (side 1) face along an axis (cm).
  double FaceCm(const VolumeGrid& grid, int axis, int side) const;
};

// The regions for a job, each on the plane of the source (Y = 0) unless said
// otherwise: centre, mid-radius (half-way to the surface along -Z or
// another axis), lateral (half-way to the surface along X), sub-surface
// (1 to 2 cm under the surface), off-plane (beside the centre, from 0.4 of
// the way to the cone's edge to a margin inside it), and for each insert
// one region inside it and one in the body beside it. Each is a few cm^3
// (the Monte Carlo's noise falls with the size), kept in one medium and
// inside the fan at every source angle; a candidate that the grid's cells
// cannot make so (or that an insert is in the way of) is left out. Throws
// std::invalid_argument when no region at all can be made.
std::vector<PhantomRegion> PhantomCheckRegions(const PhantomProblem& problem,
                                               const PhantomPrimaryModel& model);

// The expected primary energy the run leaves in a region (keV) and its
// variance (keV^2), integrated over the box with Gauss-Legendre points, a
// few per centimetre across X and Z: inside the fan the dose is smooth on
// that scale (attenuation lengths of centimetres, the focal spot tens of
// centimetres away); along Y the model follows the cone's edge itself.
struct RegionMoments {
  double Mean = 0;
  double Variance = 0;
};
RegionMoments IntegrateRegion(const PhantomPrimaryModel& model, const VolumeGrid& grid,
                              const PhantomRegion& region);

}  // namespace tsl2::check
