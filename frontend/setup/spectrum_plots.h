// The two plots of a loaded spectrum on the setup window's canvases.
#pragma once

#include <QColor>
#include <QList>
#include <vector>

#include "spectrum_file.h"

namespace tessalin {

class Canvas;

// The canvases' user coordinates.
void SetSpectrumPlotScale(Canvas& canvas);    // x 0..6000, y 0 (top)..2500
void SetFiltrationPlotScale(Canvas& canvas);  // x -1.8..20.8, y 88 (top)..-8

// The relative fluence at the top of the spectrum plot's box: the central
// maximum (1) lies below it, so that no peak runs into the frame.
inline constexpr double SPECTRUM_PLOT_TOP = 1.1;

// Directions whose spectra look the same on the plot (no bin differs by a
// thousandth of the central maximum from the group's first), drawn as one
// curve in one colour.
struct SpectrumCurve {
  QList<int> Directions;  // in order; the first is drawn
  QColor Colour;
};

// The distinct curves of directions 0..LastDirection, in direction order,
// coloured from red (the central direction) to blue (the outermost curve).
std::vector<SpectrumCurve> DistinctSpectra(const SpectrumVariables& spectrum);

// The spectra as steps, 0..150 keV against the fluence relative to
// CentralFluenceMax (which must be positive), one curve per distinct
// spectrum with a legend of the directions' positions.
void DrawSpectrumPlot(Canvas& canvas, const SpectrumVariables& spectrum);
// The filtration (mm Al) of each direction against its position (cm).
void DrawFiltrationPlot(Canvas& canvas, const SpectrumVariables& spectrum);

}  // namespace tessalin
