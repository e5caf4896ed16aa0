// Where a window goes on the screen: whole on it, centred, and no larger than
// the room the desktop leaves (panels excluded). A window larger than that
// room shrinks to it; one that cannot shrink (a fixed layout) keeps its size
// and its top-left corner on the screen, so its title bar stays in reach.
#pragma once

#include <QMargins>
#include <QRect>

class QWidget;

namespace tessalin {

// The frame (title bar and borders) the window manager puts around a window:
// the window's own once it has been shown with one, else that of another
// framed top-level window, else an estimate of a usual title bar and borders.
QMargins WindowFrameMargins(const QWidget* window);

// The client size and frame position of window centred in area (the
// available geometry of a screen): the size is the largest the window
// allows (its maximum, or its size when that is unbounded) cut to the area
// less the frame, but never below its minimum.
QRect PlacementIn(const QWidget* window, const QRect& area, const QMargins& frame);

// Resizes and moves a top-level window as PlacementIn says, on the screen it
// is on (the primary one before it is shown). Call it before each show.
void PlaceOnScreen(QWidget* window);

// Shows window: a hidden one placed by PlaceOnScreen first, so that every
// window comes back whole and centred each time it is shown.
void ShowOnScreen(QWidget* window);

}  // namespace tessalin
