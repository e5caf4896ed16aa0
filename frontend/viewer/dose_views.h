// Drawing of the viewer's dose views on its canvases: the three axial maps
// with the phantom outline, the sagittal map, the profile graph and the
// colour legend. The window and the headless picture share this code.
#pragma once

#include <QRgb>
#include <functional>
#include <optional>
#include <string>

#include "result_file.h"
#include "viewer_geometry.h"

namespace tessalin {

class Canvas;

// Step (a) of DrawAxialViews: the dose of plane axialPlane (CellY 1..40) on the
// total, primary and scattered maps, each built off screen and shown whole,
// then the outline of the racetrack of a x b cm on each. The caller clears.
void DrawAxialMaps(Canvas& total, Canvas& primary, Canvas& scattered, const ViewerDose& dose,
                   int axialPlane, double phantomA, double phantomB);

// The colour of a map cell from its value and its place in the plane.
using MapCellColor = std::function<QRgb(double value, int cellX, int cellZ)>;

// The same maps of any grid of per-cell values (the uncertainty view uses
// it for the relative errors), each cell in the colour that color gives.
void DrawAxialMaps(Canvas& total, Canvas& primary, Canvas& scattered, const ViewerDose& values,
                   int axialPlane, double phantomA, double phantomB, const MapCellColor& color);

// Step (b) of DrawAxialViews: the profile at Z = 0 across the phantom for
// plane axialPlane. Returns ProfileHalfWidth, 5 (a + b) mm. The caller clears.
// With a kerma (mGy) the scale's "100", " 50" and "0" are those doses in
// mGy; the curves stay where they are.
double DrawProfile(Canvas& profile, const ViewerDose& dose, int axialPlane, double phantomA,
                   double phantomB, std::optional<double> airKermaMilliGray = std::nullopt);

// The sagittal map of the total dose next to X = 0 with the phantom's 40 cm
// outline for thickness b cm. The caller clears.
void DrawSagittalMap(Canvas& sagittal, const ViewerDose& dose, double phantomB);

// A small colour bar of the dose, 0 to 100 %, in the free band under the
// phantom on the sagittal map: while the legend shows the errors of the axial
// maps, the sagittal map, still dose, keeps a scale of its own. Drawn over
// the map; cleared with it. With a kerma (mGy) its numbers and unit are mGy.
inline constexpr double SAGITTAL_SCALE_LEFT = 40, SAGITTAL_SCALE_RIGHT = 167;   // mm
inline constexpr double SAGITTAL_SCALE_TOP = 134, SAGITTAL_SCALE_BOTTOM = 144;  // mm
void DrawSagittalDoseScale(Canvas& sagittal,
                           std::optional<double> airKermaMilliGray = std::nullopt);

// The colour bar with its eleven ticks. The caller clears.
void DrawLegend(Canvas& legend);

// The same bar in other colours: level v = 0..255 from the bottom up in
// color(v).
void DrawLegend(Canvas& legend, const std::function<QRgb(int level)>& color);

}  // namespace tessalin
