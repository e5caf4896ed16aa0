#include "dose_views.h"

#include <QColor>
#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "dose_shade.h"
#include "milligray_readout.h"
#include "number_pattern.h"

namespace tessalin {
namespace {

// The outline's arcs are defined with this five-digit pi; it places an arc's
// end points within a thousandth of a pixel of the true ones, so nothing is
// gained by a longer value and the drawing stays the defined one.
constexpr double PI = 3.14159;

// Header values are not checked when a file is read, so a coordinate may be
// anything finite; far beyond the canvases it draws the same, and it must
// stay well inside what the pixel arithmetic can hold.
constexpr double DRAW_LIMIT = 100000;
double Tame(double value) { return std::clamp(value, -DRAW_LIMIT, DRAW_LIMIT); }

QRgb MapColor(double fraction) {
  const int s = DoseShade(fraction);
  return qRgb(255, s, s);
}

// The pixel column (or row) of a user coordinate, as the canvas rounds it.
int PixelX(const Canvas& canvas, double x) {
  return static_cast<int>(std::floor(canvas.Scale().ToPixel(x, 0).x() + 0.5));
}
int PixelY(const Canvas& canvas, double y) {
  return static_cast<int>(std::floor(canvas.Scale().ToPixel(0, y).y() + 0.5));
}

// Writes one map pixel into an RGB32 image, ignoring pixels off the image.
inline void Put(QImage& image, int px, int py, QRgb color) {
  if (px < 0 || py < 0 || px >= image.width() || py >= image.height()) return;
  reinterpret_cast<QRgb*>(image.scanLine(py))[px] = color;
}

// The canvas's current drawing as a detached RGB32 image to draw into.
QImage Backdrop(const Canvas& canvas) {
  QImage image = canvas.Image().convertToFormat(QImage::Format_RGB32);
  image.detach();
  return image;
}

void DrawAxialMap(Canvas& canvas, const ViewerDose& dose, DoseComponent component, int plane,
                  const MapCellColor& cellColor) {
  QImage image = Backdrop(canvas);
  int columnPlus[ViewerDose::CELLS_X + 1], columnMinus[ViewerDose::CELLS_X + 1];
  for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix) {
    columnPlus[ix] = PixelX(canvas, ix);
    columnMinus[ix] = PixelX(canvas, -ix);
  }
  for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz) {
    // Height Z is drawn upwards and y grows downwards: Z = +iz is row y = -iz.
    const int rowUp = PixelY(canvas, -iz);
    const int rowDown = PixelY(canvas, iz);
    const double* row = dose.Row(component, plane, iz);
    for (int ix = 1; ix <= ViewerDose::CELLS_X; ++ix) {
      const QRgb color = cellColor(row[ix], ix, iz);
      Put(image, columnPlus[ix], rowUp, color);
      Put(image, columnMinus[ix], rowUp, color);
      Put(image, columnPlus[ix], rowDown, color);
      Put(image, columnMinus[ix], rowDown, color);
    }
  }
  canvas.DrawImage(image);
}

void DrawOutline(Canvas& canvas, double phantomA, double phantomB) {
  const double a = Tame(5 * phantomA);  // mm, half the straight part
  const double b = Tame(5 * phantomB);  // mm, radius of the half-discs
  const QColor black(0, 0, 0);
  canvas.Line(-a, b, a, b, black);
  canvas.Line(-a, -b, a, -b, black);
  canvas.Arc(-a, 0, b, PI / 2, 3 * PI / 2, black);
  canvas.Arc(a, 0, b, 0, PI / 2, black);
  canvas.Arc(a, 0, b, 3 * PI / 2, 2 * PI, black);
}

}  // namespace

void DrawAxialMaps(Canvas& total, Canvas& primary, Canvas& scattered, const ViewerDose& dose,
                   int axialPlane, double phantomA, double phantomB) {
  DrawAxialMaps(total, primary, scattered, dose, axialPlane, phantomA, phantomB,
                [](double fraction, int, int) { return MapColor(fraction); });
}

void DrawAxialMaps(Canvas& total, Canvas& primary, Canvas& scattered, const ViewerDose& values,
                   int axialPlane, double phantomA, double phantomB, const MapCellColor& color) {
  const int plane = std::clamp(axialPlane, 1, ViewerDose::CELLS_Y);
  DrawAxialMap(total, values, DoseComponent::Total, plane, color);
  DrawAxialMap(primary, values, DoseComponent::Primary, plane, color);
  DrawAxialMap(scattered, values, DoseComponent::Scattered, plane, color);
  for (Canvas* canvas : {&primary, &scattered, &total}) DrawOutline(*canvas, phantomA, phantomB);
}

