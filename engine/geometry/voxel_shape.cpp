#include "voxel_shape.h"

#include <algorithm>
#include <cmath>

namespace tsl2 {

void VoxelShape::Place(std::array<int, 3> count, std::array<double, 3> sizeCm,
                       std::array<double, 3> lowCm) {
  cells = count;
  size = sizeCm;
  low = lowCm;
  centre = {low[0] + cells[0] * size[0] / 2, low[1] + cells[1] * size[1] / 2,
            low[2] + cells[2] * size[2] / 2};
}

void VoxelShape::SurveyBricks() {
  for (std::size_t a = 0; a < 3; ++a) bricks[a] = (cells[a] + BRICK - 1) / BRICK;
  brickMedia.assign(static_cast<std::size_t>(bricks[0]) * static_cast<std::size_t>(bricks[1]) *
                        static_cast<std::size_t>(bricks[2]),
                    VoxelBrick{});
  std::vector<bool> seen(brickMedia.size(), false);
  // A brick stays uniform while each voxel matches the first one seen.
  std::size_t voxel = 0;
  for (int z = 0; z < cells[2]; ++z) {
    for (int y = 0; y < cells[1]; ++y) {
      const std::size_t row =
          static_cast<std::size_t>(bricks[0]) *
          (static_cast<std::size_t>(y / BRICK) +
           static_cast<std::size_t>(bricks[1]) * static_cast<std::size_t>(z / BRICK));
      for (int x = 0; x < cells[0]; ++x, ++voxel) {
        const std::size_t b = row + static_cast<std::size_t>(x / BRICK);
        VoxelBrick& brick = brickMedia[b];
        const VoxelMedium& v = voxels[voxel];
        if (!seen[b]) {
          seen[b] = true;
          brick = {v.densityScale, v.material, true};
        } else if (brick.uniform && !SameMedium(brick, v)) {
          brick.uniform = false;
        }
      }
    }
  }
}

int VoxelShape::Locate(const Vec3& p) const {
  const double at[3] = {p.x, p.y, p.z};
  int index[3];
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    const double g = (at[a] - low[u]) / size[u];
    // As doubles first: a point far off never reaches the conversion.
    if (!(g >= 0.0 && g <= cells[u])) return OUTSIDE;
    index[a] = std::min(static_cast<int>(g), cells[u] - 1);
  }
  return index[0] + cells[0] * (index[1] + cells[1] * index[2]);
}

