// The colour scale of the uncertainty maps and their legend: relative
// standard errors from 0 to 10 %, white to dark green, beside the dose's
// white-to-red scale so that the two views are never mistaken for each other.
#pragma once

#include <array>

namespace tessalin {

// Relative standard error shown at the full colour (and above it): 10 %.
// Errors that large mean the cell's dose is little more than a trend; the
// steps that matter (0.5 % against 2 % against 5 %) stay apart below it.
inline constexpr double ERROR_FULL_SCALE = 0.10;

struct ShadeColor {
  int Red, Green, Blue;
  friend bool operator==(const ShadeColor&, const ShadeColor&) = default;
};

// A cell inside the phantom that got no dose has no error to show; it is
// grey, so that it never passes for a converged (white) cell.
inline constexpr ShadeColor NO_DOSE_COLOR{208, 208, 208};

// Relative error (a fraction, 0.012 = 1.2 %) -> level s, 255 at 0 % and 0 at
// 10 % and above, on the dose shade's pattern: floor((10 - p) x 255 / 10).
int ErrorShade(double relativeError);

// The map colour of level s: RGB(s, 128 + s / 2, s), white at 255, dark green
// at 0.
ShadeColor ErrorShadeColor(int shade);

// The colour of one cell: its error's colour, or, for a cell without dose
// (error 0), NO_DOSE_COLOR inside the phantom and white outside it.
ShadeColor ErrorCellColor(double relativeError, bool insidePhantom);

// Whether the centre of cell (CellX, CellZ) of an axial plane lies in the
// racetrack of a x b cm (a the straight part, b the thickness).
bool CellCentreInsidePhantom(int cellX, int cellZ, double phantomA, double phantomB);

// The legend's tick labels from the top: "10", "9", ..., "0" (per cent), in
// the places of the dose legend's "100", "90", ..., "0".
inline constexpr int LEGEND_TICKS = 11;
std::array<const char*, LEGEND_TICKS> ErrorLegendLabels();
std::array<const char*, LEGEND_TICKS> DoseLegendLabels();

}  // namespace tessalin
