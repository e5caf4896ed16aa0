// The window-free pieces of the uncertainty view: its colour scale and
// legend, the "dose ± error" read-outs and the central median.
#include <QtTest>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "result_file.h"
#include "uncertainty_readout.h"
#include "uncertainty_shade.h"

using namespace tessalin;

Q_DECLARE_METATYPE(std::string)
Q_DECLARE_METATYPE(std::vector<tessalin::DosedError>)

class UncertaintyLogicTest : public QObject {
  Q_OBJECT

 private slots:
  void errorShade_data() {
    QTest::addColumn<double>("error");
    QTest::addColumn<int>("shade");
    QTest::newRow("no error") << 0.0 << 255;
    QTest::newRow("0.1 %") << 0.001 << 252;
    QTest::newRow("2.5 %") << 0.025 << 191;
    QTest::newRow("5 %") << 0.05 << 127;
    QTest::newRow("7.5 %") << 0.075 << 63;
    QTest::newRow("10 %") << 0.10 << 0;
    QTest::newRow("40 %") << 0.40 << 0;
    QTest::newRow("not a number") << std::nan("") << 0;
  }
  void errorShade() {
    QFETCH(double, error);
    QFETCH(int, shade);
    QCOMPARE(ErrorShade(error), shade);
  }

  // White at no error, dark green at the full scale, and a cell without dose
  // never white inside the phantom.
  void cellColors() {
    QCOMPARE(ErrorShadeColor(255), (ShadeColor{255, 255, 255}));
    QCOMPARE(ErrorShadeColor(0), (ShadeColor{0, 128, 0}));
    QCOMPARE(ErrorShadeColor(127), (ShadeColor{127, 191, 127}));
    QCOMPARE(ErrorCellColor(0.05, true), ErrorShadeColor(127));
    QCOMPARE(ErrorCellColor(0.05, false), ErrorShadeColor(127));
    QCOMPARE(ErrorCellColor(0.0, true), NO_DOSE_COLOR);
    QCOMPARE(ErrorCellColor(0.0, false), (ShadeColor{255, 255, 255}));
    // The legend shows every level the maps use, and none of them is grey.
    for (int s = 0; s <= 255; ++s) QVERIFY(ErrorShadeColor(s) != NO_DOSE_COLOR);
  }

  void insidePhantom_data() {
    QTest::addColumn<int>("cellX");
    QTest::addColumn<int>("cellZ");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<bool>("inside");
    QTest::newRow("centre") << 1 << 1 << 20.0 << 20.0 << true;
    QTest::newRow("top of straight part") << 100 << 100 << 20.0 << 20.0 << true;
    QTest::newRow("above the phantom") << 1 << 101 << 20.0 << 20.0 << false;
    QTest::newRow("tip of half-disc") << 200 << 1 << 20.0 << 20.0 << true;
    QTest::newRow("corner beside half-disc") << 200 << 15 << 20.0 << 20.0 << false;
    QTest::newRow("last cell of a 12.5 cm tip") << 125 << 1 << 15.0 << 10.0 << true;
    QTest::newRow("past a 12.5 cm tip") << 126 << 1 << 15.0 << 10.0 << false;
    QTest::newRow("circular section") << 70 << 70 << 0.0 << 20.0 << true;
    QTest::newRow("circular section, corner") << 72 << 72 << 0.0 << 20.0 << false;
  }
  void insidePhantom() {
    QFETCH(int, cellX);
    QFETCH(int, cellZ);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(bool, inside);
    QCOMPARE(CellCentreInsidePhantom(cellX, cellZ, a, b), inside);
  }

  void legendLabels() {
    const auto error = ErrorLegendLabels();
    const auto dose = DoseLegendLabels();
    QCOMPARE(QString::fromStdString(error.front()), QString("≥10"));
    QCOMPARE(QString::fromStdString(error.back()), QString("0"));
    QCOMPARE(QString(dose.front()), QString("100"));
    // Tick k of both legends stands for the same colour level (25.5 k, to
    // within the one level that decimal fractions can round away).
    for (int k = 1; k < LEGEND_TICKS; ++k) {
      const int label = QString::fromStdString(error[std::size_t(k)]).toInt();
      QCOMPARE(label * 10, QString(dose[std::size_t(k)]).toInt());
      QVERIFY(std::abs(ErrorShade(label / 100.0) - static_cast<int>(25.5 * k)) <= 1);
    }
  }