Boundary VoxelShape::HowFar(int region, const Vec3& p, const Vec3& d, double limit) const {
  const int nx = cells[0];
  const int ny = cells[1];
  const double at[3] = {p.x, p.y, p.z};
  const double dir[3] = {d.x, d.y, d.z};
  // The voxel from its number when the point lies in it (a point on a face
  // belongs to the voxel the walk says it is in), else from the point: a
  // flight that ended inside a run of equal voxels keeps the run's first.
  int index[3] = {region % nx, (region / nx) % ny, region / (nx * ny)};
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    const double g = (at[a] - low[u]) / size[u];
    if (g < index[a] - 1e-6 || g > index[a] + 1 + 1e-6) {
      for (int b = 0; b < 3; ++b) {
        const auto v = static_cast<std::size_t>(b);
        const double h = (at[b] - low[v]) / size[v];
        index[b] = std::clamp(static_cast<int>(std::floor(h)), 0, cells[v] - 1);
      }
      break;
    }
  }
  // On through the voxels of the same medium, face to face (a 3-D DDA): the
  // boundary is where the medium changes (the scorer splits the way among
  // the dose cells), and the walk ends where the flight does.
  double next[3];
  double delta[3];
  int step[3];
  const std::size_t stride[3] = {1, static_cast<std::size_t>(nx),
                                 static_cast<std::size_t>(nx) * static_cast<std::size_t>(ny)};
  // The face times from the voxel's faces, each straight from the point.
  auto faces = [&] {
    for (int a = 0; a < 3; ++a) {
      const auto u = static_cast<std::size_t>(a);
      if (dir[a] > 0.0) {
        step[a] = 1;
        next[a] = (low[u] + (index[a] + 1) * size[u] - at[a]) / dir[a];
        delta[a] = size[u] / dir[a];
      } else if (dir[a] < 0.0) {
        step[a] = -1;
        next[a] = (low[u] + index[a] * size[u] - at[a]) / dir[a];
        delta[a] = -size[u] / dir[a];
      } else {
        step[a] = 0;
        next[a] = NO_HIT;
        delta[a] = 0;
      }
    }
  };
  faces();
  auto voxelAt = [&] {
    return static_cast<std::size_t>(index[0]) + stride[1] * static_cast<std::size_t>(index[1]) +
           stride[2] * static_cast<std::size_t>(index[2]);
  };
  std::size_t voxel = voxelAt();
  const bool bricked = !brickMedia.empty();
  VoxelMedium own;
  if (const VoxelBrick* first = bricked ? &brickMedia[BrickOf(index)] : nullptr;
      first != nullptr && first->uniform) {
    own = {first->densityScale, first->material};
  } else {
    own = voxels[voxel];
  }
  bool newBrick = bricked;  // the first voxel's brick, then each one entered
  for (;;) {
    if (newBrick) {
      newBrick = false;
      const std::size_t brick = BrickOf(index);
      if (brickMedia[brick].uniform) {
        // Across the brick at once: where the ray leaves its box.
        int lo[3];
        int hi[3];
        double leave = NO_HIT;
        int axis = -1;
        for (int a = 0; a < 3; ++a) {
          const auto u = static_cast<std::size_t>(a);
          lo[a] = index[a] / BRICK * BRICK;
          hi[a] = std::min(lo[a] + BRICK, cells[u]);
          if (step[a] == 0) continue;
          const double face = low[u] + (step[a] > 0 ? hi[a] : lo[a]) * size[u];
          const double t = (face - at[a]) / dir[a];
          if (t < leave) {
            leave = t;
            axis = a;
          }
        }
        if (leave > limit) return {leave, region};
        if (axis < 0) return {0.0, OUTSIDE};  // no direction: cannot happen for a unit vector
        const double distance = std::max(leave, 0.0);
        for (int a = 0; a < 3; ++a) {
          const auto u = static_cast<std::size_t>(a);
          if (a == axis) {
            index[a] = step[a] > 0 ? hi[a] : lo[a] - 1;
          } else {
            const double g = (at[a] + dir[a] * leave - low[u]) / size[u];
            index[a] = std::clamp(static_cast<int>(std::floor(g)), lo[a], hi[a] - 1);
          }
        }
        if (index[axis] < 0 || index[axis] >= cells[static_cast<std::size_t>(axis)]) {
          return {distance, OUTSIDE};
        }
        voxel = voxelAt();
        // The brick entered answers for its voxel when it is uniform: the
        // map is in the cache, the voxels are not.
        const VoxelBrick& entered = brickMedia[BrickOf(index)];
        if (entered.uniform ? !SameMedium(entered, own) : !SameMedium(voxels[voxel], own)) {
          return {distance, static_cast<int>(voxel)};
        }
        faces();
        newBrick = true;
        continue;
      }
    }
    int axis = next[0] <= next[1] ? 0 : 1;
    if (next[2] < next[axis]) axis = 2;
    const double face = next[axis];
    // Nothing stops the flight before it ends: only a distance beyond it.
    if (face > limit) return {face, region};
    if (step[axis] == 0) return {0.0, OUTSIDE};  // no direction: cannot happen for a unit vector
    index[axis] += step[axis];
    const double distance = std::max(face, 0.0);
    if (index[axis] < 0 || index[axis] >= cells[static_cast<std::size_t>(axis)]) {
      return {distance, OUTSIDE};
    }
    voxel = step[axis] > 0 ? voxel + stride[axis] : voxel - stride[axis];
    if (!SameMedium(voxels[voxel], own)) return {distance, static_cast<int>(voxel)};
    next[axis] += delta[axis];
    newBrick = bricked && index[axis] % BRICK == (step[axis] > 0 ? 0 : BRICK - 1);
  }
}

double VoxelShape::Entry(const Vec3& p, const Vec3& d) const {
  RaySpan span{};
  const double at[3] = {p.x, p.y, p.z};
  const double dir[3] = {d.x, d.y, d.z};
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    span = Intersect(span, SlabSpan(at[a], dir[a], low[u], low[u] + cells[u] * size[u]));
  }
  if (span.Empty() || span.leave <= 0.0) return NO_HIT;
  return std::max(span.enter, 0.0);
}

}  // namespace tsl2
