#include "spectrum_plots.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "canvas.h"

namespace tessalin {
namespace {
const QColor GRID(128, 128, 128);
const QColor TRACE(255, 0, 0);
// Spectra closer than this share a curve: less than half a pixel apart.
constexpr double SAME_CURVE = 0.001;  // of CentralFluenceMax
// More legend rows would cover the spectra: beyond it every other curve.
constexpr int LEGEND_ROWS = 7;

// The box of the spectrum plot, in the canvas's units.
constexpr double BOX_LEFT = 1000, BOX_RIGHT = 5500, BOX_TOP = 100, BOX_BOTTOM = 2100;

double FluenceY(double relative) {
  return BOX_BOTTOM - (BOX_BOTTOM - BOX_TOP) * relative / SPECTRUM_PLOT_TOP;
}

// A text's width and height in the canvas's units.
QSizeF TextSize(const Canvas& canvas, const QString& text) {
  const QFontMetricsF metrics(canvas.font());
  const QPointF origin = canvas.Scale().ToPixel(0, 0);
  const QPointF unit = canvas.Scale().ToPixel(1, 1);
  return {metrics.horizontalAdvance(text) / std::abs(unit.x() - origin.x()),
          metrics.height() / std::abs(unit.y() - origin.y())};
}

QString Centimetres(double position) {
  return QString::number(position, 'f', std::abs(position - std::round(position)) < 1e-9 ? 0 : 1);
}

// "0 cm", "1 - 3 cm" or "2, 5 cm": the positions of one curve's directions.
QString PositionsText(const SpectrumVariables& spectrum, const QList<int>& directions) {
  const double first = spectrum.DirectionPosition[directions.first()];
  if (directions.size() == 1) return Centimetres(first) + QStringLiteral(" cm");
  bool runs = true;
  for (int i = 1; i < directions.size(); ++i) runs &= directions[i] == directions[i - 1] + 1;
  const double last = spectrum.DirectionPosition[directions.last()];
  return Centimetres(first) + (runs ? QStringLiteral(" - ") : QStringLiteral(" ... ")) +
         Centimetres(last) + QStringLiteral(" cm");
}

}  // namespace

void SetSpectrumPlotScale(Canvas& canvas) { canvas.SetScale(0, 0, 6000, 2500); }
void SetFiltrationPlotScale(Canvas& canvas) { canvas.SetScale(-1.8, 88, 20.8, -8); }

std::vector<SpectrumCurve> DistinctSpectra(const SpectrumVariables& spectrum) {
  std::vector<SpectrumCurve> curves;
  const double tolerance = SAME_CURVE * spectrum.CentralFluenceMax;
  for (int j = 0; j <= spectrum.LastDirection; ++j) {
    auto same = std::find_if(curves.begin(), curves.end(), [&](const SpectrumCurve& curve) {
      const auto& drawn = spectrum.DirectionFluence[curve.Directions.first()];
      const auto& fluence = spectrum.DirectionFluence[j];
      for (int k = 1; k <= ENERGY_BINS; ++k)
        if (std::abs(fluence[k] - drawn[k]) > tolerance) return false;
      return true;
    });
    if (same != curves.end())
      same->Directions << j;
    else
      curves.push_back({{j}, QColor()});
  }
  // Red at the centre through the hues to blue at the outermost curve; one
  // curve alone keeps the plot's red.
  const int n = static_cast<int>(curves.size());
  for (int i = 0; i < n; ++i)
    curves[i].Colour = n == 1 ? TRACE : QColor::fromHsvF(0.67 * i / (n - 1), 1.0, 0.9).toRgb();
  if (n > 1) curves[0].Colour = TRACE;
  return curves;
}

void DrawSpectrumPlot(Canvas& canvas, const SpectrumVariables& spectrum) {
  canvas.Clear();
  canvas.SetLineWidth(1);
  for (int x = 1300; x <= 5200; x += 300) canvas.Line(x, BOX_TOP, x, BOX_BOTTOM, GRID);
  for (int i = 1; i <= 10; ++i)
    canvas.Line(BOX_LEFT, FluenceY(0.1 * i), BOX_RIGHT, FluenceY(0.1 * i), GRID);
  const struct {
    const char* text;
    double x, y;
  } texts[] = {{"0", 1000, 2120},
               {"50", 2400, 2120},
               {"100", 3800, 2120},
               {"150", 5300, 2120},
               {"Photon energy in keV", 3350, 2250},
               {"Relative", 100, 500},
               {"Photon", 100, 700},
               {"Fluence", 100, 900}};
  for (const auto& t : texts) canvas.Text(t.x, t.y, QString::fromLatin1(t.text), Qt::black);
  // The fluence axis' numbers, right-aligned against the box, centred on
  // their grid lines.
  for (const double value : {0.0, 0.5, 1.0}) {
    const QString text = value == 0 ? QStringLiteral("0") : QString::number(value, 'f', 1);
    const QSizeF size = TextSize(canvas, text);
    canvas.Text(BOX_LEFT - 40 - size.width(), FluenceY(value) - size.height() / 2, text, Qt::black);
  }

  canvas.SetLineWidth(2);
  // The loader refuses a spectrum without a positive maximum; guard anyway.
  const double scale = spectrum.CentralFluenceMax > 0 ? 1 / spectrum.CentralFluenceMax : 0;
  const std::vector<SpectrumCurve> curves = DistinctSpectra(spectrum);
  // The outer curves first, so that the central one lies on top.
  for (auto curve = curves.rbegin(); curve != curves.rend(); ++curve) {
    const auto& fluence = spectrum.DirectionFluence[curve->Directions.first()];
    canvas.SetPixel(BOX_LEFT, BOX_BOTTOM, Qt::black);
    // Bin 1 is not drawn: each trace starts with a slant from the origin.
    for (int k = 2; k <= ENERGY_BINS; ++k) {
      const double y = FluenceY(scale * fluence[k]);
      canvas.LineTo(BOX_LEFT + 15.0 * (k - 1) + 7.5, y, curve->Colour);
      canvas.LineTo(BOX_LEFT + 15.0 * k + 7.5, y, curve->Colour);
    }
  }
  canvas.Rectangle(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM, Qt::black);

  // The legend, in the box's top right corner, where the spectra of a CT
  // tube are low: the directions' positions at the source-axis distance.
  if (curves.size() < 2) return;
  canvas.SetLineWidth(1);
  QList<int> shown;
  const int n = static_cast<int>(curves.size());
  if (n <= LEGEND_ROWS) {
    for (int i = 0; i < n; ++i) shown << i;
  } else {
    for (int r = 0; r < LEGEND_ROWS; ++r)
      shown << (r * (n - 1) + (LEGEND_ROWS - 1) / 2) / (LEGEND_ROWS - 1);
  }
  const QString title = QStringLiteral("Direction at SAD");
  const double row = TextSize(canvas, title).height();
  double width = TextSize(canvas, title).width();
  for (int i : shown)
    width = std::max(width,
                     260 + TextSize(canvas, PositionsText(spectrum, curves[i].Directions)).width());
  const double left = BOX_RIGHT - 60 - width;
  double y = BOX_TOP + 40;
  canvas.FillRectangle(left - 40, y - 20, BOX_RIGHT - 20, y + row * (shown.size() + 1) + 20,
                       Qt::white);
  canvas.Rectangle(left - 40, y - 20, BOX_RIGHT - 20, y + row * (shown.size() + 1) + 20, GRID);
  canvas.Text(left, y, title, Qt::black);
  y += row;
  canvas.SetLineWidth(2);
  for (int i : shown) {
    canvas.Line(left, y + row / 2, left + 200, y + row / 2, curves[i].Colour);
    canvas.Text(left + 260, y, PositionsText(spectrum, curves[i].Directions), Qt::black);
    y += row;
  }
  canvas.SetLineWidth(1);
}

void DrawFiltrationPlot(Canvas& canvas, const SpectrumVariables& spectrum) {
  canvas.Clear();
  canvas.SetLineWidth(1);
  for (int x = 0; x <= 20; ++x) canvas.Line(x, 0, x, 80, GRID);
  for (int y = 0; y <= 80; y += 10) canvas.Line(0, y, 20, y, GRID);
  // The unit above its axis, clear of the grid; every fifth centimetre
  // numbered to the last (the right margin makes room for it), the unit
  // with the axis' caption.
  const struct {
    const char* text;
    double x, y;
  } texts[] = {
      {"mm Al", -1.8, 87.5}, {"80", -1.5, 81.5}, {"60", -1.5, 61.5},
      {"40", -1.5, 41.5},    {"20", -1.5, 21.5}, {"0", -1, 1.5},
      {"0", -0.2, -0.5},     {"5", 4.7, -0.5},   {"10", 9.5, -0.5},
      {"15", 14.5, -0.5},    {"20", 19.5, -0.5}, {"Direction (cm from center at SAD)", -0.2, -4}};
  for (const auto& t : texts) canvas.Text(t.x, t.y, QString::fromLatin1(t.text), Qt::black);

  canvas.SetLineWidth(2);
  const int last = spectrum.LastDirection;
  for (int j = 0; j <= last; ++j) {
    canvas.Circle(spectrum.DirectionPosition[j], spectrum.DirectionFiltration[j], 0.15, TRACE);
  }
  canvas.SetPixel(spectrum.DirectionPosition[0], spectrum.DirectionFiltration[0], TRACE);
  for (int j = 1; j <= last; ++j)
    canvas.LineTo(spectrum.DirectionPosition[j], spectrum.DirectionFiltration[j], TRACE);
  canvas.Rectangle(0, 0, 20, 80, Qt::black);
}

}  // namespace tessalin
