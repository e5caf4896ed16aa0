// The viewer with a result's uncertainty sidecar: read, refused or absent;
// the toggle between dose and relative-error maps with their legend; the
// "dose ± error" read-outs; the median line; the headless picture.
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <sys/stat.h>
#include <cmath>
#include <memory>

#include "canvas.h"
#include "dose_shade.h"
#include "dose_views.h"
#include "message_box.h"
#include "milligray_readout.h"
#include "render_picture.h"
#include "sha256.h"
#include "tessalin_app.h"
#include "uncertainty_format.h"
#include "uncertainty_readout.h"
#include "uncertainty_shade.h"
#include "viewer_driver.h"
#include "viewer_fixture.h"
#include "viewer_window.h"

using namespace tessalin;
using fixture::PatternDose;

namespace {

// Relative errors of component 1 (primary), 2 (scattered), 3 (total) as the
// sidecar numbers them; k / 1000 reads back exactly. The primary has no
// dose (error 0) in the cells with CellX = CellZ, to see them grey.
double PatternError(int c, int ix, int iy, int iz) {
  if (c == 1 && ix == iz) return 0;
  return ((ix * 3 + iz * 7 + iy * 11 + c * 37) % 150 + 1) / 1000.0;
}

QColor At(const Canvas* canvas, double x, double y) {
  const QPointF p = canvas->Scale().ToPixel(x, y);
  return canvas->Image().pixelColor(int(std::floor(p.x() + 0.5)), int(std::floor(p.y() + 0.5)));
}

QColor DoseColor(double fraction) {
  const int s = DoseShade(fraction);
  return QColor(255, s, s);
}

// The pattern's errors run evenly from 0.1 to 15 %: 95 % of them lie below
// 14.3 %, so the maps' scale is 20 %.
constexpr double PATTERN_SCALE = 0.20;

QColor ErrorColor(double error, bool inside = true) {
  const ShadeColor c = ErrorCellColor(error, inside, PATTERN_SCALE);
  return QColor(c.Red, c.Green, c.Blue);
}

}  // namespace

class ViewerUncertaintyTest : public QObject, public fixture::ViewerDriver {
  Q_OBJECT

