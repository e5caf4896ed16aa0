// A patient's CT as a phantom: a box of voxels on the engine's axes, each
// voxel a region of its own with its own medium (a material index and a
// density). Crossing a voxel costs its medium's two numbers and nothing
// more: the coefficients of a material are found once per energy by the
// transport's cache, whichever voxel asks; and a boundary is only where the
// medium changes, so the air around the patient is one long flight.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "phantom_shapes.h"

namespace tsl2 {

// A voxel's medium, packed: the walk reads one of these per voxel crossed.
struct VoxelMedium {
  float densityScale = 1.0f;
  std::uint8_t material = 0;
};

struct VoxelShape {
  std::array<int, 3> cells{1, 1, 1};    // along X, Y, Z
  std::array<double, 3> size{1, 1, 1};  // cm
  std::array<double, 3> low{0, 0, 0};   // cm, the box's low corner
  std::vector<VoxelMedium> voxels;      // X fastest, then Y, then Z
  Vec3 centre;                          // the box's centre

  int Regions() const { return static_cast<int>(voxels.size()); }
  RegionMedium MediumOf(int region) const {
    const VoxelMedium& v = voxels[static_cast<std::size_t>(region)];
    return {v.material, static_cast<double>(v.densityScale)};
  }
  int Locate(const Vec3& p) const;
  Boundary HowFar(int region, const Vec3& p, const Vec3& d) const;
  double Entry(const Vec3& p, const Vec3& d) const;
  ScanSymmetry Symmetry() const { return ScanSymmetry::None; }
  // A patient is nobody's mirror image.
  MirrorPlanes Mirrors() const { return {false, false, false}; }
  std::array<double, 3> HalfExtent() const {
    return {cells[0] * size[0] / 2, cells[1] * size[1] / 2, cells[2] * size[2] / 2};
  }

  // Sets cells, size and low, and the centre from them.
  void Place(std::array<int, 3> count, std::array<double, 3> sizeCm, std::array<double, 3> lowCm);
};

}  // namespace tsl2
