// Drawing of the phantom viewer's views on the shared canvases: a slice of
// the dose or of its relative error with the materials' outlines, the colour
// bar with its unit, and the profile along a drawn line. The viewer window
// and the headless picture share this code, and the colours are the
// racetrack viewer's (DoseShade, ErrorShade).
#pragma once

#include <QRgb>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "kerma_scale.h"
#include "phantom_result.h"
#include "phantom_slices.h"

namespace tessalin {

class Canvas;

enum class PhantomMapMode { Dose, Uncertainty };
enum class PhantomComponent { Primary, Scattered, Total };

// How the slices are coloured.
struct SliceStyle {
  PhantomMapMode Mode = PhantomMapMode::Dose;
  PhantomComponent Component = PhantomComponent::Total;
  double FullScalePercent = 100;  // the dose at the full colour, per cent of the air kerma
  double ErrorFullScale = 0.1;    // the relative error at the full colour, a fraction
  std::optional<KermaScale> Kerma;
};

// The values of a component, per cent of the air kerma.
const std::vector<float>& ComponentValues(const PhantomResult& result, PhantomComponent component);

// The largest total dose (per cent) of the three slices through cell, over
// the cells that MaximumDoseCell would weigh (not outside, not air).
double LargestSliceDose(const PhantomResult& result, const std::array<int, 3>& cell);

// The error full scale (ErrorFullScale) from the cells of the three slices
// through cell, with the kerma's relative sigma in quadrature.
double SlicesErrorFullScale(const PhantomResult& result, const std::array<int, 3>& cell,
                            const std::optional<KermaScale>& kerma);

// Sets the canvas's user coordinates to mm on the slice's horizontal and
// vertical axes, the whole slice shown at equal mm per pixel and centred.
void FitSliceScale(Canvas& canvas, const tsl2::VolumeGrid& grid, SliceOrientation orientation);

// The slice through cell normalIndex, every pixel in its cell's colour, the
// cells outside the grid in the canvas's background, and a black line where
// the material changes. The caller fits the scale first.
void DrawPhantomSlice(Canvas& canvas, const PhantomResult& result, SliceOrientation orientation,
                      int normalIndex, const SliceStyle& style);

// The map colour of level 0..255 from the bottom of the bar up, in the mode.
QRgb BarColor(PhantomMapMode mode, int level);

// The vertical colour bar: the colours from the bottom up, eleven ticks with
// their labels from the top, and the unit above. The caller clears.
void DrawColourBar(Canvas& bar, const std::array<std::string, 11>& labels, const std::string& unit,
                   PhantomMapMode mode);

// The three doses along a profile line (mm from its start), in the unit of
// kerma, with a frame, grid, axis numbers and unit. The caller clears.
void DrawProfileGraph(Canvas& graph, const PhantomResult& result,
                      const std::vector<ProfilePoint>& points,
                      const std::optional<KermaScale>& kerma);

}  // namespace tessalin
