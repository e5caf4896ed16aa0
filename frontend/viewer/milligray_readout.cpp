#include "milligray_readout.h"

#include <cmath>

#include "number_pattern.h"
#include "uncertainty_readout.h"

namespace tessalin {

int MilliGrayDecimals(double airKermaMilliGray) {
  // The per cent read-out shows 0.1 % steps: kerma / 1000 in mGy. The
  // comparison with 1000 / 10^d keeps exact powers of ten (10 mGy: 0.01 mGy
  // steps, 2 decimals) away from the rounding of a logarithm.
  int decimals = 0;
  double bound = 1000;  // mGy; a kerma at or above it needs `decimals`
  while (decimals < 6 && airKermaMilliGray < bound) {
    ++decimals;
    bound /= 10;
  }
  return decimals;
}

namespace {

std::string MilliGrayPattern(double airKermaMilliGray) {
  const int decimals = MilliGrayDecimals(airKermaMilliGray);
  return decimals == 0 ? "##0" : "##0." + std::string(decimals, '0');
}

}  // namespace

std::string MilliGrayScaleText(double percent, double airKermaMilliGray) {
  const double dose = percent / 100 * airKermaMilliGray;  // mGy
  if (!std::isfinite(dose)) return "*****";
  return FormatNumber(dose, MilliGrayPattern(airKermaMilliGray));
}

std::vector<std::string> MilliGrayReadoutTexts(double doseFraction, double relativeError,
                                               double airKermaMilliGray) {
  const std::string pattern = MilliGrayPattern(airKermaMilliGray);
  const double dose = doseFraction * airKermaMilliGray;  // mGy
  if (!std::isfinite(dose)) return {"*****"};
  const std::string value = FormatNumber(dose, pattern);
  const double error = std::fabs(dose) * relativeError;  // mGy
  if (!(relativeError > 0) || !std::isfinite(error)) return {value};
  return SpreadTexts(value, FormatNumber(error, pattern));
}

}  // namespace tessalin
