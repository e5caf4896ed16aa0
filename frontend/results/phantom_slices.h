// Where the phantom viewer's three slices lie in a result's grid: a position
// in mm to a cell and back, which grid axes each slice shows, the cell of the
// largest dose, and the cells a drawn profile line crosses. No Qt, so that
// the arithmetic is tested without a window.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "volume_grid.h"

namespace tessalin {

struct PhantomResult;

enum class SliceOrientation { Axial, Coronal, Sagittal };

// The grid axes of a slice: the one it cuts across (Normal) and the two it
// shows, across the screen (Horizontal) and down it (Vertical). Axial: X
// across, Z down (the patient's front up for a CT); coronal: X across, Y up;
// sagittal: Z across, Y up.
struct SliceAxes {
  int Normal, Horizontal, Vertical;
  bool VerticalUp;  // the vertical axis grows upwards on the screen
};
SliceAxes AxesOf(SliceOrientation orientation);

// The cell (from 0) along axis that holds position mm, or none outside the
// grid. A cell holds [low edge, high edge); the grid's far edge belongs to
// its last cell.
std::optional<int> CellIndexAt(const tsl2::VolumeGrid& grid, int axis, double mm);

// The same, for a position outside the grid the nearest cell.
int NearestCellIndex(const tsl2::VolumeGrid& grid, int axis, double mm);

// The grid's extent along axis: its low and high edges, mm.
std::array<double, 2> GridEdgesMm(const tsl2::VolumeGrid& grid, int axis);

// The cell of the largest total dose among cells of a material that is
// neither "outside" nor "air" (their few interactions give a noisy dose), or
// among all cells when there is none such.
std::array<int, 3> MaximumDoseCell(const PhantomResult& result);

// "X,Y,Z" in mm ("12.5,-3,0"; blanks around the numbers allowed), read with a
// decimal point whatever the locale; none for anything else.
std::optional<std::array<double, 3>> ParsePositionMm(std::string_view text);

// One point of a profile: its distance from the line's start (mm) and the
// cell it falls in (the grid's index of it).
struct ProfilePoint {
  double DistanceMm;
  std::size_t Cell;
};

// The points of a line from (h1, v1) to (h2, v2) (mm, on the slice's
// horizontal and vertical axes) in the slice through cell normalIndex: one
// every half of the smaller of the two cell sizes, the ends included, each
// inside the grid (points outside it are left out).
std::vector<ProfilePoint> ProfilePoints(const tsl2::VolumeGrid& grid, SliceOrientation orientation,
                                        int normalIndex, double h1, double v1, double h2,
                                        double v2);

}  // namespace tessalin
