// Texts of the phantom viewer: the read-outs under the pointer, the colour
// bar's scale and unit, and the CTDI table, in per cent of the air kerma or,
// with a kerma scale, in mGy with the scale's uncertainty in quadrature. The
// numbers are written by the shared read-out code, with a decimal point
// whatever the locale.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kerma_scale.h"
#include "phantom_result.h"

namespace tessalin {

// "X 12.0 mm, Y -2.5 mm, Z 4.0 mm": a cell's centre on the engine's axes.
std::string PositionText(const std::array<double, 3>& mm);

// A material's name for the user: "水 (water)"; "ファントムの外" for label 0's
// "outside"; a name not known as it is.
std::string MaterialText(const std::string& name);

// A dose's read-out texts, longest first: percent (per cent of the air
// kerma) and its relative standard error (a fraction, 0: none) as the
// racetrack viewer shows them, or in mGy with the scale's relative sigma
// added in quadrature.
std::vector<std::string> PhantomDoseTexts(double percent, double relativeError,
                                          const std::optional<KermaScale>& scale);

// The relative error of a value in the unit of scale: the result's own, with
// the scale's in quadrature when there is one.
double CombinedRelativeError(double relativeError, const std::optional<KermaScale>& scale);

// The unit of doses: "% of air kerma" or "mGy".
std::string DoseUnitText(const std::optional<KermaScale>& scale);

// The first of 1, 2, 5, 10, 20, 50, ... (times any power of ten) at or above
// a largest value (100 for nothing to show).
double RoundFullScale(double largest);

// The colour bar's full scale for a largest dose (per cent of the air
// kerma), in per cent: round in the unit shown, per cent or, with a scale,
// mGy (37 % of 33.66 mGy is 12.5 mGy: 20 mGy, 59.4 %).
double DoseFullScalePercent(double largestPercent, const std::optional<KermaScale>& scale);

// The colour bar's eleven tick labels from the top for a full scale in per
// cent, in the unit of scale: "100", "90", ... "0"; in mGy times the kerma.
std::array<std::string, 11> DoseScaleLabels(double fullScalePercent,
                                            const std::optional<KermaScale>& scale);

// One row of the CTDI table: what it is, the value per unit air kerma with
// its standard error ("0.2291 ± 0.0075"), and in mGy when a scale is given
// ("" without).
struct CtdiRow {
  std::string Label;
  std::string PerKerma;
  std::string MilliGray;
};
// The air kerma of one rotation from the CTDIvol a console showed for the
// beam of a CTDI result (axial scan, pitch 1): CTDIvol / (CTDIw per unit
// kerma), its relative sigma CTDIw's, its source "CTDIvol 12.3 mGy (32 cm),
// from NAME". None when CTDIw is not positive.
std::optional<KermaScale> KermaFromCtdiVol(double ctdiVolMilliGray, const CtdiFigures& ctdi,
                                           const std::string& resultName);

std::vector<CtdiRow> CtdiTableRows(const CtdiFigures& ctdi, const std::optional<KermaScale>& scale);

}  // namespace tessalin
