// Where the viewer's pointer lands in the dose grid: the plane chosen on the
// sagittal map and the cells read out on the axial maps and the profile.
// Positions are canvas coordinates in mm from the phantom's centre.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "volume_grid.h"

namespace tessalin {

// User coordinate systems of the viewer's canvases (left, top, right, bottom)
// for their sizes in the window: one unit per pixel, 1 mm per pixel.
struct CanvasEdges {
  double Left, Top, Right, Bottom;
};
inline constexpr CanvasEdges AXIAL_MAP_EDGES{-203, -178, 202, 179};
inline constexpr CanvasEdges SAGITTAL_MAP_EDGES{-206, -178, 207, 179};
inline constexpr CanvasEdges PROFILE_EDGES{-203, 220, 202, -33};
inline constexpr CanvasEdges LEGEND_EDGES{0, 262, 10, -7};

// Nearest whole number, a half going to the even neighbour (2.5 -> 2, 3.5 -> 4).
int RoundHalfEven(double value);

// The grid the viewer's arithmetic works on: the classic octant grid unless
// another is given. Its cells along X and Z are 1 mm, one canvas unit.
using tsl2::OCTANT_GRID;
using tsl2::VolumeGrid;

// The axial plane picked by a click at x on the sagittal map; none beyond the
// grid's length (|x| > 200 for the octant grid's 40 planes of 5 mm).
struct PlaneChoice {
  int AxialPlane = 1;  // CellY, 1..40
  double MarkerX = 0;  // where the plane marker goes (0 is moved to 1)
};
std::optional<PlaneChoice> ChoosePlane(double x, const VolumeGrid& grid = OCTANT_GRID);

// Lower and upper bound in mm of plane j along the body axis.
inline int PlaneLowerBound(int axialPlane) { return 5 * axialPlane - 5; }
inline int PlaneUpperBound(int axialPlane) { return 5 * axialPlane; }

// The range of plane j along the body axis as the plane's box shows it, on
// the side of the centre the plane was chosen at (side < 0: the negative
// one): "120 - 125", and "-125 - -120" for a click or a distance of -120.
// The dose grid is folded, so both sides show the same cells; the sign says
// where the marker stands.
std::string PlaneRangeText(int axialPlane, double side);

// A cell of the axial plane: CellX and CellZ, both within the grid (0 reads 0).
struct PlaneCell {
  int CellX = 0;
  int CellZ = 0;
};

// The cell under the pointer on an axial map, phantom dimensions a and b in
// cm; none outside the rectangle around the cross-section or beyond the grid.
std::optional<PlaneCell> MapReadoutCell(double x, double y, double phantomA, double phantomB,
                                        const VolumeGrid& grid = OCTANT_GRID);

// Whether cell (CellX, CellZ) of an axial plane reaches into the racetrack of
// a x b cm: cells wholly outside it, in the corners of the rectangle around
// the cross-section, can hold no dose. A cell crossed by the outline counts.
bool CellTouchesPhantom(int cellX, int cellZ, double phantomA, double phantomB);

// The CellX under the pointer on the profile of half-width w (mm); none
// outside [-w, w] or beyond the grid.
std::optional<int> ProfileReadoutCell(double x, double profileHalfWidth,
                                      const VolumeGrid& grid = OCTANT_GRID);

// How many cells the profile's curves run through on each side of X = 0 for
// half-width w (mm): CellX 1 up to the last whole mm within w, no further
// than the grid's 200 cells. Cell 1's point is drawn even for a phantom
// narrower than 1 mm, so there is always at least one.
int ProfileCellCount(double profileHalfWidth, const VolumeGrid& grid = OCTANT_GRID);

// A line control's two end points in its canvas's coordinates (mm).
struct Segment {
  double X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
  bool operator==(const Segment&) const = default;
};

// The sagittal map's vertical axis, from its top end to its bottom end.
inline constexpr double SAGITTAL_AXIS_TOP = -160;
inline constexpr double SAGITTAL_AXIS_BOTTOM = 166;

// The plane marker Line10 at x on the sagittal map, as long as its axis.
Segment PlaneMarker(double x);

// The axial maps in the order of their canvases: primary, scattered, total.
enum class AxialMap { Primary, Scattered, Total };

// The horizontal cross-hair at height y of an axial map: Line27 on the primary
// map spans x -200..200, Line28 and Line29 on the others -203..197.
Segment HorizontalCrossHair(AxialMap map, double y);
// A vertical cross-hair at x across the whole height of an axial map.
Segment VerticalCrossHair(double x);
// The profile's marker Line30 at x, from 0 % to 100 %.
Segment ProfileMarker(double x);

// A dose fraction as the read-outs show it: per cent with "##0.0"; a value
// too large to be a number in per cent (a corrupt file's 1E+308) is "*****".
std::string PercentText(double fraction);

// The profile's end text for half-width w mm: the plain number between two
// blanks (" 150 ", " 127.5 ").
std::string ProfileWidthText(double profileHalfWidth);

// A text of the profile graph placed by its top-left corner (x, y).
struct PlacedText {
  std::string Text;
  double X = 0, Y = 0;
  // Moved inside the frame, over the curves: drawn last, on the background.
  bool InsideFrame = false;
};

// The axis texts of the profile for half-width w mm at the points the graph
// gives them: "0" under the centre, the width under both ends (the left one signed, "−200"), and
// "100", " 50", "0" right of the frame. The canvas (PROFILE_EDGES; y grows upwards, so a text hangs
// below its point) keeps every text whole: an end text is moved along the axis, and when the frame
// leaves no room on its right (w = 200, the default phantom) the scale texts move inside the
// frame's right edge, "100" above the frame's top and "0" above its foot. width and height measure
// a text in canvas units. scale replaces "100", " 50" and "0" (the doses in mGy of a kerma), placed
// by the same rules.
using ProfileScaleTexts = std::array<std::string, 3>;  // at 100 %, 50 % and 0 %
inline const ProfileScaleTexts PERCENT_PROFILE_SCALE{"100", " 50", "0"};
std::vector<PlacedText> ProfileTexts(double profileHalfWidth,
                                     const std::function<double(const std::string&)>& width,
                                     double height,
                                     const ProfileScaleTexts& scale = PERCENT_PROFILE_SCALE);

}  // namespace tessalin
