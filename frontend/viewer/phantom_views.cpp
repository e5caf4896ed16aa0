/*
 * Draws the phantom viewer's slices, colour bar and profile graph onto canvases. ForSliceCells
 * walks the three orthogonal slices through a cell, and LargestSliceDose and SlicesErrorFullScale
 * use it over solid cells only to derive the colours' full scales. A slice is drawn in the
 * canvas's mm coordinates, so FitSliceScale must run before DrawPhantomSlice. Each pixel takes its
 * cell's dose or error colour, then a second pass outlines material changes. The bar and the graph
 * set their own pixel scales and convert per cent to mGy only when a kerma scale is given.
 */
#include "phantom_views.h"

#include <QFontMetrics>
#include <QImage>
#include <algorithm>
#include <cmath>

#include "canvas.h"
#include "dose_shade.h"
#include "number_pattern.h"
#include "phantom_readout.h"
#include "uncertainty_shade.h"

namespace tessalin {
namespace {

// Pixels whose centre lies off the grid get this grey, and they are never outlined.
const QColor OUTSIDE_GRID(236, 236, 236);

// Calls visit(cellIndex) for every cell of the three slices through cell.
template <typename Visit>
void ForSliceCells(const tsl2::VolumeGrid& g, const std::array<int, 3>& cell, Visit visit) {
  // The slice of fixed Y. Cells where two slices cross are visited once for each slice that holds
  // them.
  for (int z = 0; z < g.cells[2]; ++z)
    for (int x = 0; x < g.cells[0]; ++x) visit(g.Index(x, cell[1], z));
  // The slice of fixed Z.
  for (int y = 0; y < g.cells[1]; ++y)
    for (int x = 0; x < g.cells[0]; ++x) visit(g.Index(x, y, cell[2]));
  // The slice of fixed X.
  for (int z = 0; z < g.cells[2]; ++z)
    for (int y = 0; y < g.cells[1]; ++y) visit(g.Index(cell[0], y, z));
}

}  // namespace

// Total is also what any component outside the listed cases returns.
const std::vector<float>& ComponentValues(const PhantomResult& result, PhantomComponent component) {
  switch (component) {
    case PhantomComponent::Primary:
      return result.Primary;
    case PhantomComponent::Scattered:
      return result.Scattered;
    case PhantomComponent::Total:
      break;
  }
  return result.Total;
}

double LargestSliceDose(const PhantomResult& result, const std::array<int, 3>& cell) {
  // Indexed by material label; a cell whose label is not solid is skipped. Starting from 0 means a
  // slice set with no solid cell gives 0.
  const std::vector<bool> solid = result.SolidLabels();
  double largest = 0;
  ForSliceCells(result.Grid, cell, [&](std::size_t c) {
    if (solid[result.Material[c]])
      largest = std::max(largest, static_cast<double>(result.Total[c]));
  });
  return largest;
}

double SlicesErrorFullScale(const PhantomResult& result, const std::array<int, 3>& cell,
                            const std::optional<KermaScale>& kerma) {
  const std::vector<bool> solid = result.SolidLabels();
  std::vector<DosedError> cells;
  ForSliceCells(result.Grid, cell, [&](std::size_t c) {
    // The !(x > 0) form skips zero, negative and NaN errors alike. Dose and error are halved from
    // per cent to fractions before the kerma's error is combined in.
    if (!solid[result.Material[c]] || !(result.TotalError[c] > 0)) return;
    cells.push_back(
        {result.Total[c] / 100.0, CombinedRelativeError(result.TotalError[c] / 100.0, kerma)});
  });
  return ErrorFullScale(cells);
}

// Both axes share the larger mm per pixel, so the whole slice fits. For example, a 320 x 200 mm
// slice on 400 x 400 px gives max(0.8, 0.5) = 0.8 mm/px, so the vertical range widens to vMid ±
// 160 mm.
void FitSliceScale(Canvas& canvas, const tsl2::VolumeGrid& grid, SliceOrientation orientation) {
  const SliceAxes axes = AxesOf(orientation);
  const std::array<double, 2> h = GridEdgesMm(grid, axes.Horizontal);
  const std::array<double, 2> v = GridEdgesMm(grid, axes.Vertical);
  const int border = canvas.BorderWidth();
  // The max(1, …) keeps a collapsed canvas from dividing by zero.
  const double width = std::max(1, canvas.width() - 2 * border);                    // px
  const double height = std::max(1, canvas.height() - 2 * border);                  // px
  const double perPixel = std::max((h[1] - h[0]) / width, (v[1] - v[0]) / height);  // mm
  const double hMid = 0.5 * (h[0] + h[1]), vMid = 0.5 * (v[0] + v[1]);
  const double halfW = 0.5 * width * perPixel, halfH = 0.5 * height * perPixel;
  // With VerticalUp, the first corner gets the larger vertical mm, so values grow upward on
  // screen.
  if (axes.VerticalUp) {
    canvas.SetScale(hMid - halfW, vMid + halfH, hMid + halfW, vMid - halfH);
  } else {
    canvas.SetScale(hMid - halfW, vMid - halfH, hMid + halfW, vMid + halfH);
  }
}

void DrawPhantomSlice(Canvas& canvas, const PhantomResult& result, SliceOrientation orientation,
                      int normalIndex, const SliceStyle& style) {
  const tsl2::VolumeGrid& g = result.Grid;
  const SliceAxes axes = AxesOf(orientation);
  // RGB32 lets each scan line be written as QRgb. detach() makes the pixels written below the
  // image's own.
  QImage image = canvas.Image().convertToFormat(QImage::Format_RGB32);
  image.detach();
  const int width = image.width(), height = image.height();
  const CanvasScale& scale = canvas.Scale();
  // Each pixel's cell along the two shown axes (-1: off the grid), the
  // pixel's centre deciding.
  std::vector<int> column(static_cast<std::size_t>(width)), row(static_cast<std::size_t>(height));
  // The cell of each column and each row is looked up once, so the per-pixel loop only combines
  // them.
  for (int px = 0; px < width; ++px) {
    column[static_cast<std::size_t>(px)] =
        CellIndexAt(g, axes.Horizontal, scale.ToUser(px + 0.5, 0).x()).value_or(-1);
  }
  for (int py = 0; py < height; ++py) {
    row[static_cast<std::size_t>(py)] =
        CellIndexAt(g, axes.Vertical, scale.ToUser(0, py + 0.5).y()).value_or(-1);
  }
  const std::vector<float>& values = ComponentValues(result, style.Component);
  auto cellOf = [&](int ih, int iv) {
    std::array<int, 3> cell{};
    cell[static_cast<std::size_t>(axes.Normal)] = normalIndex;
    cell[static_cast<std::size_t>(axes.Horizontal)] = ih;
    cell[static_cast<std::size_t>(axes.Vertical)] = iv;
    return g.Index(cell[0], cell[1], cell[2]);
  };
  auto colorOf = [&](std::size_t c) -> QRgb {
    if (style.Mode == PhantomMapMode::Dose) {
      // The dose is a fraction of the full scale; for example, 50 % over a full scale of 100 gives
      // DoseShade(0.5). Red stays 255 while green and blue fall together.
      const int s = DoseShade(values[c] / style.FullScalePercent);
      return qRgb(255, s, s);
    }
    // The error always comes from TotalError, whatever the chosen component. A non-positive error
    // is coloured as 0.
    const double error = result.TotalError[c] > 0
                             ? CombinedRelativeError(result.TotalError[c] / 100.0, style.Kerma)
                             : 0.0;
    const ShadeColor color = ErrorCellColor(error, result.Material[c] != 0, style.ErrorFullScale);
    return qRgb(color.Red, color.Green, color.Blue);
  };
  // The label of each pixel, to draw the outlines where it changes.
  std::vector<int> labels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), -1);
  const QRgb off = OUTSIDE_GRID.rgb();
  for (int py = 0; py < height; ++py) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    const int iv = row[static_cast<std::size_t>(py)];
    for (int px = 0; px < width; ++px) {
      const int ih = column[static_cast<std::size_t>(px)];
      // Off-grid pixels keep label -1, which the outline pass skips.
      if (ih < 0 || iv < 0) {
        line[px] = off;
        continue;
      }
      const std::size_t c = cellOf(ih, iv);
      line[px] = colorOf(c);
      labels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) +
             static_cast<std::size_t>(px)] = result.Material[c];
    }
  }
  const QRgb black = qRgb(0, 0, 0);
  // Each pixel is compared with its right neighbour and the pixel below. The last row and column
  // are therefore never blackened. Comparing labels rather than colours keeps the first black
  // pixels from spreading.
  for (int py = 0; py + 1 < height; ++py) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(py));
    const int* here =
        labels.data() + static_cast<std::size_t>(py) * static_cast<std::size_t>(width);
    const int* below = here + width;
    for (int px = 0; px + 1 < width; ++px) {
      // Only between two cells of the grid: its edge is the grey's own.
      if (here[px] < 0) continue;
      if ((here[px + 1] >= 0 && here[px + 1] != here[px]) ||
          (below[px] >= 0 && below[px] != here[px])) {
        line[px] = black;
      }
    }
  }
  canvas.DrawImage(image);
}

