// The spectrum and filtration plots of the setup window.
#include <QtTest>

#include "canvas.h"
#include "spectrum_plots.h"

using namespace tessalin;

namespace {

const QColor TRACE(255, 0, 0);

// Canvases the size of the setup window's, sunken frame included.
void MakePlotCanvas(Canvas& canvas, bool spectrum) {
  canvas.resize(spectrum ? 417 : 329, 361);
  canvas.SetBorderWidth(2);
  if (spectrum)
    SetSpectrumPlotScale(canvas);
  else
    SetFiltrationPlotScale(canvas);
}

// A curve's pixel: coloured, neither the grid's grey nor black nor white.
bool IsCurve(const QColor& colour) { return colour.hsvSaturation() > 100; }

// Text's pixels: dark and grey-toned (anti-aliased glyphs included).
bool IsInk(const QColor& colour) { return colour.lightness() < 100 && colour.hsvSaturation() < 60; }

// Runs of curve pixels down one pixel column.
int TraceRunsInColumn(const QImage& image, int x) {
  int runs = 0;
  bool inside = false;
  for (int y = 0; y < image.height(); ++y) {
    const bool trace = IsCurve(image.pixelColor(x, y));
    if (trace && !inside) ++runs;
    inside = trace;
  }
  return runs;
}

// The legend lies in the top right corner: only columns left of maxX.
int TopmostTraceRow(const QImage& image, int maxX) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < maxX; ++x)
      if (image.pixelColor(x, y) == TRACE) return y;
  return -1;
}

}  // namespace

class SpectrumPlotsTest : public QObject {
  Q_OBJECT
 private slots:
  void drawsOneTracePerDirection() {
    SpectrumVariables s;
    s.LastDirection = 25;
    for (int j = 0; j <= 25; ++j)
      for (int k = 1; k <= ENERGY_BINS; ++k) s.DirectionFluence[j][k] = 0.95 - 0.03 * j;
    s.CentralFluenceMax = 1;
    Canvas canvas;
    MakePlotCanvas(canvas, true);
    DrawSpectrumPlot(canvas, s);
    const int column = qRound(canvas.Scale().ToPixel(1000 + 15 * 150, 0).x());
    QCOMPARE(TraceRunsInColumn(canvas.Image(), column), 26);
    // The central trace at 0.95 of the central maximum, red.
    QVERIFY(qAbs(TopmostTraceRow(canvas.Image(), qRound(canvas.Scale().ToPixel(3500, 0).x())) -
                 canvas.Scale().ToPixel(0, 2100 - 2000 * 0.95 / SPECTRUM_PLOT_TOP).y()) < 1.5);
  }

  void scalesByTheCentralMaximumEvenInBinOne() {
    SpectrumVariables s;
    s.LastDirection = 0;
    s.DirectionFluence[0][1] = 2;  // the maximum, in the bin that is not drawn
    for (int k = 2; k <= ENERGY_BINS; ++k) s.DirectionFluence[0][k] = 1;
    s.CentralFluenceMax = 2;
    Canvas canvas;
    MakePlotCanvas(canvas, true);
    DrawSpectrumPlot(canvas, s);
    QVERIFY(qAbs(TopmostTraceRow(canvas.Image(), qRound(canvas.Scale().ToPixel(3500, 0).x())) -
                 canvas.Scale().ToPixel(0, 2100 - 2000 * 0.5 / SPECTRUM_PLOT_TOP).y()) <
            1.5);  // a 2-pixel line
    // Each trace starts at the box's origin with a slanted stroke.
    const QPoint origin = canvas.Scale().ToPixel(1000, 2100).toPoint();
    QCOMPARE(canvas.Image().pixelColor(origin), QColor(Qt::black));
  }

  // Directions with the same spectrum share one curve; each distinct curve
  // has its colour and a legend row naming its directions' positions.
  void drawsOneCurvePerDistinctSpectrumWithALegend() {
    SpectrumVariables s;
    s.LastDirection = 20;
    for (int j = 0; j <= 20; ++j) {
      s.DirectionPosition[j] = j;
      // 0-9 the same spectrum, 10-20 another, lower one.
      for (int k = 1; k <= ENERGY_BINS; ++k)
        s.DirectionFluence[j][k] = (j < 10 ? 1.0 : 0.5) * (k == 118 ? 1.0 : 0.4);
    }
    s.CentralFluenceMax = 1;
    const auto curves = DistinctSpectra(s);
    QCOMPARE(curves.size(), std::size_t{2});
    QCOMPARE(curves[0].Directions.size(), 10);
    QCOMPARE(curves[0].Colour, TRACE);
    QVERIFY(curves[1].Colour != TRACE);
    Canvas canvas;
    MakePlotCanvas(canvas, true);
    DrawSpectrumPlot(canvas, s);
    const int column = qRound(canvas.Scale().ToPixel(1000 + 15 * 60, 0).x());
    QCOMPARE(TraceRunsInColumn(canvas.Image(), column), 2);
    // The 59 keV line of the central spectrum lies clear below the frame.
    const int peak = qRound(canvas.Scale().ToPixel(1000 + 15 * 118, 0).x());
    const int frame = qRound(canvas.Scale().ToPixel(0, 100).y());
    int top = -1;
    for (int y = 0; y < canvas.Image().height() && top < 0; ++y)
      if (canvas.Image().pixelColor(peak, y) == TRACE) top = y;
    QVERIFY2(top > frame + 3, qPrintable(QString("%1 %2").arg(top).arg(frame)));
    // A legend swatch in each curve's colour, right of the 120 keV mark.
    const int legendFrom = qRound(canvas.Scale().ToPixel(4000, 0).x());
    for (const auto& curve : curves) {
      bool found = false;
      for (int x = legendFrom; x < canvas.Image().width() && !found; ++x)
        for (int y = frame; y < canvas.Image().height() / 3 && !found; ++y)
          found = canvas.Image().pixel(x, y) == curve.Colour.rgb();
      QVERIFY(found);
    }
    // Identical spectra in every direction: one red curve and no legend.
    for (int j = 1; j <= 20; ++j) s.DirectionFluence[j] = s.DirectionFluence[0];
    QCOMPARE(DistinctSpectra(s).size(), std::size_t{1});
  }

