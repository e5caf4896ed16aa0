// A fixed layout shown smaller as a whole when its window has less room than
// it needs (a 1366 x 768 screen for the viewer's 1467 x 811 pixels): every
// place, size and typeface is scaled by one factor, so that the controls keep
// their places relative to one another, every text stays inside its control
// and nothing needs scrolling. With the room for it the layout is exactly the
// one it was built as. Canvases scale their drawing with their size; what is
// drawn on them has to be drawn again after a change.
#pragma once

#include <QFont>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace tessalin {

// Where a rectangle of the layout goes at a factor, apart from any widget.
// A text label keeps the point its text is aligned to (its left edge, right
// edge or centre) at the scaled place, so that a right-aligned caption still
// ends where the box it names begins.
enum class FitAnchor { Left, Centre, Right };
QRect ScaledRect(const QRect& design, double factor);
// The same for a label whose text needs textSize: never smaller than that,
// grown around the anchor.
QRect ScaledLabelRect(const QRect& design, double factor, const QSize& textSize,
                      FitAnchor horizontal, FitAnchor vertical);
// A typeface's pixel size at a factor: rounded, never below MIN_FONT_PIXELS.
inline constexpr int MIN_FONT_PIXELS = 9;
int ScaledFontPixels(int designPixels, double factor);

class LayoutFit {
 public:
  // Below this factor the texts would be too small to read: a window smaller
  // than that shows the layout cut on the right and at the foot.
  static constexpr double MIN_FACTOR = 0.6;

  // The factor for a client area room: the largest, at most 1, at which the
  // design size fits, but not below MIN_FACTOR.
  static double FactorFor(const QSize& design, const QSize& room);

  // Takes the places and typefaces the widgets have now as the design
  // (factor 1): the direct children of every container (a container that is
  // the child of another is scaled as well).
  void Record(const std::vector<QWidget*>& containers);

  // Places and sets every recorded widget for factor; false when the factor
  // is the one in effect (nothing is touched then).
  bool Apply(double factor);

  double Factor() const { return factor_; }
  // A rectangle of the design (pixels at factor 1) at the factor in effect.
  QRect Scaled(const QRect& design) const { return ScaledRect(design, factor_); }
  // A recorded widget's typeface at the factor in effect (its own when it is
  // not recorded).
  QFont FontOf(const QWidget* widget) const;
  // A recorded widget put back where the factor in effect places it, with
  // the size its text needs now (a label whose text changed).
  void Replace(QWidget* widget) const;

 private:
  struct Design {
    QPointer<QWidget> Widget;
    QRect Place;
    QFont Font;
  };
  const Design* Find(const QWidget* widget) const;
  void Place(const Design& design) const;

  std::vector<Design> designs_;
  double factor_ = 1;
};

}  // namespace tessalin
