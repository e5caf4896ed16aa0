// Form2, the result viewer, driven as a user would: pick, load, click the
// sagittal map, move over the maps and the profile, reset, leave.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>

#include "canvas.h"
#include "dose_shade.h"
#include "dose_views.h"
#include "message_box.h"
#include "milligray_readout.h"
#include "number_pattern.h"
#include "render_picture.h"
#include "run_record.h"
#include "viewer_driver.h"
#include "viewer_fixture.h"
#include "viewer_geometry.h"
#include "tessalin_app.h"
#include "start_window.h"
#include "viewer_window.h"

using namespace tessalin;
using fixture::PatternDose;

namespace {

QColor MapColor(double fraction) {
  const int s = DoseShade(fraction);
  return QColor(255, s, s);
}

QColor At(const Canvas* canvas, double x, double y) {
  const QPointF p = canvas->Scale().ToPixel(x, y);
  return canvas->Image().pixelColor(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
}

bool IsBlank(const Canvas* canvas) {
  const QImage& image = canvas->Image();
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != canvas->Background().rgb()) return false;
    }
  }
  return true;
}

QString Percent(double fraction) {
  return QString::fromStdString(FormatNumber(100 * fraction, "##0.0"));
}

}  // namespace

class ViewerWindowTest : public QObject, public fixture::ViewerDriver {
  Q_OBJECT

 public:
  CanvasLine* LineOf(const char* name) { return Get<CanvasLine>(name); }

  // A pick of a file that cannot be shown leaves the highlight elsewhere.
  void Pick(const QString& fileName, bool shown = true) {
    auto* list = Get<QListWidget>("File1");
    const auto items = list->findItems(fileName, Qt::MatchExactly);
    QVERIFY2(!items.isEmpty(), qPrintable(fileName));
    // A pick by mouse: the row moves on the press, the summary comes with the click.
    list->scrollToItem(items.first());
    const QPoint at = list->visualItemRect(items.first()).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    if (shown) QCOMPARE(list->currentItem(), items.first());
  }
  void LoadFile(const QString& fileName) {
    Pick(fileName);
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    Get<QPushButton>("Command14")->click();
  }
  void ClickOn(const char* canvas, double x, double y) {
    emit Get<Canvas>(canvas)->mousePressed(Qt::LeftButton, x, y);
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    RecordMessages();
    auto write = [this](const char* name, const fixture::FixtureHeader& header, long values = -1) {
      QVERIFY(fixture::WriteText(dir.filePath(name).toStdString(),
                                 fixture::ResultFileText(header, PatternDose, values)));
    };
    write("pattern.tsl2", {});
    fixture::FixtureHeader longName;  // fills the header's 30 characters
    longName.Comment = "W120kV_body_with_a_very_long_d";
    write("long_comment.tsl2", longName);
    fixture::FixtureHeader narrow;
    narrow.PhantomA = 15;
    narrow.PhantomB = 10;
    write("narrow.tsl2", narrow);
    fixture::FixtureHeader wide;  // beyond what the grid covers
    wide.PhantomA = 30;
    wide.PhantomB = 25;
    // Also a dose no per cent text can hold, in the first value of the file.
    // The engine's writer gives stars to a value past E+99, so this file is
    // one edited by hand: the value still fills its nine columns.
    std::string wideText = fixture::ResultFileText(wide, PatternDose);
    wideText.replace(tsl2::RESULT_HEADER_BYTES, tsl2::RESULT_VALUE_WIDTH, ".170E+309");
    QVERIFY(fixture::WriteText(dir.filePath("wide.tsl2").toStdString(), wideText));
    write("truncated.tsl2", {}, 5000);
    // 150 % next to Z = 0 from X = 50 to 60 mm: above the profile's frame.
    QVERIFY(fixture::WriteText(dir.filePath("hot.tsl2").toStdString(),
                               fixture::ResultFileText({}, [](int c, int ix, int iy, int iz) {
                                 return c == 1 && iz == 1 && ix >= 50 && ix <= 60
                                            ? 1.5
                                            : PatternDose(c, ix, iy, iz);
                               })));
    QVERIFY(fixture::WriteText(dir.filePath("corrupt.tsl2").toStdString(),
                               "x\r\n 60.0\r\n 40.0\r\n 10.0\r\n abc\r\n 20.0\r\n .90E+09\r\n"));
    QVERIFY(fixture::WriteText(dir.filePath("notes.txt").toStdString(), "not a result"));
    // The headless picture names files from the current folder.
    QVERIFY(QDir::setCurrent(dir.path()));
  }

  void init() { OpenViewer(); }
  void cleanup() { CloseViewer(); }

  void creation() {
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution"));
    // 22005 x 11565 twips, and the 600-twip strip of kerma, mGy and export
    // under it; the window shows it whole where the screen has room.
    QCOMPARE(viewer->LayoutArea()->size(), QSize(1467, 771 + 40));
    QCOMPARE(viewer->size(), QSize(1467, 771 + 40));
    QCOMPARE(viewer->maximumSize(), QSize(1467, 771 + 40));
    QStringList names;
    auto* list = Get<QListWidget>("File1");
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    QCOMPARE(names, QStringList({"corrupt.tsl2", "hot.tsl2", "long_comment.tsl2", "narrow.tsl2",
                                 "pattern.tsl2", "truncated.tsl2", "wide.tsl2"}));
    QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
    QVERIFY(!viewer->ResultLoaded());
    for (const char* line :
         {"Line10", "Line27", "Line28", "Line29", "Line30", "Line31", "Line32", "Line33"}) {
      QVERIFY2(!LineOf(line)->IsVisible(), line);
    }
    for (const char* hint : {"Label32", "Label33", "Label35", "Label36"}) {
      QVERIFY2(!Get<QLabel>(hint)->isVisible(), hint);
    }
    // The legend: white at its foot, pure red at its top, black ticks.
    const auto* legend = Get<Canvas>("Picture7");
    QCOMPARE(At(legend, 2, 0), QColor(255, 255, 255));
    QCOMPARE(At(legend, 2, 255), QColor(255, 0, 0));
    QCOMPARE(At(legend, 2, 128), QColor(255, 127, 127));
    QCOMPARE(At(legend, 5.5, 127.5), QColor(0, 0, 0));
  }

  void summaryEnablesOk() {
    QVERIFY(IsBlank(Get<Canvas>("Picture4")));
    Pick("pattern.tsl2");
    QVERIFY(!IsBlank(Get<Canvas>("Picture4")));
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    QVERIFY(!viewer->ResultLoaded());  // the summary alone loads nothing
    QVERIFY(messages.isEmpty());
  }

