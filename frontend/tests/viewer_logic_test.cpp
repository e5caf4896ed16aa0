// The viewer's window-free logic: result file reading, the colour shade, the
// summary lines, the pointer-to-cell mappings and the texts in mGy.
#include <QTemporaryDir>
#include <cmath>
#include <QtTest>
#include <sys/stat.h>

#include "dose_shade.h"
#include "layout_fit.h"
#include "example_run.h"
#include "milligray_readout.h"
#include "result_file.h"
#include "viewer_fixture.h"
#include "viewer_geometry.h"
#include "viewer_messages.h"
#include "viewer_summary.h"

using namespace tessalin;

namespace {

// Byte offset of the value in column (0-based) of dose row (0-based).
std::size_t ValueOffset(long row, int column) {
  return static_cast<std::size_t>(tsl2::RESULT_HEADER_BYTES +
                                  row * (tsl2::RESULT_ROW_CHARACTERS + 2) +
                                  column * tsl2::RESULT_VALUE_WIDTH);
}

}  // namespace

class ViewerLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void doseShade_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<int>("shade");
    QTest::newRow("0 %") << 0.0 << 255;
    QTest::newRow("25 %") << 0.25 << 191;
    QTest::newRow("50 %") << 0.5 << 127;
    QTest::newRow("75 %") << 0.75 << 63;
    QTest::newRow("100 %") << 1.0 << 0;
    QTest::newRow("120 %") << 1.2 << 0;
    QTest::newRow("0.4 %") << 0.004 << 253;
    QTest::newRow("negative stays white") << -0.5 << 255;
  }
  void doseShade() {
    QFETCH(double, fraction);
    QFETCH(int, shade);
    QCOMPARE(DoseShade(fraction), shade);
  }

  void summaryLines_data() {
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<QString>("lineA");
    QTest::addColumn<QString>("lineB");
    QTest::newRow("example") << 20.0 << 20.0 << "      a = 20 cm "
                             << "      b = 20 cm";
    QTest::newRow("circular section") << 0.0 << 20.0 << "      a =  cm "
                                      << "      b = 20 cm";
    QTest::newRow("half rounds away") << 12.5 << 12.5 << "      a = 13 cm "
                                      << "      b = 13 cm";
  }
  void summaryLines() {
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(QString, lineA);
    QFETCH(QString, lineB);
    ResultHeader header = tsl2::testing::ExampleResultHeader();
    header.PhantomA = a;
    header.PhantomB = b;
    const auto lines = SummaryLines(header, "W120kV.csv");
    QCOMPARE(QString::fromStdString(lines[0]), QString());
    QCOMPARE(QString::fromStdString(lines[1]), QString("    Spectrum data"));
    QCOMPARE(QString::fromStdString(lines[2]), QString("     W120kV.csv"));
    QCOMPARE(QString::fromStdString(lines[3]), QString("    SAD = 60.0 cm"));
    QCOMPARE(QString::fromStdString(lines[4]), QString("    Field size at SAD"));
    QCOMPARE(QString::fromStdString(lines[5]), QString::fromUtf8("     40.0 \u00d7 10.0 cm"));
    QCOMPARE(QString::fromStdString(lines[6]), QString("    Phantom size"));
    QCOMPARE(QString::fromStdString(lines[7]), lineA);
    QCOMPARE(QString::fromStdString(lines[8]), lineB);
    QCOMPARE(QString::fromStdString(lines[9]), QString("    History = 9.0E+08"));
  }

  // Every value lands where the engine wrote it, and the total is formed.
  void parseResultFile() {
    fixture::FixtureHeader fh;
    fh.PhantomA = 15;
    fh.PhantomB = 10;
    const std::string text = fixture::ResultFileText(fh, fixture::PatternDose);
    QCOMPARE(text.size(), std::size_t{14416077});
    ResultHeader header;
    const auto dose = ParseResultFile(text, "pattern.tsl2", header);
    QCOMPARE(header.ConditionComment, std::string("spectrum_120kV.csv            "));
    QCOMPARE(header.SourceAxisDistance, 60.0);
    QCOMPARE(header.BeamWidthRotation, 40.0);
    QCOMPARE(header.BeamWidthAxial, 10.0);
    QCOMPARE(header.PhantomA, 15.0);
    QCOMPARE(header.PhantomB, 10.0);
    QCOMPARE(header.HistoryCount, 900000000.0);
    struct Cell {
      int ix, iy, iz;
    };
    for (const Cell cell : {Cell{1, 1, 1}, Cell{200, 40, 100}, Cell{37, 3, 12}, Cell{200, 1, 1},
                            Cell{1, 40, 1}, Cell{1, 1, 100}}) {
      const double primary = fixture::PatternDose(1, cell.ix, cell.iy, cell.iz);
      const double scattered = fixture::PatternDose(2, cell.ix, cell.iy, cell.iz);
      QCOMPARE((*dose)(1, cell.ix, cell.iy, cell.iz), primary);
      QCOMPARE((*dose)(2, cell.ix, cell.iy, cell.iz), scattered);
      QCOMPARE((*dose)(0, cell.ix, cell.iy, cell.iz), primary + scattered);
    }
    // Index 0 of a position axis holds no cell.
    for (int c = 0; c <= 2; ++c) {
      QCOMPARE((*dose)(c, 0, 1, 1), 0.0);
      QCOMPARE((*dose)(c, 1, 0, 1), 0.0);
      QCOMPARE((*dose)(c, 1, 1, 0), 0.0);
    }
  }

  // Blanks, commas and line ends all separate values; the row structure
  // plays no part, and values may be written in any free form.
  void parseFreeForm() {
    std::string text = "name\r\n60,40 10\n+20\r\n2E1 9e8\r\n";
    text += "1.5E-01,";
    for (int i = 1; i < 1600000; ++i) text += " .500E+00";
    ResultHeader header;
    const auto dose = ParseResultFile(text, "free.tsl2", header);
    QCOMPARE(header.ConditionComment, std::string("name"));
    QCOMPARE(header.PhantomA, 20.0);
    QCOMPARE(header.PhantomB, 20.0);
    QCOMPARE(header.HistoryCount, 9e8);
    QCOMPARE((*dose)(1, 1, 1, 1), 0.15);
    QCOMPARE((*dose)(2, 200, 40, 100), 0.5);
    QCOMPARE((*dose)(0, 1, 1, 1), 0.65);
  }

  // Each error names the file, the line and the value; the viewer's message
  // says the same in Japanese.
  void parseErrors_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");  // part of the message
    QTest::addColumn<QString>("japanese");  // part of the viewer's message
    const std::string good = fixture::ResultFileText({}, fixture::PatternDose);
    QTest::newRow("empty") << QByteArray() << "line 1: the file ends within its first line"
                           << "1 行目の途中で終わっています";
    QTest::newRow("header cut short")
        << QByteArray("name\r\n 60.0\r\n 40.0\r\n") << "the file ends where BeamWidthAxial is due"
        << "がありません";
    QTest::newRow("text in the header") << QByteArray("name\r\n 60.0\r\n 40.0\r\n 10.0\r\n abc\r\n")
                                        << "line 5: \"abc\" is not a number (PhantomA)"
                                        << "5 行目：ファントムの a であるべき所に「abc」があります";
    QTest::newRow("one value short")
        << QByteArray::fromStdString(fixture::ResultFileText({}, fixture::PatternDose, 1599999))
        << "line 8007: the file ends where a dose value is due"
        << "データが 8007 行目で終わっていて、線量の値 がありません";
    std::string stars = good;
    // An overflowing E9.3 field is nine asterisks, glued to the value before.
    stars.replace(ValueOffset(3, 4), tsl2::RESULT_VALUE_WIDTH, "*********");
    QTest::newRow("asterisks") << QByteArray::fromStdString(stars)
                               << "*********\" is not a number (a dose value)"
                               << "線量の値 であるべき所に「";
    std::string glued = good;
    glued[32 + 5 * 7 + 10 + 9] = '-';  // a sign glued to the next value
    QTest::newRow("glued values") << QByteArray::fromStdString(glued) << "line 8: \"."
                                  << "8 行目：線量の値";
    std::string nan = good;
    nan.replace(ValueOffset(5000, 0), tsl2::RESULT_VALUE_WIDTH, "      nan");
    QTest::newRow("not finite") << QByteArray::fromStdString(nan) << "line 5008: \"nan\""
                                << "5008 行目：線量の値 であるべき所に「nan」があります";
    // ".123E-0" of a cut ".123E-02" is still a number; the width gives it away.
    QTest::newRow("cut inside the last exponent")
        << QByteArray::fromStdString(good.substr(0, good.size() - 3))
        << "line 8007: the file ends inside its last dose value \""
        << "データが 8007 行目で終わっていて、線量の値 がありません";
    // The kind of problem comes with the reader's error, not from its English
    // words: a value holding a quote and "ends" is shown whole.
    std::string quoted = good;
    quoted.replace(ValueOffset(7, 0) + 1, 8, "1\"ends\"2");
    QTest::newRow("quote in a value")
        << QByteArray::fromStdString(quoted) << "line 15: \"1\"ends\"2\" is not a number"
        << "15 行目：線量の値 であるべき所に「1\"ends\"2」があります";
    std::string escape = good;
    escape.replace(ValueOffset(7, 0) + 1, 8, std::string("\x1b[2J\x7f\x00\x01Z", 8));
    QTest::newRow("control bytes")
        << QByteArray::fromStdString(escape)
        << "line 15: \"\\x1b[2J\\x7f\\x00\\x01Z\" is not a number"
        << "15 行目：線量の値 であるべき所に「\\x1b[2J\\x7f\\x00\\x01Z」があります";
  }
  void parseErrors() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(QString, japanese);
    ResultHeader header;
    header.PhantomA = 7;
    try {
      ParseResultFile(std::string_view(text.constData(), std::size_t(text.size())), "bad.tsl2",
                      header);
      QFAIL("no error reported");
    } catch (const ResultFileError& error) {
      const QString message = QString::fromStdString(error.what());
      QVERIFY2(message.startsWith("bad.tsl2, "), qPrintable(message));
      QVERIFY2(message.contains(expected), qPrintable(message));
      const QString shown = ResultErrorMessage(error.Problem());
      QVERIFY2(shown.startsWith("*** 結果ファイルを読み込めません ***\n\nbad.tsl2\n"),
               qPrintable(shown));
      QVERIFY2(shown.contains(japanese), qPrintable(shown));
      // No internal names or English reach the user.
      QVERIFY2(!shown.contains("PhantomA") && !shown.contains("number"), qPrintable(shown));
    }
    QCOMPARE(header.PhantomA, 7.0);  // a failed read leaves the caller's header alone
  }

  void readFromDisk() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string path = dir.filePath("run.tsl2").toStdString();
    fixture::FixtureHeader fh;
    fh.PhantomA = 12.5;
    QVERIFY(fixture::WriteText(path, fixture::ResultFileText(fh, fixture::PatternDose)));
    ResultHeader header = ReadResultHeader(path);
    QCOMPARE(header.PhantomA, 12.5);
    QCOMPARE(header.HistoryCount, 9e8);
    ResultHeader full;
    const auto dose = ReadResultFile(path, full);
    QCOMPARE(full.PhantomA, 12.5);
    QCOMPARE((*dose)(1, 200, 40, 100), fixture::PatternDose(1, 200, 40, 100));

    // The summary needs only the header; a missing file is an error.
    const std::string headerOnly = dir.filePath("header.tsl2").toStdString();
    QVERIFY(
        fixture::WriteText(headerOnly, "x\r\n 1.0\r\n 2.0\r\n 3.0\r\n 4.0\r\n 5.0\r\n .60E+01"));
    QCOMPARE(ReadResultHeader(headerOnly).HistoryCount, 6.0);
    QVERIFY_THROWS_EXCEPTION(ResultFileError, ReadResultFile(headerOnly, full));
    QVERIFY_THROWS_EXCEPTION(ResultFileError,
                             ReadResultHeader(dir.filePath("gone.tsl2").toStdString()));

    // A huge file is refused before it is read into memory (sparse: no disk used).
    QFile huge(dir.filePath("huge.tsl2"));
    QVERIFY(huge.open(QIODevice::WriteOnly));
    QVERIFY(huge.resize(qint64{300} << 20));
    huge.close();
    try {
      ReadResultFile(huge.fileName().toStdString(), full);
      QFAIL("no error reported");
    } catch (const ResultFileError& error) {
      QVERIFY2(QString(error.what()).contains("too large"), error.what());
    }

    // A folder and a named pipe are refused without being opened; the pipe
    // used to block the window until something wrote to it.
    const std::string folder = dir.filePath("folder.tsl2").toStdString();
    QVERIFY(QDir().mkdir(QString::fromStdString(folder)));
    const std::string fifo = dir.filePath("pipe.tsl2").toStdString();
    QCOMPARE(::mkfifo(fifo.c_str(), 0600), 0);
    const std::pair<std::string, const char*> odd[] = {{folder, "is a folder, not a result file"},
                                                       {fifo, "not a regular file"}};
    for (const auto& [path, reason] : odd) {
      for (int reader = 0; reader < 2; ++reader) {
        try {
          if (reader == 0) {
            ReadResultHeader(path);
          } else {
            ReadResultFile(path, full);
          }
          QFAIL("no error reported");
        } catch (const ResultFileError& error) {
          QVERIFY2(QString(error.what()).contains(reason), error.what());
        }
      }
    }
  }

  void roundHalfEven_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("rounded");
    QTest::newRow("0.5") << 0.5 << 0;
    QTest::newRow("1.5") << 1.5 << 2;
    QTest::newRow("2.5") << 2.5 << 2;
    QTest::newRow("2.51") << 2.51 << 3;
    QTest::newRow("37") << 37.0 << 37;
    QTest::newRow("0.49") << 0.49 << 0;
  }
  void roundHalfEven() {
    QFETCH(double, value);
    QFETCH(int, rounded);
    QCOMPARE(RoundHalfEven(value), rounded);
  }

  void choosePlane_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<int>("plane");  // 0: no plane
    QTest::addColumn<double>("marker");
    QTest::newRow("centre") << 0.0 << 1 << 1.0;
    QTest::newRow("3") << 3.0 << 1 << 3.0;
    QTest::newRow("-3") << -3.0 << 1 << -3.0;
    QTest::newRow("5") << 5.0 << 2 << 5.0;
    QTest::newRow("-5") << -5.0 << 2 << -5.0;
    QTest::newRow("4.99") << 4.99 << 1 << 4.99;
    QTest::newRow("199") << 199.0 << 40 << 199.0;
    QTest::newRow("200") << 200.0 << 40 << 200.0;
    QTest::newRow("-200") << -200.0 << 40 << -200.0;
    QTest::newRow("203") << 203.0 << 0 << 0.0;
    QTest::newRow("-200.5") << -200.5 << 0 << 0.0;
  }
  void choosePlane() {
    QFETCH(double, x);
    QFETCH(int, plane);
    QFETCH(double, marker);
    const auto choice = ChoosePlane(x);
    QCOMPARE(choice.has_value(), plane != 0);
    if (choice) {
      QCOMPARE(choice->AxialPlane, plane);
      QCOMPARE(choice->MarkerX, marker);
    }
  }

  void mapReadoutCell_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("y");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<int>("cellX");  // -1: outside
    QTest::addColumn<int>("cellZ");
    QTest::newRow("(-37, 12)") << -37.0 << 12.0 << 20.0 << 20.0 << 37 << 12;
    QTest::newRow("centre") << 0.0 << 0.0 << 20.0 << 20.0 << 1 << 1;
    QTest::newRow("right edge") << 125.0 << -50.0 << 15.0 << 10.0 << 125 << 50;
    QTest::newRow("past right edge") << 126.0 << 0.0 << 15.0 << 10.0 << -1 << -1;
    QTest::newRow("past lower edge") << 0.0 << 51.0 << 15.0 << 10.0 << -1 << -1;
    QTest::newRow("corner outside racetrack") << -124.0 << 49.0 << 15.0 << 10.0 << 124 << 49;
    QTest::newRow("halves to even") << 2.5 << -3.5 << 20.0 << 20.0 << 2 << 4;
    QTest::newRow("near centre reads cell 0") << 0.4 << 0.5 << 20.0 << 20.0 << 0 << 0;
    QTest::newRow("beyond grid along X") << 210.0 << 0.0 << 30.0 << 20.0 << -1 << -1;
    QTest::newRow("grid end along X") << 200.0 << 0.0 << 30.0 << 20.0 << 200 << 1;
    QTest::newRow("beyond grid along Z") << 0.0 << 101.0 << 0.0 << 30.0 << -1 << -1;
  }
  void mapReadoutCell() {
    QFETCH(double, x);
    QFETCH(double, y);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(int, cellX);
    QFETCH(int, cellZ);
    const auto cell = MapReadoutCell(x, y, a, b);
    QCOMPARE(cell.has_value(), cellX >= 0);
    if (cell) {
      QCOMPARE(cell->CellX, cellX);
      QCOMPARE(cell->CellZ, cellZ);
    }
  }

  // The plane's range on the side it was chosen at: the grid is folded, so a
  // click at -120 shows the same cells as one at 120, but says where.
  void planeRangeText_data() {
    QTest::addColumn<int>("plane");
    QTest::addColumn<double>("side");
    QTest::addColumn<QString>("text");
    QTest::newRow("plane 1, right") << 1 << 3.0 << "0 - 5";
    QTest::newRow("plane 1, left") << 1 << -3.0 << "-5 - 0";
    QTest::newRow("plane 25, right") << 25 << 120.0 << "120 - 125";
    QTest::newRow("plane 25, left") << 25 << -120.0 << "-125 - -120";
    QTest::newRow("plane 40, left") << 40 << -200.0 << "-200 - -195";
  }
  void planeRangeText() {
    QFETCH(int, plane);
    QFETCH(double, side);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PlaneRangeText(plane, side)), text);
  }

  // A cell holds dose only where it reaches into the racetrack: one wholly
  // in a corner of the rectangle around it does not, one the outline
  // crosses (its centre outside) does.
  void cellTouchesPhantom_data() {
    QTest::addColumn<int>("cellX");
    QTest::addColumn<int>("cellZ");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("touches");
    QTest::newRow("centre") << 1 << 1 << 20.0 << 20.0 << true;
    QTest::newRow("straight part, top row") << 100 << 100 << 20.0 << 20.0 << true;
    QTest::newRow("above the straight part") << 100 << 101 << 20.0 << 20.0 << false;
    QTest::newRow("half-disc's end") << 200 << 1 << 20.0 << 20.0 << true;
    QTest::newRow("corner") << 190 << 90 << 20.0 << 20.0 << false;
    QTest::newRow("crossed by the arc, centre outside") << 172 << 71 << 20.0 << 20.0 << true;
    QTest::newRow("just beyond the arc") << 173 << 72 << 20.0 << 20.0 << false;
    QTest::newRow("narrow phantom's corner") << 124 << 49 << 15.0 << 10.0 << false;
    QTest::newRow("circle, cell 0 reads as 1") << 0 << 0 << 0.0 << 10.0 << true;
  }
  void cellTouchesPhantom() {
    QFETCH(int, cellX);
    QFETCH(int, cellZ);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, touches);
    QCOMPARE(CellTouchesPhantom(cellX, cellZ, a, b), touches);
  }

  // The layout's factor for a window: 1 with the room for it, else the
  // largest that fits, never below the smallest legible one.
  void layoutFactor_data() {
    QTest::addColumn<QSize>("room");
    QTest::addColumn<double>("factor");
    const QSize design(1467, 811);
    QTest::newRow("room for all") << QSize(1920, 1050) << 1.0;
    QTest::newRow("exactly") << design << 1.0;
    QTest::newRow("1366 x 768 less a title bar: height decides") << QSize(1364, 743) << 743.0 / 811;
    QTest::newRow("narrow: width decides") << QSize(1100, 811) << 1100.0 / 1467;
    QTest::newRow("tiny") << QSize(400, 300) << LayoutFit::MIN_FACTOR;
  }
  void layoutFactor() {
    QFETCH(QSize, room);
    QFETCH(double, factor);
    QCOMPARE(LayoutFit::FactorFor(QSize(1467, 811), room), factor);
  }

  // Places scale by their edges, so that controls that touch still touch;
  // a label keeps the room its text needs, grown around the point its text
  // is aligned to; type sizes shrink, but not below legibility.
  void scaledPlaces() {
    QCOMPARE(ScaledRect(QRect(216, 8, 409, 361), 1.0), QRect(216, 8, 409, 361));
    const QRect left = ScaledRect(QRect(216, 8, 409, 361), 0.9);
    const QRect right = ScaledRect(QRect(625, 8, 409, 361), 0.9);
    QCOMPARE(left, QRect(194, 7, 369, 325));
    QCOMPARE(left.right() + 1, right.left());
    const QRect label(700, 100, 60, 20);
    const QSize text(58, 18);
    QCOMPARE(ScaledLabelRect(label, 0.5, text, FitAnchor::Left, FitAnchor::Left),
             QRect(350, 50, 58, 18));
    QCOMPARE(ScaledLabelRect(label, 0.5, text, FitAnchor::Right, FitAnchor::Left),
             QRect(322, 50, 58, 18));
    QCOMPARE(ScaledLabelRect(label, 0.5, text, FitAnchor::Centre, FitAnchor::Centre),
             QRect(336, 46, 58, 18));
    QCOMPARE(ScaledFontPixels(16, 1.0), 16);
    QCOMPARE(ScaledFontPixels(16, 0.9), 14);
    QCOMPARE(ScaledFontPixels(12, 0.6), MIN_FONT_PIXELS);
    QCOMPARE(ScaledFontPixels(8, 0.6), 8);  // never larger than designed
  }

  // The line controls' end points, at the window's extents: the plane marker
  // as long as the sagittal axis, the primary map's horizontal cross-hair
  // shorter than the other two, the vertical ones over the whole height.
  void lineSegments() {
    QCOMPARE(PlaneMarker(-37), (Segment{-37, -160, -37, 166}));
    QCOMPARE(HorizontalCrossHair(AxialMap::Primary, 12), (Segment{-200, 12, 200, 12}));
    QCOMPARE(HorizontalCrossHair(AxialMap::Scattered, 12), (Segment{-203, 12, 197, 12}));
    QCOMPARE(HorizontalCrossHair(AxialMap::Total, -5), (Segment{-203, -5, 197, -5}));
    QCOMPARE(VerticalCrossHair(40), (Segment{40, AXIAL_MAP_EDGES.Top, 40, AXIAL_MAP_EDGES.Bottom}));
    QCOMPARE(ProfileMarker(-40), (Segment{-40, 0, -40, 200}));
  }

  void percentText_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<QString>("text");
    QTest::newRow("12.345 %") << 0.12345 << "12.3";
    QTest::newRow("0.04 %") << 0.0004 << "0.0";
    QTest::newRow("105.26 %") << 1.0526 << "105.3";
    QTest::newRow("zero") << 0.0 << "0.0";
    QTest::newRow("too large for per cent") << 1.7e308 << "*****";
  }
  void percentText() {
    QFETCH(double, fraction);
    QFETCH(QString, text);
    QCOMPARE(QString::fromStdString(PercentText(fraction)), text);
  }

  // The profile's axis texts stay where the graph puts them while there is
  // room, and move inside the canvas where there is not (w = 200 is the
  // default phantom, a = b = 20 cm).
  void profileTextsStayInside_data() {
    QTest::addColumn<double>("w");
    QTest::newRow("narrow") << 125.0;
    QTest::newRow("default phantom") << 200.0;
    QTest::newRow("beyond the grid") << 275.0;
    QTest::newRow("circle of 5 cm") << 25.0;
    QTest::newRow("half-millimetre width") << 127.5;
  }
  void profileTextsStayInside() {
    QFETCH(double, w);
    const double charWidth = 7, height = 16;  // a serif face of about 10 pt
    auto width = [&](const std::string& text) { return charWidth * text.size(); };
    const auto texts = ProfileTexts(w, width, height);
    QCOMPARE(texts.size(), std::size_t{6});
    const QStringList expected = {
        "0", " " + QString::number(w) + " ", " −" + QString::number(w) + " ", "100", " 50", "0"};
    const double anchorX[] = {-3, w - 20, -w - 10, w + 2, w + 2, w + 5};
    const double anchorY[] = {-5, -5, -5, 210, 110, 10};
    const auto& e = PROFILE_EDGES;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const PlacedText& t = texts[i];
      QCOMPARE(QString::fromStdString(t.Text), expected[int(i)]);
      QVERIFY2(t.X >= e.Left && t.X + width(t.Text) <= e.Right, t.Text.c_str());
      QVERIFY2(t.Y <= e.Top && t.Y - height >= e.Bottom, t.Text.c_str());
      // Where it fits, a text keeps its place.
      const bool fits = anchorX[i] >= e.Left && anchorX[i] + width(t.Text) <= e.Right;
      QCOMPARE(t.InsideFrame, !fits && i >= 3);
      if (fits) {
        QCOMPARE(t.X, anchorX[i]);
        QCOMPARE(t.Y, anchorY[i]);
      }
      if (t.InsideFrame) {
        // Inside the frame's right edge, clear of its top and foot lines.
        QVERIFY(t.X + width(t.Text) <= std::min(w, e.Right) - 2);
        QVERIFY(!(t.Y - height <= 200 && t.Y >= 198));
        QVERIFY(!(t.Y - height <= 2 && t.Y >= 0));
      }
    }
  }

  // The viewer's messages name the file, the line and the value in the
  // user's words, in Japanese.
  void resultErrorMessages_data() {
    QTest::addColumn<int>("problem");
    QTest::addColumn<long>("line");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("vanished") << int(ResultProblem::CannotOpen) << 0L << "" << QByteArray()
                              << "ファイルを開けません";
    QTest::newRow("text for SAD")
        << int(ResultProblem::NotANumber) << 2L << "SourceAxisDistance" << QByteArray("abc")
        << "2 行目：焦点 - 回転中心間距離 (SAD) であるべき所に「abc」があります";
    QTest::newRow("text for a") << int(ResultProblem::NotANumber) << 5L << "PhantomA"
                                << QByteArray("x")
                                << "5 行目：ファントムの a であるべき所に「x」があります";
    QTest::newRow("Japanese text")
        << int(ResultProblem::NotANumber) << 7L << "HistoryCount" << QByteArray("\x91\xbd\x82\xa2")
        << "7 行目：ヒストリー数 であるべき所に「多い」があります";
    QTest::newRow("dose value") << int(ResultProblem::NotANumber) << 812L << "a dose value"
                                << QByteArray("1.2.3")
                                << "812 行目：線量の値 であるべき所に「1.2.3」があります";
    QTest::newRow("cut short") << int(ResultProblem::EndsEarly) << 30L << "a dose value"
                               << QByteArray()
                               << "データが 30 行目で終わっていて、線量の値 がありません";
    QTest::newRow("first line only")
        << int(ResultProblem::EndsEarly) << 1L << "ConditionComment" << QByteArray()
        << "1 行目の途中で終わっています（結果ファイルではありません）";
    QTest::newRow("ends, no value named")
        << int(ResultProblem::EndsEarly) << 12L << "" << QByteArray()
        << "データが途中で終わっています（12 行）";
    QTest::newRow("too large") << int(ResultProblem::TooLarge) << 0L << "" << QByteArray()
                               << "結果ファイルとしては大きすぎます";
  }
  void resultErrorMessages() {
    QFETCH(int, problem);
    QFETCH(long, line);
    QFETCH(QString, field);
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    ResultFileProblem p;
    p.Problem = static_cast<ResultProblem>(problem);
    p.File = "/some/folder/結果テスト.tsl2";
    p.Line = line;
    p.Field = field.toStdString();
    p.Text = text.toStdString();
    QCOMPARE(ResultErrorMessage(p),
             "*** 結果ファイルを読み込めません ***\n\n結果テスト.tsl2\n" + reason);
  }

  void profileReadoutCell_data() {
    QTest::addColumn<double>("x");
    QTest::addColumn<double>("w");
    QTest::addColumn<int>("cellX");  // -1: outside
    QTest::newRow("-40") << -40.0 << 200.0 << 40;
    QTest::newRow("centre") << 0.0 << 200.0 << 1;
    QTest::newRow("edge") << -125.0 << 125.0 << 125;
    QTest::newRow("past edge") << 126.0 << 125.0 << -1;
    QTest::newRow("beyond grid") << 201.0 << 250.0 << -1;
  }
  void profileReadoutCell() {
    QFETCH(double, x);
    QFETCH(double, w);
    QFETCH(int, cellX);
    const auto cell = ProfileReadoutCell(x, w);
    QCOMPARE(cell.has_value(), cellX >= 0);
    if (cell) QCOMPARE(*cell, cellX);
  }

  // The mGy read-out keeps the per cent read-out's step, 0.1 % of the kerma;
  // exact powers of ten sit on the boundary a logarithm would blur.
  void milliGrayDecimals_data() {
    QTest::addColumn<double>("kerma");  // mGy
    QTest::addColumn<int>("decimals");
    QTest::newRow("20 mGy: 0.02 steps") << 20.0 << 2;
    QTest::newRow("10 mGy: 0.01 steps") << 10.0 << 2;
    QTest::newRow("9.99 mGy") << 9.99 << 3;
    QTest::newRow("150 mGy") << 150.0 << 1;
    QTest::newRow("1000 mGy") << 1000.0 << 0;
    QTest::newRow("0.2 mGy per mAs") << 0.2 << 4;
    QTest::newRow("tiny kerma: at most 6") << 1e-9 << 6;
  }
  void milliGrayDecimals() {
    QFETCH(double, kerma);
    QFETCH(int, decimals);
    QCOMPARE(MilliGrayDecimals(kerma), decimals);
  }

  void milliGrayTexts_data() {
    QTest::addColumn<double>("fraction");
    QTest::addColumn<double>("error");  // relative
    QTest::addColumn<double>("kerma");  // mGy
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("no error") << 0.445 << 0.0 << 20.0 << QStringList{"8.90"};
    QTest::newRow("with error") << 0.521 << 0.0154 << 20.0 << QStringList{"10.42 ± 0.16", "10.42"};
    QTest::newRow("no dose") << 0.0 << 0.0 << 0.2 << QStringList{"0.0000"};
    QTest::newRow("whole mGy") << 1.2 << 0.0 << 2500.0 << QStringList{"3000"};
    QTest::newRow("too large") << 1e308 << 0.01 << 20.0 << QStringList{"*****"};
    QTest::newRow("error not a number") << 0.5 << std::nan("") << 20.0 << QStringList{"10.00"};
  }
  void milliGrayTexts() {
    QFETCH(double, fraction);
    QFETCH(double, error);
    QFETCH(double, kerma);
    QFETCH(QStringList, texts);
    QStringList got;
    for (const std::string& text : MilliGrayReadoutTexts(fraction, error, kerma))
      got << QString::fromStdString(text);
    QCOMPARE(got, texts);
  }
};

QTEST_GUILESS_MAIN(ViewerLogicTest)
#include "viewer_logic_test.moc"
