#include "uncertainty_shade.h"

#include <algorithm>
#include <cmath>

#include "number_pattern.h"

namespace tessalin {

double ErrorFullScale(const std::vector<DosedError>& cells) {
  double largest = 0;
  for (const DosedError& cell : cells) {
    if (std::isfinite(cell.Dose)) largest = std::max(largest, cell.Dose);
  }
  const double threshold = SCALE_DOSE_FRACTION * largest;
  std::vector<double> errors;
  for (const DosedError& cell : cells) {
    // A NaN or an infinite value says nothing about the others.
    if (!std::isfinite(cell.Dose) || !(cell.Dose >= threshold) || !(cell.Dose > 0)) continue;
    if (!(cell.RelativeError > 0) || !std::isfinite(cell.RelativeError)) continue;
    errors.push_back(cell.RelativeError);
  }
  if (errors.empty()) return ERROR_FULL_SCALE;
  const std::size_t at =
      std::min(errors.size() - 1, static_cast<std::size_t>(std::ceil(0.95 * errors.size())) - 1);
  std::nth_element(errors.begin(), errors.begin() + static_cast<std::ptrdiff_t>(at), errors.end());
  const double percentile = errors[at];
  for (const double scale : {0.005, 0.01, 0.02, 0.05, 0.10, 0.20, 0.50}) {
    if (percentile <= scale) return scale;
  }
  return 1.0;
}

int ErrorShade(double relativeError, double fullScale) {
  const double p = 100.0 * relativeError;  // per cent
  const double f = 100.0 * fullScale;      // per cent
  // The dose shade's arithmetic with a full scale of f instead of 100 %.
  const double s = std::floor(((f - p) * 255.0) / f);
  if (!(s > 0.0)) return 0;  // 10 % and above (and a NaN) is the full colour
  return s >= 255.0 ? 255 : static_cast<int>(s);
}

ShadeColor ErrorShadeColor(int shade) { return {shade, 128 + shade / 2, shade}; }

ShadeColor ErrorCellColor(double relativeError, bool insidePhantom, double fullScale) {
  if (relativeError == 0) return insidePhantom ? NO_DOSE_COLOR : ShadeColor{255, 255, 255};
  return ErrorShadeColor(ErrorShade(relativeError, fullScale));
}

bool CellCentreInsidePhantom(int cellX, int cellZ, double phantomA, double phantomB) {
  const double x = cellX - 0.5, z = cellZ - 0.5;         // mm from the centre
  const double a = 5 * phantomA, radius = 5 * phantomB;  // mm
  if (z > radius) return false;
  if (x <= a) return true;
  return (x - a) * (x - a) + z * z <= radius * radius;
}

std::array<std::string, LEGEND_TICKS> ErrorLegendLabels(double fullScale) {
  std::array<std::string, LEGEND_TICKS> labels;
  for (int k = 0; k < LEGEND_TICKS; ++k) {
    // Tenths of a round scale: three decimals hold them all (0.05 % steps).
    const double percent =
        std::round(100.0 * fullScale * (LEGEND_TICKS - 1 - k) / (LEGEND_TICKS - 1) * 1000) / 1000;
    labels[static_cast<std::size_t>(k)] = PlainNumberText(percent);
  }
  labels.front() = "\u2265" + labels.front();
  return labels;
}

std::array<const char*, LEGEND_TICKS> DoseLegendLabels() {
  return {"100", "90", "80", "70", "60", "50", "40", "30", "20", "10", "0"};
}

}  // namespace tessalin