  void loadDrawsEveryView() {
    LoadFile("pattern.tsl2");
    QVERIFY(messages.isEmpty());
    QVERIFY(viewer->ResultLoaded());
    QCOMPARE(viewer->AxialPlane(), 1);
    QCOMPARE(viewer->ProfileHalfWidth(), 200.0);
    QCOMPARE(TextOf("Text4"), QString(" 0 -  5"));
    QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
    QVERIFY(LineOf("Line10")->IsVisible());
    QCOMPARE(LineOf("Line10")->X1(), 0.0);
    for (const char* hint : {"Label32", "Label33", "Label35", "Label36"}) {
      QVERIFY2(Get<QLabel>(hint)->isVisible(), hint);
    }

    // Each cell (ix, iz) of plane 1 fills the four pixels (+-ix, +-iz).
    struct Map {
      const char* canvas;
      int component;
    };
    for (const Map map : {Map{"Picture1", 1}, Map{"Picture2", 2}, Map{"Picture3", 0}}) {
      const auto* canvas = Get<Canvas>(map.canvas);
      auto dose = [&](int ix, int iz) {
        return map.component == 0 ? PatternDose(1, ix, 1, iz) + PatternDose(2, ix, 1, iz)
                                  : PatternDose(map.component, ix, 1, iz);
      };
      for (const auto& [ix, iz] :
           {std::pair{37, 12}, std::pair{1, 1}, std::pair{199, 60}, std::pair{150, 99}}) {
        for (const double sx : {1.0, -1.0}) {
          for (const double sz : {1.0, -1.0}) {
            QCOMPARE(At(canvas, sx * ix, sz * iz), MapColor(dose(ix, iz)));
          }
        }
      }
      // The row y = 0 and the column x = 0 carry no cell.
      QCOMPARE(At(canvas, 50, 0), QColor(Qt::white));
      QCOMPARE(At(canvas, 0, -50), QColor(Qt::white));
      // The outline: straight edges at y = +-100 from x -100 to 100.
      QCOMPARE(At(canvas, 50, 100), QColor(Qt::black));
      QCOMPARE(At(canvas, -50, -100), QColor(Qt::black));
    }

    // The sagittal map: 5 mm cells, five pixels on each side of the centre.
    const auto* sagittal = Get<Canvas>("Picture6");
    const QColor cell = MapColor(PatternDose(1, 1, 3, 12) + PatternDose(2, 1, 3, 12));
    for (const int x : {10, 14, -10, -14}) {
      QCOMPARE(At(sagittal, x, 12), cell);
      QCOMPARE(At(sagittal, x, -12), cell);
    }
    QCOMPARE(At(sagittal, 15, 12), MapColor(PatternDose(1, 1, 4, 12) + PatternDose(2, 1, 4, 12)));
    QCOMPARE(At(sagittal, 199, 40),
             MapColor(PatternDose(1, 1, 40, 40) + PatternDose(2, 1, 40, 40)));
    QCOMPARE(At(sagittal, 30, 0), QColor(Qt::white));
    QCOMPARE(At(sagittal, 30, -101), QColor(Qt::black));  // the 40 cm outline
    QCOMPARE(At(sagittal, 201, 50), QColor(Qt::black));

    // The profile: the 50 % line, and the total curve drawn last.
    const auto* profile = Get<Canvas>("Picture5");
    QCOMPARE(At(profile, 5, 100), QColor(Qt::black));
    QCOMPARE(At(profile, 60, 200 * (PatternDose(1, 60, 1, 1) + PatternDose(2, 60, 1, 1))),
             QColor(Qt::black));
    QCOMPARE(At(profile, 190, 30), QColor(128, 128, 128));  // the grid spans the whole width
    QCOMPARE(At(profile, -190, 30), QColor(128, 128, 128));
    QCOMPARE(At(profile, 200, 30), QColor(Qt::black));  // the frame
  }

  void profileOfNarrowPhantom() {
    LoadFile("narrow.tsl2");
    QCOMPARE(viewer->ProfileHalfWidth(), 125.0);
    const auto* profile = Get<Canvas>("Picture5");
    QCOMPARE(At(profile, 120, 30), QColor(128, 128, 128));
    QCOMPARE(At(profile, -120, 30), QColor(128, 128, 128));
    QCOMPARE(At(profile, 135, 30), QColor(Qt::white));  // no grid past the frame
    QCOMPARE(At(profile, -135, 30), QColor(Qt::white));
    QCOMPARE(At(profile, 125, 30), QColor(Qt::black));  // frame
    // The end text " 125 " stands below the frame's right end, none where
    // the text of a 200 mm half-width would stand.
    auto inkIn = [profile](double x1, double x2) {
      for (double x = x1; x <= x2; ++x) {
        for (double y = -8; y >= -22; --y) {
          if (At(profile, x, y) != QColor(Qt::white)) return true;
        }
      }
      return false;
    };
    QVERIFY(inkIn(105, 135));
    QVERIFY(inkIn(-135, -105));
    QVERIFY(!inkIn(160, 200));
    // The outline's straight edges run from x -75 to 75 at y +-50.
    const auto* map = Get<Canvas>("Picture1");
    QCOMPARE(At(map, 70, 50), QColor(Qt::black));
    QCOMPARE(At(map, -70, -50), QColor(Qt::black));
  }

  // At the default phantom (w = 200) the right-hand texts of the profile
  // would stand past the canvas: every text lies wholly inside it.
  void profileTextsInsideTheCanvas() {
    LoadFile("pattern.tsl2");
    const auto* profile = Get<Canvas>("Picture5");
    const QFontMetrics metrics(profile->font());
    auto width = [&metrics](const std::string& text) {
      return double(metrics.horizontalAdvance(QString::fromStdString(text)));
    };
    const CanvasScale& scale = profile->Scale();
    for (const PlacedText& text : ProfileTexts(200, width, metrics.height())) {
      const QPointF topLeft = scale.ToPixel(text.X, text.Y);
      const QRectF box(topLeft, QSizeF(width(text.Text), metrics.height()));
      QVERIFY2(QRectF(0, 0, profile->Image().width(), profile->Image().height()).contains(box),
               text.Text.c_str());
    }
    // "100" now shows above the frame's right end, where nothing else draws.
    bool ink = false;
    for (double x = 150; x <= 202; ++x) {
      for (double y = 202; y <= 209; ++y) ink = ink || At(profile, x, y) != QColor(Qt::white);
    }
    QVERIFY(ink);
  }