QRgb BarColor(PhantomMapMode mode, int level) {
  // Level 0 is white and level 255 is pure red; the error colour is read at 255 - level.
  if (mode == PhantomMapMode::Dose) return qRgb(255, 255 - level, 255 - level);
  const ShadeColor color = ErrorShadeColor(255 - level);
  return qRgb(color.Red, color.Green, color.Blue);
}

void DrawColourBar(Canvas& bar, const std::array<std::string, 11>& labels, const std::string& unit,
                   PhantomMapMode mode) {
  // Pixels: the bar's 256 levels stand in the canvas's middle, the labels to
  // its right, the unit above.
  const QFontMetrics metrics(bar.font());
  const int line = metrics.height();
  // Room of a line and a half above for the unit. The bar stays at least 50 px tall even on a
  // small canvas.
  const int top = line + line / 2;
  const int height = std::max(50, bar.Image().height() - top - line / 2 - 2);
  bar.SetScale(0, 0, bar.Image().width(), bar.Image().height());
  const int left = 4, barWidth = 16;
  for (int y = 0; y <= height; ++y) {
    // The top row gets 255 and the bottom row gets 0; for example, height 200 at y = 100 gives
    // 127.
    const int level = (height - y) * 255 / height;
    bar.Line(left, top + y, left + barWidth, top + y, QColor(BarColor(mode, level)));
  }
  bar.Rectangle(left - 1, top - 1, left + barWidth + 1, top + height + 1, QColor(0, 0, 0));
  for (int i = 0; i <= 10; ++i) {
    // Tick i stands at i tenths down, so labels[0] marks the full-scale end at the top.
    const int y = top + height * i / 10;
    bar.Line(left + barWidth + 1, y, left + barWidth + 5, y, QColor(0, 0, 0));
    bar.Text(left + barWidth + 8, y - line / 2,
             QString::fromStdString(labels[static_cast<std::size_t>(i)]), QColor(0, 0, 0));
  }
  bar.Text(2, 0, QString::fromStdString(unit), QColor(0, 0, 0));
}