 public:
  static QByteArray Contents(const QString& name) {
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }
  void Write(const QString& name, const std::string& text) {
    QVERIFY(fixture::WriteText(dir.filePath(name).toStdString(), text));
  }
  QStringList LegendTexts() {
    QStringList texts;
    for (const QLabel* label : Get<Canvas>("Picture7")->findChildren<QLabel*>()) {
      texts << label->text();
    }
    return texts;
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    RecordMessages();
    const std::string result = fixture::ResultFileText({}, PatternDose);
    const std::string sidecar = fixture::UncertaintyFileText({}, 0.0021, PatternError);
    // Line 9, the first row: after the result's header and the reference's line.
    const std::size_t rows = tsl2::RESULT_HEADER_BYTES + tsl2::RESULT_VALUE_WIDTH + 2;
    // One result with its sidecar, one without, and results whose sidecars
    // are cut short, broken or from another run.
    Write("run.tsl2", result);
    Write("run.err", sidecar);
    Write("older.tsl2", result);
    Write("cut.tsl2", result);
    Write("cut.err", sidecar.substr(0, rows + 1802 * 6000 + 700));
    Write("broken.tsl2", result);
    std::string broken = sidecar;
    broken.replace(rows + 1802 * 9 + 9 * 2, 9, " .1x3E-01");
    Write("broken.err", broken);
    fixture::FixtureHeader other;
    other.PhantomA = 15;
    Write("other.tsl2", result);
    Write("other.err", fixture::UncertaintyFileText(other, 0.0021, PatternError));
    // A folder and a named pipe under a sidecar's name: refused, the pipe
    // without blocking the load.
    // Two runs of the same job: the same header, but the sidecar names the
    // other run's result; "paired" names its own.
    const std::string pairing = "result-sha256 = ";
    Write("twin.tsl2", result);
    Write("twin.err", sidecar + pairing + std::string(64, 'e') + "\r\nestimator = collision\r\n");
    Write("paired.tsl2", result);
    Write("paired.err",
          sidecar + pairing + tsl2::Sha256Hex(result) + "\r\nestimator = collision\r\n");
    // An escape sequence in the sidecar's first line.
    Write("escape.tsl2", result);
    Write("escape.err", "\x1b]0;x\x07" + sidecar.substr(6));
    Write("folder.tsl2", result);
    QVERIFY(QDir(dir.path()).mkdir("folder.err"));
    Write("pipe.tsl2", result);
    QCOMPARE(::mkfifo(dir.filePath("pipe.err").toLocal8Bit().constData(), 0600), 0);
    // Doses and errors as large as a read-out meets: 123 % with an error
    // of 95 % of it, in every cell.
    Write("large.tsl2",
          fixture::ResultFileText({}, [](int c, int, int, int) { return c == 1 ? 1.23 : 0.986; }));
    Write("large.err",
          fixture::UncertaintyFileText({}, 0.0021, [](int, int, int, int) { return 0.95; }));
    // A beam over planes 1 and 2 and CellX up to 100, with faint, noisy
    // primary dose beside it; planes 3 on get only a little scatter.
    Write("beam.tsl2", fixture::ResultFileText({}, [](int c, int ix, int iy, int) {
            if (iy > 2) return c == 1 ? 0.00001 : 0.003;
            if (c == 1) return ix <= 100 ? 0.5 : 0.001;
            return 0.2;
          }));
    Write("beam.err", fixture::UncertaintyFileText({}, 0.0021, [](int c, int ix, int iy, int) {
            if (iy > 2) return 0.3;
            return c == 1 && ix > 100 ? 0.8 : 0.03;
          }));
    QVERIFY(QDir::setCurrent(dir.path()));
  }

  void init() { OpenViewer(); }
  void cleanup() { CloseViewer(); }

  // The sidecars sit beside their results and never among them.
  void fileListShowsResultsOnly() {
    QStringList names;
    auto* list = Get<QListWidget>("File1");
    for (int i = 0; i < list->count(); ++i) names << list->item(i)->text();
    QCOMPARE(names, (QStringList{"beam.tsl2", "broken.tsl2", "cut.tsl2", "escape.tsl2",
                                 "folder.tsl2", "large.tsl2", "older.tsl2", "other.tsl2",
                                 "paired.tsl2", "pipe.tsl2", "run.tsl2", "twin.tsl2"}));
  }

