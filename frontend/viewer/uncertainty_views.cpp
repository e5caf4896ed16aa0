#include "uncertainty_views.h"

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

double ErrorMapScale(const ViewerDose& relativeError) {
  std::vector<double> errors;
  errors.reserve(std::size_t{3} * ViewerDose::CELLS_X * ViewerDose::CELLS_Y * ViewerDose::CELLS_Z);
  for (int c = 0; c < 3; ++c) {
    for (int iy = 1; iy <= ViewerDose::CELLS_Y; ++iy) {
      for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz) {
        const double* row = relativeError.Row(c, iy, iz);
        for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix) {
          if (row[ix] > 0) errors.push_back(row[ix]);
        }
      }
    }
  }
  return ErrorFullScale(std::move(errors));
}

}  // namespace tessalin
