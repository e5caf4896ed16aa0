// The viewer's strip under the layout, driven as a user would: the measured
// air kerma typed, refused, kept beside the result and read back; the doses
// in mGy beside the % read-outs; the export button.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QtTest>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>

#include "air_kerma.h"
#include "appearance.h"
#include "canvas.h"
#include "ctdi_fixture.h"
#include "ctdivol_box.h"
#include "phantom_job.h"
#include "question_box.h"
#include "message_box.h"
#include "milligray_readout.h"
#include "result_file.h"
#include "tessalin_app.h"
#include "viewer_driver.h"
#include "viewer_fixture.h"
#include "viewer_window.h"

using namespace tessalin;
using fixture::PatternDose;

namespace {

// Relative errors for the sidecar (1 primary, 2 scattered, 3 total); k / 1000
// reads back exactly.
double PatternError(int c, int ix, int iy, int iz) {
  return ((ix * 3 + iz * 7 + iy * 11 + c * 37) % 150 + 1) / 1000.0;
}

const char* const STRIP_CONTROLS[] = {"AirKermaLabel",
                                      "AirKermaBox",
                                      "AirKermaUnit",
                                      "PrimaryMilliGrayLabel",
                                      "PrimaryMilliGrayBox",
                                      "PrimaryMilliGrayUnit",
                                      "ScatteredMilliGrayLabel",
                                      "ScatteredMilliGrayBox",
                                      "ScatteredMilliGrayUnit",
                                      "TotalMilliGrayLabel",
                                      "TotalMilliGrayBox",
                                      "TotalMilliGrayUnit",
                                      "ExportButton",
                                      "StoredKermaNote",
                                      "CtdiVolButton"};

}  // namespace

class ViewerExportTest : public QObject, public fixture::ViewerDriver {
  Q_OBJECT

 public:
  bool waitCursorDuringMessage = false;
  std::filesystem::path PathOf(const QString& name) {
    return QFile::encodeName(dir.filePath(name)).toStdString();
  }
  // Types into the kerma box as a user does: all of it replaced, then Enter.
  void TypeKerma(const QString& text) {
    auto* box = Get<QLineEdit>("AirKermaBox");
    QVERIFY(box->isEnabled());
    box->setFocus();
    box->selectAll();
    if (text.isEmpty()) {
      QTest::keyClick(box, Qt::Key_Backspace);
    } else {
      QTest::keyClicks(box, text);
    }
    QTest::keyClick(box, Qt::Key_Return);
  }
  QStringList MilliGrayTexts() {
    return {TextOf("PrimaryMilliGrayBox"), TextOf("ScatteredMilliGrayBox"),
            TextOf("TotalMilliGrayBox")};
  }