  // With a kerma in effect the legend's numbers, its unit, the profile's
  // scale and its legend are the doses in mGy, with the read-outs' decimals;
  // the colours stay those of the same dose fractions. Without one, the
  // picture is today's, to the pixel.
  void doseUnitFollowsTheKerma_data() {
    QTest::addColumn<QString>("kerma");       // mGy, as typed
    QTest::addColumn<QStringList>("legend");  // the 100 %, 50 % and 0 % labels
    QTest::newRow("20 mGy: 2 decimals") << "20" << QStringList{"20.00", "10.00", "0.00"};
    QTest::newRow("150 mGy: 1 decimal") << "150" << QStringList{"150.0", "75.0", "0.0"};
    QTest::newRow("2500 mGy: none") << "2500" << QStringList{"2500", "1250", "0"};
    QTest::newRow("0.2 mGy: 4 decimals") << "0.2" << QStringList{"0.2000", "0.1000", "0.0000"};
  }
  void doseUnitFollowsTheKerma() {
    QFETCH(QString, kerma);
    QFETCH(QStringList, legend);
    LoadFile("pattern.tsl2");
    auto* legendCanvas = Get<Canvas>("Picture7");
    auto* profileCanvas = Get<Canvas>("Picture5");
    const auto labels = [&] {
      QList<QLabel*> list;
      for (QLabel* label :
           legendCanvas->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        list << label;
      std::sort(list.begin(), list.end(), [](QLabel* a, QLabel* b) { return a->y() < b->y(); });
      return list;
    };
    QCOMPARE(labels().size(), 11);
    const QImage percentLegend = legendCanvas->Image();
    const QImage percentProfile = profileCanvas->Image();
    const QImage percentMap = Get<Canvas>("Picture3")->Image();
    QCOMPARE(labels().first()->text(), QString("100"));

    QVERIFY(viewer->EnterAirKerma(kerma));
    const double k = kerma.toDouble();
    const int decimals = MilliGrayDecimals(k);
    const std::string pattern = decimals == 0 ? "##0" : "##0." + std::string(decimals, '0');
    for (int i = 0; i < 11; ++i) {
      QLabel* label = labels()[i];
      QCOMPARE(label->text(),
               QString::fromStdString(FormatNumber((100 - 10 * i) * k / 100, pattern)));
      // Whole on the canvas, right of the ticks.
      QVERIFY2(legendCanvas->rect().contains(label->geometry()), qPrintable(label->text()));
      QVERIFY2(label->x() > legendCanvas->Scale().ToPixel(6, 0).x(), qPrintable(label->text()));
      QVERIFY(QFontMetrics(label->font()).horizontalAdvance(label->text()) <= label->width());
    }
    QCOMPARE(labels()[0]->text(), legend[0]);
    QCOMPARE(labels()[5]->text(), legend[1]);
    QCOMPARE(labels()[10]->text(), legend[2]);
    QCOMPARE(Get<QLabel>("LegendUnit")->text(), QString("mGy"));
    QCOMPARE(Get<QLabel>("Label24")->text(), QString("mGy"));
    QVERIFY(Get<QLabel>("ProfileLegend")->text().endsWith("(mGy)"));
    QVERIFY(!Get<QLabel>("ProfileLegend")->text().contains("% of air kerma"));
    // The bar and the maps keep their colours.
    QCOMPARE(legendCanvas->Image(), percentLegend);
    QCOMPARE(Get<Canvas>("Picture3")->Image(), percentMap);
    // The profile: the same curves, its scale in mGy, as the profile view
    // draws it for that kerma.
    Canvas expected;
    expected.resize(profileCanvas->size());
    expected.SetBackground(Qt::white);
    expected.SetBorderWidth(profileCanvas->BorderWidth());
    expected.setFont(profileCanvas->font());
    const auto& e = PROFILE_EDGES;
    expected.SetScale(e.Left, e.Top, e.Right, e.Bottom);
    expected.Clear();
    ResultHeader header;
    const auto dose = ReadResultFile(dir.filePath("pattern.tsl2").toStdString(), header);
    DrawProfile(expected, *dose, 1, header.PhantomA, header.PhantomB, k);
    QCOMPARE(profileCanvas->Image(), expected.Image());
    QVERIFY(profileCanvas->Image() != percentProfile);

    // No kerma: today's legend, unit and profile again.
    QVERIFY(viewer->EnterAirKerma(""));
    QCOMPARE(labels().first()->text(), QString("100"));
    QCOMPARE(Get<QLabel>("LegendUnit")->text(), QString("% of air kerma"));
    QCOMPARE(Get<QLabel>("Label24")->text(), QString("%"));
    QVERIFY(Get<QLabel>("ProfileLegend")->text().endsWith("(% of air kerma)"));
    QCOMPARE(profileCanvas->Image(), percentProfile);
    QCOMPARE(legendCanvas->Image(), percentLegend);
  }

  // Returning to the viewer leaves nothing picked while "OK" is disabled.
  // The profile says which curve is which and in what units, signs its left
  // end, and keeps a dose above 100 % inside its frame.
  void profileLegendLabelsAndClipping() {
    LoadFile("hot.tsl2");
    auto* profile = Get<Canvas>("Picture5");
    auto* legend = Get<QLabel>("ProfileLegend");
    QVERIFY(legend->isVisible());
    for (const char* part : {"#ff0000'>━</span> Primary", "#0000ff'>━</span> Scattered",
                             "#000000'>━</span> Total", "% of air kerma"}) {
      QVERIFY2(legend->text().contains(part), part);
    }
    // Whole on the canvas, above the frame's top, clear of "Z = 0" and of
    // the "100" at the frame's right end.
    const CanvasScale& scale = profile->Scale();
    QVERIFY(profile->rect().contains(legend->geometry()));
    QVERIFY(legend->geometry().bottom() < scale.ToPixel(0, 200).y() + profile->BorderWidth());
    QVERIFY(!legend->geometry().intersects(Get<QLabel>("Label42")->geometry()));
    // The left end reads −200 (the "-" of the curves' white band left of it).
    const QFontMetrics metrics(profile->font());
    const auto texts = ProfileTexts(
        200,
        [&metrics](const std::string& text) {
          return double(metrics.horizontalAdvance(QString::fromStdString(text)));
        },
        metrics.height());
    QCOMPARE(QString::fromStdString(texts[2].Text), QString(" −200 "));
    const auto hundred = std::find_if(texts.begin(), texts.end(),
                                      [](const PlacedText& text) { return text.Text == "100"; });
    QVERIFY(hundred != texts.end());
    QVERIFY(legend->geometry().right() + 4 <
            scale.ToPixel(hundred->X, 0).x() + profile->BorderWidth());
    // 150 % at X = 50..60 mm: the curve climbs to the frame's top and stops
    // there, nothing above it.
    for (double side : {-1.0, 1.0}) {
      int climbing = 0;
      for (double x = 45; x <= 65; ++x) {
        for (double y = 150; y <= 198; ++y) {
          const QColor c = At(profile, side * x, y);
          climbing += c == Qt::red || c == Qt::black;  // the primary, under the total
        }
        for (double y = 202; y <= 219; ++y) QCOMPARE(At(profile, side * x, y), QColor(Qt::white));
      }
      QVERIFY(climbing > 20);
    }
  }

  void entryClearsThePick() {
    Pick("pattern.tsl2");
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    Get<QPushButton>("Command6")->click();
    app->OpenViewer();
    QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
    auto* list = Get<QListWidget>("File1");
    QVERIFY(list->selectedItems().isEmpty());
    QVERIFY(list->currentItem() == nullptr);
    QVERIFY(messages.isEmpty());
    Pick("pattern.tsl2");  // the same name can be picked again at once
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
  }

  // A summary line cut by the canvas can be read whole in its tooltip.
  void summaryTooltipShowsTheWholeText() {
    Pick("long_comment.tsl2");
    const QString tip = Get<Canvas>("Picture4")->toolTip();
    QVERIFY2(tip.contains("W120kV_body_with_a_very_long_d"), qPrintable(tip));
    QVERIFY(tip.contains("SAD = 60.0 cm"));
    QVERIFY(Get<QListWidget>("File1")->item(2)->toolTip() == "long_comment.tsl2");
    Get<QPushButton>("Command1")->click();  // Reset clears the summary and its tooltip
    QVERIFY(Get<Canvas>("Picture4")->toolTip().isEmpty());
  }

  // The run record beside a result: its estimator and run time under the
  // summary when it names this very result; anything else is no record,
  // with no message and the summary as the header gives it.
  void runRecordShownOnlyForItsResult_data() {
    QTest::addColumn<QString>("recordText");
    QTest::addColumn<QString>("line");
    const QString hash = QString::fromStdString(
        tsl2::Sha256HexOfFile(dir.filePath("pattern.tsl2").toStdString()).value_or(""));
    const QString record = R"({"format": "tessalin-run-record", "format_version": 1,
        "result": {"file": "pattern.tsl2", "sha256": "%1"},
        "program": {"name": "TSL2-calc", "version": "0.1.0", "git_revision": "abc1234"},
        "start_time": "2026-12-13T07:05:00+09:00", "end_time": "2026-12-13T07:08:20+09:00",
        "wall_seconds": 200.0, "cpu_seconds": 790.0, "histories": 20000000, "seed": 0,
        "threads": 4, "ranks": 1, "mode": "parallel", "estimator": "track-length",
        "host": "ws1", "median_relative_error_total": 0.012})";
    QTest::newRow("this result's") << record.arg(hash) << "track-length, run 3 min 20 s";
    QTest::newRow("another result's") << record.arg(QString(64, 'a')) << "";
    QTest::newRow("cut short") << record.arg(hash).left(200) << "";
    QTest::newRow("not JSON") << QString("\x01\x02 nonsense") << "";
  }
  void runRecordShownOnlyForItsResult() {
    QFETCH(QString, recordText);
    QFETCH(QString, line);
    const QString recordFile = dir.filePath("pattern.run.json");
    QVERIFY(fixture::WriteText(recordFile.toStdString(), recordText.toStdString()));
    Pick("pattern.tsl2");
    QFile::remove(recordFile);
    QVERIFY(messages.isEmpty());
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    QCOMPARE(Get<QLabel>("RunRecordLabel")->text(), line);
    const QString tip = Get<Canvas>("Picture4")->toolTip();
    QVERIFY(tip.contains("SAD = 60.0 cm"));
    QCOMPARE(tip.contains("TSL2-calc 0.1.0 (abc1234)"), !line.isEmpty());
    Get<QPushButton>("Command1")->click();  // Reset clears it with the summary
    QVERIFY(Get<QLabel>("RunRecordLabel")->text().isEmpty());
  }

  void profileWidthText_data() {
    QTest::addColumn<double>("w");
    QTest::addColumn<QString>("text");
    QTest::newRow("200") << 200.0 << " 200 ";
    QTest::newRow("125") << 125.0 << " 125 ";
    QTest::newRow("127.5") << 127.5 << " 127.5 ";
  }
  void profileWidthText() {
    QFETCH(double, w);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(ProfileWidthText(w)), text);
  }

  void planeSelection_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("plane");
    QTest::addColumn<QString>("range");
    QTest::addColumn<double>("marker");
    QTest::newRow("0") << 0.0 << 1 << "0 - 5" << 1.0;
    QTest::newRow("3") << 3.0 << 1 << "0 - 5" << 3.0;
    // The range is written on the side of the centre the marker stands on.
    QTest::newRow("-3") << -3.0 << 1 << "-5 - 0" << -3.0;
    QTest::newRow("5") << 5.0 << 2 << "5 - 10" << 5.0;
    QTest::newRow("-5") << -5.0 << 2 << "-10 - -5" << -5.0;
    QTest::newRow("199") << 199.0 << 40 << "195 - 200" << 199.0;
    QTest::newRow("200") << 200.0 << 40 << "195 - 200" << 200.0;
    QTest::newRow("-200") << -200.0 << 40 << "-200 - -195" << -200.0;
  }
  void planeSelection() {
    QFETCH(double, x);
    QFETCH(int, plane);
    QFETCH(QString, range);
    QFETCH(double, marker);
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", x, -150);  // the height of the click plays no part
    QCOMPARE(viewer->AxialPlane(), plane);
    QCOMPARE(TextOf("Text4"), range);
    QCOMPARE(LineOf("Line10")->X1(), marker);
    QCOMPARE(LineOf("Line10")->X2(), marker);
    QVERIFY(LineOf("Line10")->IsVisible());
    const double total = PatternDose(1, 37, plane, 12) + PatternDose(2, 37, plane, 12);
    QCOMPARE(At(Get<Canvas>("Picture3"), -37, 12), MapColor(total));
    QCOMPARE(At(Get<Canvas>("Picture1"), 37, -12), MapColor(PatternDose(1, 37, plane, 12)));
    // The read-outs follow the new plane.
    MoveOn("Picture2", -37, 12);
    QCOMPARE(TextOf("Text2"), Percent(PatternDose(2, 37, plane, 12)));
  }

  // A distance typed under the sagittal map chooses its plane as a click
  // there does; a text that is not a distance on the phantom is refused.
  void typedDistanceChoosesThePlane_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("plane");  // 0: refused, the plane stays 3
    QTest::addColumn<QString>("range");
    QTest::newRow("37") << "37" << 8 << "35 - 40";
    QTest::newRow("-3") << "-3" << 1 << "-5 - 0";
    QTest::newRow("full-width 200") << "２００" << 40 << "195 - 200";
    QTest::newRow("0") << " 0 " << 1 << "0 - 5";
    QTest::newRow("beyond") << "250" << 0 << "-15 - -10";
    QTest::newRow("with unit") << "37 mm" << 0 << "-15 - -10";
    QTest::newRow("text") << "abc" << 0 << "-15 - -10";
  }
  void typedDistanceChoosesThePlane() {
    QFETCH(QString, typed);
    QFETCH(int, plane);
    QFETCH(QString, range);
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", -12, 0);
    auto* box = Get<QLineEdit>("Text6");
    box->setFocus();
    box->setText(typed);  // as an input method leaves it: full-width digits too
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(messages.size(), plane == 0 ? 1 : 0);
    if (plane == 0)
      QVERIFY2(messages.first().contains("「" + typed + "」"), qPrintable(messages.first()));
    QCOMPARE(viewer->AxialPlane(), plane == 0 ? 3 : plane);
    QCOMPARE(TextOf("Text4"), range);
  }

  void clickBeyondThePhantom() {
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", -7, 0);
    const QImage sagittal = Get<Canvas>("Picture6")->Image();
    ClickOn("Picture6", 203, 0);
    for (const char* canvas : {"Picture1", "Picture2", "Picture3", "Picture5"}) {
      QVERIFY2(IsBlank(Get<Canvas>(canvas)), canvas);
    }
    QCOMPARE(Get<Canvas>("Picture6")->Image(), sagittal);
    QCOMPARE(viewer->AxialPlane(), 2);
    QCOMPARE(TextOf("Text4"), QString("-10 - -5"));
    QCOMPARE(LineOf("Line10")->X1(), -7.0);
    ClickOn("Picture6", 20, 0);
    QVERIFY(!IsBlank(Get<Canvas>("Picture1")));
    QCOMPARE(viewer->AxialPlane(), 5);
  }

  // The read-outs always show the cell under the pointer on the plane shown:
  // a plane chosen by a click or by a typed distance shows the same place
  // anew, never the numbers of the plane before (the map's and the
  // profile's read-outs alike).
  void readoutsFollowThePlane_data() {
    QTest::addColumn<bool>("typed");
    QTest::newRow("click") << false;
    QTest::newRow("typed distance") << true;
  }
  void readoutsFollowThePlane() {
    QFETCH(bool, typed);
    const auto choose = [this, typed](int distance) {
      if (!typed) {
        ClickOn("Picture6", distance, 0);
        return;
      }
      auto* box = Get<QLineEdit>("Text6");
      box->setFocus();
      box->setText(QString::number(distance));
      QTest::keyClick(box, Qt::Key_Return);
    };
    LoadFile("pattern.tsl2");
    MoveOn("Picture3", -37, 12);
    QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, 37, 1, 12)));
    choose(51);
    QCOMPARE(viewer->AxialPlane(), 11);
    QCOMPARE(TextOf("Text4"), QString("50 - 55"));
    QCOMPARE(TextOf("Text5"), QString("-37"));
    QCOMPARE(TextOf("Text7"), QString("-12"));
    QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, 37, 11, 12)));
    QCOMPARE(TextOf("Text2"), Percent(PatternDose(2, 37, 11, 12)));
    QCOMPARE(TextOf("Text3"), Percent(PatternDose(1, 37, 11, 12) + PatternDose(2, 37, 11, 12)));
    MoveOn("Picture5", 40, 150);
    choose(-101);
    QCOMPARE(viewer->AxialPlane(), 21);
    QCOMPARE(TextOf("Text5"), QString("40"));
    QCOMPARE(TextOf("Text3"), Percent(PatternDose(1, 40, 21, 1) + PatternDose(2, 40, 21, 1)));
  }

  // Another result loaded under a still pointer shows its own values there,
  // and nothing where it has no cell.
  void readoutsFollowTheResult() {
    LoadFile("pattern.tsl2");
    MoveOn("Picture1", -55, 0);
    QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, 55, 1, 1)));
    LoadFile("hot.tsl2");  // 150 % primary there
    QCOMPARE(TextOf("Text1"), QString("150.0"));
    QCOMPARE(TextOf("Text5"), QString("-55"));
    MoveOn("Picture1", -180, 12);
    QVERIFY(!TextOf("Text1").isEmpty());
    LoadFile("narrow.tsl2");  // 25 cm wide: -180 is beside it
    for (const char* box : {"Text1", "Text2", "Text3", "Text5", "Text7"})
      QVERIFY2(TextOf(box).isEmpty(), box);
    QVERIFY(!LineOf("Line27")->IsVisible());
  }

  // A distance being typed (no Enter yet) stays while the pointer moves over
  // the sagittal map; Enter takes it, and the box follows the pointer again.
  void typedDistanceStaysUntilEnter() {
    LoadFile("pattern.tsl2");
    MoveOn("Picture6", 30, 0);
    auto* box = Get<QLineEdit>("Text6");
    QCOMPARE(box->text(), QString("30"));
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "-120");
    MoveOn("Picture6", 77, 0);
    QCOMPARE(box->text(), QString("-120"));
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(viewer->AxialPlane(), 25);
    QCOMPARE(TextOf("Text4"), QString("-125 - -120"));
    MoveOn("Picture6", 77, 0);
    QCOMPARE(box->text(), QString("77"));
    // A click instead of Enter: the click's plane, and the box follows again.
    box->selectAll();
    QTest::keyClicks(box, "33");
    ClickOn("Picture6", 12, 0);
    QCOMPARE(viewer->AxialPlane(), 3);
    MoveOn("Picture6", 14, 0);
    QCOMPARE(box->text(), QString("14"));
  }

  // The maps' ticks carry their numbers and the axes their unit; each text
  // whole on its canvas, the numbers at their ticks.
  void axisNumbersAndUnits() {
    const struct {
      const char* canvas;
      const char* across;
    } maps[] = {{"Picture1", "X (mm)"},
                {"Picture2", "X (mm)"},
                {"Picture3", "X (mm)"},
                {"Picture6", "Y (mm)"}};
    for (const auto& map : maps) {
      auto* canvas = Get<Canvas>(map.canvas);
      QStringList texts;
      for (const QLabel* label : canvas->findChildren<QLabel*>()) {
        texts << label->text();
        QVERIFY2(canvas->rect().contains(label->geometry()), qPrintable(label->text()));
        if (label->text() == "100" && label->y() > canvas->height() / 2 - 20) {
          const double tick = canvas->Scale().ToPixel(100, 0).x() + canvas->BorderWidth();
          QVERIFY(std::abs(label->geometry().center().x() - tick) <= 2);
        }
      }
      for (const char* text : {map.across, "Z (mm)", "-100", "100"})
        QVERIFY2(texts.contains(text), qPrintable(QString(map.canvas) + " " + text));
      QCOMPARE(texts.count("100"), 2);
      QCOMPARE(texts.count("-100"), 2);
    }
  }

  // A double click on a result opens it as a pick and "OK" do; one whose
  // summary cannot be read opens nothing (its message is the summary's).
  void doubleClickOpensAResult() {
    auto* list = Get<QListWidget>("File1");
    const auto doubleClick = [list](const QString& name) {
      QListWidgetItem* item = list->findItems(name, Qt::MatchExactly).first();
      const QPoint at = list->visualItemRect(item).center();
      // As the pointer gives it: a click, then the second press as a double
      // click, and its release.
      QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
      QTest::mouseRelease(list->viewport(), Qt::LeftButton, {}, at);
    };
    doubleClick("narrow.tsl2");
    QVERIFY(viewer->ResultLoaded());
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution - narrow.tsl2"));
    QCOMPARE(viewer->ProfileHalfWidth(), 125.0);
    QVERIFY(messages.isEmpty());
    doubleClick("corrupt.tsl2");
    QCOMPARE(messages.size(), 1);
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution - narrow.tsl2"));
    doubleClick("pattern.tsl2");
    QCOMPARE(viewer->ProfileHalfWidth(), 200.0);
  }

  void distanceReadout() {
    LoadFile("pattern.tsl2");
    MoveOn("Picture6", -37, 5);
    QCOMPARE(TextOf("Text6"), QString("-37"));
    MoveOn("Picture6", 204, 5);
    QCOMPARE(TextOf("Text6"), QString("1"));
  }

  void mapReadout_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<int>("cellX");  // -1: outside the rectangle, 0: the phantom
    QTest::addColumn<int>("cellZ");
    QTest::addColumn<QString>("textX");
    QTest::addColumn<QString>("textZ");
    QTest::newRow("(-37, 12)") << -37.0 << 12.0 << 37 << 12 << "-37"
                               << "-12";
    QTest::newRow("centre") << 0.0 << 0.0 << 1 << 1 << "0"
                            << "0";
    QTest::newRow("right edge") << 200.0 << 0.0 << 200 << 1 << "200"
                                << "0";
    QTest::newRow("top edge") << 0.0 << -100.0 << 1 << 100 << "0"
                              << "100";
    QTest::newRow("past right edge") << 201.0 << 0.0 << -1 << -1 << ""
                                     << "";
    QTest::newRow("past upper edge") << 0.0 << -101.0 << -1 << -1 << ""
                                     << "";
    // In the rectangle's corner beyond the racetrack there is no phantom:
    // the place is shown, no dose ("0.0" would read as a cold spot).
    QTest::newRow("corner outside racetrack") << 190.0 << 90.0 << 0 << 0 << "190"
                                              << "-90";
    QTest::newRow("cell crossed by the outline") << 172.0 << 71.0 << 172 << 71 << "172"
                                                 << "-71";
  }
  void mapReadout() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(int, cellX);
    QFETCH(int, cellZ);
    QFETCH(QString, textX);
    QFETCH(QString, textZ);
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", 12, 0);  // plane 3
    MoveOn("Picture1", 10, 10);  // cross-hairs shown and texts filled first
    for (const char* canvas : {"Picture1", "Picture2", "Picture3"}) {
      MoveOn(canvas, x, y);
      const bool inside = cellX >= 0;
      QCOMPARE(TextOf("Text5"), textX);
      QCOMPARE(TextOf("Text7"), textZ);
      for (const char* line :
           {"Line27", "Line28", "Line29", "Line30", "Line31", "Line32", "Line33"}) {
        QCOMPARE(LineOf(line)->IsVisible(), inside);
      }
      if (!inside || cellX == 0) {
        for (const char* box : {"Text1", "Text2", "Text3"}) QCOMPARE(TextOf(box), QString());
        continue;
      }
      QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, cellX, 3, cellZ)));
      QCOMPARE(TextOf("Text2"), Percent(PatternDose(2, cellX, 3, cellZ)));
      QCOMPARE(TextOf("Text3"),
               Percent(PatternDose(1, cellX, 3, cellZ) + PatternDose(2, cellX, 3, cellZ)));
      QCOMPARE(LineOf("Line27")->Y1(), y);
      QCOMPARE(LineOf("Line27")->X1(), -200.0);
      QCOMPARE(LineOf("Line28")->Y2(), y);
      QCOMPARE(LineOf("Line28")->X2(), 197.0);
      QCOMPARE(LineOf("Line33")->X1(), x);
      QCOMPARE(LineOf("Line30")->X2(), x);
      QCOMPARE(LineOf("Line30")->Y2(), 200.0);
    }
  }

  void profileReadout() {
    LoadFile("pattern.tsl2");
    MoveOn("Picture1", 10, 20);
    MoveOn("Picture5", -40, 150);
    QCOMPARE(TextOf("Text5"), QString("40"));
    QCOMPARE(TextOf("Text7"), QString("0"));
    QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, 40, 1, 1)));
    QCOMPARE(TextOf("Text2"), Percent(PatternDose(2, 40, 1, 1)));
    QCOMPARE(TextOf("Text3"), Percent(PatternDose(1, 40, 1, 1) + PatternDose(2, 40, 1, 1)));
    for (const char* line : {"Line30", "Line31", "Line32", "Line33"}) {
      QCOMPARE(LineOf(line)->X1(), -40.0);
      QVERIFY(LineOf(line)->IsVisible());
    }
    QCOMPARE(LineOf("Line27")->Y1(), 20.0);  // the horizontal cross-hairs stay
    // Leaving sideways hides the vertical lines and keeps the texts.
    MoveOn("Picture5", -201, 150);
    for (const char* line : {"Line30", "Line31", "Line32", "Line33"})
      QVERIFY(!LineOf(line)->IsVisible());
    QVERIFY(LineOf("Line27")->IsVisible());
    QCOMPARE(TextOf("Text5"), QString("40"));
  }

  // Real pointer events reach the read-out in the canvas's coordinates.
  void pointerEvents() {
    LoadFile("pattern.tsl2");
    auto* map = Get<Canvas>("Picture2");
    const QPointF pixel =
        map->Scale().ToPixel(-37, 12) + QPointF(map->BorderWidth(), map->BorderWidth());
    QMouseEvent move(QEvent::MouseMove, pixel, map->mapToGlobal(pixel), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(map, &move);
    QCOMPARE(TextOf("Text5"), QString("-37"));
    QCOMPARE(TextOf("Text7"), QString("-12"));
    auto* sagittal = Get<Canvas>("Picture6");
    const QPoint click = (sagittal->Scale().ToPixel(52, 0) +
                          QPointF(sagittal->BorderWidth(), sagittal->BorderWidth()))
                             .toPoint();
    QTest::mouseClick(sagittal, Qt::RightButton, {}, click);
    QCOMPARE(viewer->AxialPlane(), 11);
  }

  void nothingAnswersBeforeLoadOrAfterReset() {
    for (const bool loadFirst : {false, true}) {
      if (loadFirst) {
        LoadFile("pattern.tsl2");
        Get<QPushButton>("Command1")->click();
        QVERIFY(!viewer->ResultLoaded());
        QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
        QCOMPARE(LineOf("Line10")->X1(), 0.0);
        QVERIFY(Get<QLabel>("Label32")->isVisible());  // Reset leaves the hints
        for (const char* canvas :
             {"Picture1", "Picture2", "Picture3", "Picture4", "Picture5", "Picture6"}) {
          QVERIFY2(IsBlank(Get<Canvas>(canvas)), canvas);
        }
        // Nothing picked, nothing highlighted; a click picks the name again.
        QVERIFY(Get<QListWidget>("File1")->selectedItems().isEmpty());
        QVERIFY(!Get<QListWidget>("File1")->currentItem());
        Pick("pattern.tsl2");
        QVERIFY(Get<QPushButton>("Command14")->isEnabled());
        Get<QPushButton>("Command1")->click();
      }
      MoveOn("Picture1", -37, 12);
      MoveOn("Picture5", -40, 0);
      MoveOn("Picture6", 20, 0);
      ClickOn("Picture6", 20, 0);
      for (const char* box : {"Text1", "Text2", "Text3", "Text4", "Text5", "Text6", "Text7"}) {
        QCOMPARE(TextOf(box), QString());
      }
      for (const char* line : {"Line10", "Line27", "Line30", "Line31"})
        QVERIFY(!LineOf(line)->IsVisible());
      QVERIFY(IsBlank(Get<Canvas>("Picture1")));
    }
  }

  // A file that cannot be read: a message, and the viewer stays as it was.
  void badFileLeavesViewerUnchanged_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("summaryFails");
    QTest::newRow("truncated") << "truncated.tsl2" << false;
    QTest::newRow("text in the header") << "corrupt.tsl2" << true;
    QTest::newRow("vanished") << "vanished.tsl2" << true;
  }
  void badFileLeavesViewerUnchanged() {
    QFETCH(QString, file);
    QFETCH(bool, summaryFails);
    const QString vanished = dir.filePath("vanished.tsl2");
    QVERIFY(QFile::copy(dir.filePath("narrow.tsl2"), vanished));
    viewer->PrepareForEntry();  // lists it
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", -12, 0);
    MoveOn("Picture1", -37, 12);
    const QString doseText = TextOf("Text1");
    QVERIFY(QFile::remove(vanished));

    const QStringList canvases = {"Picture1", "Picture2", "Picture3",
                                  "Picture4", "Picture5", "Picture6"};
    std::vector<QImage> before;
    for (const QString& name : canvases) before.push_back(Get<Canvas>(qPrintable(name))->Image());

    Pick(file, !summaryFails);
    QCOMPARE(messages.size(), summaryFails ? 1 : 0);
    if (file == "corrupt.tsl2") {
      // In Japanese, with the line and the value in the user's words.
      QCOMPARE(messages.first(), QString("*** 結果ファイルを読み込めません ***\n\ncorrupt.tsl2\n"
                                         "5 行目：ファントムの a であるべき所に「abc」があります"));
    }
    if (file == "vanished.tsl2") {
      QCOMPARE(messages.first(), QString("*** 結果ファイルを読み込めません ***\n\nvanished.tsl2\n"
                                         "ファイルを開けません"));
    }
    QCOMPARE(Get<QPushButton>("Command14")->isEnabled(), !summaryFails);
    if (!summaryFails) {
      Get<QPushButton>("Command14")->click();
      QCOMPARE(messages.size(), 1);
      QVERIFY2(messages.first().contains(file), qPrintable(messages.first()));
    }
    // The list, the summary (compared below) and the title name the file shown.
    QCOMPARE(Get<QListWidget>("File1")->selectedItems().size(), 1);
    QCOMPARE(Get<QListWidget>("File1")->selectedItems().first()->text(), QString("pattern.tsl2"));
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution - pattern.tsl2"));
    QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
    for (int i = 0; i < canvases.size(); ++i) {
      QVERIFY2(Get<Canvas>(qPrintable(canvases[i]))->Image() == before[std::size_t(i)],
               qPrintable(canvases[i]));
    }
    QVERIFY(viewer->ResultLoaded());
    QCOMPARE(viewer->AxialPlane(), 3);
    QCOMPARE(viewer->ProfileHalfWidth(), 200.0);
    QCOMPARE(TextOf("Text4"), QString("-15 - -10"));
    QCOMPARE(LineOf("Line10")->X1(), -12.0);
    // The loaded data still answer.
    MoveOn("Picture1", 10, 10);
    MoveOn("Picture1", -37, 12);
    QCOMPARE(TextOf("Text1"), doseText);
  }

  // The title names the loaded file and nothing else; a broken pick before
  // any load leaves nothing highlighted, after a load the loaded file.
  void titleAndHighlightFollowTheShownFile() {
    auto* list = Get<QListWidget>("File1");
    const auto highlighted = [list] {
      return list->selectedItems().isEmpty() ? QString() : list->selectedItems().first()->text();
    };
    Pick("corrupt.tsl2", false);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(highlighted(), QString());
    QVERIFY(IsBlank(Get<Canvas>("Picture4")));
    Pick("truncated.tsl2");
    Get<QPushButton>("Command14")->click();
    QCOMPARE(messages.size(), 2);
    QCOMPARE(highlighted(), QString());
    QVERIFY(IsBlank(Get<Canvas>("Picture4")));
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution"));

    LoadFile("narrow.tsl2");
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution - narrow.tsl2"));
    const QImage summary = Get<Canvas>("Picture4")->Image();
    Pick("pattern.tsl2");  // a good summary moves the highlight, not the title
    QCOMPARE(highlighted(), QString("pattern.tsl2"));
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution - narrow.tsl2"));
    Pick("corrupt.tsl2", false);  // back to the summary shown, pattern's
    QCOMPARE(highlighted(), QString("pattern.tsl2"));
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    Pick("truncated.tsl2");
    Get<QPushButton>("Command14")->click();  // back to the loaded file
    QCOMPARE(highlighted(), QString("narrow.tsl2"));
    QVERIFY(Get<Canvas>("Picture4")->Image() == summary);
    QCOMPARE(messages.size(), 4);
    // A click on the highlighted file shows its summary again and can reload it.
    Pick("narrow.tsl2");
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    Get<QPushButton>("Command1")->click();
    QCOMPARE(viewer->windowTitle(), QString("  Dose distribution"));
  }

  void secondOkDuringLoadIsIgnored() {
    Pick("pattern.tsl2");
    // Fires while the first load yields to the event loop.
    QTimer::singleShot(0, this, [this] {
      Get<QListWidget>("File1")->setCurrentRow(5);  // truncated.tsl2: its header reads fine
      Get<QPushButton>("Command14")->click();
    });
    Get<QPushButton>("Command14")->click();
    QTRY_VERIFY(viewer->ResultLoaded());
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join("; ")));
    MoveOn("Picture1", -37, 12);
    QCOMPARE(TextOf("Text1"), Percent(PatternDose(1, 37, 1, 12)));
  }

  void loadingAgainStartsAfresh() {
    LoadFile("pattern.tsl2");
    ClickOn("Picture6", 150, 0);
    LoadFile("narrow.tsl2");
    QCOMPARE(viewer->AxialPlane(), 1);
    QCOMPARE(LineOf("Line10")->X1(), 0.0);
    QCOMPARE(TextOf("Text4"), QString(" 0 -  5"));
    QCOMPARE(At(Get<Canvas>("Picture6"), 160, 0), QColor(Qt::white));
    QCOMPARE(At(Get<Canvas>("Picture6"), 30, -51), QColor(Qt::black));  // outline for b = 10
  }

  // A picked second file shows its summary; the loaded one keeps answering.
  void summaryOfAnotherFileKeepsLoadedData() {
    LoadFile("narrow.tsl2");
    Pick("pattern.tsl2");
    QVERIFY(Get<QPushButton>("Command14")->isEnabled());
    MoveOn("Picture1", 130, 0);  // inside for a = b = 20, outside for the loaded 15, 10
    QCOMPARE(TextOf("Text5"), QString());
    MoveOn("Picture1", 120, 0);
    QCOMPARE(TextOf("Text5"), QString("120"));
  }

  void phantomBeyondTheGrid() {
    LoadFile("wide.tsl2");
    QCOMPARE(viewer->ProfileHalfWidth(), 275.0);
    MoveOn("Picture1", 200, 0);
    QCOMPARE(TextOf("Text5"), QString("200"));
    MoveOn("Picture1", 201, 0);  // inside the rectangle, past the grid
    QCOMPARE(TextOf("Text5"), QString());
    QVERIFY(!LineOf("Line31")->IsVisible());
    MoveOn("Picture1", 0, 101);
    QCOMPARE(TextOf("Text7"), QString());
    MoveOn("Picture5", 200, 0);
    QVERIFY(LineOf("Line30")->IsVisible());
    MoveOn("Picture5", -260, 0);
    QVERIFY(!LineOf("Line30")->IsVisible());
    QCOMPARE(TextOf("Text5"), QString("200"));
    MoveOn("Picture1", 0, 0);
    QCOMPARE(TextOf("Text1"), QString("*****"));
    QCOMPARE(TextOf("Text2"), Percent(PatternDose(2, 1, 1, 1)));
    QCOMPARE(TextOf("Text3"), QString("*****"));
  }

  void backThenReopenStartsEmpty() {
    LoadFile("pattern.tsl2");
    MoveOn("Picture1", -37, 12);
    Get<QPushButton>("Command6")->click();
    QVERIFY(app->StartWindow().isVisible());
    QVERIFY(viewer->isHidden());
    viewer->PrepareForEntry();
    viewer->show();
    QVERIFY(!viewer->ResultLoaded());
    QVERIFY(!Get<QPushButton>("Command14")->isEnabled());
    for (const char* line : {"Line10", "Line27", "Line30", "Line33"})
      QVERIFY(!LineOf(line)->IsVisible());
    for (const char* hint : {"Label32", "Label33", "Label35", "Label36"})
      QVERIFY(!Get<QLabel>(hint)->isVisible());
    MoveOn("Picture1", -37, 12);
    ClickOn("Picture6", 50, 0);
    QCOMPARE(TextOf("Text5"), QString());
    QCOMPARE(TextOf("Text4"), QString());
    QVERIFY(IsBlank(Get<Canvas>("Picture1")));
  }

  // The headless picture draws the chosen plane with the viewer's own code.
  void renderPicture() {
    const QString out = dir.filePath("plane3.png");
    QString error;
    QCOMPARE(RenderPicture({"--render", "pattern.tsl2", out, "--plane", "3"}, error), 0);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage picture(out);
    QVERIFY(!picture.isNull());
    // The picture starts 8 pixels left of and above the primary map; each
    // canvas draws inside a 2-pixel frame; the map's user origin is (-203, -178).
    const auto* map = Get<Canvas>("Picture1");
    const QPoint origin = QPoint(8, 8) + QPoint(map->BorderWidth(), map->BorderWidth());
    QCOMPARE(picture.pixelColor(origin + QPoint(-37 + 203, 12 + 178)),
             MapColor(PatternDose(1, 37, 3, 12)));
    QCOMPARE(picture.pixelColor(origin + QPoint(37 + 203, -12 + 178)),
             MapColor(PatternDose(1, 37, 3, 12)));
    // Under the views and their 8-pixel margin: the line of the run's
    // conditions, in dark text.
    QRect views;
    for (const char* name : {"Picture1", "Picture2", "Picture3", "Picture6", "Picture7", "Label24",
                             "Picture5", "Label29", "Text4", "Label30"}) {
      views |= viewer->findChild<QWidget*>(name)->geometry();
    }
    const int lineTop = views.height() + 16;
    QVERIFY2(picture.height() > lineTop + 8, qPrintable(QString::number(picture.height())));
    int dark = 0;
    for (int y = lineTop; y < picture.height(); ++y) {
      for (int x = 0; x < picture.width(); ++x) dark += qGray(picture.pixel(x, y)) < 128;
    }
    QVERIFY(dark > 100);
    // A kerma on the command line: the legend in mGy, the maps as they
    // were, and nothing kept beside the result.
    const QString inMilliGray = dir.filePath("plane3_mgy.png");
    QCOMPARE(
        RenderPicture(
            {"--render", "pattern.tsl2", inMilliGray, "--plane", "3", "--air-kerma", "20"}, error),
        0);
    const QImage milliGray(inMilliGray);
    QCOMPARE(milliGray.pixelColor(origin + QPoint(-37 + 203, 12 + 178)),
             MapColor(PatternDose(1, 37, 3, 12)));
    QVERIFY(milliGray != picture);
    QVERIFY(!QFile::exists(dir.filePath("pattern.airkerma")));
    // The kerma kept beside the result draws the same picture; --unit
    // percent draws today's whatever is kept.
    LoadFile("pattern.tsl2");
    QVERIFY(viewer->EnterAirKerma("20"));
    const QString kept = dir.filePath("plane3_kept.png");
    const QString percent = dir.filePath("plane3_percent.png");
    QCOMPARE(RenderPicture({"--render", "pattern.tsl2", kept, "--plane", "3"}, error), 0);
    QCOMPARE(RenderPicture(
                 {"--render", "pattern.tsl2", percent, "--plane", "3", "--unit", "percent"}, error),
             0);
    QVERIFY(viewer->EnterAirKerma(""));
    QCOMPARE(QImage(kept), milliGray);
    QCOMPARE(QImage(percent), picture);
  }

  void renderPictureErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // part of the error
    const QString out = dir.filePath("bad.png");
    QTest::newRow("missing file") << QStringList{"--render", "gone.tsl2", out} << "gone.tsl2";
    QTest::newRow("truncated file")
        << QStringList{"--render", "truncated.tsl2", out} << "truncated.tsl2";
    QTest::newRow("plane 0") << QStringList{"--render", "pattern.tsl2", out, "--plane", "0"}
                             << "--plane：「0」は 1〜40 の面の番号ではありません";
    QTest::newRow("plane 41") << QStringList{"--render", "pattern.tsl2", out, "--plane", "41"}
                              << "--plane：「41」は";
    QTest::newRow("plane text") << QStringList{"--render", "pattern.tsl2", out, "--plane", "3x"}
                                << "--plane：「3x」は";
    QTest::newRow("plane without a number")
        << QStringList{"--render", "pattern.tsl2", out, "--plane"}
        << "--plane：面の番号がありません";
    QTest::newRow("no picture name")
        << QStringList{"--render", "pattern.tsl2"}
        << "結果ファイルと画像ファイルを指定してください（Tessalin --render";
    QTest::newRow("kerma not a number")
        << QStringList{"--render", "pattern.tsl2", out, "--air-kerma", "12,5"}
        << "--air-kerma：「12,5」は正の数値（mGy）ではありません";
    QTest::newRow("kerma and CTDIvol")
        << QStringList{"--render", "pattern.tsl2",   out, "--air-kerma", "20", "--ctdivol",
                       "12",       "--ctdi-phantom", "32"}
        << "--ctdivol：空気カーマは --air-kerma か --ctdivol のどちらか一つ";
    QTest::newRow("CTDIvol without its phantom")
        << QStringList{"--render", "pattern.tsl2", out, "--ctdivol", "12"}
        << "--ctdi-phantom：CTDIvol の CTDI ファントム（16 か 32 cm）を指定してください";
    QTest::newRow("phantom without CTDIvol")
        << QStringList{"--render", "pattern.tsl2", out, "--ctdi-phantom", "32"}
        << "--ctdi-phantom：--ctdivol と一緒に使います";
    QTest::newRow("no CTDI result of the beam")
        << QStringList{"--render", "pattern.tsl2", out, "--ctdivol", "12", "--ctdi-phantom", "16"}
        << "16 cm ファントムの CTDI 結果が結果のフォルダにありません";
    QTest::newRow("unknown unit") << QStringList{"--render", "pattern.tsl2", out, "--unit", "Gy"}
                                  << "--unit：「Gy」は percent か mGy ではありません";
    QTest::newRow("kerma in per cent")
        << QStringList{"--render", "pattern.tsl2", out, "--unit", "percent", "--air-kerma", "20"}
        << "--air-kerma：% の線量に空気カーマは使いません";
    QTest::newRow("mGy without a kerma")
        << QStringList{"--render", "pattern.tsl2", out, "--unit", "mGy"}
        << "--unit mGy：空気カーマがありません";
    QTest::newRow("unwritable picture")
        << QStringList{"--render", "pattern.tsl2", dir.filePath("no/such/folder.png")}
        << "folder.png：画像を書き込めません 詳細：";
  }
  void renderPictureErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QString error;
    QCOMPARE(RenderPicture(arguments, error), 1);
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY2(!error.contains('\n'), qPrintable(error));  // one line, as the export's
    QVERIFY(!QFile::exists(dir.filePath("bad.png")));
    QVERIFY(messages.isEmpty());  // no dialog: the error goes back to the caller
  }

  void closeThroughFrameEndsTheViewer() {
    QPointer<Form2> form = viewer;
    LoadFile("pattern.tsl2");
    form->close();
    QVERIFY(app->StartWindow().isVisible());
    QTRY_VERIFY(form.isNull());
    // The next entry starts from creation.
    viewer = &app->ViewerWindow();
    QVERIFY(!viewer->ResultLoaded());
    QVERIFY(!LineOf("Line10")->IsVisible());
  }
};

QTEST_MAIN(ViewerWindowTest)
#include "viewer_window_test.moc"
