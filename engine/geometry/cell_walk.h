// The cells a straight flight crosses, with the chord in each: a walk from
// cell face to cell face (a 3-D DDA) through the unfolded grid, every cell
// named by its folded cell (CellNumber). The grid box is |X| < 20, |Y| < 20,
// |Z| < 10 cm; the parts of a flight outside it cross no cell.
//
// Cost is what matters here: a history crosses a few hundred cells. The walk
// works in cell units (10 per cm in X and Z, 2 in Y), so every face lies on a
// whole number; the distance between two faces of an axis is a constant of the
// flight, so a step is one addition, and the only divisions are the three of
// the flight's set-up.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "dose_grid.h"

namespace tsl2 {

// Cells per cm along each axis, and the grid's half-extent in cells.
inline constexpr double WALK_SCALE[3] = {CELLS_PER_CM_X, CELLS_PER_CM_Y, CELLS_PER_CM_Z};
inline constexpr int WALK_HALF_CELLS[3] = {CELLS_X, CELLS_Y, CELLS_Z};
inline constexpr std::int32_t WALK_STRIDE[3] = {1, CELLS_X, CELLS_X* CELLS_Y};

// The most cells one flight can cross inside the box: every face of every
// axis once, and the first cell.
inline constexpr int MOST_FLIGHT_CELLS = 2 * (CELLS_X + CELLS_Y + CELLS_Z) + 1;

// A flight: start (cm), unit direction, length (cm).
struct Flight {
  double start[3] = {0, 0, 0};
  double direction[3] = {0, 0, 1};
  double length = 0;
};

// The folded index (from 0) of an unfolded cell index: 0 for both -1 and 0,
// the cells on either side of a mirror plane.
inline std::int32_t FoldedIndex(std::int32_t i) { return i ^ (i >> 31); }

// Calls visit(cellNumber, chord) for every cell the flight crosses inside the
// grid, in the order of the flight; chord in cm, never negative, the chords
// summing to the length of the flight inside the box. A chord can be 0 where
// the flight touches a cell at an edge or corner only.
template <class Visit>
[[gnu::always_inline]] inline void WalkCells(const Flight& flight, Visit&& visit) {
  constexpr double FAR = std::numeric_limits<double>::infinity();
  double t0 = 0;
  double t1 = flight.length;
  double origin[3];    // the start in cell units
  double velocity[3];  // cells per cm of flight
  for (int a = 0; a < 3; ++a) {
    origin[a] = flight.start[a] * WALK_SCALE[a];
    velocity[a] = flight.direction[a] * WALK_SCALE[a];
    const double half = WALK_HALF_CELLS[a];
    if (velocity[a] == 0.0) {
      if (!(std::fabs(origin[a]) < half)) return;
      continue;
    }
    const double inverse = 1.0 / velocity[a];
    const double ta = (-half - origin[a]) * inverse;
    const double tb = (half - origin[a]) * inverse;
    t0 = std::max(t0, std::min(ta, tb));
    t1 = std::min(t1, std::max(ta, tb));
  }
  if (!(t1 > t0)) return;

  // Per axis: the cell index, its step, the index past the grid in the
  // direction of travel, the flight distance to the next face and between
  // two faces. Plain locals, so that the loop keeps them in registers.
  std::int32_t index[3];
  std::int32_t step[3];
  std::int32_t stop[3];
  double next[3];
  double delta[3];
  for (int a = 0; a < 3; ++a) {
    const auto half = static_cast<std::int32_t>(WALK_HALF_CELLS[a]);
    const double g = origin[a] + velocity[a] * t0;
    index[a] = std::clamp(static_cast<std::int32_t>(std::floor(g)), -half, half - 1);
    if (velocity[a] > 0.0) {
      step[a] = 1;
      stop[a] = half;
      delta[a] = 1.0 / velocity[a];
      next[a] = (static_cast<double>(index[a]) + 1.0 - origin[a]) * delta[a];
    } else if (velocity[a] < 0.0) {
      step[a] = -1;
      stop[a] = -half - 1;
      delta[a] = -1.0 / velocity[a];
      next[a] = (origin[a] - static_cast<double>(index[a])) * delta[a];
    } else {
      step[a] = 0;
      stop[a] = half;  // never reached
      delta[a] = 0;
      next[a] = FAR;
    }
  }
  std::int32_t ix = index[0], iy = index[1], iz = index[2];
  const std::int32_t sx = step[0], sy = step[1], sz = step[2];
  const std::int32_t stopX = stop[0], stopY = stop[1], stopZ = stop[2];

  // Which axis comes next is close to a coin toss between X and Z, so the
  // loop chooses without branching: every axis whose face is the nearest
  // steps (two or three at once where the flight passes an edge or a corner
  // exactly, which skips only cells it would cross with a chord of 0). The
  // compiler turns a choice between two doubles into a branch, hence the
  // masks by hand.
  double t = t0;
#if defined(__SSE2__)
  __m128d nx = _mm_set_sd(next[0]), ny = _mm_set_sd(next[1]), nz = _mm_set_sd(next[2]);
  const __m128d dx = _mm_set_sd(delta[0]), dy = _mm_set_sd(delta[1]), dz = _mm_set_sd(delta[2]);
  for (;;) {
    const auto cell = static_cast<std::uint32_t>(
        FoldedIndex(ix) + WALK_STRIDE[1] * FoldedIndex(iy) + WALK_STRIDE[2] * FoldedIndex(iz));
    const __m128d nearest = _mm_min_sd(nx, _mm_min_sd(ny, nz));
    const double face = _mm_cvtsd_f64(nearest);
    if (face >= t1) {
      visit(cell, t1 - t);
      return;
    }
    visit(cell, face - t);
    t = face;
    const __m128d mx = _mm_cmpeq_sd(nx, nearest);
    const __m128d my = _mm_cmpeq_sd(ny, nearest);
    const __m128d mz = _mm_cmpeq_sd(nz, nearest);
    ix += sx & _mm_cvtsi128_si32(_mm_castpd_si128(mx));
    iy += sy & _mm_cvtsi128_si32(_mm_castpd_si128(my));
    iz += sz & _mm_cvtsi128_si32(_mm_castpd_si128(mz));
    nx = _mm_add_sd(nx, _mm_and_pd(mx, dx));
    ny = _mm_add_sd(ny, _mm_and_pd(my, dy));
    nz = _mm_add_sd(nz, _mm_and_pd(mz, dz));
    // Rounding can put the box's face just before t1.
    if (((ix == stopX) | (iy == stopY) | (iz == stopZ)) != 0) return;
  }
#else
  double nx = next[0], ny = next[1], nz = next[2];
  for (;;) {
    const auto cell = static_cast<std::uint32_t>(
        FoldedIndex(ix) + WALK_STRIDE[1] * FoldedIndex(iy) + WALK_STRIDE[2] * FoldedIndex(iz));
    const double face = std::min(nx, std::min(ny, nz));
    if (face >= t1) {
      visit(cell, t1 - t);
      return;
    }
    visit(cell, face - t);
    t = face;
    const bool bx = nx == face, by = ny == face, bz = nz == face;
    ix += bx ? step[0] : 0;
    iy += by ? step[1] : 0;
    iz += bz ? step[2] : 0;
    if (bx) nx += delta[0];
    if (by) ny += delta[1];
    if (bz) nz += delta[2];
    if (((ix == stopX) | (iy == stopY) | (iz == stopZ)) != 0) return;
  }
#endif
}

}  // namespace tsl2