  void sidecarIsReadBesideTheResult() {
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isEnabled());
    QVERIFY(!Get<QLabel>("MedianErrorLabel")->isVisible());
    Load("run.tsl2");
    QVERIFY(messages.isEmpty());
    const ViewerUncertainty* uncertainty = viewer->Uncertainty();
    QVERIFY(uncertainty != nullptr);
    QCOMPARE(uncertainty->ReferenceError, 0.0021);
    // The sidecar's third block is the viewer's component 0, the total.
    for (const auto& cell :
         {std::array{1, 1, 1}, std::array{200, 40, 100}, std::array{37, 3, 12}}) {
      const auto [ix, iy, iz] = cell;
      QCOMPARE(uncertainty->RelativeError(1, ix, iy, iz), PatternError(1, ix, iy, iz));
      QCOMPARE(uncertainty->RelativeError(2, ix, iy, iz), PatternError(2, ix, iy, iz));
      QCOMPARE(uncertainty->RelativeError(0, ix, iy, iz), PatternError(3, ix, iy, iz));
    }
    QVERIFY(Get<QCheckBox>("ErrorMapsCheck")->isEnabled());
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isChecked());
    QVERIFY(Get<QLabel>("MedianErrorLabel")->isVisible());
  }

  // The median line is the shown plane's, and follows a plane change.
  void medianLineFollowsThePlane() {
    Load("run.tsl2");
    const auto line = [this](int plane) {
      return QString::fromStdString(
          MedianErrorLine(CentralMedianError(viewer->Uncertainty()->RelativeError, plane)));
    };
    QCOMPARE(Get<QLabel>("MedianErrorLabel")->text(), line(1));
    QVERIFY(line(1) != line(7));
    viewer->ShowPlane(7);
    QCOMPARE(Get<QLabel>("MedianErrorLabel")->text(), line(7));
  }

  void readoutsShowDoseAndError_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("withError");
    QTest::newRow("with sidecar") << "run.tsl2" << true;
    QTest::newRow("without") << "older.tsl2" << false;
  }
  void readoutsShowDoseAndError() {
    QFETCH(QString, file);
    QFETCH(bool, withError);
    Load(file);
    MoveOn("Picture2", -37, 12);
    const struct {
      const char* box;
      int doseComponent, errorComponent;
    } boxes[] = {{"Text1", 1, 1}, {"Text2", 2, 2}, {"Text3", 0, 3}};
    for (const auto& b : boxes) {
      const double dose = b.doseComponent == 0
                              ? PatternDose(1, 37, 1, 12) + PatternDose(2, 37, 1, 12)
                              : PatternDose(b.doseComponent, 37, 1, 12);
      const auto texts =
          DoseReadoutTexts(dose, withError ? PatternError(b.errorComponent, 37, 1, 12) : 0.0);
      const QString shown = Get<QLineEdit>(b.box)->text();
      QVERIFY2(std::find(texts.begin(), texts.end(), shown.toStdString()) != texts.end(),
               qPrintable(shown));
      // Each box has room for the dose with its error, spaced as everywhere.
      QCOMPARE(shown.contains(" ± "), withError);
      const QFontMetrics metrics(Get<QLineEdit>(b.box)->font());
      QVERIFY(metrics.horizontalAdvance(shown) < Get<QLineEdit>(b.box)->width());
    }
    // The profile's read-out too.
    MoveOn("Picture5", -40, 100);
    QCOMPARE(Get<QLineEdit>("Text1")->text().contains("±"), withError);
  }

  // The error is shown whole however long the text: "123.0 ± 116.9" in the
  // % boxes and the mGy ones, in a smaller face where the box's own has no
  // room for it.
  void errorAlwaysShown() {
    Load("large.tsl2");
    QVERIFY(viewer->EnterAirKerma("987.6"));
    MoveOn("Picture1", -37, 12);
    const double total = 1.23 + 0.986;
    const struct {
      const char* box;
      std::vector<std::string> texts;
    } boxes[] = {{"Text1", DoseReadoutTexts(1.23, 0.95)},
                 {"Text3", DoseReadoutTexts(total, 0.95)},
                 {"PrimaryMilliGrayBox", MilliGrayReadoutTexts(1.23, 0.95, 987.6)},
                 {"TotalMilliGrayBox", MilliGrayReadoutTexts(total, 0.95, 987.6)}};
    for (const auto& b : boxes) {
      auto* box = Get<QLineEdit>(b.box);
      const QString shown = box->text();
      QVERIFY2(shown.contains("±"), qPrintable(QString(b.box) + ": " + shown));
      QVERIFY2(shown.toStdString() == b.texts[0] || shown.toStdString() == b.texts[1],
               qPrintable(shown));
      // Whole inside the box, in a face still legible.
      const QFontMetrics metrics(box->font());
      QVERIFY2(metrics.horizontalAdvance(shown) + 6 <= box->contentsRect().width(),
               qPrintable(shown));
      QVERIFY(box->font().pixelSize() >= 9);
    }
    // A short text (a dose without its error) goes back to the box's own face.
    const int large = Get<QLineEdit>("Text1")->font().pixelSize();
    Load("older.tsl2");
    MoveOn("Picture1", -37, 12);
    QVERIFY(Get<QLineEdit>("Text1")->font().pixelSize() >= large);
    QCOMPARE(Get<QLineEdit>("Text1")->font(), Get<QLineEdit>("Text5")->font());
  }

  // The toggle switches the three axial maps, their captions and the legend,
  // and keeps to the error maps on a plane change; the sagittal map and the
  // profile stay dose.
  void toggleSwitchesMapsAndLegend() {
    Load("run.tsl2");
    auto* toggle = Get<QCheckBox>("ErrorMapsCheck");
    const auto* primary = Get<Canvas>("Picture1");
    const auto* total = Get<Canvas>("Picture3");
    const auto* sagittal = Get<Canvas>("Picture6");
    const QColor sagittalBefore = At(sagittal, -12, 30);
    QList<QRect> legendPlaces;
    for (const QLabel* label : Get<Canvas>("Picture7")->findChildren<QLabel*>()) {
      legendPlaces << label->geometry();
    }
    QCOMPARE(At(primary, -37, 12), DoseColor(PatternDose(1, 37, 1, 12)));
    QCOMPARE(LegendTexts().first(), QString("100"));

    toggle->click();
    QVERIFY(toggle->isChecked());
    QCOMPARE(At(primary, -37, 12), ErrorColor(PatternError(1, 37, 1, 12)));
    QCOMPARE(At(primary, 37, -12), ErrorColor(PatternError(1, 37, 1, 12)));
    QCOMPARE(At(total, 37, 12), ErrorColor(PatternError(3, 37, 1, 12)));
    // A cell without dose is grey inside the phantom, never "no error" white.
    QCOMPARE(At(primary, 20, -20), QColor(208, 208, 208));
    QCOMPARE(At(sagittal, -12, 30), sagittalBefore);
    QCOMPARE(LegendTexts(),
             (QStringList{"≥20", "18", "16", "14", "12", "10", "8", "6", "4", "2", "0"}));
    QVERIFY(Get<QCheckBox>("ErrorMapsCheck")->toolTip().contains("0〜20 %"));
    // The caption and the legend name the error's per cent: relative, not
    // the dose's per cent of the air kerma.
    QVERIFY(Get<QLabel>("Label13")->text().startsWith("Primary dose<br>"));
    QVERIFY(Get<QLabel>("Label13")->text().contains("relative standard error (%)"));
    QCOMPARE(Get<QLabel>("LegendUnit")->text(), QString("relative standard error (%)"));
    // The legend's colours are the maps': its top is the full 20 % colour,
    // its middle 10 %.
    const auto* legend = Get<Canvas>("Picture7");
    QCOMPARE(At(legend, 2, 255), ErrorColor(0.20));
    QCOMPARE(At(legend, 2, 128), ErrorColor(0.10));
    // Every label stands beside its tick, none over the colour bar.
    for (const QLabel* label : Get<Canvas>("Picture7")->findChildren<QLabel*>()) {
      QVERIFY2(label->x() > legend->Scale().ToPixel(6, 0).x(), qPrintable(label->text()));
    }
    QCOMPARE(At(legend, 2, 0), QColor(255, 255, 255));

    viewer->ShowPlane(5);
    QCOMPARE(At(primary, -37, 12), ErrorColor(PatternError(1, 37, 5, 12)));

    toggle->click();
    QCOMPARE(At(primary, -37, 12), DoseColor(PatternDose(1, 37, 5, 12)));
    QCOMPARE(LegendTexts().first(), QString("100"));
    QCOMPARE(At(legend, 2, 255), QColor(255, 0, 0));
    QCOMPARE(Get<QLabel>("Label13")->text(), QString("Primary dose"));
    // The dose legend's numbers are back in their places of the layout.
    QList<QRect> placesAfter;
    for (const QLabel* label : Get<Canvas>("Picture7")->findChildren<QLabel*>()) {
      placesAfter << label->geometry();
    }
    QCOMPARE(placesAfter, legendPlaces);
  }

  // The scale comes from the shown plane's cells with a dose that matters:
  // the faint primary beside the beam (errors of 80 %) does not make the
  // beam's 3 % look converged, and a plane far from the beam gets a scale
  // of its own, on the legend and in the tooltip alike.
  void errorScaleFollowsThePlane() {
    Load("beam.tsl2");
    auto* toggle = Get<QCheckBox>("ErrorMapsCheck");
    toggle->click();
    const auto* primary = Get<Canvas>("Picture1");
    QCOMPARE(LegendTexts().first(), QString("≥5"));
    QVERIFY(toggle->toolTip().contains("0〜5 %"));
    const ShadeColor beam = ErrorCellColor(0.03, true, 0.05);
    QCOMPARE(At(primary, -37, 12), QColor(beam.Red, beam.Green, beam.Blue));
    viewer->ShowPlane(5);
    QCOMPARE(LegendTexts().first(), QString("≥50"));
    QVERIFY(toggle->toolTip().contains("0〜50 %"));
    const ShadeColor far = ErrorCellColor(0.3, true, 0.5);
    QCOMPARE(At(Get<Canvas>("Picture2"), -37, 12), QColor(far.Red, far.Green, far.Blue));
    viewer->ShowPlane(2);
    QCOMPARE(LegendTexts().first(), QString("≥5"));
    // Back to the dose: the dose legend, whatever the errors' scale was.
    toggle->click();
    QCOMPARE(LegendTexts().first(), QString("100"));
  }

  // While the legend shows the errors, the sagittal map (still dose) has a
  // dose scale of its own under the phantom, in the map's colours; it goes
  // with the error maps.
  void sagittalKeepsADoseScale() {
    Load("run.tsl2");
    const auto* sagittal = Get<Canvas>("Picture6");
    const double middle = (SAGITTAL_SCALE_TOP + SAGITTAL_SCALE_BOTTOM) / 2;
    const double width = SAGITTAL_SCALE_RIGHT - SAGITTAL_SCALE_LEFT;
    const QColor before = At(sagittal, SAGITTAL_SCALE_LEFT + 64, middle);
    QVERIFY(before != DoseColor(64 / width));
    Get<QCheckBox>("ErrorMapsCheck")->click();
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_LEFT + 64, middle), DoseColor(64 / width));
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_RIGHT, middle), DoseColor(1.0));
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_LEFT, middle), DoseColor(0.0));
    // The map itself is untouched.
    QCOMPARE(At(sagittal, -12, 30), DoseColor(PatternDose(1, 1, 3, 30) + PatternDose(2, 1, 3, 30)));
    // A plane change keeps it; the dose view takes it away again.
    viewer->ShowPlane(7);
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_RIGHT, middle), DoseColor(1.0));
    Get<QCheckBox>("ErrorMapsCheck")->click();
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_LEFT + 64, middle), before);
  }

  // The error maps stay relative errors in per cent with a kerma in effect;
  // a kerma with an error of its own (from a CTDI result) is named beside
  // the legend as left out of the maps and taken into the mGy read-outs. The
  // sagittal map's own dose scale is in mGy, in the same colours.
  void errorMapsWithAKerma_data() {
    QTest::addColumn<double>("sigma");  // the kerma's relative error
    QTest::addColumn<QString>("note");  // KermaErrorNote's first line; empty: hidden
    QTest::newRow("typed kerma") << 0.0 << QString();
    QTest::newRow("CTDI result, 2.9 %") << 0.029 << QString("Kerma ±2.9 %:");
    QTest::newRow("CTDI result, 0.4 %") << 0.004 << QString("Kerma ±0.40 %:");
  }
  void errorMapsWithAKerma() {
    QFETCH(double, sigma);
    QFETCH(QString, note);
    Load("run.tsl2");
    auto* toggle = Get<QCheckBox>("ErrorMapsCheck");
    auto* noteLabel = Get<QLabel>("KermaErrorNote");
    const auto* sagittal = Get<Canvas>("Picture6");
    toggle->click();
    const QStringList errorLegend = LegendTexts();
    const QImage percentSagittal = sagittal->Image();
    const QImage errorMap = Get<Canvas>("Picture3")->Image();
    QVERIFY(!noteLabel->isVisible());

    viewer->ShowInKerma(KermaScale{20, sigma, sigma > 0 ? "CTDIvol 12.3 mGy (32 cm), from c" : ""});
    QCOMPARE(LegendTexts(), errorLegend);
    QCOMPARE(Get<QLabel>("LegendUnit")->text(), QString("relative standard error (%)"));
    QCOMPARE(Get<QLabel>("Label24")->text(), QString("%"));
    QCOMPARE(Get<Canvas>("Picture3")->Image(), errorMap);
    QCOMPARE(noteLabel->isVisible(), !note.isEmpty());
    if (!note.isEmpty()) {
      QCOMPARE(noteLabel->text().split('\n').first(), note);
      QVERIFY(noteLabel->text().contains("not in these maps"));
      QVERIFY(noteLabel->text().contains("mGy read-outs"));
      // Clear of the legend's numbers, the toggle and the read-outs' labels.
      for (const char* other : {"Picture7", "ErrorMapsCheck", "Label28", "Label37", "Label3"})
        QVERIFY2(!noteLabel->geometry().intersects(Get<QWidget>(other)->geometry()), other);
      QVERIFY(QFontMetrics(noteLabel->font())
                  .boundingRect(QRect(0, 0, 1000, 1000), 0, noteLabel->text())
                  .width() <= noteLabel->width());
    }
    // The sagittal scale: its colours are the dose fractions', its texts mGy.
    const double middle = (SAGITTAL_SCALE_TOP + SAGITTAL_SCALE_BOTTOM) / 2;
    const double width = SAGITTAL_SCALE_RIGHT - SAGITTAL_SCALE_LEFT;
    QCOMPARE(At(sagittal, SAGITTAL_SCALE_LEFT + 64, middle), DoseColor(64 / width));
    QVERIFY(sagittal->Image() != percentSagittal);

    // Back to the dose: no note, the legend in mGy.
    toggle->click();
    QVERIFY(!noteLabel->isVisible());
    QCOMPARE(LegendTexts().first(), QString("20.00"));
    QCOMPARE(Get<QLabel>("LegendUnit")->text(), QString("mGy"));
  }

  // A result without sidecar opens as before: no toggle, no median line.
  void resultWithoutSidecarOpensAsBefore() {
    Load("older.tsl2");
    QVERIFY(messages.isEmpty());
    QVERIFY(viewer->Uncertainty() == nullptr);
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isEnabled());
    QVERIFY(!Get<QLabel>("MedianErrorLabel")->isVisible());
    QVERIFY(!viewer->ShowErrorMapsOf(true));
    QCOMPARE(At(Get<Canvas>("Picture1"), -37, 12), DoseColor(PatternDose(1, 37, 1, 12)));
  }

  void refusedSidecarKeepsTheDose_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("expected");  // parts of the message
    QTest::newRow("cut short")
        << "cut.tsl2"
        << QStringList{"不確かさファイルを読み込めません", "\ncut.err\n",
                       "6009 行目（散乱線量の相対誤差）：ファイルが途中で終わっています",
                       "cut short"};
    QTest::newRow("broken field") << "broken.tsl2"
                                  << QStringList{
                                         "読み込めません", "broken.err",
                                         "18 行目（一次線量の相対誤差）：数値であるべき所に「 "
                                         ".1x3E-01」があります",
                                         "\" .1x3E-01\" is not a number (CellX 3"};
    QTest::newRow("a folder") << "folder.tsl2"
                              << QStringList{"読み込めません",
                                             "\nfolder.err\n通常のファイルではありません",
                                             "not a regular file"};
    QTest::newRow("a named pipe") << "pipe.tsl2"
                                  << QStringList{"読み込めません",
                                                 "\npipe.err\n通常のファイルではありません",
                                                 "not a regular file"};
    QTest::newRow("another run of the same job")
        << "twin.tsl2"
        << QStringList{"別の計算のもの", "twin.err",
                       "12009 行目（結果ファイルの SHA-256）が結果ファイルと違います",
                       "belongs to another run of the same job"};
    QTest::newRow("an escape sequence in its first line")
        << "escape.tsl2" << QStringList{"別の計算のもの", "escape.err", "1 行目", "\\x1b]0;x\\x07"};
    QTest::newRow("another run's")
        << "other.tsl2"
        << QStringList{"別の計算のもの", "other.err",
                       "5 行目（ファントムの a）が結果ファイルと違います", "15 against 20"};
  }
  void refusedSidecarKeepsTheDose() {
    QFETCH(QString, file);
    QFETCH(QStringList, expected);
    // After a result with uncertainty shown as error maps, so that the refusal
    // has to take the toggle back as well.
    Load("run.tsl2");
    Get<QCheckBox>("ErrorMapsCheck")->click();
    Load(file);
    QCOMPARE(messages.size(), 1);
    for (const QString& part : expected) {
      QVERIFY2(messages.first().contains(part), qPrintable(messages.first()));
    }
    QVERIFY(messages.first().contains("線量だけを表示します"));
    QVERIFY(!messages.first().contains(QChar(0x1b)));
    // The reader's English account (the last part) only as the "詳細" part.
    const qsizetype detail = messages.first().indexOf("\n\n詳細：");
    QVERIFY2(detail > 0 && messages.first().count("詳細") == 1, qPrintable(messages.first()));
    QVERIFY2(messages.first().indexOf(expected.last()) > detail, qPrintable(messages.first()));
    QVERIFY(viewer->Uncertainty() == nullptr);
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isChecked());
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isEnabled());
    QVERIFY(!Get<QLabel>("MedianErrorLabel")->isVisible());
    QCOMPARE(LegendTexts().first(), QString("100"));
    QCOMPARE(At(Get<Canvas>("Picture1"), -37, 12), DoseColor(PatternDose(1, 37, 1, 12)));
    MoveOn("Picture1", -37, 12);
    QVERIFY(!Get<QLineEdit>("Text1")->text().contains("±"));
  }

  void resetLeavesNoToggle() {
    Load("run.tsl2");
    Get<QCheckBox>("ErrorMapsCheck")->click();
    Get<QPushButton>("Command1")->click();
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isChecked());
    QVERIFY(!Get<QCheckBox>("ErrorMapsCheck")->isEnabled());
    QVERIFY(!Get<QLabel>("MedianErrorLabel")->isVisible());
    QCOMPARE(LegendTexts().first(), QString("100"));
  }

  void renderUncertaintyPicture() {
    const QString out = dir.filePath("errors.png");
    QString error;
    QCOMPARE(RenderPicture({"--render", "run.tsl2", out, "--uncertainty", "--plane", "3"}, error),
             0);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    const QImage picture(out);
    QVERIFY(!picture.isNull());
    // As in the dose picture: 8 pixels of margin, a 2-pixel frame, the map's
    // user origin at (-203, -178).
    const QPoint origin(8 + 2, 8 + 2);
    QCOMPARE(picture.pixelColor(origin + QPoint(-37 + 203, 12 + 178)),
             ErrorColor(PatternError(1, 37, 3, 12)));
    QVERIFY(messages.isEmpty());
  }

  // The sidecar that names its own result is shown.
  void pairedSidecarIsShown() {
    Load("paired.tsl2");
    QVERIFY2(messages.isEmpty(), qPrintable(messages.value(0)));
    QVERIFY(viewer->Uncertainty() != nullptr);
  }

  // The picture never takes the place of what it is drawn from, directly or
  // through a link, and its bytes are the format its name gives.
  void renderNeverReplacesItsInputs_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("input");  // what must stay as it is
    QTest::newRow("the result") << "run.tsl2"
                                << "run.tsl2";
    QTest::newRow("the sidecar") << "run.err"
                                 << "run.err";
    QTest::newRow("a link to the result") << "link-result.png"
                                          << "run.tsl2";
    QTest::newRow("a link to the sidecar") << "link-sidecar.png"
                                           << "run.err";
  }
  void renderNeverReplacesItsInputs() {
    QFETCH(QString, picture);
    QFETCH(QString, input);
    QFile::link("run.tsl2", dir.filePath("link-result.png"));
    QFile::link("run.err", dir.filePath("link-sidecar.png"));
    const QByteArray before = Contents(input);
    QString error;
    const QStringList arguments = {"--render", "run.tsl2", picture, "--uncertainty"};
    QCOMPARE(RenderPicture(arguments, error), 1);
    QVERIFY2(error.contains("を置き換えてしまいます") || error.contains("拡張子"),
             qPrintable(error));
    QVERIFY(Contents(input) == before);
  }

  void renderWritesTheFormatItsNameGives() {
    QString error;
    QCOMPARE(RenderPicture({"--render", "run.tsl2", "plane.jpg"}, error), 0);
    QVERIFY(Contents("plane.jpg").startsWith("\xff\xd8\xff"));  // JPEG
    QCOMPARE(RenderPicture({"--render", "run.tsl2", "plane.bmp"}, error), 0);
    QVERIFY(Contents("plane.bmp").startsWith("BM"));
    QCOMPARE(RenderPicture({"--render", "run.tsl2", "plane.gif"}, error), 1);
    QVERIFY2(error.contains("plane.gif：拡張子が Tessalin の書く画像の形式"), qPrintable(error));
    QVERIFY(!QFile::exists("plane.gif"));
    // A link in the picture's place is replaced, not written through.
    Write("kept.txt", "kept");
    QVERIFY(QFile::link("kept.txt", dir.filePath("linked.png")));
    QCOMPARE(RenderPicture({"--render", "run.tsl2", "linked.png"}, error), 0);
    QCOMPARE(Contents("kept.txt"), QByteArray("kept"));
    QVERIFY(!QFileInfo("linked.png").isSymLink());
  }

  void renderUncertaintyErrors_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected");  // part of the error
    const QString out = dir.filePath("bad.png");
    QTest::newRow("no sidecar")
        << QStringList{"--render", "older.tsl2", out, "--uncertainty"}
        << "--uncertainty：結果 older.tsl2 の隣に不確かさファイル older.err がありません";
    QTest::newRow("refused sidecar")
        << QStringList{"--render", "cut.tsl2", out, "--uncertainty"} << "6009 行目";
    QTest::newRow("sidecar of another run of the same job")
        << QStringList{"--render", "twin.tsl2", out, "--uncertainty"} << "SHA-256";
    QTest::newRow("twice") << QStringList{"--render", "run.tsl2", out, "--uncertainty",
                                          "--uncertainty"}
                           << "知らないオプションか余分な引数「--uncertainty」があります";
    QTest::newRow("plane without number")
        << QStringList{"--render", "run.tsl2", out, "--uncertainty", "--plane"}
        << "--plane：面の番号がありません";
  }
  void renderUncertaintyErrors() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QString error;
    QCOMPARE(RenderPicture(arguments, error), 1);
    QVERIFY2(error.contains(expected), qPrintable(error));
    QVERIFY2(!error.contains('\n'), qPrintable(error));  // one line, as the export's
    QVERIFY(!QFile::exists(dir.filePath("bad.png")));
    QVERIFY(messages.isEmpty());
  }
};

QTEST_MAIN(ViewerUncertaintyTest)
#include "viewer_uncertainty_test.moc"