  // The y axis has its numbers left of the box, none on the grid.
  void fluenceAxisIsNumbered() {
    SpectrumVariables s;
    for (int k = 1; k <= ENERGY_BINS; ++k) s.DirectionFluence[0][k] = 0.5;
    s.CentralFluenceMax = 1;
    Canvas canvas;
    MakePlotCanvas(canvas, true);
    DrawSpectrumPlot(canvas, s);
    const QImage& image = canvas.Image();
    const int boxLeft = qRound(canvas.Scale().ToPixel(1000, 0).x());
    for (const double value : {0.0, 0.5, 1.0}) {
      const int y = qRound(canvas.Scale().ToPixel(0, 2100 - 2000 * value / SPECTRUM_PLOT_TOP).y());
      bool ink = false;
      for (int x = boxLeft - 30; x < boxLeft - 2; ++x)
        for (int dy = -3; dy <= 3; ++dy) ink |= IsInk(image.pixelColor(x, y + dy));
      QVERIFY2(ink, qPrintable(QString::number(value)));
    }
  }

  // The unit of the filtration lies above its axis, clear of the grid, and
  // the distance axis is numbered to its last tick.
  void filtrationLabelsKeepOffTheGrid() {
    SpectrumVariables s;
    Canvas canvas;
    MakePlotCanvas(canvas, false);
    DrawFiltrationPlot(canvas, s);
    const QImage& image = canvas.Image();
    const QPoint topLeft = canvas.Scale().ToPixel(0, 80).toPoint();
    int above = 0;
    const int unitRows = qRound(canvas.Scale().ToPixel(0, 82.5).y());  // above "80"
    for (int y = 0; y < unitRows; ++y)
      for (int x = 0; x < image.width(); ++x) above += IsInk(image.pixelColor(x, y));
    QVERIFY(above > 20);  // "mm Al"
    // Inside the box only grey and white (and the frame's black).
    const QPoint bottomRight = canvas.Scale().ToPixel(20, 0).toPoint();
    for (int y = topLeft.y() + 3; y < bottomRight.y() - 3; ++y)
      for (int x = topLeft.x() + 3; x < bottomRight.x() - 3; ++x)
        QVERIFY(!IsInk(image.pixelColor(x, y)));
    // "20" under the last tick.
    const QPoint last = canvas.Scale().ToPixel(20, 0).toPoint();
    bool ink = false;
    for (int y = last.y() + 3; y < last.y() + 20; ++y)
      for (int x = last.x() - 6; x < std::min(last.x() + 6, image.width()); ++x)
        ink |= IsInk(image.pixelColor(x, y));
    QVERIFY(ink);
  }

  void filtrationJoinsDirectionsOnlyWhenThereAreTwo() {
    SpectrumVariables s;
    s.LastDirection = 0;
    s.DirectionPosition[0] = 0;
    s.DirectionFiltration[0] = 10;
    s.DirectionPosition[1] = 10;  // a stale second direction is not drawn
    s.DirectionFiltration[1] = 50;
    Canvas canvas;
    MakePlotCanvas(canvas, false);
    DrawFiltrationPlot(canvas, s);
    const QPoint midway = canvas.Scale().ToPixel(5, 30).toPoint();
    QVERIFY(canvas.Image().pixelColor(midway) != TRACE);
    const QPoint rim = canvas.Scale().ToPixel(0.15, 10).toPoint();
    bool circle = false;
    for (int dx = -1; dx <= 1; ++dx)
      circle |= canvas.Image().pixelColor(rim + QPoint(dx, 0)) == TRACE;
    QVERIFY(circle);

    s.LastDirection = 1;
    DrawFiltrationPlot(canvas, s);
    bool line = false;
    for (int dy = -1; dy <= 1; ++dy)
      line |= canvas.Image().pixelColor(midway + QPoint(0, dy)) == TRACE;
    QVERIFY(line);
  }
};

QTEST_MAIN(SpectrumPlotsTest)
#include "spectrum_plots_test.moc"
