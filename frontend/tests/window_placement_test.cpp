// Every window on the screen, whole and centred, and the viewer, larger than
// a 1366 x 768 screen, whole there: scaled down as one, never cut off.
#include <QApplication>
#include <QLabel>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "appearance.h"
#include "canvas.h"
#include "dose_shade.h"
#include "setup_window.h"
#include "viewer_fixture.h"
#include "start_window.h"
#include "tessalin_app.h"
#include "viewer_driver.h"
#include "viewer_window.h"
#include "window_placement.h"

using namespace tessalin;

namespace {

// A 1366 x 768 screen less a 30-pixel panel, and an openbox-like frame.
const QRect SMALL_SCREEN(0, 0, 1366, 738);
const QMargins FRAME(1, 21, 1, 4);

QRect FrameRect(const QRect& client, const QMargins& frame) { return client + frame; }

}  // namespace

class WindowPlacementTest : public QObject, public fixture::ViewerDriver {
  Q_OBJECT

  // The viewer's controls that show: those of its layout and its strip,
  // and the labels on its canvases.
  QList<QWidget*> Controls() {
    QList<QWidget*> controls;
    QList<QWidget*> parents{viewer->LayoutArea(), Get<QWidget>("KermaExportStrip")};
    for (QWidget* canvas : viewer->LayoutArea()->findChildren<Canvas*>()) parents << canvas;
    for (QWidget* parent : parents) {
      for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isVisible()) controls << child;
      }
    }
    return controls;
  }
  QRect PlaceInWindow(QWidget* control) {
    return QRect(control->mapTo(viewer, QPoint(0, 0)), control->size());
  }
  static QString Describe(QWidget* control) {
    const auto* label = qobject_cast<QLabel*>(control);
    return control->objectName() + (label ? " \"" + label->text() + "\"" : QString());
  }
  // The viewer resized to size: every control whole in the window and no
  // text cut; overlaps gets the pairs of controls that overlap.
  void LayOutAt(const QSize& size, QSet<QString>& overlaps) {
    viewer->resize(size);
    QCoreApplication::processEvents();
    overlaps.clear();
    const QList<QWidget*> controls = Controls();
    for (QWidget* control : controls) {
      const QRect place = PlaceInWindow(control);
      QVERIFY2(viewer->rect().contains(place), qPrintable(Describe(control)));
      if (auto* label = qobject_cast<QLabel*>(control)) {
        QVERIFY2(label->width() >= label->sizeHint().width() &&
                     label->height() >= label->sizeHint().height(),
                 qPrintable(Describe(control)));
      }
      if (auto* button = qobject_cast<QPushButton*>(control); button && !button->text().isEmpty()) {
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                 qPrintable(Describe(control)));
      }
      for (QWidget* other : controls) {
        if (other == control || other->isAncestorOf(control) || control->isAncestorOf(other))
          continue;
        if (place.intersects(PlaceInWindow(other)))
          overlaps << Describe(control) + " / " + Describe(other);
      }
    }
  }
  // A dose that grows steadily across the map, so that a map drawn for
  // another size shows other colours at a place.
  static double RampDose(int c, int cellX, int, int cellZ) {
    return c == 1 ? cellX / 500.0 : cellZ / 500.0;
  }
  // The total-dose map's pixel at the place of cell (cellX, cellZ) shows
  // that cell's ramp dose (or a neighbour's, where a scaled map puts
  // several cells into one pixel), not a drawing of another size.
  void MapShowsPatternAt(int cellX, int cellZ) {
    const Canvas* map = Get<Canvas>("Picture3");
    const QPointF at = map->Scale().ToPixel(cellX, -cellZ);
    const QRgb shown = map->Image().pixel(static_cast<int>(std::floor(at.x() + 0.5)),
                                          static_cast<int>(std::floor(at.y() + 0.5)));
    QSet<QRgb> near;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dz = -1; dz <= 1; ++dz) {
        const int x = std::abs(cellX) + dx, z = std::abs(cellZ) + dz;
        const int s = DoseShade(RampDose(1, x, 1, z) + RampDose(2, x, 1, z));
        near << qRgb(255, s, s);
      }
    }
    QVERIFY2(near.contains(shown), qPrintable(QString::number(shown, 16)));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    RecordMessages();
  }

  // A window that fits is centred at its full size; one that does not is
  // cut to the area if it can shrink, and otherwise keeps its top-left
  // corner (and title bar) on the screen.
  void placementInAnArea_data() {
    QTest::addColumn<QSize>("minimum");
    QTest::addColumn<QSize>("maximum");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("expected");  // client rectangle
    QTest::newRow("fixed, fits") << QSize(734, 396) << QSize(734, 396) << SMALL_SCREEN
                                 << QRect(316, 179, 734, 396);
    QTest::newRow("resizable, too large")
        << QSize(100, 100) << QSize(1467, 811) << SMALL_SCREEN << QRect(1, 21, 1364, 713);
    QTest::newRow("fixed, too large")
        << QSize(1467, 811) << QSize(1467, 811) << SMALL_SCREEN << QRect(1, 21, 1467, 811);
    QTest::newRow("area off the origin")
        << QSize(200, 100) << QSize(200, 100) << QRect(1366, 100, 1000, 700)
        << QRect(1366 + 400, 100 + 308, 200, 100);
  }
  void placementInAnArea() {
    QFETCH(QSize, minimum);
    QFETCH(QSize, maximum);
    QFETCH(QRect, area);
    QFETCH(QRect, expected);
    QWidget window;
    window.setMinimumSize(minimum);
    window.setMaximumSize(maximum);
    const QRect place = PlacementIn(&window, area, FRAME);
    QCOMPARE(QRect(place.topLeft() + QPoint(FRAME.left(), FRAME.top()), place.size()), expected);
    if (maximum.width() <= area.width() && maximum.height() <= area.height()) {
      QVERIFY(area.contains(FrameRect(expected, FRAME)));
    }
  }

  // On a 1366 x 768 screen the viewer lies whole on it without a scroll
  // bar: the layout scaled down as one, every control whole in the window,
  // no two controls overlapping that do not at full size and no text cut,
  // the maps drawn again at each size. With the room for it, the layout is
  // exactly the one built.
  void viewerFitsSmallScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1366, 768));
    QVERIFY(fixture::WriteText(dir.filePath("fit.tsl2").toStdString(),
                               fixture::ResultFileText({}, RampDose)));
    messages.clear();
    app = std::make_unique<TessalinApp>(dir.path());
    app->OpenViewer();
    viewer = &app->ViewerWindow();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(screen.contains(viewer->frameGeometry()));
    Load("fit.tsl2");
    const QSize placed = viewer->size();
    QVERIFY(viewer->LayoutFactor() < 1);
    // The only scroll bars are those of the file list.
    for (const QScrollBar* bar : viewer->findChildren<QScrollBar*>()) {
      QVERIFY(!bar->isVisible() || Get<QListWidget>("File1")->isAncestorOf(bar));
    }

    QSet<QString> small, full;
    LayOutAt(placed, small);
    QCOMPARE(viewer->size(), placed);
    MapShowsPatternAt(60, 40);
    LayOutAt(viewer->maximumSize(), full);
    QCOMPARE(viewer->LayoutFactor(), 1.0);
    QCOMPARE(Get<Canvas>("Picture3")->geometry(), TwipsRect(15720, 120, 6135, 5415));
    QCOMPARE(Get<QPushButton>("Command14")->font().pixelSize(), 21);
    MapShowsPatternAt(60, 40);
    QVERIFY2(full.contains(small), qPrintable(QStringList((small - full).values()).join('\n')));
    LayOutAt(placed, small);
    MapShowsPatternAt(-150, 70);
    CloseViewer();
  }

  // Each time the application shows a window it lies whole on the screen,
  // centred, even after the user moved it away.
  void windowsShownOnTheScreen() {
    TessalinApp tessalin(dir.path());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto onScreen = [&area](QWidget& window) {
      const QRect frame = window.frameGeometry();
      return area.contains(frame) ||
             // a window larger than the screen: its corner on it, its size cut
             (frame.topLeft() == area.topLeft() && window.maximumWidth() > area.width());
    };
    const auto centred = [&area](QWidget& window) {
      const QPoint offset = window.frameGeometry().center() - area.center();
      return window.frameGeometry().width() > area.width() ||
             (std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1);
    };
    tessalin.Run();
    QVERIFY(onScreen(tessalin.StartWindow()));
    QVERIFY(centred(tessalin.StartWindow()));
    tessalin.OpenViewer();
    Form2& viewer = tessalin.ViewerWindow();
    QVERIFY(onScreen(viewer));
    QVERIFY(viewer.width() <= area.width());
    viewer.move(area.right() - 10, area.bottom() - 10);  // dragged nearly off the screen
    tessalin.ReturnToStart(&viewer);
    tessalin.StartWindow().move(-500, -300);
    tessalin.OpenSetup();
    QVERIFY(onScreen(tessalin.SetupWindow()));
    QVERIFY(centred(tessalin.SetupWindow()));
    tessalin.ReturnToStart(&tessalin.SetupWindow());
    QVERIFY(onScreen(tessalin.StartWindow()));
    QVERIFY(centred(tessalin.StartWindow()));
    tessalin.OpenViewer();
    QVERIFY(onScreen(viewer));
    tessalin.ReturnToStart(&viewer);
  }
};

// The offscreen platform's screen made 1366 x 768, the size the viewer must
// be usable on, before the application object exists.
int main(int argc, char* argv[]) {
  const std::string config =
      (std::filesystem::temp_directory_path() / "tessalin_placement_screen.json").string();
  {
    std::ofstream out(config);
    out << R"({"windowFrameMargins": true, "screens": [{"name": "small", "x": 0, "y": 0, )"
           R"("width": 1366, "height": 768, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})";
  }
  qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + config.c_str());
  QApplication application(argc, argv);
  WindowPlacementTest test;
  QTEST_SET_MAIN_SOURCE_PATH
  return QTest::qExec(&test, argc, argv);
}
#include "window_placement_test.moc"
