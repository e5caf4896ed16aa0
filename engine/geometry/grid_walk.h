// The cells of a phantom job's grid that a straight piece of flight crosses,
// with the chord in each: a walk from cell face to cell face (a 3-D DDA) in
// cell units, so that every face lies on a whole number and a step is one
// addition. The grid is whole (not folded) and its size a value of the run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "phantom_shapes.h"
#include "volume_grid.h"

namespace tsl2 {

struct GridWalk {
  double scale[3] = {1, 1, 1};   // cells per cm
  double origin[3] = {0, 0, 0};  // the grid's low corner, cm
  std::int32_t cells[3] = {1, 1, 1};
  std::int64_t stride[3] = {1, 1, 1};

  static GridWalk Of(const VolumeGrid& grid) {
    GridWalk w;
    for (int a = 0; a < 3; ++a) {
      const auto i = static_cast<std::size_t>(a);
      w.scale[a] = 10.0 / grid.cellMm[i];
      w.origin[a] = grid.originMm[i] * 0.1;
      w.cells[a] = grid.cells[i];
    }
    w.stride[1] = w.cells[0];
    w.stride[2] = static_cast<std::int64_t>(w.cells[0]) * w.cells[1];
    return w;
  }
};

// Calls visit(cell, chord) for every cell of the grid the piece from p
// along the unit direction d over length (cm) crosses, in order; cell in the
// grid's order (X fastest), chord in cm, the chords summing to the piece's
// length inside the grid.
template <class Visit>
inline void WalkGrid(const GridWalk& w, const Vec3& p, const Vec3& d, double length,
                     Visit&& visit) {
  constexpr double FAR = std::numeric_limits<double>::infinity();
  const double start[3] = {p.x, p.y, p.z};
  const double direction[3] = {d.x, d.y, d.z};
  double t0 = 0;
  double t1 = length;
  double g[3];  // the start in cell units from the grid's corner
  double v[3];  // cells per cm of flight
  for (int a = 0; a < 3; ++a) {
    g[a] = (start[a] - w.origin[a]) * w.scale[a];
    v[a] = direction[a] * w.scale[a];
    const double n = w.cells[a];
    if (v[a] == 0.0) {
      if (!(g[a] >= 0.0 && g[a] < n)) return;
      continue;
    }
    const double inverse = 1.0 / v[a];
    const double ta = -g[a] * inverse;
    const double tb = (n - g[a]) * inverse;
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
  }
  if (!(t1 > t0)) return;

  std::int32_t index[3];
  std::int32_t step[3];
  std::int32_t stop[3];
  double next[3];
  double delta[3];
  for (int a = 0; a < 3; ++a) {
    const double at = g[a] + v[a] * t0;
    index[a] = std::clamp(static_cast<std::int32_t>(std::floor(at)), 0, w.cells[a] - 1);
    if (v[a] > 0.0) {
      step[a] = 1;
      stop[a] = w.cells[a];
      delta[a] = 1.0 / v[a];
      next[a] = (static_cast<double>(index[a]) + 1.0 - g[a]) * delta[a];
    } else if (v[a] < 0.0) {
      step[a] = -1;
      stop[a] = -1;
      delta[a] = -1.0 / v[a];
      next[a] = (g[a] - static_cast<double>(index[a])) * delta[a];
    } else {
      step[a] = 0;
      stop[a] = -2;  // never reached
      delta[a] = 0;
      next[a] = FAR;
    }
  }
  std::int64_t cell = index[0] + w.stride[1] * index[1] + w.stride[2] * index[2];
  double t = t0;
  for (;;) {
    const double face = std::min(next[0], std::min(next[1], next[2]));
    if (face >= t1) {
      visit(static_cast<std::size_t>(cell), t1 - t);
      return;
    }
    visit(static_cast<std::size_t>(cell), face - t);
    t = face;
    // Every axis whose face is the nearest steps: a flight through an edge
    // or a corner skips only cells it would cross with a chord of 0.
    for (int a = 0; a < 3; ++a) {
      if (next[a] == face) {
        index[a] += step[a];
        if (index[a] == stop[a]) return;
        cell += step[a] * w.stride[a];
        next[a] += delta[a];
      }
    }
  }
}

}  // namespace tsl2
