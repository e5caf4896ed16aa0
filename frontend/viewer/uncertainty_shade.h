// The colour scale of the uncertainty maps and their legend: relative
// standard errors from 0 to a full scale chosen from the shown plane's errors,
// white to dark green, beside the dose's white-to-red scale so that the two
// views are never mistaken for each other.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace tessalin {

// Relative standard error shown at the full colour (and above it) when the
// result gives nothing to choose from: 10 %.
inline constexpr double ERROR_FULL_SCALE = 0.10;

// The cells whose errors choose the full scale: those whose dose is at
// least this fraction of the largest dose among the cells shown. Cells
// outside the beam and at its edge get a tiny dose with a huge relative
// error; counted, they would set the scale to tens of per cent and leave the
// maps white where the dose matters. A twentieth: at the edge of the beam's
// planes the primary dose of a few per cent of the largest, with errors
// several times the scattered dose's, would otherwise still set the scale
// of all three maps.
inline constexpr double SCALE_DOSE_FRACTION = 0.05;

// One cell's dose (any component, as a fraction of the air kerma) and its
// relative standard error (a fraction; 0 for a cell without dose).
struct DosedError {
  double Dose, RelativeError;
};

// The full scale for a result's errors: the first round value, 0.5, 1, 2, 5,
// 10, 20, 50 or 100 %, at or above the 95th percentile of the errors of the
// cells with a dose of at least SCALE_DOSE_FRACTION of the largest dose among
// them, so that most cells that matter fall within the scale's steps and only
// the noisiest few show the full colour. 100 % at most; ERROR_FULL_SCALE when
// no such cell has an error.
double ErrorFullScale(const std::vector<DosedError>& cells);

struct ShadeColor {
  int Red, Green, Blue;
  friend bool operator==(const ShadeColor&, const ShadeColor&) = default;
};

// A cell inside the phantom that got no dose has no error to show; it is
// grey, so that it never passes for a converged (white) cell.
inline constexpr ShadeColor NO_DOSE_COLOR{208, 208, 208};

// Relative error (a fraction, 0.012 = 1.2 %) -> level s, 255 at 0 % and 0 at
// the full scale F and above, on the dose shade's pattern:
// floor((F - p) x 255 / F), p and F in per cent.
int ErrorShade(double relativeError, double fullScale = ERROR_FULL_SCALE);

// The map colour of level s: RGB(s, 128 + s / 2, s), white at 255, dark green
// at 0.
ShadeColor ErrorShadeColor(int shade);

// The colour of one cell: its error's colour, or, for a cell without dose
// (error 0), NO_DOSE_COLOR inside the phantom and white outside it.
ShadeColor ErrorCellColor(double relativeError, bool insidePhantom,
                          double fullScale = ERROR_FULL_SCALE);

// Whether the centre of cell (CellX, CellZ) of an axial plane lies in the
// racetrack of a x b cm (a the straight part, b the thickness).
bool CellCentreInsidePhantom(int cellX, int cellZ, double phantomA, double phantomB);

// The legend's tick labels from the top for a full scale (a fraction), in
// per cent, in the places of the dose legend's "100", "90", ..., "0": the
// top one with "≥" (the full colour stands for that error and above), then
// the tenths down to "0": "≥10", "9", ..., "0"; "≥2", "1.8", ..., "0" (UTF-8).
inline constexpr int LEGEND_TICKS = 11;
std::array<std::string, LEGEND_TICKS> ErrorLegendLabels(double fullScale = ERROR_FULL_SCALE);
std::array<const char*, LEGEND_TICKS> DoseLegendLabels();

}  // namespace tessalin
