// Drawing of the uncertainty view: the three axial maps of the relative
// standard error and their legend, on the dose views' canvases.
#pragma once

#include "result_file.h"

namespace tessalin {

class Canvas;

// The relative errors of plane axialPlane (of each map's component, as
// fractions) on the three axial maps, with the outline of the
// racetrack of a x b cm; cells without dose inside it are grey. Errors of
// fullScale (a fraction) and above have the full colour. The caller clears.
void DrawErrorMaps(Canvas& total, Canvas& primary, Canvas& scattered,
                   const ViewerDose& relativeError, int axialPlane, double phantomA,
                   double phantomB, double fullScale);

// The colour bar from no error to the full scale, in the dose legend's place
// and ticks (the labels say which scale). The caller clears.
void DrawErrorLegend(Canvas& legend);

// The full scale of the error maps of plane axialPlane, as ErrorFullScale
// chooses it from the cells of the three maps: each component's error counts
// where that component's dose matters next to the plane's largest dose.
double ErrorMapScale(const ViewerDose& dose, const ViewerDose& relativeError, int axialPlane);

}  // namespace tessalin
