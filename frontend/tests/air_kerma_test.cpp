// The measured air kerma: what is taken as a number of mGy, and the small
// file beside a result that keeps it for that result's scan only; and the
// kerma made from the console's CTDIvol through a CTDI result of the scan's
// beam.
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <sstream>

#include "air_kerma.h"
#include "ctdi_calibration.h"
#include "ctdi_fixture.h"
#include "viewer_fixture.h"

using namespace tessalin;

namespace {

// The example scan's header as the engine writes it.
ResultHeader Header() { return fixture::WrittenHeader({.Comment = "W120kV_bowtie.csv"}); }

// Binary mode writes every byte as given, so rows can plant CRLF endings or NUL bytes exactly.
void WriteFile(const QString& path, const std::string& text) {
  std::ofstream(path.toStdString(), std::ios::binary) << text;
}

// Reads the whole file in binary so line checks see the exact "\n" endings the writer used.
std::string ReadFile(const QString& path) {
  std::ifstream in(path.toStdString(), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

// Each test makes its own QTemporaryDir, deleted at the end of its scope, so no sidecar carries
// over between rows.
class AirKermaTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data() {
    QTest::addColumn<QString>("text");
    // Since ParseAirKerma refuses zero anyway, 0 can serve here as the mark for a refused text.
    QTest::addColumn<double>("value");  // 0: refused
    QTest::newRow("whole number") << "12" << 12.0;
    QTest::newRow("decimal") << "8.75" << 8.75;
    QTest::newRow("blanks around") << "  3.5\t " << 3.5;
    QTest::newRow("exponent") << "1.2e1" << 12.0;
    QTest::newRow("small") << "0.001" << 0.001;
    QTest::newRow("empty") << "" << 0.0;
    QTest::newRow("blanks only") << "   " << 0.0;
    QTest::newRow("zero") << "0" << 0.0;
    QTest::newRow("negative") << "-5" << 0.0;
    QTest::newRow("letters") << "abc" << 0.0;
    // The whole text must be one number: a unit, a comma decimal or a second number after it is
    // refused.
    QTest::newRow("trailing junk") << "12 mGy" << 0.0;
    QTest::newRow("comma decimal") << "1,5" << 0.0;
    QTest::newRow("two numbers") << "1 2" << 0.0;
    // Non-finite values are refused, though strtod-style parsing would accept both spellings.
    QTest::newRow("infinity") << "inf" << 0.0;
    QTest::newRow("not a number") << "nan" << 0.0;
    // Both ends of the accepted range are tested: 0.001 passes while 2e6 and 1e-9 do not.
    QTest::newRow("beyond any scan") << "2e6" << 0.0;
    QTest::newRow("below a nanogray") << "1e-9" << 0.0;
  }
  void parse() {
    QFETCH(QString, text);
    QFETCH(double, value);
    const std::optional<double> parsed = ParseAirKerma(text.toStdString());
    if (value == 0) {
      // The failure message shows the value that was wrongly accepted.
      QVERIFY2(!parsed.has_value(), qPrintable(QString::number(parsed.value_or(0))));
    } else {
      QVERIFY(parsed.has_value());
      // QCOMPARE on doubles is a fuzzy comparison, so "1.2e1" only has to come out as 12 within
      // float tolerance.
      QCOMPARE(*parsed, value);
    }
  }

  // Only the extension changes; the folder and the blank in the name are kept.
  void fileNextToTheResult() {
    QCOMPARE(QString::fromStdString(AirKermaFileOf("/data/run 1.tsl2").string()),
             QString("/data/run 1.airkerma"));
  }

  void roundTrip() {
    QTemporaryDir folder;
    const std::filesystem::path result = folder.filePath("run.tsl2").toStdString();
    // With no sidecar there is no value and no problem: a missing file is not an error.
    QCOMPARE(ReadAirKerma(result, Header()).MilliGray, std::optional<double>());
    QVERIFY(ReadAirKerma(result, Header()).Problem.empty());

    // A value that is not short in binary comes back exactly.
    WriteAirKerma(result, Header(), 12.3456789);
    // 12.3456789 needs more than the stream's default six significant digits, so this shows the
    // writer keeps enough digits.
    const StoredAirKerma stored = ReadAirKerma(result, Header());
    QCOMPARE(stored.MilliGray, std::optional<double>(12.3456789));
    QCOMPARE(QString::fromStdString(stored.Problem), QString());
    // A person can read what it is for.
    const std::string text = ReadFile(folder.filePath("run.airkerma"));
    // Each key must appear as a whole line with " = " spacing; the spectrum comes from the
    // header's comment.
    for (const char* line : {"air_kerma_mGy = 12.3456789\n", "spectrum = W120kV_bowtie.csv\n",
                             "source_axis_distance_cm = 60\n", "beam_width_rotation_cm = 40\n",
                             "beam_width_axial_cm = 10\n"}) {
      QVERIFY2(text.find(line) != std::string::npos, line);
    }

    // Writing no value removes the sidecar, and a second removal with nothing there must not
    // throw.
    WriteAirKerma(result, Header(), std::nullopt);
    QVERIFY(!QFile::exists(folder.filePath("run.airkerma")));
    QCOMPARE(ReadAirKerma(result, Header()).MilliGray, std::optional<double>());
    WriteAirKerma(result, Header(), std::nullopt);  // nothing to remove: fine
  }

  void refusesToKeepABadValue() {
    QTemporaryDir folder;
    const std::filesystem::path result = folder.filePath("run.tsl2").toStdString();
    // A negative kerma throws before anything is created, so no partial file is left.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, WriteAirKerma(result, Header(), -1.0));
    QVERIFY(!QFile::exists(folder.filePath("run.airkerma")));
  }

  // A kerma belongs to the scan's spectrum, distance and beam; the history
  // count and the phantom do not change a free-in-air kerma.
  void otherScanConditions_data() {
    QTest::addColumn<QString>("changed");
    QTest::addColumn<bool>("applies");
    QTest::newRow("spectrum") << "spectrum" << false;
    QTest::newRow("SAD") << "sad" << false;
    QTest::newRow("beam width, rotation") << "rotation" << false;
    QTest::newRow("beam width, axial") << "axial" << false;
    QTest::newRow("histories") << "histories" << true;
    QTest::newRow("phantom") << "phantom" << true;
  }
  // Each row changes one header field: any of the four beam fields refuses the stored value, while
  // a changed history count or PhantomA keeps it.
  void otherScanConditions() {
    QFETCH(QString, changed);
    QFETCH(bool, applies);
    QTemporaryDir folder;
    const std::filesystem::path result = folder.filePath("run.tsl2").toStdString();
    WriteAirKerma(result, Header(), 20);
    ResultHeader other = Header();
    if (changed == "spectrum") other.ConditionComment = "W100kV.csv";
    if (changed == "sad") other.SourceAxisDistance = 54.1;
    // 40.1 against 40 is still refused, so the comparison does not round to whole centimetres.
    if (changed == "rotation") other.BeamWidthRotation = 40.1;
    if (changed == "axial") other.BeamWidthAxial = 2;
    if (changed == "histories") other.HistoryCount = 1e6;
    if (changed == "phantom") other.PhantomA = 10;
    const StoredAirKerma stored = ReadAirKerma(result, other);
    QCOMPARE(stored.MilliGray.has_value(), applies);
    // A refusal is never silent: no value always comes with a problem text.
    QCOMPARE(stored.Problem.empty(), applies);
    if (!applies) {
      QVERIFY2(stored.Problem.find("another scan") != std::string::npos, stored.Problem.c_str());
      QVERIFY(stored.Problem.find("run.airkerma") != std::string::npos);
    }
  }

  // A file that cannot be used says why and gives nothing; it never throws.
  void unusableFiles_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("reason");
    // The four condition keys are in every row except "no conditions", so each row fails for its
    // own reason.
    const QByteArray conditions =
        "spectrum = W120kV_bowtie.csv\nsource_axis_distance_cm = 60\n"
        "beam_width_rotation_cm = 40\nbeam_width_axial_cm = 10\n";
    QTest::newRow("no kerma") << conditions << "\"air_kerma_mGy\" is missing";
    QTest::newRow("kerma not a number")
        << "air_kerma_mGy = 1,5\n" + conditions << "is not a positive number";
    QTest::newRow("kerma zero") << "air_kerma_mGy = 0\n" + conditions << "is not a positive number";
    QTest::newRow("line without =") << "air_kerma_mGy 12\n" + conditions << "line 1";
    QTest::newRow("twice") << "air_kerma_mGy = 1\nair_kerma_mGy = 2\n" + conditions
                           << "given twice";
    QTest::newRow("no conditions")
        << QByteArray("air_kerma_mGy = 12\n") << "\"spectrum\" is missing";
    QTest::newRow("binary junk") << QByteArray("\x00\x01\x02", 3) << "line 1";
  }
  void unusableFiles() {
    QFETCH(QByteArray, text);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    WriteFile(folder.filePath("run.airkerma"), text.toStdString());
    // The result file itself is never created; only the sidecar beside its name is read.
    const StoredAirKerma stored = ReadAirKerma(folder.filePath("run.tsl2").toStdString(), Header());
    QVERIFY(!stored.MilliGray.has_value());
    QVERIFY2(QString::fromStdString(stored.Problem).contains(reason), stored.Problem.c_str());
  }

  // A hand-made file is accepted with a "#" comment line, CRLF endings, leading blanks, no blanks
  // around "=", an empty line, keys in another order, an unknown key, and "60.0" and "4e1"
  // standing for the header's 60 and 40.
  void handWrittenFileIsRead() {
    QTemporaryDir folder;
    WriteFile(folder.filePath("run.airkerma"),
              "# measured 2026-12-01, chamber at the isocentre\r\n"
              "  beam_width_axial_cm=10\r\n\r\nair_kerma_mGy =  9.5 \r\n"
              "spectrum=W120kV_bowtie.csv\r\nsource_axis_distance_cm = 60.0\r\n"
              "beam_width_rotation_cm = 4e1\r\nnote = other keys are left alone\r\n");
    const StoredAirKerma stored = ReadAirKerma(folder.filePath("run.tsl2").toStdString(), Header());
    QCOMPARE(QString::fromStdString(stored.Problem), QString());
    QCOMPARE(stored.MilliGray, std::optional<double>(9.5));
  }

  // A folder under the sidecar's name gives no value and an explanation instead of an exception.
  void folderUnderTheName() {
    QTemporaryDir folder;
    QDir(folder.path()).mkdir("run.airkerma");
    const StoredAirKerma stored = ReadAirKerma(folder.filePath("run.tsl2").toStdString(), Header());
    QVERIFY(!stored.MilliGray.has_value());
    QVERIFY2(!stored.Problem.empty(), "a folder must be explained");
  }

  // Only a CTDI result of the same spectrum, SAD, beam widths and phantom
  // calibrates a scan; any other is refused naming what differs.
  void ctdiResultOfTheScan_data() {
    QTest::addColumn<QString>("changed");
    // An empty reason marks the one row whose CTDI result must be accepted.
    QTest::addColumn<QString>("reason");  // empty: it calibrates
    QTest::newRow("same beam") << ""
                               << "";
    QTest::newRow("16 cm phantom") << "phantom"
                                   << "made in the 16 cm phantom, not the 32 cm one";
    QTest::newRow("spectrum") << "spectrum"
                              << "made with the spectrum \"W80kV.csv\", not \"spectrum_120kV.csv\"";
    QTest::newRow("SAD") << "sad"
                         << "made with a SAD of 54.1 cm, not 60 cm";
    QTest::newRow("rotation width")
        << "rotation"
        << "made with a beam width (rotation direction) of 50 cm, not 40 cm";
    QTest::newRow("axial width") << "axial"
                                 << "made with a beam width (body axis) of 2 cm, not 10 cm";
  }
  void ctdiResultOfTheScan() {
    QFETCH(QString, changed);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    fixture::CtdiFixture ctdi;
    // The fixture's defaults match WrittenHeader({}), whose spectrum is "spectrum_120kV.csv", not
    // Header()'s; each row then changes one thing.
    if (changed == "phantom") ctdi.PhantomCm = 16;
    if (changed == "spectrum") ctdi.Beam.Spectrum = "W80kV.csv";
    if (changed == "sad") ctdi.Beam.SadCm = 54.1;
    if (changed == "rotation") ctdi.Beam.BeamRotationCm = 50;
    if (changed == "axial") ctdi.Beam.BeamAxialCm = 2;
    fixture::WriteCtdiResult(folder.path().toStdString(), ctdi);
    const ScanBeam scan = ScanBeamOf(fixture::WrittenHeader({}));
    // 32 is the phantom the scan asks for, so the 16 cm fixture row is refused.
    const CtdiSearch search = FindCtdiResult(folder.path().toStdString(), scan, 32);
    if (reason.isEmpty()) {
      QVERIFY(search.Match.has_value());
      QVERIFY(search.Refused.empty());
      // 12.3 mGy at pitch 0.8 over CTDIw 0.125 per unit kerma: 78.72 mGy, known to 2 %.
      const KermaScale scale = ScaleFromCtdiVol(12.3, 0.8, *search.Match);
      // 12.3 mGy × pitch 0.8 / CTDIw 0.125 = 78.72 mGy; the fixture's sigma 0.0025 over 0.125
      // gives the 2 %.
      QCOMPARE(scale.MilliGray, 12.3 * 0.8 / 0.125);
      QCOMPARE(scale.RelativeSigma, 0.02);
      QCOMPARE(QString::fromStdString(scale.Source),
               QString("CTDIvol 12.3 mGy (32 cm), pitch 0.8, from body32_120kV"));
      // With pitch 1 the source text leaves the pitch out.
      QCOMPARE(QString::fromStdString(ScaleFromCtdiVol(12.3, 1, *search.Match).Source),
               QString("CTDIvol 12.3 mGy (32 cm), from body32_120kV"));
    } else {
      QVERIFY(!search.Match.has_value());
      // Exactly one refusal, prefixed by the CTDI result's name and ": ".
      QCOMPARE(int(search.Refused.size()), 1);
      QCOMPARE(QString::fromStdString(search.Refused[0]), "body32_120kV: " + reason);
    }
  }

  // Figures or a job that are not the run's own are no CTDI result.
  void ctdiFilesNotOfTheRun_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::newRow("figures edited")
        << "body32_120kV.ctdi.json"
        << "{\"format\": \"tessalin-ctdi\", \"ctdi_w\": {\"value\": 0.2, \"sigma\": 0.01}}"
        << "body32_120kV.ctdi.json: not the file its run record body32_120kV.run.json lists";
    QTest::newRow("job edited") << "body32_120kV.json"
                                << "{}"
                                << "body32_120kV.json: changed since the run";
    QTest::newRow("record missing") << "body32_120kV.run.json"
                                    << ""
                                    << "body32_120kV.run.json: not a JSON object";
    QTest::newRow("figures without CTDIw")
        << "body32_120kV.ctdi.json"
        << "{\"format\": \"tessalin-ctdi\"}"
        << "body32_120kV.ctdi.json: \"ctdi_w.value\" is missing or not a number";
  }
  void ctdiFilesNotOfTheRun() {
    QFETCH(QString, file);
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    // The default fixture writes a matching job, figures and run record; the next line then
    // overwrites one of them.
    fixture::WriteCtdiResult(folder.path().toStdString(), {});
    // Overwriting a file after the run record took its SHA-256 breaks the hash, and emptying the
    // record breaks its JSON.
    WriteFile(folder.filePath(file), text.toStdString());
    const CtdiSearch search =
        FindCtdiResult(folder.path().toStdString(), ScanBeamOf(fixture::WrittenHeader({})), 32);
    QVERIFY(!search.Match.has_value());
    QCOMPARE(int(search.Refused.size()), 1);
    // Only the start of the refusal is checked. The row without ctdi_w also breaks the hash, yet
    // expects the missing-field message.
    QVERIFY2(QString::fromStdString(search.Refused[0]).startsWith(reason),
             search.Refused[0].c_str());
  }

