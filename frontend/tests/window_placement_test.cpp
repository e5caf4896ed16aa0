// Every window on the screen, whole and centred, and the viewer, larger than
// a 1366 x 768 screen, still in reach there: scrolled, never cut off.
#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "setup_window.h"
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

  // On a 1366 x 768 screen the viewer fits inside it and every control can
  // be scrolled into view whole: the export button, the kerma strip and the
  // right-hand maps included.
  void viewerReachableOnSmallScreen() {
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QCOMPARE(screen.size(), QSize(1366, 768));
    messages.clear();
    app = std::make_unique<TessalinApp>(dir.path());
    app->OpenViewer();
    viewer = &app->ViewerWindow();
    QVERIFY(QTest::qWaitForWindowExposed(viewer));
    QVERIFY(screen.contains(viewer->frameGeometry()));
    QWidget* viewport = viewer->LayoutScroll->viewport();
    QTRY_VERIFY(viewport->height() < viewer->height() && viewport->width() < viewer->width());
    for (const char* name : {"File1", "Command14", "Command1", "Command6", "Picture1", "Picture3",
                             "Picture5", "Picture6", "Picture7", "Text3", "Text6", "ExportButton",
                             "AirKermaBox", "TotalMilliGrayBox"}) {
      auto* control = viewer->findChild<QWidget*>(name);
      QVERIFY2(control != nullptr, name);
      // Scrolled as far as the whole control needs (a text box alone would
      // be scrolled only as far as its cursor).
      const QRect place(control->mapTo(viewer->LayoutArea(), QPoint(0, 0)), control->size());
      viewer->LayoutScroll->ensureVisible(place.center().x(), place.center().y(),
                                          place.width() / 2 + 1, place.height() / 2 + 1);
      const QRect seen(control->mapTo(viewport, QPoint(0, 0)), control->size());
      QVERIFY2(viewport->rect().contains(seen), qPrintable(QString("%1 at %2,%3 %4x%5 in %6x%7")
                                                               .arg(name)
                                                               .arg(seen.x())
                                                               .arg(seen.y())
                                                               .arg(seen.width())
                                                               .arg(seen.height())
                                                               .arg(viewport->width())
                                                               .arg(viewport->height())));
    }
    // Given the room, the window shows the whole layout without scroll bars.
    viewer->resize(viewer->maximumSize());
    QTRY_COMPARE(viewport->size(), viewer->LayoutArea()->size());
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
