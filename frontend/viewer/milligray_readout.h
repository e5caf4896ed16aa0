// Texts of the absolute dose beside the per cent read-outs: a dose fraction
// times the free-in-air kerma the user measured for the scan, in mGy.
#pragma once

#include <string>
#include <vector>

namespace tessalin {

// Decimals of the mGy read-outs for a kerma (mGy > 0): as many as the per
// cent read-out's step of 0.1 % of the kerma needs, so the two boxes carry the
// same precision and the digits do not jump as the pointer moves (20 mGy:
// steps of 0.02 mGy, 2 decimals; 150 mGy: 1; 0.2 mGy per mAs: 4). At most 6.
int MilliGrayDecimals(double airKermaMilliGray);

// The read-out texts of one cell, longest first, as DoseReadoutTexts gives
// them in per cent: "10.42 ± 0.16" and "10.42" for a dose
// fraction, its relative standard error (0: none) and the kerma (mGy), all
// with MilliGrayDecimals. A value too large to write is "*****".
// A mark of a dose scale drawn for a kerma (mGy > 0): percent per cent of the
// kerma in mGy with MilliGrayDecimals, so that a legend, the profile's scale
// and the read-outs write the same dose alike (50 % of 20 mGy: "10.00").
std::string MilliGrayScaleText(double percent, double airKermaMilliGray);

std::vector<std::string> MilliGrayReadoutTexts(double doseFraction, double relativeError,
                                               double airKermaMilliGray);

}  // namespace tessalin
