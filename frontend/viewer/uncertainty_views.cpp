#include "uncertainty_views.h"

#include <algorithm>
#include <vector>

#include "dose_views.h"
#include "uncertainty_shade.h"

namespace tessalin {
namespace {

QRgb ToRgb(const ShadeColor& color) { return qRgb(color.Red, color.Green, color.Blue); }

}  // namespace

void DrawErrorMaps(Canvas& total, Canvas& primary, Canvas& scattered,
                   const ViewerDose& relativeError, int axialPlane, double phantomA,
                   double phantomB, double fullScale) {
  DrawAxialMaps(total, primary, scattered, relativeError, axialPlane, phantomA, phantomB,
                [phantomA, phantomB, fullScale](double error, int cellX, int cellZ) {
                  // Only a cell without dose needs the (slower) place test.
                  const bool inside =
                      error == 0 && CellCentreInsidePhantom(cellX, cellZ, phantomA, phantomB);
                  return ToRgb(ErrorCellColor(error, inside, fullScale));
                });
}

void DrawErrorLegend(Canvas& legend) {
  // Height v shows the colour of the error v / 255 of the full scale, so
  // legend and maps agree whatever the scale.
  DrawLegend(legend, [](int v) { return ToRgb(ErrorShadeColor(255 - v)); });
}

double ErrorMapScale(const ViewerDose& dose, const ViewerDose& relativeError, int axialPlane) {
  // The plane's own cells, not the whole result's: along the body axis the
  // dose falls some fortyfold from the beam to the phantom's end and the
  // errors grow with it, so a scale for the whole file would be set by the
  // far planes and leave the beam's plane white. The legend is redrawn with
  // the plane, so its numbers always say what the colours shown mean.
  const int plane = std::clamp(axialPlane, 1, ViewerDose::CELLS_Y);
  std::vector<DosedError> cells;
  cells.reserve(std::size_t{3} * ViewerDose::CELLS_X * ViewerDose::CELLS_Z);
  for (const DoseComponent component :
       {DoseComponent::Primary, DoseComponent::Scattered, DoseComponent::Total}) {
    for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz) {
      const double* doses = dose.Row(component, plane, iz);
      const double* errors = relativeError.Row(component, plane, iz);
      for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix) {
        if (doses[ix] > 0) cells.push_back({doses[ix], errors[ix]});
      }
    }
  }
  return ErrorFullScale(cells);
}

}  // namespace tessalin
