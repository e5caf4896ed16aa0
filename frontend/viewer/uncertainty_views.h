// Drawing of the uncertainty view: the three axial maps of the relative
// standard error and their 0-10 % legend, on the dose views' canvases.
#pragma once

#include "result_file.h"

namespace tessalin {

class Canvas;

// The relative errors of plane axialPlane (component 0 total, 1 primary,
// 2 scattered, as fractions) on the three axial maps, with the outline of the
// racetrack of a x b cm; cells without dose inside it are grey. The caller
// clears.
void DrawErrorMaps(Canvas& total, Canvas& primary, Canvas& scattered,
                   const ViewerDose& relativeError, int axialPlane, double phantomA,
                   double phantomB);

// The 0-10 % colour bar in the dose legend's place and ticks. The caller
// clears.
void DrawErrorLegend(Canvas& legend);

}  // namespace tessalin
