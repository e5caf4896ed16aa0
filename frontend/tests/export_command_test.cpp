// Tessalin --export: a bad result, option or output ends with one line and
// status 1 and writes nothing; a good one writes one file and names it.
#include <sys/stat.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <fstream>
#include <cmath>
#include <memory>
#include <numeric>

#include "air_kerma.h"
#include "ctdi_fixture.h"
#include "export_command.h"
#include "viewer_fixture.h"

using namespace tessalin;

namespace {

// Relative errors that differ from the doses, so a column mix-up shows.
double PatternError(int c, int ix, int iy, int iz) {
  // Maps each voxel and component to a relative error from 0.005 to 0.094, because (sum % 90) lies
  // in 0..89 before the +5 and the /1000. For example, c = 0, ix = 1, iy = 0, iz = 0 gives (3 % 90
  // + 5) / 1000 = 0.008.
  return ((ix * 3 + iz * 7 + iy * 5 + c) % 90 + 5) / 1000.0;
}

// A folder with a good result (run.tsl2) with its uncertainty and a kept air
// kerma of 20 mGy, a result without either (bare.tsl2), one whose files
// belong to another scan or run (other.tsl2), one cut short and a text that
// is no result. Made once: the tests only add files and remove them again.
class Folder {
 public:
  // A failed write is recorded by the QVERIFY inside Write. That QVERIFY returns only from Write,
  // so the constructor goes on writing the remaining files.
  Folder() {
    const fixture::FixtureHeader header;
    // One result text serves run, bare, other, r.csv, r.nrrd and twin. Only the files placed
    // beside each copy make them differ.
    const std::string result = fixture::ResultFileText(header, fixture::PatternDose);
    Write("run.tsl2", result);
    Write("run.err", fixture::UncertaintyFileText(header, 0.01, PatternError));
    // The kept air kerma of 20 mGy is written against run.tsl2's header. This lets "--unit mGy" on
    // run.tsl2 work without "--air-kerma".
    WriteAirKerma(Path("run.tsl2").toStdString(), fixture::WrittenHeader(header), 20);
    // bare.tsl2 gets no .err and no air kerma beside it. It is the case for "no uncertainty file"
    // and "mGy without a kerma".
    Write("bare.tsl2", result);
    Write("other.tsl2", result);
    // A header that differs in BeamWidthAxial and HistoryCount. The sidecar and kerma written from
    // it belong to another scan than other.tsl2's own text. csvWithRefusedUncertaintySaysSo
    // expects the BeamWidthAxial mismatch to be named.
    fixture::FixtureHeader other;
    other.BeamWidthAxial = 2;
    other.HistoryCount = 1000;
    Write("other.err", fixture::UncertaintyFileText(other, 0.01, PatternError));
    WriteAirKerma(Path("other.tsl2").toStdString(), fixture::WrittenHeader(other), 10);
    Write("short.tsl2", fixture::ResultFileText(header, fixture::PatternDose, 1000000));
    // Result names are free: one named as a table, one as a volume.
    Write("r.csv", result);
    // Used where output and input are the same name, so the refusal cannot rest on the extension
    // alone.
    Write("r.nrrd", result);
    // Two runs of one job: twin.err names another result than twin.tsl2.
    Write("twin.tsl2", result);
    // The appended result-sha256 line names a digest other than twin.tsl2's. The sidecar is
    // therefore refused when asked for, and only warned about otherwise.
    Write("twin.err", fixture::UncertaintyFileText(header, 0.01, PatternError) +
                          "result-sha256 = " + std::string(64, 'e') +
                          "\r\nestimator = collision\r\n");
    // notes.tsl2 is text that is no result, for the "not a result" row.
    Write("notes.tsl2", "shopping list\r\n");
    // An empty regular file named "file". Writing to "file/out.csv" must then fail with "Not a
    // directory".
    Write("file", "");
  }
  // With an empty name this yields the folder itself. Run and the process tests use it as the
  // working directory.
  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Only file names are listed, hidden ones included. badInvocations compares this list before and
  // after a run to show nothing was left behind.
  QStringList Files() const { return QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden); }
  void Write(const QString& name, const std::string& text) const {
    QVERIFY(fixture::WriteText(Path(name).toStdString(), text));
  }

 private:
  // The temporary folder and everything in it go away when the Folder is destroyed, that is, with
  // the test object.
  QTemporaryDir dir_;
};

// Status stays -1 unless ExportCommand sets it. Output, Error and Warning receive what the command
// would print on each stream.
struct Outcome {
  int Status = -1;
  std::string Output, Error, Warning;
};

// Runs the command in the folder, as a user would from there.
Outcome Run(const Folder& folder, const QStringList& arguments) {
  // ExportCommand takes the whole argument list with "--export" first, as the program passes it.
  std::vector<std::string> args{"--export"};
  for (const QString& argument : arguments) args.push_back(argument.toStdString());
  // The working directory is switched so that relative names resolve inside the folder. It is
  // restored afterwards so later tests see the old one.
  const QString previous = QDir::currentPath();
  QDir::setCurrent(folder.Path(""));
  Outcome outcome;
  outcome.Status = ExportCommand(args, outcome.Output, outcome.Error, outcome.Warning);
  QDir::setCurrent(previous);
  return outcome;
}

}  // namespace