  // The scale is the first round value at or above the 95th percentile of
  // the errors of cells with dose; the legend counts in its tenths.
  void errorScaleFromTheData_data() {
    QTest::addColumn<double>("low");   // the errors spread evenly from low
    QTest::addColumn<double>("high");  // to high
    QTest::addColumn<double>("scale");
    QTest::addColumn<QStringList>("labels");  // top, second, middle
    QTest::newRow("noisy everywhere") << 0.05 << 0.90 << 1.0 << QStringList{"≥100", "90", "50"};
    QTest::newRow("converged") << 0.001 << 0.009 << 0.01 << QStringList{"≥1", "0.9", "0.5"};
    QTest::newRow("just under 2 %") << 0.0 << 0.0205 << 0.02 << QStringList{"≥2", "1.8", "1"};
    QTest::newRow("a few percent") << 0.01 << 0.04 << 0.05 << QStringList{"≥5", "4.5", "2.5"};
    QTest::newRow("very fine") << 0.0001 << 0.004 << 0.005 << QStringList{"≥0.5", "0.45", "0.25"};
    QTest::newRow("beyond 100 %") << 1.0 << 3.0 << 1.0 << QStringList{"≥100", "90", "50"};
  }
  void errorScaleFromTheData() {
    QFETCH(double, low);
    QFETCH(double, high);
    QFETCH(double, scale);
    QFETCH(QStringList, labels);
    std::vector<DosedError> cells;
    for (int i = 0; i <= 1000; ++i) cells.push_back({0.5, low + (high - low) * i / 1000});
    // Cells without dose or without error and broken values do not count.
    cells.insert(cells.end(), 5000, DosedError{0.0, 0.0});
    cells.insert(cells.end(), 5000, DosedError{0.5, 0.0});
    cells.push_back({0.5, std::nan("")});
    cells.push_back({0.5, INFINITY});
    QCOMPARE(ErrorFullScale(cells), scale);
    const auto texts = ErrorLegendLabels(scale);
    QCOMPARE(QString::fromStdString(texts[0]), labels[0]);
    QCOMPARE(QString::fromStdString(texts[1]), labels[1]);
    QCOMPARE(QString::fromStdString(texts[5]), labels[2]);
    QCOMPARE(QString::fromStdString(texts[10]), QString("0"));
    // The colours follow the scale: full at the scale, half way at half of it.
    QCOMPARE(ErrorShade(scale, scale), 0);
    QCOMPARE(ErrorShade(scale / 2, scale), 127);
    QCOMPARE(ErrorShade(0, scale), 255);
  }

  // Only cells whose dose is at least 5 % of the largest choose the scale:
  // in every case below, the percentile over all cells with an error would
  // land among the faint, noisy ones and give the "old" scale.
  void errorScaleOverTheDoseThatMatters_data() {
    QTest::addColumn<std::vector<DosedError>>("cells");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("old");
    const auto group = [](std::vector<DosedError>& cells, int count, double dose, double low,
                          double high) {
      for (int i = 0; i < count; ++i)
        cells.push_back({dose, low + (high - low) * i / std::max(1, count - 1)});
    };
    std::vector<DosedError> cells;
    // The bundled job: 1-4 % in the beam, tiny doses at its edge and far
    // along the body axis with errors of tens of per cent.
    group(cells, 400, 0.6, 0.01, 0.04);
    group(cells, 200, 0.002, 0.2, 0.9);
    QTest::newRow("beam and far cells") << cells << 0.05 << 1.0;
    cells.clear();
    // A cell at exactly 5 % of the largest dose counts; just below, not.
    group(cells, 100, 1.0, 0.003, 0.008);
    group(cells, 20, 0.05, 0.15, 0.15);
    QTest::newRow("at 5 % of the largest") << cells << 0.2 << 0.2;
    cells.clear();
    group(cells, 100, 1.0, 0.003, 0.008);
    group(cells, 20, 0.0499, 0.15, 0.15);
    QTest::newRow("just under 5 %") << cells << 0.01 << 0.2;
    cells.clear();
    // A plane at the beam's edge: the scatter is what the maps show; the
    // primary's few per cent of it, three times as noisy, do not set the
    // scale of all three.
    group(cells, 300, 0.2, 0.05, 0.09);  // scattered and total
    group(cells, 100, 0.009, 0.2, 0.3);  // primary beside the beam
    QTest::newRow("edge of the beam") << cells << 0.1 << 0.5;
    cells.clear();
    // The largest dose is the bar, whatever the component: a scattered dose
    // of 30 % of the largest counts, a primary of 0.1 % outside the beam not.
    group(cells, 50, 0.8, 0.004, 0.009);  // total in the beam
    group(cells, 50, 0.3, 0.015, 0.019);  // scattered
    group(cells, 30, 0.0008, 0.5, 1.5);   // primary outside the beam
    QTest::newRow("components") << cells << 0.02 << 1.0;
    cells.clear();
    // A broken dose neither sets the bar nor counts.
    group(cells, 100, 0.5, 0.01, 0.018);
    cells.push_back({INFINITY, 0.9});
    cells.push_back({std::nan(""), 0.9});
    group(cells, 10, 0.001, 0.4, 0.4);
    QTest::newRow("broken doses") << cells << 0.02 << 0.5;
  }
  void errorScaleOverTheDoseThatMatters() {
    QFETCH(std::vector<DosedError>, cells);
    QFETCH(double, scale);
    QFETCH(double, old);
    QCOMPARE(ErrorFullScale(cells), scale);
    // What every cell with an error would have chosen: all at full dose.
    std::vector<DosedError> everyCell;
    for (const DosedError& cell : cells) everyCell.push_back({1.0, cell.RelativeError});
    QCOMPARE(ErrorFullScale(everyCell), old);
  }

