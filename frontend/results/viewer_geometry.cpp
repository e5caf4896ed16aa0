#include "viewer_geometry.h"

#include <algorithm>
#include <cmath>

#include "number_pattern.h"
#include "result_file.h"

namespace tessalin {
namespace {

// Index of a distance from the centre, or -1 past `limit`; the exact centre
// reads the first cell, as the centre lies on the border of four cells.
int CellIndex(double distance, int limit) {
  if (distance == 0) distance = 1;
  distance = std::fabs(distance);
  if (!(distance <= limit + 1)) return -1;  // also keeps the int conversion safe
  const int index = RoundHalfEven(distance);
  return index <= limit ? index : -1;
}

}  // namespace

int RoundHalfEven(double value) {
  const double below = std::floor(value);
  const double fraction = value - below;
  double result = below;
  if (fraction > 0.5 || (fraction == 0.5 && std::fmod(below, 2.0) != 0.0)) result = below + 1;
  return static_cast<int>(result);
}

std::optional<PlaneChoice> ChoosePlane(double x, const VolumeGrid& grid) {
  const int planes = grid.cells[1];
  const double length = planes * grid.cellMm[1];  // mm from the centre
  if (!(x >= -length && x <= length)) return std::nullopt;
  if (x == 0) x = 1;
  PlaneChoice choice;
  choice.MarkerX = x;
  const double plane = std::floor(std::fabs(x) / grid.cellMm[1]) + 1;
  choice.AxialPlane = plane > planes ? planes : static_cast<int>(plane);
  return choice;
}

std::optional<PlaneCell> MapReadoutCell(double x, double y, double phantomA, double phantomB,
                                        const VolumeGrid& grid) {
  const double halfWidth = 5 * (phantomA + phantomB);
  const double halfHeight = 5 * phantomB;
  if (!(x >= -halfWidth && x <= halfWidth && y >= -halfHeight && y <= halfHeight)) {
    return std::nullopt;
  }
  const int ix = CellIndex(x / grid.cellMm[0], grid.cells[0]);
  const int iz = CellIndex(y / grid.cellMm[2], grid.cells[2]);
  if (ix < 0 || iz < 0) return std::nullopt;
  return PlaneCell{ix, iz};
}

std::string PlaneRangeText(int axialPlane, double side) {
  const int lower = PlaneLowerBound(axialPlane), upper = PlaneUpperBound(axialPlane);
  if (side < 0) return PlainNumberText(-upper) + " - " + PlainNumberText(-lower);
  return PlainNumberText(lower) + " - " + PlainNumberText(upper);
}

bool CellTouchesPhantom(int cellX, int cellZ, double phantomA, double phantomB) {
  // The cell's corner nearest the centre, in mm: the cell spans one mm
  // outwards from it.
  const double x = std::max(cellX, 1) - 1, z = std::max(cellZ, 1) - 1;
  const double a = 5 * phantomA, radius = 5 * phantomB;  // mm
  if (!(z < radius)) return false;
  if (x <= a) return true;
  return (x - a) * (x - a) + z * z < radius * radius;
}

std::optional<int> ProfileReadoutCell(double x, double profileHalfWidth, const VolumeGrid& grid) {
  if (!(x >= -profileHalfWidth && x <= profileHalfWidth)) return std::nullopt;
  const int ix = CellIndex(x / grid.cellMm[0], grid.cells[0]);
  if (ix < 0) return std::nullopt;
  return ix;
}

int ProfileCellCount(double w, const VolumeGrid& grid) {
  // In cells; the comparison also sends NaN and a huge negative width to
  // one cell, before the conversion to int could overflow.
  w /= grid.cellMm[0];
  if (!(w >= 1)) return 1;
  return static_cast<int>(std::min(w, double(grid.cells[0])));
}

Segment PlaneMarker(double x) { return {x, SAGITTAL_AXIS_TOP, x, SAGITTAL_AXIS_BOTTOM}; }

Segment HorizontalCrossHair(AxialMap map, double y) {
  if (map == AxialMap::Primary) return {-200, y, 200, y};
  return {-203, y, 197, y};
}

Segment VerticalCrossHair(double x) { return {x, AXIAL_MAP_EDGES.Top, x, AXIAL_MAP_EDGES.Bottom}; }

Segment ProfileMarker(double x) { return {x, 0, x, 200}; }

std::string PercentText(double fraction) {
  const double percent = 100 * fraction;
  if (!std::isfinite(percent)) return "*****";
  return FormatNumber(percent, "##0.0");
}

std::string ProfileWidthText(double profileHalfWidth) {
  return " " + PlainNumberText(profileHalfWidth) + " ";
}

std::vector<PlacedText> ProfileTexts(double w,
                                     const std::function<double(const std::string&)>& width,
                                     double height, const ProfileScaleTexts& scaleTexts) {
  const auto& e = PROFILE_EDGES;
  constexpr double FRAME = 2;  // the frame's line width, canvas units
  std::vector<PlacedText> texts = {
      {"0", -3, -5},
      {ProfileWidthText(w), w - 20, -5},
      // The left end is signed, as the read-outs' positions are.
      {" \u2212" + ProfileWidthText(std::fabs(w)).substr(1), -w - 10, -5},
  };
  // The scale texts at 100 %, 50 % and 0 %: right of the frame while they fit.
  const PlacedText scale[] = {
      {scaleTexts[0], w + 2, 210}, {scaleTexts[1], w + 2, 110}, {scaleTexts[2], w + 5, 10}};
  for (std::size_t k = 0; k < std::size(scale); ++k) {
    PlacedText text = scale[k];
    if (text.X + width(text.Text) > e.Right) {
      text.X = std::min(w, e.Right) - FRAME - width(text.Text);
      text.InsideFrame = true;
      if (k == 0) text.Y = std::min(e.Top, 200 + FRAME + height);
      if (k == 2) text.Y = FRAME + 1 + height;
    }
    texts.push_back(text);
  }
  for (PlacedText& text : texts) {
    // Right edge first, so that a text wider than the canvas keeps its start.
    text.X = std::max(std::min(text.X, e.Right - width(text.Text)), e.Left);
    text.Y = std::min(std::max(text.Y, e.Bottom + height), e.Top);
  }
  return texts;
}

}  // namespace tessalin
