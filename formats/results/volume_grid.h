// A grid of dose cells as a value: how many cells along each axis, their
// sizes, where the grid starts and whether it is folded onto one octant.
// The classic run's octant grid is one constant of it (OCTANT_GRID); a
// phantom job's grid is made from its job file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace tsl2 {

// Octant: a cell stands for its eight mirror images (|X|, |Y|, |Z|), and the
// grid starts at the origin. None: the grid is the whole box it covers.
enum class GridFold { None, Octant };

struct VolumeGrid {
  std::array<int, 3> cells{1, 1, 1};        // X, Y, Z
  std::array<double, 3> cellMm{1, 1, 1};    // mm
  std::array<double, 3> originMm{0, 0, 0};  // mm, the low corner of the first cell
  GridFold fold = GridFold::None;

  std::size_t CellCount() const {
    return static_cast<std::size_t>(cells[0]) * static_cast<std::size_t>(cells[1]) *
           static_cast<std::size_t>(cells[2]);
  }
  // Cell (from 0) to its position in a volume: X fastest, then Y, then Z,
  // the order of a NRRD volume's axes.
  std::size_t Index(int ix, int iy, int iz) const {
    return static_cast<std::size_t>(ix) +
           static_cast<std::size_t>(cells[0]) *
               (static_cast<std::size_t>(iy) +
                static_cast<std::size_t>(cells[1]) * static_cast<std::size_t>(iz));
  }
  // The centre of cell i along axis (mm).
  double CentreMm(int axis, int i) const { return originMm[axis] + (i + 0.5) * cellMm[axis]; }
  double CellVolumeCm3() const { return cellMm[0] * cellMm[1] * cellMm[2] * 1e-3; }
};

// The classic run's grid: 200 x 40 x 100 cells of 1 x 5 x 1 mm from the
// rotation centre, folded.
inline constexpr VolumeGrid OCTANT_GRID{
    {200, 40, 100}, {1.0, 5.0, 1.0}, {0, 0, 0}, GridFold::Octant};

}  // namespace tsl2