  void errorScaleWithoutErrors() {
    QCOMPARE(ErrorFullScale({}), ERROR_FULL_SCALE);
    QCOMPARE(ErrorFullScale({{0.0, 0.0}, {0.0, 0.0}}), ERROR_FULL_SCALE);
    QCOMPARE(ErrorFullScale({{0.3, 0.0}}), ERROR_FULL_SCALE);
  }

  void readoutTexts_data() {
    QTest::addColumn<double>("dose");
    QTest::addColumn<double>("error");
    QTest::addColumn<QStringList>("texts");
    // "±" spaced the same in every text: never closed up for a narrow box.
    QTest::newRow("example") << 0.521 << 0.0154 << QStringList{"52.1 ± 0.8", "52.1"};
    QTest::newRow("above 100 %") << 1.0526 << 0.1 << QStringList{"105.3 ± 10.5", "105.3"};
    QTest::newRow("small spread") << 0.0004 << 0.5 << QStringList{"0.0 ± 0.0", "0.0"};
    QTest::newRow("no dose, no error") << 0.0 << 0.0 << QStringList{"0.0"};
    QTest::newRow("error not a number") << 0.3 << std::nan("") << QStringList{"30.0"};
    QTest::newRow("corrupt dose") << 1e308 << 0.01 << QStringList{"*****"};
  }
  void readoutTexts() {
    QFETCH(double, dose);
    QFETCH(double, error);
    QFETCH(QStringList, texts);
    QStringList got;
    for (const std::string& text : DoseReadoutTexts(dose, error))
      got << QString::fromStdString(text);
    QCOMPARE(got, texts);
  }

  void fitReadout_data() {
    QTest::addColumn<int>("room");
    QTest::addColumn<QString>("shown");
    QTest::newRow("room for all") << 10 << "52.1 ± 0.8";
    QTest::newRow("no room for the blanks") << 9 << "52.1";
    QTest::newRow("dose alone") << 7 << "52.1";
    QTest::newRow("not even the dose") << 2 << "52.1";
  }
  void fitReadout() {
    QFETCH(int, room);
    QFETCH(QString, shown);
    // Width in characters, as a fixed-pitch face would measure it.
    const auto measure = [](const std::string& text) {
      return static_cast<int>(QString::fromStdString(text).size());
    };
    QCOMPARE(QString::fromStdString(FitReadoutText(DoseReadoutTexts(0.521, 0.0154), measure, room)),
             shown);
  }

  // Only the central 20 x 20 cells of the shown plane count, and only those
  // with dose; the other planes and the cells just outside are traps.
  void centralMedian() {
    auto error = std::make_unique<ViewerDose>();
    const int plane = 7;
    for (int iy = 1; iy <= ViewerDose::CELLS_Y; ++iy) {
      for (int iz = 1; iz <= 22; ++iz) {
        for (int ix = 1; ix <= 22; ++ix) (*error)(0, ix, iy, iz) = 0.9;  // traps
      }
    }
    // 399 cells with 0.001 .. 0.399 and one without dose: median 0.200.
    for (int iz = 1; iz <= 20; ++iz) {
      for (int ix = 1; ix <= 20; ++ix) {
        const int k = (iz - 1) * 20 + ix;  // 1..400
        (*error)(0, ix, plane, iz) = k == 400 ? 0.0 : k / 1000.0;
        (*error)(1, ix, plane, iz) = 0.9;  // the primary's error is not the total's
      }
    }
    auto median = CentralMedianError(*error, plane);
    QVERIFY(median.has_value());
    QCOMPARE(*median, 0.2);
    // An even count: the mean of the two middle values.
    (*error)(0, 1, plane, 1) = 0.0;
    median = CentralMedianError(*error, plane);
    QVERIFY(median.has_value());
    QCOMPARE(*median, (0.2 + 0.201) / 2);
    // A plane without dose in its centre has no median.
    for (int iz = 1; iz <= 20; ++iz) {
      for (int ix = 1; ix <= 20; ++ix) (*error)(0, ix, 3, iz) = 0.0;
    }
    QVERIFY(!CentralMedianError(*error, 3).has_value());
  }

  void medianLine() {
    QCOMPARE(QString::fromStdString(MedianErrorLine(0.0123)),
             QString("Median relative standard error of total dose, central 4 × 4 cm: 1.23 %"));
    QCOMPARE(QString::fromStdString(MedianErrorLine(0.0004)),
             QString("Median relative standard error of total dose, central 4 × 4 cm: 0.04 %"));
    QCOMPARE(QString::fromStdString(MedianErrorLine(std::nullopt)),
             QString("Median relative standard error of total dose, central 4 × 4 cm: no dose"));
  }
};

QTEST_GUILESS_MAIN(UncertaintyLogicTest)
#include "uncertainty_logic_test.moc"
