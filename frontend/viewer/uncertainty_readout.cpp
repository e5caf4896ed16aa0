/*
 * Produces the uncertainty read-outs: the candidate texts for a cell's dose box, the choice of the
 * first one that fits, and the median error of a plane's central region with its summary line.
 * DoseReadoutTexts feeds FitReadoutText, and CentralMedianError feeds MedianErrorLine.
 */
#include "uncertainty_readout.h"

#include <algorithm>
#include <cmath>

#include "median.h"
#include "number_pattern.h"
#include "viewer_geometry.h"

namespace tessalin {

std::vector<std::string> SpreadTexts(const std::string& value, const std::string& spread) {
  return {value + " \u00b1 " + spread, value};
}

std::vector<std::string> DoseReadoutTexts(double doseFraction, double relativeError) {
  const std::string dose = PercentText(doseFraction);
  // Turns the relative error into an absolute one in per cent of air kerma: a dose of 0.521 with
  // error 0.015 gives about 0.78, shown as "0.8".
  const double error = 100 * std::fabs(doseFraction) * relativeError;  // % of air kerma
  // Written as !(x > 0), which also turns away NaN and negative errors.
  if (!(relativeError > 0) || !std::isfinite(error)) return {dose};
  return SpreadTexts(dose, FormatNumber(error, "##0.0"));
}

std::string FitReadoutText(const std::vector<std::string>& texts,
                           const std::function<int(const std::string&)>& measure, int room) {
  for (const std::string& text : texts) {
    if (measure(text) <= room) return text;
  }
  // An empty list of candidates gives an empty string.
  return texts.empty() ? std::string() : texts.back();
}

std::optional<double> CentralMedianError(const ViewerDose& relativeError, int axialPlane) {
  // An out-of-range plane is clamped to the first or the last one.
  const int plane = std::clamp(axialPlane, 1, ViewerDose::CELLS_Y);
  std::vector<double> errors;
  errors.reserve(CENTRAL_REGION_HALF_WIDTH * CENTRAL_REGION_HALF_WIDTH);
  for (int iz = 1; iz <= CENTRAL_REGION_HALF_WIDTH; ++iz) {
    const double* row = relativeError.Row(DoseComponent::Total, plane, iz);
    for (int ix = 1; ix <= CENTRAL_REGION_HALF_WIDTH; ++ix) {
      // A NaN would make the ordering meaningless; such a cell says nothing.
      if (row[ix] > 0) errors.push_back(row[ix]);
    }
  }
  if (errors.empty()) return std::nullopt;
  return tsl2::MedianOf(errors);
}

std::string MedianErrorLine(std::optional<double> median) {
  std::string line = "Median relative standard error of total dose, central 4 \u00d7 4 cm: ";
  if (!median) return line + "no dose";
  const double percent = 100 * *median;
  // A non-finite median shows as asterisks rather than a number.
  if (!std::isfinite(percent)) return line + "*****";
  return line + FormatNumber(percent, "#0.00") + " %";
}

}  // namespace tessalin
