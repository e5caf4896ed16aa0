// The cells of a phantom job's grid that a straight piece of flight crosses,
// with the chord in each: a walk from cell face to cell face (a 3-D DDA) in
// cell units, so that every face lies on a whole number and a step is one
// addition. The grid is whole (not folded) and its size a value of the run.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
#if defined(__SSE2__)
  // Which axis comes next is close to a coin toss, so the loop chooses
  // without branching: every axis whose face is the nearest steps (two or
  // three at once where the flight passes an edge or a corner exactly,
  // which skips only cells it would cross with a chord of 0). The compiler
  // turns a choice between two doubles into a branch, hence the masks.
  __m128d nx = _mm_set_sd(next[0]), ny = _mm_set_sd(next[1]), nz = _mm_set_sd(next[2]);
  const __m128d dx = _mm_set_sd(delta[0]), dy = _mm_set_sd(delta[1]), dz = _mm_set_sd(delta[2]);
  std::int32_t ix = index[0], iy = index[1], iz = index[2];
  const std::int64_t sx = step[0], sy = step[1] * w.stride[1], sz = step[2] * w.stride[2];
  for (;;) {
    const __m128d nearest = _mm_min_sd(nx, _mm_min_sd(ny, nz));
    const double face = _mm_cvtsd_f64(nearest);
    if (face >= t1) {
      visit(static_cast<std::size_t>(cell), t1 - t);
      return;
    }
    visit(static_cast<std::size_t>(cell), face - t);
    t = face;
    const __m128d bx = _mm_cmpeq_sd(nx, nearest);
    const __m128d by = _mm_cmpeq_sd(ny, nearest);
    const __m128d bz = _mm_cmpeq_sd(nz, nearest);
    const std::int32_t mx = _mm_cvtsi128_si32(_mm_castpd_si128(bx));
    const std::int32_t my = _mm_cvtsi128_si32(_mm_castpd_si128(by));
    const std::int32_t mz = _mm_cvtsi128_si32(_mm_castpd_si128(bz));
    ix += step[0] & mx;
    iy += step[1] & my;
    iz += step[2] & mz;
    cell += (sx & mx) + (sy & my) + (sz & mz);
    nx = _mm_add_sd(nx, _mm_and_pd(bx, dx));
    ny = _mm_add_sd(ny, _mm_and_pd(by, dy));
    nz = _mm_add_sd(nz, _mm_and_pd(bz, dz));
    // Rounding can put the grid's face just before t1.
    if (((ix == stop[0]) | (iy == stop[1]) | (iz == stop[2])) != 0) return;
  }
#else
  for (;;) {
    const double face = std::min(next[0], std::min(next[1], next[2]));
    if (face >= t1) {
      visit(static_cast<std::size_t>(cell), t1 - t);
      return;
    }
    visit(static_cast<std::size_t>(cell), face - t);
    t = face;
    for (int a = 0; a < 3; ++a) {
      if (next[a] == face) {
        index[a] += step[a];
        if (index[a] == stop[a]) return;
        cell += step[a] * w.stride[a];
        next[a] += delta[a];
      }
    }
  }
#endif
}

}  // namespace tsl2