  // What the exported files hold: the CSVs' comment lines and columns and
  // a cell's numbers, the volumes' headers and a voxel, all with points.
  void CheckContents(const QString& result, double kerma, int plane, const QStringList& names) {
    const bool mGy = kerma > 0;
    const double factor = mGy ? kerma : 100.0;
    const bool errors = result == "run.tsl2";
    for (const QString& name : names) {
      const std::string path = PathOf(name);
      if (name.endsWith(".csv")) {
        const auto comments = fixture::FileLines(path, true);
        const auto lines = fixture::FileLines(path);
        QVERIFY2(comments.size() >= 3, qPrintable(name));
        QVERIFY2(comments[0].find(result.toStdString()) != std::string::npos, comments[0].c_str());
        QVERIFY2(comments[1].find("spectrum spectrum_120kV.csv, SAD 60 cm, field 40 x 10 cm") !=
                     std::string::npos,
                 comments[1].c_str());
        QVERIFY2(comments[1].find("900000000 histories") != std::string::npos, comments[1].c_str());
        QVERIFY2(comments[2].find(mGy ? "doses in mGy, for a free-in-air air kerma of 20 mGy"
                                      : "doses in %") != std::string::npos,
                 comments[2].c_str());
        QCOMPARE(comments.size() == 4, errors);
        const std::string unit = mGy ? "(mGy)" : "(%)";
        QVERIFY2(lines[0].find("Primary dose " + unit) != std::string::npos, lines[0].c_str());
        if (name.contains("sagittal")) {
          QVERIFY(comments[0].find("sagittal plane") != std::string::npos);
          // Z outer, Y inner: line 1 is Y -197.5, Z -99.5, cell (1, 40, 100).
          const QStringList first = QString::fromStdString(lines[1]).split(',');
          QCOMPARE(first[0], QString("-197.5"));
          QCOMPARE(first[1], QString("-99.5"));
          QCOMPARE(first[2].toDouble(), factor * PatternDose(1, 1, 40, 100));
          QCOMPARE(lines.size(), std::size_t{1 + 80 * 200});
        } else if (name.contains("axial")) {
          QVERIFY(comments[0].find("axial plane " + std::to_string(plane) + " (Y from " +
                                   std::to_string(5 * plane - 5)) != std::string::npos);
          // Z outer, X inner: line 1 is X -199.5, Z -99.5, cell (200, plane, 100).
          const QStringList first = QString::fromStdString(lines[1]).split(',');
          QCOMPARE(first[0], QString("-199.5"));
          QCOMPARE(first[1], QString("-99.5"));
          QCOMPARE(first[2].toDouble(), factor * PatternDose(1, 200, plane, 100));
          QCOMPARE(first[3].toDouble(), factor * PatternDose(2, 200, plane, 100));
          QCOMPARE(first.size(), errors ? 8 : 5);
          if (errors) QCOMPARE(first[5].toDouble(), 100 * PatternError(1, 200, plane, 100));
          QCOMPARE(lines.size(), std::size_t{1 + 400 * 200});
        } else {
          QVERIFY(comments[0].find("profile next to Z = 0") != std::string::npos);
          const QStringList first = QString::fromStdString(lines[1]).split(',');
          QCOMPARE(first[0], QString("-199.5"));
          QCOMPARE(first[1].toDouble(), factor * PatternDose(1, 200, plane, 1));
        }
      } else {
        std::ifstream in(path, std::ios::binary);
        std::string header, line;
        while (std::getline(in, line) && !line.empty()) header += line + "\n";
        QVERIFY2(header.find("sizes: 400 80 200") != std::string::npos, header.c_str());
        QVERIFY2(header.find("space origin: (-199.5,-197.5,-99.5)") != std::string::npos,
                 header.c_str());
        QVERIFY2(header.find("(1,0,0) (0,5,0) (0,0,1)") != std::string::npos, header.c_str());
        const bool error = name.contains("_error");
        QVERIFY2(header.find(error || !mGy ? "unit:=%" : "unit:=mGy") != std::string::npos,
                 header.c_str());
        // The first voxel: X -199.5, Y -197.5, Z -99.5, the cell (200, 40, 100).
        float first = 0;
        QVERIFY(in.read(reinterpret_cast<char*>(&first), sizeof first));
        const double primary = PatternDose(1, 200, 40, 100);
        const double scattered = PatternDose(2, 200, 40, 100);
        const double expected = error ? 100 * PatternError(name.contains("primary")     ? 1
                                                           : name.contains("scattered") ? 2
                                                                                        : 3,
                                                           200, 40, 100)
                                : name.contains("primary")   ? factor * primary
                                : name.contains("scattered") ? factor * scattered
                                                             : factor * (primary + scattered);
        QCOMPARE(first, static_cast<float>(expected));
      }
    }
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir.isValid());
    SetMessageHandler([this](const QString& text, MessageIcon) {
      messages << text;
      waitCursorDuringMessage =
          waitCursorDuringMessage || QApplication::overrideCursor() != nullptr;
    });
    const std::string result = fixture::ResultFileText({}, PatternDose);
    QVERIFY(fixture::WriteText(PathOf("pattern.tsl2"), result));
    QVERIFY(fixture::WriteText(PathOf("other.tsl2"), result));
    QVERIFY(fixture::WriteText(PathOf("run.tsl2"), result));
    QVERIFY(fixture::WriteText(PathOf("run.err"),
                               fixture::UncertaintyFileText({}, 0.0021, PatternError)));
    // A folder under the name the kerma or the first export file would get:
    // neither can be written there, whoever runs the test.
    QVERIFY(fixture::WriteText(PathOf("locked.tsl2"), result));
    QVERIFY(QDir(dir.path()).mkdir("locked.airkerma"));
    QVERIFY(fixture::WriteText(PathOf("blocked.tsl2"), result));
    QVERIFY(QDir(dir.path()).mkdir("blocked_primary_percent.nrrd"));
    QVERIFY(QDir::setCurrent(dir.path()));
  }

  void init() {
    waitCursorDuringMessage = false;
    for (const char* name : {"pattern", "other", "run"}) {
      QFile::remove(dir.filePath(QString(name) + ".airkerma"));
    }
    OpenViewer();
  }
  void cleanup() { CloseViewer(); }

  // The strip lies under the whole layout, inside the client area, and none
  // of its controls covers another control or cuts its own text.
  void stripLiesUnderTheLayout() {
    QWidget* layout = viewer->LayoutArea();
    const QRect client = layout->rect();
    const int layoutBottom = Twips(Form2::LAYOUT_HEIGHT);
    QCOMPARE(client.height(), Twips(Form2::LAYOUT_HEIGHT + Form2::STRIP_HEIGHT));
    QList<QWidget*> strip;
    for (const char* name : STRIP_CONTROLS) strip << Get<QWidget>(name);
    // Places in the window's coordinates: the controls sit in a strip widget.
    const auto placeOf = [layout](QWidget* control) {
      return QRect(control->mapTo(layout, QPoint(0, 0)), control->size());
    };
    for (QWidget* control : strip) {
      const QRect place = placeOf(control);
      QVERIFY2(client.contains(place), control->objectName().toLatin1().constData());
      QVERIFY2(place.top() >= layoutBottom, control->objectName().toLatin1().constData());
      if (auto* label = qobject_cast<QLabel*>(control)) {
        QVERIFY2(label->sizeHint().width() <= place.width(), qPrintable(label->text()));
      }
    }
    for (QWidget* other : viewer->findChildren<QWidget*>()) {
      if (other->isWindow() || other->objectName() == "KermaExportStrip") continue;
      // The window's own controls and the strip's, not their inner parts.
      const QWidget* parent = other->parentWidget();
      if (parent != layout && parent->objectName() != "KermaExportStrip") continue;
      // Every other control keeps its place within the layout above.
      if (!strip.contains(other) && other->geometry().height() > 2) {
        QVERIFY2(placeOf(other).bottom() < layoutBottom,
                 other->objectName().toLatin1().constData());
      }
      for (QWidget* control : strip) {
        if (control == other) continue;
        QVERIFY2(!placeOf(control).intersects(placeOf(other)),
                 qPrintable(control->objectName() + " and " + other->objectName()));
      }
    }
  }

  // A kerma typed after a load scales the dose of the cell the % boxes show,
  // on the maps and on the profile, with the error when the result has one.
  // Knowing only the console's CTDIvol: a CTDI result of another beam is
  // refused with the reason (and a run of the right one offered), the
  // matching one gives read-outs and exports in mGy = fraction x CTDIvol x
  // pitch / CTDIw, each error with CTDIw's; reopened, the result is in mGy
  // again and the strip says where the kerma came from.
  void ctdiVolGivesMilliGray() {
    QTemporaryDir folder;  // the result's own folder, its CTDI results beside it
    const auto in = [&folder](const char* name) { return folder.filePath(name); };
    QVERIFY(
        fixture::WriteText(in("run.tsl2").toStdString(), fixture::ResultFileText({}, PatternDose)));
    QVERIFY(fixture::WriteText(in("run.err").toStdString(),
                               fixture::UncertaintyFileText({}, 0.0021, PatternError)));
    fixture::CtdiFixture narrow;
    narrow.Name = "narrow";
    narrow.Beam.BeamAxialCm = 2;
    fixture::WriteCtdiResult(folder.path().toStdString(), narrow);
    QVERIFY(viewer->LoadResult(in("run.tsl2")));
    QStringList questions;
    int answer = 1;  // "やめる"
    const QuestionHandler previous = SetQuestionHandler(
        [&](const QString& text, const QStringList&) { return questions << text, answer; });

    // Without the spectrum in the folder no run is offered: it would only
    // stop in the terminal.
    messages.clear();
    QVERIFY(!viewer->EnterCtdiVol("12.3", 32, "1"));
    QCOMPARE(messages.size(), 2);
    QVERIFY2(messages[1].contains(QStringLiteral("スペクトルファイル spectrum_120kV.csv")),
             qPrintable(messages[1]));
    QCOMPARE(questions.size(), 0);
    QVERIFY(fixture::WriteText(in("spectrum_120kV.csv").toStdString(), "spectrum"));

    messages.clear();
    QVERIFY(!viewer->EnterCtdiVol("12.3", 32, "1"));
    QCOMPARE(messages.size(), 1);
    QVERIFY2(
        messages[0].contains(QStringLiteral("この結果のビームの CTDI 結果がありません")) &&
            messages[0].contains("narrow: made with a beam width (body axis) of 2 cm, not 10 cm"),
        qPrintable(messages[0]));
    QCOMPARE(questions.size(), 1);
    QVERIFY2(questions[0].contains(QStringLiteral("ctdi32_spectrum_120kV.json")) &&
                 questions[0].contains(QStringLiteral("相対標準誤差 約 1.1 %")),
             qPrintable(questions[0]));
    QVERIFY(!QFile::exists(in("ctdi32_spectrum_120kV.json")));
    QVERIFY(!viewer->AirKerma());
    // Taken, the offer writes a CTDI job of the result's beam (the run
    // itself is the engine's: no terminal here).
    answer = 0;
    qputenv("TESSALIN_TERMINAL", "/nonexistent/terminal");
    QVERIFY(!viewer->EnterCtdiVol("12.3", 32, "1"));
    qunsetenv("TESSALIN_TERMINAL");
    const tsl2::PhantomJob job =
        tsl2::ReadPhantomJob(in("ctdi32_spectrum_120kV.json").toStdString());
    QCOMPARE(QString::fromStdString(job.Spectrum), QString("spectrum_120kV.csv"));
    QCOMPARE(job.SadCm, 60.0);
    QCOMPARE(job.BeamRotationCm, 40.0);
    QCOMPARE(job.BeamAxialCm, 10.0);
    QCOMPARE(job.Phantom.DiameterCm, 32.0);
    QVERIFY(QFile::remove(in("ctdi32_spectrum_120kV.json")));
    SetQuestionHandler(previous);

    fixture::WriteCtdiResult(folder.path().toStdString(), {});  // body32_120kV: CTDIw 0.125 +- 2 %
    messages.clear();
    QVERIFY(!viewer->EnterCtdiVol("12,3", 32, "1"));
    QVERIFY2(messages.size() == 1 &&
                 messages[0].contains(QStringLiteral("CTDIvol の値に誤りがあります")),
             qPrintable(messages.join("|")));
    QVERIFY(viewer->EnterCtdiVol("12.3", 32, "0.8"));
    const double kerma = 12.3 * 0.8 / 0.125;
    QCOMPARE(viewer->AirKerma(), std::optional<double>(kerma));
    QCOMPARE(TextOf("AirKermaBox"), QString("78.72"));
    // Enter in the box as shown keeps the kerma and where it came from.
    Get<QLineEdit>("AirKermaBox")->setFocus();
    QTest::keyClick(Get<QLineEdit>("AirKermaBox"), Qt::Key_Return);
    QVERIFY(viewer->Kerma() && !viewer->Kerma()->Source.empty());
    for (int reopened = 0; reopened < 2; ++reopened) {
      auto* note = Get<QLabel>("StoredKermaNote");
      QVERIFY(note->isVisible());
      QVERIFY2(note->text().contains("CTDIvol 12.3 mGy (32 cm),<br>pitch 0.8, from body32"),
               qPrintable(note->text()));
      QCOMPARE(note->toolTip(), QString("CTDIvol 12.3 mGy (32 cm), pitch 0.8, from body32_120kV"));
      QVERIFY(note->sizeHint().width() <= note->width());
      MoveOn("Picture1", -37, 12);
      const double primary = PatternDose(1, 37, 1, 12);
      const double error = std::hypot(PatternError(1, 37, 1, 12), 0.02);
      QCOMPARE(TextOf("PrimaryMilliGrayBox"),
               QString::fromStdString(MilliGrayReadoutTexts(primary, error, kerma)[0]));
      Get<QPushButton>("Command1")->click();
      QVERIFY(viewer->LoadResult(in("run.tsl2")));
      QCOMPARE(viewer->AirKerma(), std::optional<double>(kerma));
    }
    const std::vector<std::filesystem::path> written = viewer->ExportShown();
    QVERIFY(!written.empty());
    const auto axial = std::find_if(written.begin(), written.end(), [](const auto& file) {
      return file.filename().string().find("axial") != std::string::npos;
    });
    QVERIFY(axial != written.end());
    const QStringList first =
        QString::fromStdString(fixture::FileLines(axial->string())[1]).split(',');
    // Cell (200, plane 1, 100), six significant digits.
    QVERIFY(std::fabs(first[2].toDouble() - kerma * PatternDose(1, 200, 1, 100)) <=
            1e-5 * first[2].toDouble());
    QVERIFY(std::fabs(first[5].toDouble() - 100 * std::hypot(PatternError(1, 200, 1, 100), 0.02)) <=
            1e-5 * first[5].toDouble());
  }

  void typedKermaShowsMilliGray_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("withError");
    QTest::newRow("without uncertainty") << "pattern.tsl2" << false;
    QTest::newRow("with uncertainty") << "run.tsl2" << true;
  }
  void typedKermaShowsMilliGray() {
    QFETCH(QString, file);
    QFETCH(bool, withError);
    QVERIFY(!Get<QLineEdit>("AirKermaBox")->isEnabled());
    QVERIFY(!Get<QPushButton>("ExportButton")->isEnabled());
    Load(file);
    QVERIFY(Get<QPushButton>("ExportButton")->isEnabled());
    QCOMPARE(TextOf("AirKermaBox"), QString());
    MoveOn("Picture1", -37, 12);
    // No kerma yet: the % boxes alone.
    QVERIFY(!TextOf("Text1").isEmpty());
    QCOMPARE(MilliGrayTexts(), (QStringList{"", "", ""}));

    // The cell (37, plane 1, 12) holds 0.445 primary and 0.460 scattered;
    // the boxes follow at once, without another pointer move.
    TypeKerma(" 20 ");
    QVERIFY(messages.isEmpty());
    QCOMPARE(viewer->AirKerma(), std::optional<double>(20.0));
    QCOMPARE(TextOf("AirKermaBox"), QString("20"));
    const double primary = PatternDose(1, 37, 1, 12), scattered = PatternDose(2, 37, 1, 12);
    QCOMPARE(primary, 0.445);
    QCOMPARE(scattered, 0.46);
    if (withError) {
      const struct {
        const char* box;
        double fraction;
        int errorComponent;
      } boxes[] = {{"PrimaryMilliGrayBox", primary, 1},
                   {"ScatteredMilliGrayBox", scattered, 2},
                   {"TotalMilliGrayBox", primary + scattered, 3}};
      for (const auto& b : boxes) {
        const auto texts =
            MilliGrayReadoutTexts(b.fraction, PatternError(b.errorComponent, 37, 1, 12), 20);
        // Each box has room for the dose with its error.
        QCOMPARE(TextOf(b.box), QString::fromStdString(texts[0]));
        QVERIFY(Get<QLineEdit>(b.box)->toolTip().startsWith(QString::fromStdString(texts[0]) +
                                                            " mGy\n± one standard error"));
      }
      QVERIFY(TextOf("PrimaryMilliGrayBox").startsWith("8.90"));
    } else {
      QCOMPARE(MilliGrayTexts(), (QStringList{"8.90", "9.20", "18.10"}));
    }

    // The profile's cell (40, plane 1, 1) and another plane's cell.
    MoveOn("Picture5", -40, 100);
    QVERIFY(TextOf("PrimaryMilliGrayBox")
                .startsWith(QString::fromStdString(
                    MilliGrayReadoutTexts(PatternDose(1, 40, 1, 1), 0, 20)[0])));
    viewer->ShowPlane(7);
    MoveOn("Picture3", 37, -12);
    const double total7 = PatternDose(1, 37, 7, 12) + PatternDose(2, 37, 7, 12);
    QVERIFY(TextOf("TotalMilliGrayBox")
                .startsWith(QString::fromStdString(MilliGrayReadoutTexts(total7, 0, 20)[0])));

    // Emptied with the % boxes: off the phantom, and by Reset.
    MoveOn("Picture1", 0, -101);
    QCOMPARE(TextOf("Text1"), QString());
    QCOMPARE(MilliGrayTexts(), (QStringList{"", "", ""}));
    MoveOn("Picture1", -37, 12);
    QVERIFY(!TextOf("PrimaryMilliGrayBox").isEmpty());
    Get<QPushButton>("Command1")->click();
    QCOMPARE(MilliGrayTexts(), (QStringList{"", "", ""}));
    QCOMPARE(TextOf("AirKermaBox"), QString());
    QVERIFY(!Get<QLineEdit>("AirKermaBox")->isEnabled());
    QVERIFY(!Get<QPushButton>("ExportButton")->isEnabled());
    QVERIFY(messages.isEmpty());
  }

  // Anything but a positive number is refused with a message that says why,
  // in the setup window's words (a comma: the decimal point is "."); nothing
  // is written and the box goes back to the kerma in effect.
  void refusedKerma_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("before");  // the kerma accepted earlier, or ""
    QTest::addColumn<QString>("why");
    const struct {
      const char* typed;
      const char* why;
    } cases[] = {{"abc", "数値だけを入力してください"},
                 {"0", "範囲の外です"},
                 {"-3", "範囲の外です"},
                 {"12,5", "小数点は「.」"},
                 {"1,000", "小数点は「.」"},
                 {"inf", "数値だけを入力してください"},
                 {"2000000", "範囲の外です"},
                 {"12 mGy", "数値だけを入力してください"}};
    for (const auto& c : cases) {
      QTest::addRow("\"%s\" with none set", c.typed) << c.typed << "" << QString(c.why);
    }
    QTest::newRow("\"-3\" over 12.5") << "-3"
                                      << "12.5"
                                      << "範囲の外です";
    QTest::newRow("\"nan\" over 12.5") << "nan"
                                       << "12.5"
                                       << "数値だけを入力してください";
  }
  void refusedKerma() {
    QFETCH(QString, typed);
    QFETCH(QString, before);
    QFETCH(QString, why);
    Load("pattern.tsl2");
    if (!before.isEmpty()) TypeKerma(before);
    QVERIFY(messages.isEmpty());
    MoveOn("Picture1", -37, 12);
    const QStringList shown = MilliGrayTexts();

    TypeKerma(typed);
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains("空気カーマには正の数値（mGy）を入力してください"),
             qPrintable(messages.first()));
    QVERIFY2(messages.first().contains("「" + typed + "」"), qPrintable(messages.first()));
    QVERIFY2(messages.first().contains(why), qPrintable(messages.first()));
    QCOMPARE(TextOf("AirKermaBox"), before);
    QCOMPARE(MilliGrayTexts(), shown);
    if (before.isEmpty()) {
      QVERIFY(!std::filesystem::exists(AirKermaFileOf(PathOf("pattern.tsl2"))));
      QVERIFY(!viewer->AirKerma());
    } else {
      QCOMPARE(viewer->AirKerma(), std::optional<double>(before.toDouble()));
      QCOMPARE(ReadAirKerma(PathOf("pattern.tsl2"), fixture::WrittenHeader({})).MilliGray,
               std::optional<double>(before.toDouble()));
    }
    // Leaving the box afterwards asks nothing again.
    Get<QPushButton>("ExportButton")->setFocus();
    QCOMPARE(messages.size(), 1);
  }

  // The kerma is the result's: reopening it shows it again, another result
  // has its own, and an emptied box removes it.
  void reopeningRestoresTheKerma() {
    Load("pattern.tsl2");
    TypeKerma("12.50");
    QCOMPARE(TextOf("AirKermaBox"), QString("12.5"));
    QVERIFY(std::filesystem::exists(AirKermaFileOf(PathOf("pattern.tsl2"))));
    Load("other.tsl2");
    QCOMPARE(TextOf("AirKermaBox"), QString());
    QVERIFY(!viewer->AirKerma());
    Get<QPushButton>("Command1")->click();
    Load("pattern.tsl2");
    QCOMPARE(TextOf("AirKermaBox"), QString("12.5"));
    QCOMPARE(viewer->AirKerma(), std::optional<double>(12.5));
    MoveOn("Picture1", -37, 12);
    QCOMPARE(TextOf("PrimaryMilliGrayBox"),
             QString("5.56"));  // 0.445 x 12.5, in steps of 0.0125 mGy

    // A viewer created anew reads it back as well.
    QPointer<Form2> closed = viewer;
    viewer->close();
    QTRY_VERIFY(closed.isNull());
    viewer = &app->ViewerWindow();
    viewer->PrepareForEntry();
    viewer->show();
    Load("pattern.tsl2");
    QCOMPARE(TextOf("AirKermaBox"), QString("12.5"));

    TypeKerma("");
    QVERIFY(!viewer->AirKerma());
    QVERIFY(!std::filesystem::exists(AirKermaFileOf(PathOf("pattern.tsl2"))));
    Load("other.tsl2");
    Load("pattern.tsl2");
    QCOMPARE(TextOf("AirKermaBox"), QString());
    QVERIFY(messages.isEmpty());
  }

  // Closing the window through its frame keeps a kerma typed without Enter;
  // one that would be refused keeps the window open with the message.
  void closingKeepsATypedKerma() {
    Load("pattern.tsl2");
    auto* box = Get<QLineEdit>("AirKermaBox");
    box->setFocus();
    QTest::keyClicks(box, "abc");
    QPointer<Form2> window = viewer;
    viewer->close();
    QCOMPARE(messages.size(), 1);
    QVERIFY(messages.first().contains("「abc」"));
    QCoreApplication::processEvents();
    QVERIFY(!window.isNull());
    QVERIFY(viewer->isVisible());
    QVERIFY(!std::filesystem::exists(AirKermaFileOf(PathOf("pattern.tsl2"))));

    box->selectAll();
    QTest::keyClicks(box, "7.5");
    viewer->close();
    QTRY_VERIFY(window.isNull());
    QCOMPARE(ReadAirKerma(PathOf("pattern.tsl2"), fixture::WrittenHeader({})).MilliGray,
             std::optional<double>(7.5));
    QCOMPARE(messages.size(), 1);
    viewer = &app->ViewerWindow();  // for cleanup, as a new opening would
  }

  // A kerma kept for other scan conditions is not used, without a message:
  // a note beside the empty box says so and the tooltips say why, until a new
  // one is typed; Reset takes the note away with the result.
  void kermaOfOtherConditionsIsNotUsed() {
    fixture::FixtureHeader otherScan;
    otherScan.SourceAxisDistance = 50;
    WriteAirKerma(PathOf("other.tsl2"), fixture::WrittenHeader(otherScan), 30.0);
    Load("other.tsl2");
    QVERIFY(messages.isEmpty());
    QVERIFY(!viewer->AirKerma());
    auto* box = Get<QLineEdit>("AirKermaBox");
    QCOMPARE(box->text(), QString());
    auto* note = Get<QLabel>("StoredKermaNote");
    QVERIFY(note->isVisible());
    QVERIFY2(note->toolTip().contains("SAD 50"), qPrintable(note->toolTip()));
    QVERIFY2(box->toolTip().contains("other.airkerma"), qPrintable(box->toolTip()));
    MoveOn("Picture1", -37, 12);
    QCOMPARE(MilliGrayTexts(), (QStringList{"", "", ""}));
    Get<QPushButton>("Command1")->click();
    QVERIFY(!note->isVisible());
    Load("other.tsl2");
    QVERIFY(note->isVisible());

    TypeKerma("8");
    QCOMPARE(viewer->AirKerma(), std::optional<double>(8.0));
    QVERIFY(!note->isVisible());
    QVERIFY(!box->toolTip().contains("other.airkerma"));
    Load("pattern.tsl2");
    Load("other.tsl2");
    QCOMPARE(box->text(), QString("8"));
    QVERIFY(messages.isEmpty());
  }

  // A kerma that cannot be kept: a message, and nothing else changes.
  void kermaThatCannotBeWritten() {
    Load("locked.tsl2");
    QVERIFY(messages.isEmpty());  // the folder in the kerma's place is not used, silently
    MoveOn("Picture1", -37, 12);
    TypeKerma("20");
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains("空気カーマを保存できません"), qPrintable(messages.first()));
    QVERIFY(messages.first().contains("locked.airkerma"));
    QVERIFY(!viewer->AirKerma());
    QCOMPARE(TextOf("AirKermaBox"), QString());
    QCOMPARE(MilliGrayTexts(), (QStringList{"", "", ""}));
    QVERIFY(QFileInfo(dir.filePath("locked.airkerma")).isDir());
  }

  // Export writes beside the result the files ExportResult names, in the
  // unit and plane shown, and says where; no wait cursor is left behind.
  void exportWritesBesideTheResult_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("kerma");
    QTest::addColumn<int>("plane");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("per cent, plane 1")
        << "pattern.tsl2"
        << "" << 1
        << QStringList{"pattern_primary_percent.nrrd", "pattern_scattered_percent.nrrd",
                       "pattern_total_percent.nrrd",   "pattern_axial_plane1_percent.csv",
                       "pattern_sagittal_percent.csv", "pattern_profile_plane1_percent.csv"};
    QTest::newRow("mGy with uncertainty, plane 7")
        << "run.tsl2"
        << "20" << 7
        << QStringList{"run_primary_mGy.nrrd",
                       "run_scattered_mGy.nrrd",
                       "run_total_mGy.nrrd",
                       "run_primary_error_percent.nrrd",
                       "run_scattered_error_percent.nrrd",
                       "run_total_error_percent.nrrd",
                       "run_axial_plane7_mGy.csv",
                       "run_sagittal_mGy.csv",
                       "run_profile_plane7_mGy.csv"};
  }
  void exportWritesBesideTheResult() {
    QFETCH(QString, file);
    QFETCH(QString, kerma);
    QFETCH(int, plane);
    QFETCH(QStringList, names);
    Load(file);
    if (!kerma.isEmpty()) TypeKerma(kerma);
    viewer->ShowPlane(plane);
    QVERIFY(messages.isEmpty());
    Get<QPushButton>("ExportButton")->click();
    QCOMPARE(messages.size(), 1);
    const QString& message = messages.first();
    QVERIFY2(message.contains(dir.path()), qPrintable(message));
    for (const QString& name : names) {
      QVERIFY2(QFileInfo(dir.filePath(name)).isFile(), qPrintable(name));
      QVERIFY2(message.contains("\n" + name + "\n"), qPrintable(name));
    }
    QVERIFY(message.contains(kerma.isEmpty() ? "線量は %" : "線量は mGy"));
    QVERIFY(!waitCursorDuringMessage);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    CheckContents(file, kerma.isEmpty() ? 0.0 : kerma.toDouble(), plane, names);
    for (const QString& name : names) QFile::remove(dir.filePath(name));
  }

  // The same under a decimal-comma locale, as Qt leaves the C library's
  // numbers when the user's locale has one: every number in the files keeps
  // its point.
  void exportUnderCommaLocale() {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) {
      QSKIP("the de_DE.UTF-8 locale is not installed (scripts/setup.sh generates it)");
    }
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    const bool comma = std::string(buffer) == "1,5";
    Load("run.tsl2");
    TypeKerma("20");
    viewer->ShowPlane(7);
    Get<QPushButton>("ExportButton")->click();
    std::setlocale(LC_ALL, before.c_str());
    QVERIFY(comma);  // the locale did turn printf's point into a comma
    const QStringList names{"run_primary_mGy.nrrd", "run_total_error_percent.nrrd",
                            "run_axial_plane7_mGy.csv", "run_sagittal_mGy.csv",
                            "run_profile_plane7_mGy.csv"};
    CheckContents("run.tsl2", 20, 7, names);
    for (const QString& name : QDir(dir.path()).entryList({"run_*"}))
      QFile::remove(dir.filePath(name));
  }

  // A file that cannot be written: a message naming it, and the viewer as it was.
  void exportThatFails() {
    Load("blocked.tsl2");
    Get<QPushButton>("ExportButton")->click();
    QCOMPARE(messages.size(), 1);
    QVERIFY2(messages.first().contains("エクスポートできません"), qPrintable(messages.first()));
    QVERIFY(messages.first().contains("blocked_primary_percent.nrrd"));
    QVERIFY(!waitCursorDuringMessage);
    QVERIFY(QApplication::overrideCursor() == nullptr);
    QVERIFY(viewer->ResultLoaded());
    QVERIFY(Get<QPushButton>("ExportButton")->isEnabled());
  }
};

QTEST_MAIN(ViewerExportTest)
#include "viewer_export_test.moc"
