// Texts of the uncertainty beside the dose: the "dose ± error" read-outs and
// the median relative error of the total dose in the centre of the shown
// plane.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "result_file.h"

namespace tessalin {

// What a read-out box tries in turn: the value with its spread, "v ± s",
// and the value alone. "±" is spaced the same wherever it is shown; a box
// short of room sets the text smaller rather than closing it up.
std::vector<std::string> SpreadTexts(const std::string& value, const std::string& spread);

// The read-out texts of one cell, longest first, for a dose fraction and its
// relative standard error: "52.1 ± 0.8" and the dose alone "52.1" (per cent
// of the air kerma with "##0.0"; the error as an absolute in the same unit,
// the one the "%" label beside the box gives both). A cell without dose
// (error 0) or with an error that is not a number has the dose alone.
std::vector<std::string> DoseReadoutTexts(double doseFraction, double relativeError);

// The first text whose width (by measure) is at most room; the last one when
// none fits. A read-out box scrolls a text too long for it, which would hide
// the dose's first digits.
std::string FitReadoutText(const std::vector<std::string>& texts,
                           const std::function<int(const std::string&)>& measure, int room);

// The central region of an axial plane: cells with |X| and |Z| below this
// many mm (the 4 x 4 cm square around the axis, well inside any phantom the
// setup offers, and far from the surface where the dose falls off).
inline constexpr int CENTRAL_REGION_HALF_WIDTH = 20;  // mm, = cells

// Median relative error of the total dose (DoseComponent::Total) over
// the cells of the central region of plane axialPlane that got dose (error
// not 0); none when no cell there got dose. With an even count, the mean of
// the two middle values.
std::optional<double> CentralMedianError(const ViewerDose& relativeError, int axialPlane);

// The summary line of that median: "Median relative standard error of total
// dose, central 4 × 4 cm: 1.23 %", or "... : no dose" (UTF-8).
std::string MedianErrorLine(std::optional<double> median);

}  // namespace tessalin
