#include "uncertainty_views.h"

#include "dose_views.h"
#include "uncertainty_shade.h"

namespace tessalin {
namespace {

QRgb ToRgb(const ShadeColor& color) { return qRgb(color.Red, color.Green, color.Blue); }

}  // namespace

void DrawErrorMaps(Canvas& total, Canvas& primary, Canvas& scattered,
                   const ViewerDose& relativeError, int axialPlane, double phantomA,
                   double phantomB) {
  DrawAxialMaps(total, primary, scattered, relativeError, axialPlane, phantomA, phantomB,
                [phantomA, phantomB](double error, int cellX, int cellZ) {
                  // Only a cell without dose needs the (slower) place test.
                  const bool inside =
                      error == 0 && CellCentreInsidePhantom(cellX, cellZ, phantomA, phantomB);
                  return ToRgb(ErrorCellColor(error, inside));
                });
}

void DrawErrorLegend(Canvas& legend) {
  // Height v shows the colour of the error v / 25.5 %, so legend and maps agree.
  DrawLegend(legend, [](int v) { return ToRgb(ErrorShadeColor(255 - v)); });
}

}  // namespace tessalin