double DrawProfile(Canvas& profile, const ViewerDose& dose, int axialPlane, double phantomA,
                   double phantomB, std::optional<double> airKermaMilliGray) {
  const int plane = std::clamp(axialPlane, 1, ViewerDose::CELLS_Y);
  const QColor black(0, 0, 0), grey(128, 128, 128), blue(0, 0, 255), red(255, 0, 0);
  const double w = 5 * (phantomA + phantomB);  // ProfileHalfWidth, mm
  const double wd = Tame(w);

  profile.SetLineWidth(1);
  profile.Rectangle(-wd, 0, wd, 200, black);
  // Grid lines past the canvas's edge would not show; stopping there keeps a
  // huge width from drawing for ever.
  const double gridEnd = std::min(wd, 220.0);
  for (double x = 0; x <= gridEnd; x += 10) {
    profile.Line(x, 0, x, 200, grey);
    profile.Line(-x, 0, -x, 200, grey);
  }
  profile.Line(0, 0, 0, 200, black);
  for (int y = 20; y <= 180; y += 20) profile.Line(-wd, y, wd, y, grey);
  profile.Line(-wd, 100, wd, 100, black);

  // The texts stand where the graph puts them; those that a wide phantom
  // pushes inside the frame are drawn last, on a patch of background, so
  // that the curves do not run through them.
  // Texts are measured in pixels and placed in the graph's units: on a
  // layout shown smaller the two differ, and a text placed by its pixel
  // width would run into the frame.
  const QFontMetrics metrics(profile.font());
  const double unitsX = std::fabs(profile.Scale().UnitsPerPixelX());
  const double unitsY = std::fabs(profile.Scale().UnitsPerPixelY());
  const auto textWidth = [&metrics, unitsX](const std::string& text) {
    return metrics.horizontalAdvance(QString::fromStdString(text)) * unitsX;
  };
  const double textHeight = metrics.height() * unitsY;
  const ProfileScaleTexts scale =
      airKermaMilliGray ? ProfileScaleTexts{MilliGrayScaleText(100, *airKermaMilliGray),
                                            MilliGrayScaleText(50, *airKermaMilliGray),
                                            MilliGrayScaleText(0, *airKermaMilliGray)}
                        : PERCENT_PROFILE_SCALE;
  const std::vector<PlacedText> texts = ProfileTexts(w, textWidth, textHeight, scale);
  for (const PlacedText& text : texts) {
    if (!text.InsideFrame) profile.Text(text.X, text.Y, QString::fromStdString(text.Text), black);
  }

  profile.SetLineWidth(2);
  // The grid holds 200 cells across: the curves stop there however wide the
  // phantom claims to be.
  const int lastCell = ProfileCellCount(w);
  // Scattered first, total last, so that the total's black stays on top.
  struct Curve {
    DoseComponent Component;
    QColor Color;
  };
  const Curve curves[] = {{DoseComponent::Scattered, blue},
                          {DoseComponent::Primary, red},
                          {DoseComponent::Total, black}};
  // A dose above 100 % runs along the frame's top instead of over the
  // texts and the canvas's edge.
  profile.SetClip(-wd, 0, wd, 200);
  for (const double side : {1.0, -1.0}) {
    for (const Curve& curve : curves) {
      const double* row = dose.Row(curve.Component, plane, 1);
      profile.SetPixel(side, Tame(200 * row[1]), curve.Color);
      for (int ix = 2; ix <= lastCell; ++ix)
        profile.LineTo(side * ix, Tame(200 * row[ix]), curve.Color);
    }
  }
  profile.ClearClip();
  profile.Rectangle(-wd, 0, wd, 200, black);
  profile.SetLineWidth(1);
  for (const PlacedText& text : texts) {
    if (!text.InsideFrame) continue;
    const QString label = QString::fromStdString(text.Text);
    profile.FillRectangle(text.X, text.Y, text.X + textWidth(text.Text), text.Y - textHeight,
                          profile.Background());
    profile.Text(text.X, text.Y, label, black);
  }
  return w;
}

