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
std::vector<std::string> MilliGrayReadoutTexts(double doseFraction, double relativeError,
                                               double airKermaMilliGray);

}  // namespace tessalin
