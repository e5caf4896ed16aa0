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

Boundary VoxelShape::HowFar(int region, const Vec3& p, const Vec3& d) const {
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
  const VoxelMedium& own =
      voxels[static_cast<std::size_t>(index[0] + nx * (index[1] + ny * index[2]))];
  // On through the voxels of the same medium: the boundary is where the
  // medium changes (the scorer splits the way among the dose cells).
  for (;;) {
    double nearest = NO_HIT;
    int axis = -1;
    for (int a = 0; a < 3; ++a) {
      if (dir[a] == 0.0) continue;
      const auto u = static_cast<std::size_t>(a);
      const double face = low[u] + (index[a] + (dir[a] > 0.0 ? 1 : 0)) * size[u];
      const double t = (face - at[a]) / dir[a];
      if (t < nearest) {
        nearest = t;
        axis = a;
      }
    }
    if (axis < 0) return {0.0, OUTSIDE};  // no direction: cannot happen for a unit vector
    index[axis] += dir[axis] > 0.0 ? 1 : -1;
    const double distance = std::max(nearest, 0.0);
    if (index[axis] < 0 || index[axis] >= cells[static_cast<std::size_t>(axis)]) {
      return {distance, OUTSIDE};
    }
    const int next = index[0] + nx * (index[1] + ny * index[2]);
    const VoxelMedium& beyond = voxels[static_cast<std::size_t>(next)];
    if (beyond.material != own.material || beyond.densityScale != own.densityScale) {
      return {distance, next};
    }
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