void DrawSagittalMap(Canvas& sagittal, const ViewerDose& dose, double phantomB) {
  QImage image = Backdrop(sagittal);
  for (int iy = 1; iy <= ViewerDose::CELLS_Y; ++iy) {
    // Each 5 mm cell fills five pixels on each side of the centre, from
    // 5 iy - 5 up to but not including 5 iy.
    int columns[10];
    for (int k = 0; k < 5; ++k) {
      columns[k] = PixelX(sagittal, 5 * iy - 5 + k);
      columns[5 + k] = PixelX(sagittal, 5 - 5 * iy - k);
    }
    for (int iz = 1; iz <= ViewerDose::CELLS_Z; ++iz) {
      const QRgb color = MapColor(dose(DoseComponent::Total, 1, iy, iz));
      const int rowDown = PixelY(sagittal, iz);
      const int rowUp = PixelY(sagittal, -iz);
      for (const int px : columns) {
        Put(image, px, rowDown, color);
        Put(image, px, rowUp, color);
      }
    }
  }
  sagittal.DrawImage(image);
  const double b = Tame(5 * phantomB);
  sagittal.SetLineWidth(1);
  sagittal.Rectangle(-201, b + 1, 201, -b - 1, QColor(0, 0, 0));
}

void DrawSagittalDoseScale(Canvas& sagittal, std::optional<double> airKermaMilliGray) {
  const double width = SAGITTAL_SCALE_RIGHT - SAGITTAL_SCALE_LEFT;
  // One column per unit, each in the map's own colour for its dose, so that
  // the bar and the map can be compared pixel by pixel.
  for (int i = 0; i <= static_cast<int>(width); ++i) {
    const QColor color = QColor::fromRgb(MapColor(i / width));
    sagittal.Line(SAGITTAL_SCALE_LEFT + i, SAGITTAL_SCALE_TOP, SAGITTAL_SCALE_LEFT + i,
                  SAGITTAL_SCALE_BOTTOM, color);
  }
  const QColor black(0, 0, 0);
  sagittal.SetLineWidth(1);
  sagittal.Rectangle(SAGITTAL_SCALE_LEFT - 1, SAGITTAL_SCALE_TOP - 1, SAGITTAL_SCALE_RIGHT + 1,
                     SAGITTAL_SCALE_BOTTOM + 1, black);
  const QFontMetrics metrics(sagittal.font());
  const double below = SAGITTAL_SCALE_BOTTOM + 2;
  const struct {
    double at;
    const char* text;
  } ticks[] = {{0, "0"}, {0.5, "50"}, {1, "100"}};
  for (const auto& tick : ticks) {
    const double x = SAGITTAL_SCALE_LEFT + tick.at * width;
    sagittal.Line(x, SAGITTAL_SCALE_BOTTOM + 1, x, below, black);
    const QString text =
        airKermaMilliGray
            ? QString::fromStdString(MilliGrayScaleText(100 * tick.at, *airKermaMilliGray))
            : QString::fromLatin1(tick.text);
    const double halfWidth =
        metrics.horizontalAdvance(text) / 2.0 * std::fabs(sagittal.Scale().UnitsPerPixelX());
    sagittal.Text(x - halfWidth, below, text, black);
  }
  // The unit, under the numbers: the legend beside the map then shows the
  // errors, whose per cent is another one.
  const QString unit = airKermaMilliGray ? QStringLiteral("mGy") : QStringLiteral("% of air kerma");
  const double unitWidth =
      metrics.horizontalAdvance(unit) * std::fabs(sagittal.Scale().UnitsPerPixelX());
  const double lineHeight = metrics.height() * std::fabs(sagittal.Scale().UnitsPerPixelY());
  sagittal.Text((SAGITTAL_SCALE_LEFT + SAGITTAL_SCALE_RIGHT - unitWidth) / 2, below + lineHeight,
                unit, black);
}

void DrawLegend(Canvas& legend) {
  DrawLegend(legend, [](int v) { return qRgb(255, 255 - v, 255 - v); });
}

void DrawLegend(Canvas& legend, const std::function<QRgb(int level)>& color) {
  legend.SetLineWidth(1);
  for (int v = 0; v <= 255; ++v) legend.Line(0, v, 5, v, QColor(color(v)));
  for (int tick = 0; tick <= 10; ++tick)
    legend.Line(4, 25.5 * tick, 6, 25.5 * tick, QColor(0, 0, 0));
}

}  // namespace tessalin
