#include "window_placement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWidget>
#include <algorithm>

namespace tessalin {
namespace {

QMargins FrameOf(const QWidget* window) {
  const QRect frame = window->frameGeometry();
  const QRect client = window->geometry();
  return QMargins(client.left() - frame.left(), client.top() - frame.top(),
                  frame.right() - client.right(), frame.bottom() - client.bottom());
}

bool HasFrame(const QMargins& margins) { return !margins.isNull(); }

}  // namespace

QMargins WindowFrameMargins(const QWidget* window) {
  // Until the window manager has framed a window, Qt knows no frame for it;
  // every window of the program gets the same decoration.
  if (window->isVisible() && HasFrame(FrameOf(window))) return FrameOf(window);
  for (const QWidget* other : QApplication::topLevelWidgets()) {
    if (other != window && other->isVisible() && other->isWindow() &&
        !(other->windowFlags() & Qt::FramelessWindowHint) && HasFrame(FrameOf(other))) {
      return FrameOf(other);
    }
  }
  // The first window of all: a title bar and thin borders, as most window
  // managers draw them; a little too much costs a few pixels of a resizable
  // window, too little would put its foot off the screen.
  const int border = 4;
  const int titleBar =
      window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window) + 2 * border;
  return QMargins(border, titleBar, border, border);
}

QRect PlacementIn(const QWidget* window, const QRect& area, const QMargins& frame) {
  constexpr int UNBOUNDED = QWIDGETSIZE_MAX;
  QSize wanted = window->maximumSize();
  if (wanted.width() >= UNBOUNDED) wanted.setWidth(window->width());
  if (wanted.height() >= UNBOUNDED) wanted.setHeight(window->height());
  const QSize room(area.width() - frame.left() - frame.right(),
                   area.height() - frame.top() - frame.bottom());
  const QSize size = wanted.boundedTo(room).expandedTo(window->minimumSize());
  const int frameWidth = size.width() + frame.left() + frame.right();
  const int frameHeight = size.height() + frame.top() + frame.bottom();
  // Centred; a window larger than the area keeps its top-left corner in it.
  const int left = std::max(area.left(), area.left() + (area.width() - frameWidth) / 2);
  const int top = std::max(area.top(), area.top() + (area.height() - frameHeight) / 2);
  return QRect(QPoint(left, top), size);
}

void PlaceOnScreen(QWidget* window) {
  QScreen* screen = window->screen();
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  if (screen == nullptr) return;
  const QRect place = PlacementIn(window, screen->availableGeometry(), WindowFrameMargins(window));
  window->resize(place.size());
  // A window's position is that of its frame.
  window->move(place.topLeft());
}

void ShowOnScreen(QWidget* window) {
  if (window->isVisible()) {
    window->show();
    return;
  }
  const QMargins assumed = WindowFrameMargins(window);
  PlaceOnScreen(window);
  window->show();
  // The frame is known once the window is shown (at once on some platforms);
  // a frame other than the one assumed moves the window once more.
  if (WindowFrameMargins(window) != assumed) PlaceOnScreen(window);
}

}  // namespace tessalin