  // A kerma made from a CTDIvol keeps where it came from, and a reader that
  // knows only the measured kerma's keys still takes the kerma.
  void kermaFromCtdiVolIsKept() {
    QTemporaryDir folder;
    const std::filesystem::path result = folder.filePath("run.tsl2").toStdString();
    // Read back, this source must give the text "CTDIvol 12.3 mGy (32 cm), from body32_120kV" and
    // a relative sigma of 0.02.
    const CtdiVolSource from{12.3, 32, 1, "body32_120kV", 0.02};
    // 98.4 mGy is 12.3 mGy × pitch 1 / CTDIw 0.125, the kerma this source would give.
    WriteAirKerma(result, Header(), 98.4, from);
    const StoredAirKerma stored = ReadAirKerma(result, Header());
    QCOMPARE(QString::fromStdString(stored.Problem), QString());
    QCOMPARE(stored.MilliGray, std::optional<double>(98.4));
    QVERIFY(stored.FromCtdiVol == from);
    const std::optional<KermaScale> scale = stored.Scale();
    QVERIFY(scale.has_value());
    QCOMPARE(scale->RelativeSigma, 0.02);
    QCOMPARE(QString::fromStdString(scale->Source),
             QString("CTDIvol 12.3 mGy (32 cm), from body32_120kV"));
    // The older file's five keys, as they were.
    const std::string text = ReadFile(folder.filePath("run.airkerma"));
    // The five measured-kerma keys still stand as whole lines, with the CTDIvol keys added to
    // them.
    for (const char* line :
         {"air_kerma_mGy = 98.4\n", "spectrum = W120kV_bowtie.csv\n",
          "source_axis_distance_cm = 60\n", "beam_width_rotation_cm = 40\n",
          "beam_width_axial_cm = 10\n", "ctdivol_mGy = 12.3\n", "ctdi_result = body32_120kV\n"}) {
      QVERIFY2(text.find(line) != std::string::npos, line);
    }
    // Half the CTDIvol's keys is a broken file, not a measured kerma.
    WriteFile(folder.filePath("run.airkerma"), text.substr(0, text.find("ctdi_phantom_cm")));
    QVERIFY(!ReadAirKerma(result, Header()).MilliGray.has_value());
  }
};

// The GUI-less main builds a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(AirKermaTest)
#include "air_kerma_test.moc"
