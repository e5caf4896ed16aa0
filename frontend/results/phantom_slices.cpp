/*
 * Works out where slices lie in a result's VolumeGrid. AxesOf fixes the grid axes each orientation
 * uses, and ProfilePoints samples a drawn line through them using CellIndexAt. CellIndexAt and
 * NearestCellIndex turn a position in mm into a cell index, and GridEdgesMm gives the extent back
 * in mm. MaximumDoseCell picks the default slice point, and ParsePositionMm reads "X,Y,Z" text
 * into mm.
 */
#include "phantom_slices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "phantom_result.h"

namespace tessalin {

SliceAxes AxesOf(SliceOrientation orientation) {
  switch (orientation) {
    case SliceOrientation::Axial:
      // The axial slice cuts across Y (axis 1), shows X across and Z down.
      return {1, 0, 2, false};
    case SliceOrientation::Coronal:
      return {2, 0, 1, true};
    case SliceOrientation::Sagittal:
      return {0, 2, 1, true};
  }
  // This return is reached only for a value outside the enum.
  return {1, 0, 2, false};
}

std::optional<int> CellIndexAt(const tsl2::VolumeGrid& grid, int axis, double mm) {
  const auto a = static_cast<std::size_t>(axis);
  const double t = (mm - grid.originMm[a]) / grid.cellMm[a];  // cells from the low edge
  // !(t >= 0) rejects NaN as well as negatives, and t equal to cells is the far edge. With origin
  // -10, cell 2 and 10 cells: mm 10 gives t = 10 and cell 9, while mm -10.1 gives none.
  if (!(t >= 0) || t > grid.cells[a]) return std::nullopt;
  return std::min(static_cast<int>(std::floor(t)), grid.cells[a] - 1);
}

int NearestCellIndex(const tsl2::VolumeGrid& grid, int axis, double mm) {
  const auto a = static_cast<std::size_t>(axis);
  const double t = (mm - grid.originMm[a]) / grid.cellMm[a];
  if (!(t >= 0)) return 0;  // a NaN as well
  // With the same grid, mm 50 gives cell 9 and mm -50 gives cell 0.
  if (t >= grid.cells[a]) return grid.cells[a] - 1;
  return static_cast<int>(std::floor(t));
}

std::array<double, 2> GridEdgesMm(const tsl2::VolumeGrid& grid, int axis) {
  const auto a = static_cast<std::size_t>(axis);
  return {grid.originMm[a], grid.originMm[a] + grid.cells[a] * grid.cellMm[a]};
}

std::array<int, 3> MaximumDoseCell(const PhantomResult& result) {
  const tsl2::VolumeGrid& g = result.Grid;
  const std::vector<bool> solid = result.SolidLabels();
  std::size_t best = 0;
  bool found = false;
  // The first pass looks only at solid labels; the second takes all cells when no solid cell
  // exists. The strict > keeps the first cell of equal doses, and an empty Total leaves cell (0,
  // 0, 0).
  for (const bool solidOnly : {true, false}) {
    for (std::size_t c = 0; c < result.Total.size(); ++c) {
      // In the solid pass, a cell beyond Material's size is skipped.
      if (solidOnly && (c >= result.Material.size() || !solid[result.Material[c]])) continue;
      if (!found || result.Total[c] > result.Total[best]) {
        best = c;
        found = true;
      }
    }
    if (found) break;
  }
  const auto nx = static_cast<std::size_t>(g.cells[0]);
  const auto ny = static_cast<std::size_t>(g.cells[1]);
  // The index has X fastest. With nx = 4, ny = 3 and best = 17, the cell is (1, 1, 1), since 1 +
  // 4·1 + 12·1 = 17.
  return {static_cast<int>(best % nx), static_cast<int>(best / nx % ny),
          static_cast<int>(best / (nx * ny))};
}

std::optional<std::array<double, 3>> ParsePositionMm(std::string_view text) {
  std::array<double, 3> mm{};
  std::size_t at = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    // The third part runs to the text's end, so an extra comma lands inside it and fails to parse.
    const std::size_t end = i < 2 ? text.find(',', at) : text.size();
    if (end == std::string_view::npos) return std::nullopt;
    std::string_view part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    // std::from_chars accepts no leading '+', so one is dropped. Only spaces are trimmed, not
    // tabs.
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    const auto [stop, ec] = std::from_chars(part.data(), part.data() + part.size(), mm[i]);
    // "12.5, -3 ,+0" gives {12.5, -3, 0}. "1,2", "nan" and "inf" give none.
    if (part.empty() || ec != std::errc() || stop != part.data() + part.size() ||
        !std::isfinite(mm[i])) {
      return std::nullopt;
    }
    at = end + 1;
  }
  return mm;
}

std::vector<ProfilePoint> ProfilePoints(const tsl2::VolumeGrid& grid, SliceOrientation orientation,
                                        int normalIndex, double h1, double v1, double h2,
                                        double v2) {
  const SliceAxes axes = AxesOf(orientation);
  const auto h = static_cast<std::size_t>(axes.Horizontal);
  const auto v = static_cast<std::size_t>(axes.Vertical);
  const double length = std::hypot(h2 - h1, v2 - v1);  // mm
  // With cells of 2 mm and 3 mm, the step is 1 mm, so a 10 mm line gives 10 steps and 11 points at
  // 0, 1, … 10 mm.
  const double step = 0.5 * std::min(grid.cellMm[h], grid.cellMm[v]);
  const double wanted = std::ceil(length / step);
  // A line far longer than the grid would make points without end; it is
  // cut to what a screen could show.
  const int steps = std::isfinite(wanted) ? static_cast<int>(std::min(wanted, 20000.0)) : 0;
  std::vector<ProfilePoint> points;
  points.reserve(static_cast<std::size_t>(steps) + 1);
  for (int k = 0; k <= steps; ++k) {
    const double f = steps == 0 ? 0.0 : static_cast<double>(k) / steps;
    const std::optional<int> ih = CellIndexAt(grid, axes.Horizontal, h1 + f * (h2 - h1));
    const std::optional<int> iv = CellIndexAt(grid, axes.Vertical, v1 + f * (v2 - v1));
    if (!ih || !iv) continue;
    std::array<int, 3> cell{};
    cell[static_cast<std::size_t>(axes.Normal)] = normalIndex;
    cell[h] = *ih;
    cell[v] = *iv;
    // DistanceMm is measured from (h1, v1) even when earlier points fell outside the grid and were
    // left out.
    points.push_back({f * length, grid.Index(cell[0], cell[1], cell[2])});
  }
  return points;
}

}  // namespace tessalin
