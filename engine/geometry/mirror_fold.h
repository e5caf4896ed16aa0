// A whole grid folded onto its mirror images about the planes X = 0, Y = 0
// and Z = 0, where the phantom and the scan are symmetric about them: the
// dose is scored on the folded grid (an eighth of the cells for a centred
// phantom, so eight times fewer cache lines to miss) and handed back on the
// whole grid, every cell with its images' mean. The classic run folds its
// octant the same way.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

#include "grid_walk.h"
#include "volume_grid.h"

namespace tsl2 {

struct MirrorFold {
  std::array<bool, 3> mirrored{};  // about X = 0, Y = 0, Z = 0
  VolumeGrid whole;
  VolumeGrid scoring;  // the whole grid where nothing is mirrored

  // Folds whole about each plane that symmetric allows and that the grid
  // itself is symmetric about. With an odd count of cells the middle one
  // straddles the plane and is its own image.
  static MirrorFold Of(const VolumeGrid& whole, std::array<bool, 3> symmetric) {
    MirrorFold f;
    f.whole = whole;
    f.scoring = whole;
    for (std::size_t a = 0; a < 3; ++a) {
      const double width = whole.cells[a] * whole.cellMm[a];
      const bool centred = std::fabs(2.0 * whole.originMm[a] + width) <= 1e-9 * width;
      f.mirrored[a] = symmetric[a] && centred && whole.cells[a] > 1;
      if (!f.mirrored[a]) continue;
      const int n = whole.cells[a];
      f.scoring.cells[a] = (n + 1) / 2;
      f.scoring.originMm[a] = n % 2 == 0 ? 0.0 : -0.5 * whole.cellMm[a];
    }
    return f;
  }

  bool Any() const { return mirrored[0] || mirrored[1] || mirrored[2]; }

  // The folded cell of the whole grid's cell i along axis a.
  int Folded(std::size_t a, int i) const {
    if (!mirrored[a]) return i;
    const int n = whole.cells[a];
    return n % 2 == 0 ? (i >= n / 2 ? i - n / 2 : n / 2 - 1 - i) : std::abs(i - (n - 1) / 2);
  }

  // How many cells of the whole grid the folded cell stands for.
  double Images(int fx, int fy, int fz) const {
    double images = 1;
    const int folded[3] = {fx, fy, fz};
    for (std::size_t a = 0; a < 3; ++a) {
      if (mirrored[a] && !(whole.cells[a] % 2 == 1 && folded[a] == 0)) images *= 2;
    }
    return images;
  }

  // Sums per folded cell to sums per whole cell: each image gets the
  // folded sum over the number of images, raised to power (1 for a sum, 2
  // for a sum of squares).
  std::vector<double> Unfold(const std::vector<double>& folded, int power) const {
    std::vector<double> out(whole.CellCount());
    for (int iz = 0; iz < whole.cells[2]; ++iz) {
      const int fz = Folded(2, iz);
      for (int iy = 0; iy < whole.cells[1]; ++iy) {
        const int fy = Folded(1, iy);
        for (int ix = 0; ix < whole.cells[0]; ++ix) {
          const int fx = Folded(0, ix);
          const double share = 1.0 / Images(fx, fy, fz);
          out[whole.Index(ix, iy, iz)] =
              folded[scoring.Index(fx, fy, fz)] * (power == 2 ? share * share : share);
        }
      }
    }
    return out;
  }
};

// WalkGrid over a folded grid: the flight is cut where it crosses a mirror
// plane, and each piece walked as its image in the folded grid.
template <class Visit>
inline void WalkMirroredGrid(const GridWalk& w, const std::array<bool, 3>& mirrored, const Vec3& p,
                             const Vec3& d, double length, Visit&& visit) {
  const double start[3] = {p.x, p.y, p.z};
  const double direction[3] = {d.x, d.y, d.z};
  double cut[5] = {0.0};
  int cuts = 1;
  for (std::size_t a = 0; a < 3; ++a) {
    if (!mirrored[a] || direction[a] == 0.0) continue;
    const double t = -start[a] / direction[a];
    if (!(t > 0.0 && t < length)) continue;
    int k = cuts++;
    for (; cut[k - 1] > t; --k) cut[k] = cut[k - 1];  // cut[0] = 0 stops it
    cut[k] = t;
  }
  cut[cuts++] = length;
  for (int k = 0; k + 1 < cuts; ++k) {
    const double t0 = cut[k];
    const double t1 = cut[k + 1];
    if (!(t1 > t0)) continue;
    double q[3];
    double v[3];
    for (std::size_t a = 0; a < 3; ++a) {
      q[a] = start[a] + direction[a] * t0;
      v[a] = direction[a];
      // The piece's side of the plane from its middle: its ends may lie on
      // the plane within rounding.
      if (mirrored[a] && start[a] + direction[a] * (0.5 * (t0 + t1)) < 0.0) {
        q[a] = -q[a];
        v[a] = -v[a];
      }
    }
    WalkGrid(w, Vec3{q[0], q[1], q[2]}, Vec3{v[0], v[1], v[2]}, t1 - t0, visit);
  }
}

}  // namespace tsl2
