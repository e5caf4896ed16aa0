/*
 * Shrinks a fixed layout by one factor. Record stores each direct child's geometry and typeface as
 * the design at factor 1. FactorFor picks the factor from the room the window has, and Apply
 * re-places every recorded widget through Place, which sets the scaled typeface before the
 * rectangle. A label gets a rectangle sized to its sizeHint in that new typeface, grown around the
 * point its alignment keeps; any other widget gets the plain scaled rectangle. Record has to come
 * before Apply, and it resets the factor to 1 without moving anything.
 */
#include "layout_fit.h"

#include <QLabel>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace tessalin {
namespace {

// Edges rather than sizes are scaled, so that controls that touch or line up
// in the design still do.
int ScaledEdge(int edge, double factor) { return static_cast<int>(std::lround(edge * factor)); }

// Right wins when both Right and HCenter are set; with no horizontal flag the label keeps its left
// edge.
FitAnchor HorizontalAnchor(Qt::Alignment alignment) {
  if (alignment & Qt::AlignRight) return FitAnchor::Right;
  if (alignment & Qt::AlignHCenter) return FitAnchor::Centre;
  return FitAnchor::Left;
}

// Left and Right stand here for top and bottom.
FitAnchor VerticalAnchor(Qt::Alignment alignment) {
  if (alignment & Qt::AlignBottom) return FitAnchor::Right;
  if (alignment & Qt::AlignVCenter) return FitAnchor::Centre;
  return FitAnchor::Left;
}

// Start of a span of length grown from the span [start, start + length).
int Anchored(int start, int length, int grown, FitAnchor anchor) {
  switch (anchor) {
    case FitAnchor::Left:
      return start;
    case FitAnchor::Centre:
      // Integer division truncates toward zero: start 10, length 20, grown 25 gives 10 + (-5)/2 =
      // 8, so the odd pixel goes to the far side.
      return start + (length - grown) / 2;
    case FitAnchor::Right:
      return start + length - grown;
  }
  // Reached only for a value outside the three enumerators.
  return start;
}

}  // namespace

QRect ScaledRect(const QRect& design, double factor) {
  const int left = ScaledEdge(design.left(), factor);
  const int top = ScaledEdge(design.top(), factor);
  // The right edge is left + width (one past the last pixel), so neighbours stay touching: left
  // 10, width 15 at 0.6 becomes 6..15, and a neighbour at 25 also starts at 15.
  const int right = ScaledEdge(design.left() + design.width(), factor);
  const int bottom = ScaledEdge(design.top() + design.height(), factor);
  // At least one pixel, so a thin rule or gap control never vanishes.
  return QRect(left, top, std::max(1, right - left), std::max(1, bottom - top));
}

QRect ScaledLabelRect(const QRect& design, double factor, const QSize& textSize,
                      FitAnchor horizontal, FitAnchor vertical) {
  const QRect scaled = ScaledRect(design, factor);
  const int width = std::max(scaled.width(), textSize.width());
  const int height = std::max(scaled.height(), textSize.height());
  return QRect(Anchored(scaled.left(), scaled.width(), width, horizontal),
               Anchored(scaled.top(), scaled.height(), height, vertical), width, height);
}

int ScaledFontPixels(int designPixels, double factor) {
  // The floor never raises a design face already under MIN_FONT_PIXELS: 12 px at 0.6 gives 7,
  // floored to 9; 8 px at 0.6 stays 8.
  if (factor >= 1) return designPixels;
  return std::max(std::min(designPixels, MIN_FONT_PIXELS),
                  static_cast<int>(std::lround(designPixels * factor)));
}

double LayoutFit::FactorFor(const QSize& design, const QSize& room) {
  // An empty design would divide by zero.
  if (design.isEmpty()) return 1;
  const double factor = std::min({1.0, static_cast<double>(room.width()) / design.width(),
                                  static_cast<double>(room.height()) / design.height()});
  // The viewer's 1467 x 811 in 1366 x 768 gives min(0.931, 0.947) = 0.931.
  return std::max(MIN_FACTOR, factor);
}

void LayoutFit::Record(const std::vector<QWidget*>& containers) {
  designs_.clear();
  factor_ = 1;
  for (QWidget* container : containers) {
    for (QWidget* child : container->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
      // Only direct children; a nested container's own children are scaled only if that container
      // is also passed in.
      designs_.push_back({child, child->geometry(), child->font()});
    }
  }
}

QFont LayoutFit::FontOf(const QWidget* widget) const {
  const Design* design = Find(widget);
  if (design == nullptr) return widget->font();
  QFont font = design->Font;
  // A pixel-sized face is rounded and floored; a point-sized one is only shrunk, with no floor.
  if (font.pixelSize() > 0) {
    font.setPixelSize(ScaledFontPixels(font.pixelSize(), factor_));
  } else if (font.pointSizeF() > 0 && factor_ < 1) {
    font.setPointSizeF(font.pointSizeF() * factor_);
  }
  return font;
}

const LayoutFit::Design* LayoutFit::Find(const QWidget* widget) const {
  const auto found = std::find_if(designs_.begin(), designs_.end(),
                                  [widget](const Design& d) { return d.Widget == widget; });
  return found == designs_.end() ? nullptr : &*found;
}

void LayoutFit::Place(const Design& design) const {
  QWidget* widget = design.Widget;
  // The QPointer turns null once its widget is deleted, and that entry is skipped.
  if (widget == nullptr) return;
  // The font goes first because the label's sizeHint below depends on it.
  widget->setFont(FontOf(widget));
  if (const auto* label = qobject_cast<const QLabel*>(widget)) {
    widget->setGeometry(ScaledLabelRect(design.Place, factor_, label->sizeHint(),
                                        HorizontalAnchor(label->alignment()),
                                        VerticalAnchor(label->alignment())));
  } else {
    widget->setGeometry(Scaled(design.Place));
  }
}

void LayoutFit::Replace(QWidget* widget) const {
  if (const Design* design = Find(widget)) Place(*design);
}

bool LayoutFit::Apply(double factor) {
  // Exact comparison: the same factor returns false and touches nothing, so the caller can skip
  // redrawing its canvases.
  if (factor == factor_) return false;
  factor_ = factor;
  for (const Design& design : designs_) Place(design);
  return true;
}

}  // namespace tessalin