class ExportCommandTest : public QObject {
  Q_OBJECT

  std::unique_ptr<Folder> folder_;

 private slots:
  // Built once for every test. Each test must remove the files it adds, or the before/after
  // listing in badInvocations and the existence checks elsewhere would go wrong.
  void initTestCase() { folder_ = std::make_unique<Folder>(); }

  // Each row gives the arguments after "--export" and a fragment the one-line error must contain.
  // Many fragments stop at "詳細：", so the technical detail that follows is not pinned.
  void badInvocations_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("nothing") << QStringList{}
                             << "結果ファイルと出力ファイルを指定してください（Tessalin --export "
                                "RESULT.tsl2";
    QTest::newRow("no such result")
        << QStringList{"missing.tsl2", "out.csv"}
        << "*** 結果ファイルを読み込めません *** missing.tsl2 ファイルを開けません 詳細：";
    QTest::newRow("result cut short")
        << QStringList{"short.tsl2", "out.nrrd"}
        << "short.tsl2 データが 5008 行目で終わっていて、線量の値 がありません 詳細：";
    QTest::newRow("not a result") << QStringList{"notes.tsl2", "out.csv"} << "notes.tsl2 ";
    QTest::newRow("no output") << QStringList{"run.tsl2"}
                               << "出力ファイル（OUT.nrrd か OUT.csv）を指定してください";
    QTest::newRow("output of another kind")
        << QStringList{"run.tsl2", "out.png"}
        << "out.png：出力ファイルの名前は .nrrd（ボリューム）か .csv（表）で終わるもの";
    QTest::newRow("output over the result")
        << QStringList{"run.tsl2", "run.tsl2"} << "run.tsl2：出力ファイルの名前は .nrrd";
    QTest::newRow("unknown option")
        << QStringList{"run.tsl2", "out.csv", "--colour"}
        << "知らないオプションか余分な引数があります（--help でオプションの一覧） 詳細：";
    QTest::newRow("option without its value")
        << QStringList{"run.tsl2", "out.csv", "--plane"} << "オプションの値がありません 詳細：";
    QTest::newRow("plane beyond 40") << QStringList{"run.tsl2", "out.csv", "--plane", "41"}
                                     << "--plane：「41」は 1〜40 の面の番号ではありません";
    QTest::newRow("plane not a number")
        << QStringList{"run.tsl2", "out.csv", "--plane", "2x"} << "--plane：「2x」は";
    QTest::newRow("plane of a volume") << QStringList{"run.tsl2", "out.nrrd", "--plane", "3"}
                                       << "--plane：NRRD ボリュームはファントム全体です";
    QTest::newRow("plane of the sagittal view")
        << QStringList{"run.tsl2", "out.csv", "--view", "sagittal", "--plane", "3"}
        << "--plane：Sagittal 面は体軸に沿った面で";
    QTest::newRow("unknown component")
        << QStringList{"run.tsl2", "out.nrrd", "--component", "all"}
        << "--component：「all」は primary、scattered、total のどれでもありません";
    QTest::newRow("component of a table")
        << QStringList{"run.tsl2", "out.csv", "--component", "primary"}
        << "--component：CSV には 3 つの線量がすべて入ります";
    QTest::newRow("unknown view")
        << QStringList{"run.tsl2", "out.csv", "--view", "coronal"}
        << "--view：「coronal」は axial、sagittal、profile のどれでもありません";
    QTest::newRow("unknown unit") << QStringList{"run.tsl2", "out.csv", "--unit", "Gy"}
                                  << "--unit：「Gy」は percent、mGy のどれでもありません";
    // Every value here must be refused: letters, zero, a negative, a comma decimal, infinity, a
    // unit suffix and the empty string. Each gets its own row name through addRow.
    for (const char* kerma : {"abc", "0", "-3", "1,5", "inf", "12mGy", ""}) {
      QTest::addRow("air kerma \"%s\"", kerma)
          << QStringList{"run.tsl2", "out.csv", "--air-kerma", kerma}
          << QString("--air-kerma：「%1」は正の数値（mGy）ではありません").arg(kerma);
    }
    QTest::newRow("air kerma with per cent")
        << QStringList{"run.tsl2", "out.csv", "--unit", "percent", "--air-kerma", "5"}
        << "--air-kerma：% の線量に空気カーマは使いません";
    // bare.tsl2 has no kept air kerma, so mGy needs an explicit "--air-kerma".
    QTest::newRow("mGy without a kerma")
        << QStringList{"bare.tsl2", "out.csv", "--unit", "mGy"}
        << "--unit mGy：空気カーマがありません。--air-kerma K（mGy）で指定するか";
    // A given air kerma together with "--uncertainty" is refused, because relative errors stay in
    // per cent of the dose.
    QTest::newRow("relative error in mGy")
        << QStringList{"run.tsl2", "out.nrrd", "--uncertainty", "--air-kerma", "5"}
        << "--uncertainty：相対誤差は線量に対する % で";
    QTest::newRow("no uncertainty file") << QStringList{"bare.tsl2", "out.nrrd", "--uncertainty"}
                                         << "--uncertainty：結果の隣に不確かさファイル ";
    QTest::newRow("CTDIvol not a number") << QStringList{"run.tsl2", "out.csv", "--ctdivol", "12,3"}
                                          << "--ctdivol：「12,3」は正の数値（mGy）ではありません";
    QTest::newRow("CTDIvol without its phantom")
        << QStringList{"run.tsl2", "out.csv", "--ctdivol", "12.3"}
        << "--ctdi-phantom：CTDIvol の CTDI ファントム（16 か 32 cm）を指定してください";
    QTest::newRow("CTDI phantom of 20 cm")
        << QStringList{"run.tsl2", "out.csv", "--ctdivol", "12.3", "--ctdi-phantom", "20"}
        << "--ctdi-phantom：「20」は 16 か 32 ではありません";
    QTest::newRow("pitch zero") << QStringList{"run.tsl2",       "out.csv", "--ctdivol", "12.3",
                                               "--ctdi-phantom", "32",      "--pitch",   "0"}
                                << "--pitch：「0」は 0 より大きく 10 以下の数値ではありません";
    QTest::newRow("pitch without CTDIvol") << QStringList{"run.tsl2", "out.csv", "--pitch", "1"}
                                           << "--pitch：--ctdivol と一緒に使います";
    QTest::newRow("CTDIvol and air kerma")
        << QStringList{"run.tsl2",       "out.csv", "--ctdivol",   "12.3",
                       "--ctdi-phantom", "32",      "--air-kerma", "20"}
        << "--ctdivol：空気カーマは --air-kerma か --ctdivol のどちらか一つで指定してください";
    QTest::newRow("CTDIvol in per cent")
        << QStringList{"run.tsl2",       "out.csv", "--ctdivol", "12.3",
                       "--ctdi-phantom", "32",      "--unit",    "percent"}
        << "--ctdivol：% の線量に CTDIvol は使いません";
    // The Folder holds no CTDI result. The message must name the result's beam (spectrum, SAD and
    // field) and the 32 cm phantom it looked for.
    QTest::newRow("no CTDI result in the folder")
        << QStringList{"run.tsl2", "out.csv", "--ctdivol", "12.3", "--ctdi-phantom", "32"}
        << "--ctdivol：この結果のビーム（スペクトル spectrum_120kV.csv、SAD 60 cm、線束 40 x 10 "
           "cm）と 32 cm ファントムの CTDI 結果が結果のフォルダにありません";
    // "file" is a regular file, so its path cannot be a folder. "none" does not exist at all.
    QTest::newRow("output folder is a file") << QStringList{"run.tsl2", "file/out.csv"}
                                             << "out.csv：書き込めません 詳細：Not a directory";
    QTest::newRow("output folder missing") << QStringList{"run.tsl2", "none/out.nrrd"}
                                           << "書き込めません 詳細：No such file or directory";
  }
  void badInvocations() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    const Folder& folder = *folder_;
    const QStringList before = folder.Files();
    const Outcome outcome = Run(folder, arguments);
    // Every bad invocation must end with status 1, the fragment in Error, no Output and an
    // unchanged folder.
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(QString::fromStdString(outcome.Error).contains(message), outcome.Error.c_str());
    // Error carries no line feed at all. The process tests show that the program adds the single
    // trailing one.
    QVERIFY2(outcome.Error.find('\n') == std::string::npos, outcome.Error.c_str());
    QVERIFY(outcome.Output.empty());
    QCOMPARE(folder.Files(), before);
  }

  // other.tsl2's kept air kerma was written for another header. "--unit mGy" must refuse it, with
  // the reader's "another scan" account as the detail.
  void kermaKeptForAnotherScanIsRefused() {
    const Outcome outcome = Run(*folder_, {"other.tsl2", "out.csv", "--unit", "mGy"});
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Error.find("--unit mGy：保存された空気カーマを使えません 詳細：") !=
                 std::string::npos,
             outcome.Error.c_str());
    QVERIFY2(outcome.Error.find("another scan") != std::string::npos, outcome.Error.c_str());
    QVERIFY(!QFile::exists(folder_->Path("out.csv")));
  }

  // Knowing only the console's CTDIvol, the doses come out in mGy: per cent
  // / 100 x CTDIvol x pitch / CTDIw of the CTDI result of the same beam, each
  // error with the CTDI result's in quadrature; a CTDI result of another beam
  // is refused naming the difference, and nothing is written.
  void ctdiVolGivesMilliGray() {
    // A folder of its own, so that no CTDI result ever lands in the shared Folder, where "no CTDI
    // result in the folder" must stay true.
    QTemporaryDir dir;
    const auto path = [&dir](const char* name) { return dir.filePath(name).toStdString(); };
    const fixture::FixtureHeader header;
    QVERIFY(fixture::WriteText(path("run.tsl2"),
                               fixture::ResultFileText(header, fixture::PatternDose)));
    QVERIFY(fixture::WriteText(path("run.err"),
                               fixture::UncertaintyFileText(header, 0.01, PatternError)));
    // At first this narrow result is the only CTDI result present, so the first export has no
    // match and must name the width difference.
    fixture::CtdiFixture narrow;  // the same scan but a 2 cm beam: never used
    narrow.Name = "narrow";
    narrow.Beam.BeamAxialCm = 2;
    fixture::WriteCtdiResult(dir.path().toStdString(), narrow);
    // Unlike Run, this joins the result and the output to the folder instead of changing the
    // working directory. Options from the third argument on pass unchanged.
    const auto run = [&](const QStringList& arguments) {
      // The result and the output in the folder, the options as given.
      std::vector<std::string> args{"--export"};
      for (int i = 0; i < arguments.size(); ++i)
        args.push_back(i < 2 ? dir.filePath(arguments[i]).toStdString()
                             : arguments[i].toStdString());
      Outcome outcome;
      outcome.Status = ExportCommand(args, outcome.Output, outcome.Error, outcome.Warning);
      return outcome;
    };
    const QStringList ctdi{"run.tsl2", "mgy.csv", "--ctdivol", "12.3",    "--ctdi-phantom",
                           "32",       "--pitch", "0.8",       "--plane", "3"};
    // This run must fail with status 1, name the 2 cm against 10 cm difference, and leave mgy.csv
    // unwritten.
    Outcome refused = run(ctdi);
    QCOMPARE(refused.Status, 1);
    QVERIFY2(refused.Error.find("詳細：narrow: made with a beam width (body axis) of 2 cm, not "
                                "10 cm") != std::string::npos,
             refused.Error.c_str());
    QVERIFY(!QFile::exists(dir.filePath("mgy.csv")));

    // The matching result is added while narrow stays beside it. The same arguments must now
    // succeed, so the command has to pick the result of the same beam.
    fixture::WriteCtdiResult(dir.path().toStdString(), {});  // body32_120kV, CTDIw 0.125 +- 2 %
    const Outcome done = run(ctdi);
    QCOMPARE(QString::fromStdString(done.Error), QString());
    QCOMPARE(done.Status, 0);
    // The same plane in per cent, written alongside, gives the reference values for the mGy file.
    QCOMPARE(run({"run.tsl2", "pct.csv", "--plane", "3"}).Status, 0);
    // With true, FileLines yields the lines searched for the kerma note. The note must show 12.3 x
    // 0.8 / 0.125 = 78.72 mGy and the CTDI result's 2 % error.
    const std::vector<std::string> comments = fixture::FileLines(path("mgy.csv"), true);
    const std::string all = std::accumulate(comments.begin(), comments.end(), std::string());
    QVERIFY2(
        all.find("air kerma of 78.72 mGy at the rotation centre (CTDIvol 12.3 mGy (32 cm), "
                 "pitch 0.8, from body32_120kV; relative standard error 2 %)") != std::string::npos,
        all.c_str());
    const std::vector<std::string> mgy = fixture::FileLines(path("mgy.csv"));
    const std::vector<std::string> pct = fixture::FileLines(path("pct.csv"));
    QCOMPARE(mgy.size(), pct.size());
    const auto columns = [](const std::string& line) {
      std::vector<double> values;
      for (const QString& v : QString::fromStdString(line).split(','))
        values.push_back(v.toDouble());
      return values;
    };
    // 12.3 x 0.8 = 9.84, and 9.84 / 0.125 = 78.72 mGy at the rotation centre.
    const double kerma = 12.3 * 0.8 / 0.125;
    int checked = 0;
    // Starting at 1 skips the header row. Stepping by 997 samples rows spread across the whole
    // plane.
    for (std::size_t i = 1; i < mgy.size(); i += 997) {
      const std::vector<double> m = columns(mgy[i]), p = columns(pct[i]);
      // Columns 2 to 4 follow the two coordinates. For example, 50 % in pct.csv must read 0.5 x
      // 78.72 = 39.36 mGy here, within 1e-5 relative.
      for (int c = 2; c < 5; ++c) {  // the doses, six significant digits
        QVERIFY2(std::fabs(m[c] - p[c] / 100 * kerma) <= 1e-5 * std::fabs(m[c]) + 1e-12,
                 mgy[i].c_str());
      }
      for (int c = 5; c < 8; ++c) {  // relative errors in %
        // The dose error and the CTDI result's 2 % add in quadrature: 3 % becomes hypot(3, 2) =
        // 3.606 %. A zero error must stay exactly zero, since the tolerance is then zero.
        const double expected = p[c] > 0 ? std::hypot(p[c], 2.0) : 0.0;
        QVERIFY2(std::fabs(m[c] - expected) <= 1e-5 * expected, mgy[i].c_str());
      }
      // Counts sampled rows with a positive total dose. More than ten must be found, so the check
      // cannot pass on zero rows alone.
      checked += p[4] > 0;
    }
    QVERIFY(checked > 10);
  }

  // A volume row passes a line its header must contain and 0 for lines. A CSV row passes its exact
  // first line and its line count, header included.
  void goodExports_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("firstLine");  // of the CSV, or the volume's content
    QTest::addColumn<int>("lines");          // CSV lines, 0 for a volume
    const QString doses = "Primary dose (%),Scattered dose (%),Total dose (%)";
    const QString errors =
        ",Primary dose relative error (%),Scattered dose relative error (%),Total dose relative "
        "error (%)";
    // Without options a volume holds the total dose in per cent.
    QTest::newRow("total dose volume")
        << QStringList{"run.tsl2", "out.nrrd"} << "content: total dose (%)" << 0;
    QTest::newRow("scattered dose volume in mGy")
        << QStringList{"run.tsl2", "out.nrrd", "--component", "scattered", "--air-kerma", "8"}
        << "content: scattered dose (mGy)" << 0;
    QTest::newRow("primary error volume")
        << QStringList{"run.tsl2", "out.nrrd", "--uncertainty", "--component", "primary"}
        << "content: primary dose relative error (%)" << 0;
    QTest::newRow("axial plane with errors") << QStringList{"run.tsl2", "out.csv", "--plane", "5"}
                                             << "X (mm),Z (mm)," + doses + errors << 80001;
    // When no uncertainty file is present, an axial CSV still succeeds and simply leaves out the
    // three error columns.
    QTest::newRow("axial plane, no uncertainty file")
        << QStringList{"bare.tsl2", "out.csv"} << "X (mm),Z (mm)," + doses << 80001;
    // mGy here comes from run.tsl2's kept 20 mGy air kerma. The relative errors stay in per cent.
    QTest::newRow("sagittal, kept kerma")
        << QStringList{"run.tsl2", "out.csv", "--view", "sagittal", "--unit", "mGy"}
        << "Y (mm),Z (mm),Primary dose (mGy),Scattered dose (mGy),Total dose (mGy)" + errors
        << 16001;
    QTest::newRow("profile") << QStringList{"run.tsl2", "out.csv", "--view", "profile",
                                            "--uncertainty"}
                             << "X (mm)," + doses + errors << 401;
  }
  void goodExports() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, firstLine);
    QFETCH(int, lines);
    const Folder& folder = *folder_;
    const Outcome outcome = Run(folder, arguments);
    // A good export prints no error and no warning. Output is exactly the output name followed by
    // one line feed.
    QCOMPARE(outcome.Status, 0);
    QCOMPARE(QString::fromStdString(outcome.Error), QString());
    QCOMPARE(QString::fromStdString(outcome.Warning), QString());
    const QString out = folder.Path(arguments[1]);
    QCOMPARE(QString::fromStdString(outcome.Output), arguments[1] + "\n");
    const std::vector<std::string> text = fixture::FileLines(out.toStdString());
    if (lines == 0) {
      // The content line may stand anywhere among the NRRD header lines. The size check requires
      // more than 400 x 80 x 200 x 4 = 25,600,000 bytes.
      QVERIFY(std::find(text.begin(), text.end(), firstLine.toStdString()) != text.end());
      QVERIFY(QFileInfo(out).size() > 400 * 80 * 200 * 4);
    } else {
      QCOMPARE(QString::fromStdString(text.at(0)), firstLine);
      QCOMPARE(int(text.size()), lines);
    }
    // Removing the output keeps the shared folder as the other tests expect it.
    QVERIFY(QFile::remove(out));
  }

  // No export takes the place of its input, directly or through a link.
  void exportNeverReplacesItsInputs_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("input");  // what must stay as it is
    // Each row names an output that is, or points to, something the export reads. The "input"
    // column is the file whose bytes must survive.
    QTest::newRow("a result named .csv") << QStringList{"r.csv", "r.csv"} << "r.csv";
    QTest::newRow("a result named .nrrd") << QStringList{"r.nrrd", "r.nrrd"} << "r.nrrd";
    QTest::newRow("a link to the result")
        << QStringList{"run.tsl2", "link-result.csv"} << "run.tsl2";
    QTest::newRow("a link to the sidecar")
        << QStringList{"run.tsl2", "link-sidecar.nrrd", "--uncertainty"} << "run.err";
    // run.airkerma is the kept air kerma that "--unit mGy" reads for run.tsl2.
    QTest::newRow("a link to the air kerma")
        << QStringList{"run.tsl2", "link-kerma.csv", "--unit", "mGy"} << "run.airkerma";
  }
  void exportNeverReplacesItsInputs() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, input);
    // The links carry relative targets, resolved against the folder they stand in. After the first
    // row they already exist, and QFile::link then fails, leaving them as they are.
    QFile::link("run.tsl2", folder_->Path("link-result.csv"));
    QFile::link("run.err", folder_->Path("link-sidecar.nrrd"));
    QFile::link("run.airkerma", folder_->Path("link-kerma.csv"));
    // Reads the whole file, or returns an empty array when it cannot be opened. The non-empty
    // check on "before" makes the later equality meaningful.
    const auto contents = [&](const QString& name) {
      QFile file(folder_->Path(name));
      return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents(input);
    QVERIFY(!before.isEmpty());
    const Outcome outcome = Run(*folder_, arguments);
    QCOMPARE(outcome.Status, 1);
    // The refusal must say that the output would replace an input ("出力が … を置き換えてしまいます").
    QVERIFY2(outcome.Error.find("：出力が ") != std::string::npos &&
                 outcome.Error.find("を置き換えてしまいます") != std::string::npos,
             outcome.Error.c_str());
    QVERIFY(contents(input) == before);
  }

  void sidecarOfAnotherRunOfTheSameJobIsRefused() {
    // Asked for, the mismatched sidecar is an error: status 1, the hash named as the differing
    // field, and no file written.
    Outcome outcome = Run(*folder_, {"twin.tsl2", "err.nrrd", "--uncertainty"});
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Error.starts_with("--uncertainty：不確かさファイルを使えません：twin.err ") &&
                 outcome.Error.find("（結果ファイルの SHA-256）が結果ファイルと違います 詳細：") !=
                     std::string::npos &&
                 outcome.Error.find("belongs to another run of the same job") != std::string::npos,
             outcome.Error.c_str());
    QVERIFY(!QFile::exists(folder_->Path("err.nrrd")));
    // Not asked for, the same sidecar only draws a warning, and the CSV is written without it.
    outcome = Run(*folder_, {"twin.tsl2", "twin.csv"});
    QCOMPARE(outcome.Status, 0);
    QVERIFY2(outcome.Warning.starts_with("警告：不確かさファイルを使えません：twin.err "),
             outcome.Warning.c_str());
    QVERIFY(QFile::remove(folder_->Path("twin.csv")));
  }

  // A spectrum line that would set the terminal's title and clear its screen
  // comes out as text.
  void escapeSequenceInTheAirKermaComesOutEscaped() {
    const Folder& folder = *folder_;
    // The air kerma's header lines must meet this result's beam, so its spectrum line is what the
    // error shows.
    folder.Write("esc.tsl2", fixture::ResultFileText({}, fixture::PatternDose));
    // The spectrum value holds ESC, BEL and the two-byte UTF-8 form of a C1 control.
    folder.Write("esc.airkerma",
                 "air_kerma_mGy = 12\nspectrum = \x1b]0;owned\x07\x1b[2J\xc2\x9b"
                 "31m\n"
                 "source_axis_distance_cm = 60\nbeam_width_rotation_cm = 40\n"
                 "beam_width_axial_cm = 10\n");
    QProcess program;
    program.setWorkingDirectory(folder.Path(""));
    // The real program runs so that the bytes reaching standard error can be checked.
    // TESSALIN_EXECUTABLE holds its path.
    program.start(TESSALIN_EXECUTABLE, {"--export", "esc.tsl2", "o.csv", "--unit", "mGy"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    const QByteArray err = program.readAllStandardError();
    // No raw control byte may remain. ESC and BEL must appear written out as backslash escapes.
    QVERIFY2(!err.contains('\x1b') && !err.contains('\x07') && !err.contains("\xc2\x9b"),
             err.constData());
    QVERIFY2(err.contains("\\x1b]0;owned\\x07"), err.constData());
    QVERIFY(!QFile::exists(folder.Path("o.csv")));
  }

  // Control bytes of the spectrum comment (line 1 of the job, copied into the
  // result's header) and of the result's name reach no file raw: a carriage
  // return would start a line a CSV reader takes for data, an escape would
  // drive the terminal that shows the file.
  void controlBytesReachNoExportRaw() {
    const Folder& folder = *folder_;
    fixture::FixtureHeader header;
    // The comment and the result's name both carry ESC, BEL and a carriage return, so both paths
    // into the output are tested.
    header.Comment = std::string("a\x1b[2J\x07") + "b\rc.csv";
    folder.Write("ctl\r.tsl2", fixture::ResultFileText(header, fixture::PatternDose));
    for (const char* output : {"ctl.csv", "ctl.nrrd"}) {
      const Outcome outcome = Run(folder, {"ctl\r.tsl2", output});
      QCOMPARE(outcome.Status, 0);
      std::ifstream in(folder.Path(output).toStdString(), std::ios::binary);
      // At most the first 4096 bytes are read. For a volume the search stops at the blank line
      // ending the NRRD header, since the binary data after it may hold any byte.
      std::string head(4096, '\0');
      in.read(head.data(), static_cast<std::streamsize>(head.size()));
      head.resize(static_cast<std::size_t>(in.gcount()));
      if (QByteArray(output).endsWith(".nrrd")) head = head.substr(0, head.find("\n\n"));
      for (const char raw : {'\x1b', '\x07', '\r'}) {
        QVERIFY2(head.find(raw) == std::string::npos, (output + (": " + head)).c_str());
      }
      // The volume's key/value doubles the backslash once more, as its
      // format escapes it.
      const bool volume = QByteArray(output).endsWith(".nrrd");
      // In the CSV each control byte appears as a backslash escape. In the NRRD key/value the
      // backslash itself is doubled once more.
      QVERIFY2(head.find(volume ? "\\\\x1b[2J\\\\x07b\\\\rc.csv" : "\\x1b[2J\\x07b\\rc.csv") !=
                   std::string::npos,
               head.c_str());
      QVERIFY(QFile::remove(folder.Path(output)));
    }
    QVERIFY(QFile::remove(folder.Path("ctl\r.tsl2")));
  }

  // An export never turns a named pipe or a device node into a file.
  void nothingButARegularFileIsReplaced() {
    const Folder& folder = *folder_;
    const std::string pipe = folder.Path("pipe.csv").toStdString();
    // A FIFO with owner-only access stands where the output would go. The export must refuse it,
    // and lstat afterwards shows it is still a FIFO.
    QCOMPARE(::mkfifo(pipe.c_str(), 0600), 0);
    const Outcome outcome = Run(folder, {"run.tsl2", "pipe.csv"});
    QCOMPARE(outcome.Status, 1);
    QVERIFY2(outcome.Error.find("not a regular file") != std::string::npos, outcome.Error.c_str());
    struct stat after {};
    QCOMPARE(::lstat(pipe.c_str(), &after), 0);
    QVERIFY(S_ISFIFO(after.st_mode));
    QVERIFY(QFile::remove(folder.Path("pipe.csv")));
  }

  // A line feed in an argument does not split the command's one line.
  void lineFeedsInArgumentsStayOnTheOneLine() {
    const Folder& folder = *folder_;
    // A line feed in the output name still succeeds. One in the result name or in the plane value
    // fails. Either way, the stream used must carry exactly one line.
    const struct {
      QStringList arguments;
      int status;
    } cases[] = {
        {{"run.tsl2", "a\nb.csv"}, 0},
        {{"no\nsuch.tsl2", "out.csv"}, 1},
        {{"run.tsl2", "out.csv", "--plane", "1\n2"}, 1},
    };
    for (const auto& c : cases) {
      QProcess program;
      program.setWorkingDirectory(folder.Path(""));
      program.start(TESSALIN_EXECUTABLE, QStringList{"--export"} + c.arguments);
      QVERIFY(program.waitForFinished(60000));
      QCOMPARE(program.exitCode(), c.status);
      // Success speaks on standard output, failure on standard error.
      const QByteArray said =
          c.status == 0 ? program.readAllStandardOutput() : program.readAllStandardError();
      QVERIFY2(said.count('\n') == 1 && said.endsWith('\n'), said.constData());
      // The line feed from the argument must appear as the two characters backslash and n.
      QVERIFY2(said.contains("\\n"), said.constData());
    }
    QVERIFY(QFile::remove(folder.Path("a\nb.csv")));
  }

  void csvWithRefusedUncertaintySaysSo() {
    // The sidecar's mismatch is only a warning for a CSV. The profile is written with its doses
    // alone.
    const Outcome outcome = Run(*folder_, {"other.tsl2", "out.csv", "--view", "profile"});
    QCOMPARE(outcome.Status, 0);
    // In Japanese, then the reader's whole account, as it gave it, as the detail.
    QVERIFY2(
        outcome.Warning.starts_with("警告：不確かさファイルを使えません：other.err 4 行目（線束"
                                    "の大きさ（体軸方向））が結果ファイルと違います。CSV "
                                    "には線量だけが入ります 詳細："),
        outcome.Warning.c_str());
    // The detail repeats the reader's own English account naming the BeamWidthAxial field.
    QVERIFY2(outcome.Warning.find("the header does not match the result file's: BeamWidthAxial") !=
                 std::string::npos,
             outcome.Warning.c_str());
    QCOMPARE(
        QString::fromStdString(fixture::FileLines(folder_->Path("out.csv").toStdString()).at(0)),
        QString("X (mm),Primary dose (%),Scattered dose (%),Total dose (%)"));
    QVERIFY(QFile::remove(folder_->Path("out.csv")));
  }

  // --help prints the usage wherever it stands and opens no window.
  void helpPrintsTheUsageWithoutAWindow() {
    // With every display variable removed, a help that tried to open a window would fail rather
    // than exit with status 0.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    for (const QStringList& arguments :
         {QStringList{"--help"}, QStringList{"--render", "run.tsl2", "x.png", "--help"}}) {
      QProcess program;
      program.setProcessEnvironment(environment);
      program.setWorkingDirectory(folder_->Path(""));
      program.start(TESSALIN_EXECUTABLE, arguments);
      QVERIFY(program.waitForFinished(60000));
      QCOMPARE(program.exitCode(), 0);
      // The program's help says "Usage:", the render's own "usage:".
      QVERIFY(program.readAllStandardOutput().toLower().startsWith("usage: tessalin"));
      QVERIFY(!QFile::exists(folder_->Path("x.png")));
    }
  }

  // The help texts in the help's own language, and what a plane number is.
  void helpSaysWhatAPlaneIsInPlainLists() {
    // Both the program's help and the export's help must explain plane numbers. For example, plane
    // 3 covers 5 x 2 = 10 to 15 mm. Neither may use the Japanese list comma or a " TEXT"
    // placeholder.
    for (const QStringList& arguments :
         {QStringList{"--help"}, QStringList{"--export", "--help"}}) {
      QProcess program;
      program.start(TESSALIN_EXECUTABLE, arguments);
      QVERIFY(program.waitForFinished(60000));
      const QString help = QString::fromUtf8(program.readAllStandardOutput());
      QVERIFY2(help.contains("--plane N") && help.contains("5(N-1) to 5N mm"), qPrintable(help));
      QVERIFY2(!help.contains(QStringLiteral("、")), qPrintable(help));
      QVERIFY2(!help.contains(" TEXT"), qPrintable(help));
    }
  }

  // The program itself, with no display of any kind: the export opens none.
  void programRunsWithoutADisplay() {
    const Folder& folder = *folder_;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(folder.Path(""));
    program.start(TESSALIN_EXECUTABLE, {"--export", "run.tsl2", "total.nrrd"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    // Standard output holds exactly the written file's name and one line feed.
    QCOMPARE(program.readAllStandardOutput(), QByteArray("total.nrrd\n"));
    QVERIFY(QFile::remove(folder.Path("total.nrrd")));
    // The picture says so too.
    program.start(TESSALIN_EXECUTABLE, {"--render", "run.tsl2", "maps.png", "--plane", "2"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 0);
    QCOMPARE(program.readAllStandardOutput(), QByteArray("maps.png\n"));
    QVERIFY(QFile::remove(folder.Path("maps.png")));

    program.start(TESSALIN_EXECUTABLE, {"--export", "run.tsl2", "x.csv", "--air-kerma", "-1"});
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    // The full standard error is the command prefix, the Japanese reason and a single line feed,
    // with nothing on standard output.
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QString("Tessalin --export: --air-kerma：「-1」は正の数値（mGy）ではありません\n"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
    QVERIFY(!QFile::exists(folder.Path("x.csv")));
  }

  // The export and the picture speak alike on the command line: one line on
  // standard error, the command first, then the reason in Japanese, any
  // technical detail last after "詳細：".
  void commandLineErrorsSpeakAlike_data() {
    // Some rows give the whole of standard error with its line feed. Others give only its start,
    // where a detail follows.
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("line");  // the whole of standard error, or its start
    QTest::newRow("export, plane beyond 40")
        << QStringList{"--export", "run.tsl2", "o.csv", "--plane", "41"}
        << "Tessalin --export: --plane：「41」は 1〜40 の面の番号ではありません\n";
    QTest::newRow("picture, plane beyond 40")
        << QStringList{"--render", "run.tsl2", "o.png", "--plane", "41"}
        << "Tessalin --render: --plane：「41」は 1〜40 の面の番号ではありません\n";
    QTest::newRow("export, no such result")
        << QStringList{"--export", "gone.tsl2", "o.csv"}
        << "Tessalin --export: *** 結果ファイルを読み込めません *** gone.tsl2 "
           "ファイルを開けません 詳細：";
    QTest::newRow("picture, no such result")
        << QStringList{"--render", "gone.tsl2", "o.png"}
        << "Tessalin --render: *** 結果ファイルを読み込めません *** gone.tsl2 "
           "ファイルを開けません";
    QTest::newRow("export, no uncertainty file")
        << QStringList{"--export", "bare.tsl2", "o.nrrd", "--uncertainty"}
        << "Tessalin --export: --uncertainty：結果の隣に不確かさファイル ";
    QTest::newRow("picture, no uncertainty file")
        << QStringList{"--render", "bare.tsl2", "o.png", "--uncertainty"}
        << "Tessalin --render: --uncertainty：結果 bare.tsl2 の隣に不確かさファイル bare.err "
           "がありません\n";
    QTest::newRow("export, sidecar of another run")
        << QStringList{"--export", "twin.tsl2", "o.nrrd", "--uncertainty"}
        << "Tessalin --export: --uncertainty：不確かさファイルを使えません：twin.err ";
    QTest::newRow("picture, sidecar of another run")
        << QStringList{"--render", "twin.tsl2", "o.png", "--uncertainty"}
        << "Tessalin --render: --uncertainty：不確かさファイルを使えません：twin.err ";
    QTest::newRow("picture, unknown argument")
        << QStringList{"--render", "run.tsl2", "o.png", "--colour"}
        << "Tessalin --render: 知らないオプションか余分な引数「--colour」があります（";
  }
  void commandLineErrorsSpeakAlike() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, line);
    QProcess program;
    program.setWorkingDirectory(folder_->Path(""));
    program.start(TESSALIN_EXECUTABLE, arguments);
    QVERIFY(program.waitForFinished(60000));
    QCOMPARE(program.exitCode(), 1);
    const QString error = QString::fromUtf8(program.readAllStandardError());
    // Whatever the command, standard error holds one line ending in a line feed, and neither
    // possible output file exists.
    QVERIFY2(error.startsWith(line), qPrintable(error));
    QCOMPARE(error.count('\n'), 1);
    QVERIFY(error.endsWith('\n'));
    QVERIFY(!QFile::exists(folder_->Path("o.csv")) && !QFile::exists(folder_->Path("o.png")));
  }
};

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The moc include provides the
// Q_OBJECT code for the class defined in this .cpp.
QTEST_GUILESS_MAIN(ExportCommandTest)
#include "export_command_test.moc"
