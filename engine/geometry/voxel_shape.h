// A patient's CT as a phantom: a box of voxels on the engine's axes, each
// voxel a region of its own with its own medium (a material index and a
// density). Crossing a voxel costs its medium's two numbers and nothing
// more: the coefficients of a material are found once per energy by the
// transport's cache, whichever voxel asks; and a boundary is only where the
// medium changes, so the air around the patient is one long flight.
//
// A series is hundreds of megabytes, and a walk from voxel to voxel along Y
// or Z misses the cache at every step; so the walk crosses a brick of
// 8 x 8 x 8 voxels of one medium in one step, from a map of the bricks
// small enough to stay in the cache (SurveyBricks, once the voxels are
// filled; without it the walk goes voxel by voxel, to the same boundary),
// and the voxels lie on huge pages where the system has them.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "huge_page_allocator.h"
#include "phantom_shapes.h"

namespace tsl2 {

// A voxel's medium, packed: the walk reads one of these per voxel crossed.
struct VoxelMedium {
  float densityScale = 1.0f;
  std::uint8_t material = 0;
};

// A brick's medium, when all its voxels hold the same one.
struct VoxelBrick {
  float densityScale = 1.0f;
  std::uint8_t material = 0;
  bool uniform = false;
};

struct VoxelShape {
  std::array<int, 3> cells{1, 1, 1};                                // along X, Y, Z
  std::array<double, 3> size{1, 1, 1};                              // cm
  std::array<double, 3> low{0, 0, 0};                               // cm, the box's low corner
  std::vector<VoxelMedium, HugePageAllocator<VoxelMedium>> voxels;  // X fastest, then Y, then Z
  Vec3 centre;                                                      // the box's centre
  // Per brick (X fastest, then Y, then Z). Empty until SurveyBricks.
  static constexpr int BRICK = 8;  // voxels a side
  std::array<int, 3> bricks{0, 0, 0};
  std::vector<VoxelBrick> brickMedia;

  int Regions() const { return static_cast<int>(voxels.size()); }
  RegionMedium MediumOf(int region) const {
    if (!brickMedia.empty()) {
      // From the brick when it is uniform: the map is in the cache.
      const int index[3] = {region % cells[0], (region / cells[0]) % cells[1],
                            region / (cells[0] * cells[1])};
      const VoxelBrick& brick = brickMedia[BrickOf(index)];
      if (brick.uniform) return {brick.material, static_cast<double>(brick.densityScale)};
    }
    const VoxelMedium& v = voxels[static_cast<std::size_t>(region)];
    return {v.material, static_cast<double>(v.densityScale)};
  }
  int Locate(const Vec3& p) const;
  Boundary HowFar(int region, const Vec3& p, const Vec3& d, double limit = NO_HIT) const;
  double Entry(const Vec3& p, const Vec3& d) const;
  ScanSymmetry Symmetry() const { return ScanSymmetry::None; }
  // A patient is nobody's mirror image.
  MirrorPlanes Mirrors() const { return {false, false, false}; }
  std::array<double, 3> HalfExtent() const {
    return {cells[0] * size[0] / 2, cells[1] * size[1] / 2, cells[2] * size[2] / 2};
  }

  // Sets cells, size and low, and the centre from them.
  void Place(std::array<int, 3> count, std::array<double, 3> sizeCm, std::array<double, 3> lowCm);
  // Maps the bricks of one medium; again after any voxel changes.
  void SurveyBricks();
  // Bytes the voxels and the brick map hold.
  std::size_t BrickOf(const int index[3]) const {
    return static_cast<std::size_t>(index[0] / BRICK) +
           static_cast<std::size_t>(bricks[0]) *
               (static_cast<std::size_t>(index[1] / BRICK) +
                static_cast<std::size_t>(bricks[1]) * static_cast<std::size_t>(index[2] / BRICK));
  }
  std::uint64_t Bytes() const {
    return voxels.size() * sizeof(VoxelMedium) + brickMedia.size() * sizeof(VoxelBrick);
  }
};

template <class A, class B>
bool SameMedium(const A& a, const B& b) {
  return a.material == b.material && a.densityScale == b.densityScale;
}

}  // namespace tsl2