void DrawProfileGraph(Canvas& graph, const PhantomResult& result,
                      const std::vector<ProfilePoint>& points,
                      const std::optional<KermaScale>& kerma) {
  const QFontMetrics metrics(graph.font());
  const int line = metrics.height();
  const int width = graph.Image().width(), height = graph.Image().height();
  graph.SetScale(0, 0, width, height);
  const QColor black(0, 0, 0), grey(190, 190, 190);
  const int left = metrics.horizontalAdvance(QStringLiteral("00000.0")) + 6;
  // Room on the right for half the last distance's number.
  const int right = width - 8 - metrics.horizontalAdvance(QStringLiteral("0000.0")) / 2;
  const int top = line + 4, bottom = height - 2 * line - 4;
  // On a canvas too small for a 20 px plot, nothing is drawn.
  if (right - left < 20 || bottom - top < 20) return;
  // With 8 mGy of air kerma, a 50 % cell plots as 4 mGy.
  const double factor = kerma ? kerma->MilliGray / 100 : 1.0;  // per cent -> the unit
  double largest = 0, length = 0;
  for (const ProfilePoint& p : points) {
    largest = std::max(largest, factor * result.Total[p.Cell]);
    length = std::max(length, p.DistanceMm);
  }
  const double fullScale = RoundFullScale(largest);
  // A span of 1 keeps a line of one point, or zero length, from dividing by zero.
  const double span = length > 0 ? length : 1;
  auto px = [&](double mm) { return left + (right - left) * mm / span; };
  auto py = [&](double value) { return bottom - (bottom - top) * value / fullScale; };
  // The labels are given the full scale back in per cent whenever a kerma converts them.
  const std::array<std::string, 11> labels =
      DoseScaleLabels(kerma ? fullScale / factor : fullScale, kerma);
  for (int i = 0; i <= 10; i += 2) {
    const double y = top + (bottom - top) * i / 10.0;
    graph.Line(left, y, right, y, grey);
    const QString text = QString::fromStdString(labels[static_cast<std::size_t>(i)]);
    graph.Text(left - 4 - metrics.horizontalAdvance(text), y - line / 2.0, text, black);
  }
  // Distance ticks at round steps (1, 2 or 5 times a power of ten), about
  // five over the line.
  double tick = std::pow(10.0, std::floor(std::log10(span / 5)));
  for (const double factorOfStep : {2.0, 5.0, 10.0}) {
    if (span / tick <= 6) break;
    tick = std::pow(10.0, std::floor(std::log10(span / 5))) * factorOfStep;
  }
  // A decimal place appears only for sub-millimetre steps.
  const char* tickPattern = tick >= 1 ? "#0" : "#0.0";
  // The 1e-9 tolerance keeps a tick that lands on the end despite rounding. At most 21 ticks are
  // drawn.
  for (int i = 0; i * tick <= span * (1 + 1e-9) && i <= 20; ++i) {
    const double mm = i * tick;
    const double x = px(mm);
    graph.Line(x, top, x, bottom, grey);
    const QString text = QString::fromStdString(tsl2::FormatNumber(mm, tickPattern));
    graph.Text(x - metrics.horizontalAdvance(text) / 2.0, bottom + 2, text, black);
  }
  graph.Text(left, 0, QString::fromStdString("線量 (" + DoseUnitText(kerma) + ")"), black);
  const QString axis = QStringLiteral("線に沿った距離 (mm)");
  graph.Text(right - metrics.horizontalAdvance(axis), bottom + 2 + line, axis, black);
  graph.Rectangle(left, top, right, bottom, black);
  if (points.empty()) return;
  struct Curve {
    const std::vector<float>* Values;
    QColor Color;
  };
  // The total comes last, so it is drawn over the other two.
  const Curve curves[] = {{&result.Scattered, QColor(0, 0, 255)},
                          {&result.Primary, QColor(255, 0, 0)},
                          {&result.Total, black}};
  // The clip keeps a curve above the rounded full scale inside the frame.
  graph.SetClip(left, top, right, bottom);
  graph.SetLineWidth(2);
  for (const Curve& curve : curves) {
    const std::vector<float>& v = *curve.Values;
    // Each curve starts from its first point so that the LineTo calls join from there, not from
    // the previous curve's end.
    graph.SetPixel(px(points.front().DistanceMm), py(factor * v[points.front().Cell]), curve.Color);
    for (const ProfilePoint& p : points)
      graph.LineTo(px(p.DistanceMm), py(factor * v[p.Cell]), curve.Color);
  }
  graph.SetLineWidth(1);
  graph.ClearClip();
  // The key, top right inside the frame.
  const char* names[3] = {"一次線", "散乱線", "合計"};
  // Each name's colour matches its curve: red for primary, blue for scattered, black for total.
  const QColor colors[3] = {QColor(255, 0, 0), QColor(0, 0, 255), black};
  int x = right - 4;
  // The key is placed from the right edge leftward, so the entries read primary, scattered, total
  // from left to right.
  for (int i = 2; i >= 0; --i) {
    const QString name = QString::fromUtf8(names[i]);
    x -= metrics.horizontalAdvance(name) + 22;
    graph.FillRectangle(x, top + 3, x + 14, top + 3 + line - 4, colors[i]);
    graph.Text(x + 17, top + 1, name, black);
  }
}

}  // namespace tessalin
