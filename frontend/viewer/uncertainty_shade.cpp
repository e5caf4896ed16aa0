#include "uncertainty_shade.h"

#include <cmath>

namespace tessalin {

int ErrorShade(double relativeError) {
  const double p = 100.0 * relativeError;  // per cent
  // The dose shade's arithmetic with a full scale of 10 % instead of 100 %.
  const double s =
      std::floor(((100.0 * ERROR_FULL_SCALE - p) * 255.0) / (100.0 * ERROR_FULL_SCALE));
  if (!(s > 0.0)) return 0;  // 10 % and above (and a NaN) is the full colour
  return s >= 255.0 ? 255 : static_cast<int>(s);
}

ShadeColor ErrorShadeColor(int shade) { return {shade, 128 + shade / 2, shade}; }

ShadeColor ErrorCellColor(double relativeError, bool insidePhantom) {
  if (relativeError == 0) return insidePhantom ? NO_DOSE_COLOR : ShadeColor{255, 255, 255};
  return ErrorShadeColor(ErrorShade(relativeError));
}

bool CellCentreInsidePhantom(int cellX, int cellZ, double phantomA, double phantomB) {
  const double x = cellX - 0.5, z = cellZ - 0.5;         // mm from the centre
  const double a = 5 * phantomA, radius = 5 * phantomB;  // mm
  if (z > radius) return false;
  if (x <= a) return true;
  return (x - a) * (x - a) + z * z <= radius * radius;
}

std::array<const char*, LEGEND_TICKS> ErrorLegendLabels() {
  return {"10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"};
}

std::array<const char*, LEGEND_TICKS> DoseLegendLabels() {
  return {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"};
}

}  // namespace tessalin
