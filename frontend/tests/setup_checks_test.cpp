// The start's checks apart from the window: numbers as typed, the problems
// named by field, the engine's own job check, the proposed result name and
// the engine's command line.
#include <QDir>
#include <QRegularExpression>
#include <QtTest>

#include "phantom_job_draft.h"
#include "setup_checks.h"
#include "setup_conditions.h"
#include "spectrum_file.h"
#include "text_codec.h"

using namespace tessalin;

namespace {

// Every text here passes CheckStartInputs, so a data row that changes one box and is refused can
// only be refused for that box. With a = b = 20 and a distance of 60, the engine's own job check
// also accepts these values (see the "defaults" row of jobIsCheckedByTheEngine).
StartTexts Defaults() {
  StartTexts texts;
  texts.SourceAxisDistance = "60";
  texts.BeamWidthRotation = "40";
  texts.BeamWidthAxial = "10";
  texts.PhantomA = "20";
  texts.PhantomB = "20";
  // Written in plain digits so that the "900000000" default and the 9e8 of the engine rows below
  // stand for the same count.
  texts.HistoryCount = "900000000";
  texts.ResultName = "run1";
  return texts;
}

// A cylinder job as the phantom setup window starts it, with two inserts.
PhantomSetupTexts PhantomDefaults() {
  PhantomSetupTexts t;
  t.Spectrum = "W120kV_body.csv";
  t.Sad = "60";
  t.BeamRotation = "50";
  t.BeamAxial = "1";
  t.Shape = tsl2::PhantomShape::Cylinder;
  t.Diameter = "20";
  t.Length = "30";
  t.Material = "water";
  // Each insert's six texts begin with x, and the diameter and length sit in table columns 2 and 3
  // (see the refusal rows). The read-back below traces the second insert as x -5, diameter 2,
  // length 10, material lung and density 0.3. The empty density of the first insert leaves its
  // density unset in the job.
  t.Inserts = {{"5", "0", "3", "30", "cortical_bone", ""}, {"-5", "0", "2", "10", "lung", "0.3"}};
  t.Cell[0] = "2";
  t.Cell[1] = "5";
  t.Cell[2] = "2";
  // An exponent form is used on purpose: the read-back expects exactly 1e7 histories.
  t.Histories = "1e7";
  t.ResultName = "water_bone";
  return t;
}

}  // namespace

// Covers the checks as plain functions on text structs, with no window. The last line uses
// QTEST_APPLESS_MAIN, so no application object exists while these run.
class SetupChecksTest : public QObject {
  Q_OBJECT
 private slots:
  // Each refusal names the field it lies in; the first field in the order of
  // the checks wins.
  void inputsAreCheckedByField_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    // A row is accepted exactly when this column is empty; the test compares has_value() against
    // that.
    QTest::addColumn<QString>("refused");  // the control named, or empty: accepted
    QTest::addColumn<QString>("field");
    // These names must match problem->Field character for character, including the full-width
    // brackets and the blanks around the hyphen.
    const QString axial = "線束の大きさ（体軸方向）", rotation = "線束の大きさ（回転方向）",
                  distance = "焦点 - 回転中心間距離", a = "ファントムの a", b = "ファントムの b",
                  histories = "ヒストリー数", name = "結果保存ファイル名";
    // Sets the distance to its own default value, so the row checks that Defaults() as a whole is
    // accepted.
    QTest::newRow("defaults") << "Text2"
                              << "60"
                              << ""
                              << "";
    // The rows for 0.5 and 1 bracket the axial lower bound: 0.5 is refused and 1 is accepted.
    QTest::newRow("axial 0.5") << "Text4"
                               << "0.5"
                               << "Text4" << axial;
    QTest::newRow("axial 1") << "Text4"
                             << "1"
                             << ""
                             << "";
    QTest::newRow("axial text") << "Text4"
                                << "abc"
                                << "Text4" << axial;
    // 1e39 is a valid double but lies beyond the largest single-precision float (about 3.4e38), so
    // it is refused even though it parses.
    QTest::newRow("axial beyond single precision") << "Text4"
                                                   << "1e39"
                                                   << "Text4" << axial;
    // The rows for 9.9 and 10 bracket the rotation lower bound at 10.
    QTest::newRow("rotation 9.9") << "Text3"
                                  << "9.9"
                                  << "Text3" << rotation;
    QTest::newRow("rotation 10") << "Text3"
                                 << "10"
                                 << ""
                                 << "";
    QTest::newRow("distance text") << "Text2"
                                   << "abc"
                                   << "Text2" << distance;
    // Full-width digits are read as the ASCII number 60.
    QTest::newRow("distance full-width") << "Text2"
                                         << "６０"
                                         << ""
                                         << "";
    // Together with 20, 20.5 and -1, these rows show that a is taken from 0 to 20 inclusive.
    QTest::newRow("a 0") << "Text1"
                         << "0"
                         << ""
                         << "";
    QTest::newRow("a 20") << "Text1"
                          << "20"
                          << ""
                          << "";
    QTest::newRow("a 20.5") << "Text1"
                            << "20.5"
                            << "Text1" << a;
    QTest::newRow("a negative") << "Text1"
                                << "-1"
                                << "Text1" << a;
    QTest::newRow("a text") << "Text1"
                            << "x"
                            << "Text1" << a;
    // Unlike a, b refuses 0. Then 0.1 is taken and 21 is refused.
    QTest::newRow("b 0") << "Text8"
                         << "0"
                         << "Text8" << b;
    QTest::newRow("b 0.1") << "Text8"
                           << "0.1"
                           << ""
                           << "";
    QTest::newRow("b 21") << "Text8"
                          << "21"
                          << "Text8" << b;
    // Histories must be a positive whole number. The exponent forms 9e8 and 1.0E+06 pass because
    // their values are whole, while 1.5e-1 (0.15) and 2.5 fail.
    QTest::newRow("histories 1") << "Text5"
                                 << "1"
                                 << ""
                                 << "";
    QTest::newRow("histories 0") << "Text5"
                                 << "0"
                                 << "Text5" << histories;
    QTest::newRow("histories negative") << "Text5"
                                        << "-9e8"
                                        << "Text5" << histories;
    QTest::newRow("histories text") << "Text5"
                                    << "many"
                                    << "Text5" << histories;
    // Only a text that is wholly a number of the field's kind is taken.
    QTest::newRow("histories with digit-group commas") << "Text5"
                                                       << "1,000,000"
                                                       << "Text5" << histories;
    QTest::newRow("histories 2.5") << "Text5"
                                   << "2.5"
                                   << "Text5" << histories;
    QTest::newRow("histories 9e8") << "Text5"
                                   << "9e8"
                                   << ""
                                   << "";
    QTest::newRow("histories 1.0E+06") << "Text5"
                                       << "1.0E+06"
                                       << ""
                                       << "";
    QTest::newRow("histories 1.5e-1") << "Text5"
                                      << "1.5e-1"
                                      << "Text5" << histories;
    // Only a decimal point is read: "60,5" and "60 cm" are refused, and "60.5" is taken.
    QTest::newRow("distance with a decimal comma") << "Text2"
                                                   << "60,5"
                                                   << "Text2" << distance;
    QTest::newRow("distance with its unit") << "Text2"
                                            << "60 cm"
                                            << "Text2" << distance;
    QTest::newRow("distance 60.5") << "Text2"
                                   << "60.5"
                                   << ""
                                   << "";
    // The name must not be empty or only blanks. It must not start with a dot, hold a slash or
    // backslash, or hold a control character.
    QTest::newRow("name empty") << "Text7"
                                << ""
                                << "Text7" << name;
    QTest::newRow("name blanks") << "Text7"
                                 << "  "
                                 << "Text7" << name;
    QTest::newRow("name hidden") << "Text7"
                                 << ".run"
                                 << "Text7" << name;
    QTest::newRow("name with folder") << "Text7"
                                      << "../run"
                                      << "Text7" << name;
    QTest::newRow("name with backslash") << "Text7"
                                         << "a\\b"
                                         << "Text7" << name;
    QTest::newRow("name control character") << "Text7"
                                            << "run\x01"
                                            << "Text7" << name;
    // The limit is 25 bytes. Each character in the next two rows takes two bytes, so 12 characters
    // (24 bytes) fit and 13 characters (26 bytes) do not.
    QTest::newRow("name 25 bytes") << "Text7" << QString(25, 'r') << ""
                                   << "";
    QTest::newRow("name 26 bytes") << "Text7" << QString(26, 'r') << "Text7" << name;
    QTest::newRow("name 12 Japanese") << "Text7" << QString(12, QChar(0x7d50)) << ""
                                      << "";
    QTest::newRow("name 13 Japanese") << "Text7" << QString(13, QChar(0x7d50)) << "Text7" << name;
    // A character that Shift_JIS cannot encode refuses the name even though the name is short.
    QTest::newRow("name without Shift_JIS") << "Text7"
                                            << "run\u00e9"
                                            << "Text7" << name;
  }
  void inputsAreCheckedByField() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, refused);
    QFETCH(QString, field);
    StartTexts texts = Defaults();
    // Maps a control name to its StartTexts member. Any name not listed falls through to
    // ResultName, which is how "Text7" rows reach the name.
    QString* box = control == "Text2"   ? &texts.SourceAxisDistance
                   : control == "Text3" ? &texts.BeamWidthRotation
                   : control == "Text4" ? &texts.BeamWidthAxial
                   : control == "Text1" ? &texts.PhantomA
                   : control == "Text8" ? &texts.PhantomB
                   : control == "Text5" ? &texts.HistoryCount
                                        : &texts.ResultName;
    *box = text;
    const auto problem = CheckStartInputs(texts);
    QCOMPARE(problem.has_value(), !refused.isEmpty());
    // Accepted rows stop here; every field below exists only on a refusal.
    if (!problem) return;
    QCOMPARE(problem->Control, refused);
    QCOMPARE(problem->Field, field);
    QVERIFY(!problem->Reason.isEmpty());
    // The specified message stays the first line; the field and why follow.
    QCOMPARE(InputErrorMessage(*problem),
             "*** 入力に誤りがあります ***\n" + field + "：" + problem->Reason);
  }

  // Puts three errors in at once and removes them one by one to show the check order. Axial "0" →
  // Text4; with axial 1, rotation 5 → Text3; with rotation 10, distance "abc" → Text2.
  void beamSizesAreCheckedFirst() {
    StartTexts texts = Defaults();
    texts.SourceAxisDistance = "abc";
    texts.BeamWidthRotation = "5";
    texts.BeamWidthAxial = "0";
    QCOMPARE(CheckStartInputs(texts)->Control, QString("Text4"));
    texts.BeamWidthAxial = "1";
    QCOMPARE(CheckStartInputs(texts)->Control, QString("Text3"));
    texts.BeamWidthRotation = "10";
    QCOMPARE(CheckStartInputs(texts)->Control, QString("Text2"));
  }

  // The engine's rules on the job as it would be written: the focal spot
  // outside the phantom ((a + b) / 2 = 20 cm with the defaults) and the
  // histories of every energy bin within its count.
  void jobIsCheckedByTheEngine_data() {
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("histories");
    QTest::addColumn<QString>("refused");
    QTest::newRow("defaults") << 60.0 << 9e8 << "";
    // A distance of exactly 20 equals (a + b) / 2 and is refused, and 20.1 is taken. The focal
    // spot must lie strictly outside the phantom.
    QTest::newRow("focal spot on the phantom") << 20.0 << 9e8 << "Text2";
    QTest::newRow("focal spot inside") << 15.0 << 9e8 << "Text2";
    QTest::newRow("focal spot just outside") << 20.1 << 9e8 << "";
    // 1e12 is refused while 9e8 passes, so the history bound lies between them.
    QTest::newRow("1e30 histories") << 60.0 << 1e30 << "Text5";
    QTest::newRow("1e12 histories") << 60.0 << 1e12 << "Text5";
    QTest::newRow("one history") << 60.0 << 1.0 << "";
  }
  // Builds SetupInputs as numbers, which bypasses the text parsing. Only the conditions text from
  // BuildConditionsText, as read by CheckJob, is under test here.
  void jobIsCheckedByTheEngine() {
    QFETCH(double, distance);
    QFETCH(double, histories);
    QFETCH(QString, refused);
    // The spectrum fixture comes from the folder named by the TESSALIN_TEST_DATA_DIR macro. Its
    // energy bins are what the history check divides the count among.
    const SpectrumVariables spectrum =
        ReadSpectrumFile(QDir(TESSALIN_TEST_DATA_DIR).filePath("spectrum_16dir.csv"));
    SetupInputs inputs;
    inputs.ResultName = "run1";
    inputs.SourceAxisDistance = distance;
    inputs.BeamWidthRotation = 40;
    inputs.BeamWidthAxial = 10;
    inputs.PhantomA = 20;
    inputs.PhantomB = 20;
    inputs.HistoryCount = histories;
    const auto problem = CheckJob(BuildConditionsText(inputs, spectrum));
    QCOMPARE(problem.has_value(), !refused.isEmpty());
    if (problem) {
      QCOMPARE(problem->Control, refused);
      QVERIFY(!problem->Reason.isEmpty());
      // The bound the distance must pass, for the defaults a = b = 20 cm.
      if (refused == "Text2")
        QVERIFY2(problem->Reason.contains("20 cm"), qPrintable(problem->Reason));
    }
  }

  // The job rules the window's own checks do not cover are worded from the
  // rule the library names, for the control the user typed it into: no
  // English reason reaches the message box. Names the window would refuse
  // itself are put into the job text directly, as a later change to the
  // window's checks could let them through.
  void jobRulesAreWordedInJapanese_data() {
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<double>("distance");
    QTest::addColumn<double>("rotation");
    QTest::addColumn<double>("axial");
    QTest::addColumn<double>("a");
    QTest::addColumn<double>("b");
    QTest::addColumn<double>("histories");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reason");
    const QString positive = "0 より大きくしてください";
    const QString tooLong = "999.9 cm 以下にしてください（結果ファイルに書ける長さを超えます）";
    // Names are given whole, with ".tsl2", because they replace the entire result line that the
    // writer produced for "run1".
    QTest::newRow("folder separator")
        << QByteArray("sub/run1") << 60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text7"
        << "結果保存ファイル名"
        << "「/」や「\\」は使えません（結果は作業フォルダーにだけ保存されます）";
    QTest::newRow("backslash")
        << QByteArray("sub\\run1") << 60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text7"
        << "結果保存ファイル名"
        << "「/」や「\\」は使えません（結果は作業フォルダーにだけ保存されます）";
    QTest::newRow("..") << QByteArray("a..b.tsl2") << 60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6
                        << "Text7"
                        << "結果保存ファイル名"
                        << "「..」は使えません（作業フォルダーの外を指すことがあります）";
    QTest::newRow("control byte") << QByteArray("run\x01.tsl2") << 60.0 << 40.0 << 10.0 << 20.0
                                  << 20.0 << 1e6 << "Text7"
                                  << "結果保存ファイル名"
                                  << "制御文字はファイル名に使えません";
    // Upper-case "JOKEN.DAT" still counts as the engine's input file and is refused.
    QTest::newRow("input file")
        << QByteArray("JOKEN.DAT") << 60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text7"
        << "結果保存ファイル名"
        << "計算エンジンが読むファイルと同じ名前です。別の名前にしてください";
    // The distance of 0 would also put the focal spot inside the phantom, but the expected reason
    // is the positive rule's.
    QTest::newRow("distance 0") << QByteArray() << 0.0 << 40.0 << 10.0 << 0.0 << 20.0 << 1e6
                                << "Text2"
                                << "焦点 - 回転中心間距離" << positive;
    QTest::newRow("distance negative")
        << QByteArray() << -60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text2"
        << "焦点 - 回転中心間距離" << positive;
    QTest::newRow("rotation width 0")
        << QByteArray() << 60.0 << 0.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text3"
        << "線束の大きさ（回転方向）" << positive;
    QTest::newRow("axial width 0")
        << QByteArray() << 60.0 << 40.0 << 0.0 << 20.0 << 20.0 << 1e6 << "Text4"
        << "線束の大きさ（体軸方向）" << positive;
    // For a and b the reason asks for 0 or more, since 0 is allowed for them. Distance, widths and
    // histories ask for more than 0.
    QTest::newRow("a negative") << QByteArray() << 60.0 << 40.0 << 10.0 << -2.0 << 20.0 << 1e6
                                << "Text1"
                                << "ファントムの a"
                                << "0 以上にしてください";
    QTest::newRow("b negative") << QByteArray() << 60.0 << 40.0 << 10.0 << 20.0 << -2.0 << 1e6
                                << "Text8"
                                << "ファントムの b"
                                << "0 以上にしてください";
    QTest::newRow("no histories") << QByteArray() << 60.0 << 40.0 << 10.0 << 20.0 << 20.0 << 0.0
                                  << "Text5"
                                  << "ヒストリー数" << positive;
    QTest::newRow("distance too long")
        << QByteArray() << 1000.0 << 40.0 << 10.0 << 20.0 << 20.0 << 1e6 << "Text2"
        << "焦点 - 回転中心間距離" << tooLong;
    // 999.96 is below 1000 yet above 999.9, so it is refused with the same reason as 1000.
    QTest::newRow("rotation width too long")
        << QByteArray() << 60.0 << 999.96 << 10.0 << 20.0 << 20.0 << 1e6 << "Text3"
        << "線束の大きさ（回転方向）" << tooLong;
  }
  void jobRulesAreWordedInJapanese() {
    QFETCH(QByteArray, name);
    QFETCH(double, distance);
    QFETCH(double, rotation);
    QFETCH(double, axial);
    QFETCH(double, a);
    QFETCH(double, b);
    QFETCH(double, histories);
    QFETCH(QString, control);
    QFETCH(QString, field);
    QFETCH(QString, reason);
    const SpectrumVariables spectrum =
        ReadSpectrumFile(QDir(TESSALIN_TEST_DATA_DIR).filePath("spectrum_16dir.csv"));
    SetupInputs inputs;
    inputs.ResultName = "run1";
    inputs.SourceAxisDistance = distance;
    inputs.BeamWidthRotation = rotation;
    inputs.BeamWidthAxial = axial;
    inputs.PhantomA = a;
    inputs.PhantomB = b;
    inputs.HistoryCount = histories;
    // The text is produced by the real writer, with CRLF line ends. Only the result name line is
    // changed, and only when a row gives a name.
    std::string text = BuildConditionsText(inputs, spectrum);
    if (!name.isEmpty()) {
      // The result line is searched for with its CRLFs so that the match cannot land inside
      // another line holding "run1.tsl2".
      const std::string written = "\r\nrun1.tsl2\r\n";
      const auto at = text.find(written);
      // If the writer's layout no longer has that line, the test fails here rather than checking
      // an unchanged job.
      QVERIFY(at != std::string::npos);
      // Raw bytes go in, so names the window itself refuses still reach CheckJob.
      text.replace(at, written.size(), "\r\n" + name.toStdString() + "\r\n");
    }
    const auto problem = CheckJob(text);
    QVERIFY(problem.has_value());
    QCOMPARE(problem->Control, control);
    QCOMPARE(problem->Field, field);
    QCOMPARE(problem->Reason, reason);
    // Three or more Latin letters in a row count as English. "999.9 cm" passes because "cm" is
    // only two letters.
    static const QRegularExpression english(QStringLiteral("[A-Za-z]{3,}"));
    QVERIFY2(!InputErrorMessage(*problem).contains(english),
             qPrintable(InputErrorMessage(*problem)));
  }

  void proposalFitsTheName_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("proposal");
    QTest::newRow("short") << "abc.csv"
                           << "abc";
    // Exactly 25 ASCII characters fit whole; only the ".csv" is dropped.
    QTest::newRow("25 characters") << QString(25, 'x') + ".csv" << QString(25, 'x');
    // The 44-character stem is cut to its first 25 bytes.
    QTest::newRow("44 characters") << "W120kV_body_with_a_very_long_descriptive_name.csv"
                                   << "W120kV_body_with_a_very_l";
    // Two bytes each: 12 fit in 25, the 13th would cut a character in two.
    QTest::newRow("Japanese") << "長いスペクトルファイルの名前をつけてみました.csv"
                              << "長いスペクトルファイルの";
    // The 24 x's plus a two-byte character would make 26 bytes, so the character is dropped rather
    // than split, leaving 24.
    QTest::newRow("mixed") << QString(24, 'x') + "長.csv" << QString(24, 'x');
    // A half-width katakana takes one byte in Shift_JIS. The first one fits as the 25th byte, and
    // the second would be the 26th.
    QTest::newRow("half-width katakana") << QString(24, 'x') + "ｶﾅ.csv" << QString(24, 'x') + "ｶ";
  }
  void proposalFitsTheName() {
    QFETCH(QString, file);
    QFETCH(QString, proposal);
    QCOMPARE(ProposeResultName(file), proposal);
    StartTexts texts = Defaults();
    texts.ResultName = proposal;
    // The proposer and the start check must agree on the 25-byte rule; otherwise the window would
    // refuse a name it filled in itself.
    QVERIFY(!CheckStartInputs(texts));  // the window takes its own proposal
  }

  void engineArguments_data() {
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("arguments");
    // With one core, no "--threads" argument is given at all.
    QTest::newRow("one core: the classic run") << 1 << "" << QStringList();
    QTest::newRow("two cores") << 2 << "" << QStringList{"--threads", "2"};
    QTest::newRow("eight cores") << 8 << "" << QStringList{"--threads", "8"};
    // The extra text is split at runs of blanks and tabs, and empty words from leading or trailing
    // blanks are dropped.
    QTest::newRow("extra words") << 1 << "  --seed 5\t--batch "
                                 << QStringList{"--seed", "5", "--batch"};
    // "--threads N" always comes before the extra words.
    QTest::newRow("both") << 4 << "--seed 7" << QStringList{"--threads", "4", "--seed", "7"};
  }
  void engineArguments() {
    QFETCH(int, cores);
    QFETCH(QString, extra);
    QFETCH(QStringList, arguments);
    QCOMPARE(EngineArguments(cores, extra), arguments);
  }
  // The launcher's words come first, then the engine, then its arguments.
  void engineCommandLine_data() {
    QTest::addColumn<QString>("launcher");
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("command");
    const QString engine = "/work folder/TSL2-calc";  // a blank in the path stays one word
    QTest::newRow("no launcher") << "" << 1 << "" << QStringList{engine};
    // A launcher of only blanks and tabs adds no words.
    QTest::newRow("blank launcher") << " \t " << 2 << "" << QStringList{engine, "--threads", "2"};
    QTest::newRow("mpirun") << "mpirun -np 4" << 1 << "--batch"
                            << QStringList{"mpirun", "-np", "4", engine, "--batch"};
    QTest::newRow("mpirun and threads")
        << "  mpirun\t-np 2 --oversubscribe " << 2 << "--seed 7"
        << QStringList{"mpirun", "-np",    "2", "--oversubscribe", engine, "--threads",
                       "2",      "--seed", "7"};
    QTest::newRow("srun") << "srun" << 1 << "" << QStringList{"srun", engine};
  }
  void engineCommandLine() {
    QFETCH(QString, launcher);
    QFETCH(int, cores);
    QFETCH(QString, extra);
    QFETCH(QStringList, command);
    QCOMPARE(EngineCommandLine(launcher, "/work folder/TSL2-calc", cores, extra), command);
  }

  // The job the phantom setup writes for each kind of phantom reads back
  // through the engine's own reader to the job the boxes say, numbers as
  // typed (full-width digits, exponents) with a point in the file.
  void phantomJobReadsBackAsTyped_data() {
    QTest::addColumn<int>("kind");
    // The int column picks the shape in the test body: 0 keeps the default cylinder, 1 sets Ctdi
    // and 2 sets Racetrack.
    QTest::newRow("cylinder with inserts") << 0;
    QTest::newRow("ctdi 16 cm") << 1;
    QTest::newRow("racetrack") << 2;
  }
  void phantomJobReadsBackAsTyped() {
    QFETCH(int, kind);
    PhantomSetupTexts t = PhantomDefaults();
    t.Sad = "５９.５";
    t.BeamAxial = "0.25";
    t.Cell[1] = "2.5";
    if (kind == 1) {
      t.Shape = tsl2::PhantomShape::Ctdi;
      t.Diameter = "16";
    } else if (kind == 2) {
      t.Shape = tsl2::PhantomShape::Racetrack;
      t.A = "20";
      t.B = "18.5";
      t.Length = "40";
      t.Material = "soft_tissue";
    }
    PhantomJobDraft draft;
    const auto problem = CheckPhantomInputs(t, &draft);
    // On failure, the check's reason is printed so the refused box is known.
    QVERIFY2(!problem, problem ? qPrintable(problem->Problem.Reason) : "");
    QVERIFY2(QString::fromStdString(draft.Text).contains("\"sad_cm\": 59.5"), draft.Text.c_str());
    // Read back through tsl2::ParsePhantomJobText, which is the same reader the engine uses for
    // the job file.
    const tsl2::PhantomJob job = tsl2::ParsePhantomJobText("water_bone.json", draft.Text);
    QCOMPARE(job.Result, std::string("water_bone"));
    QCOMPARE(job.Spectrum, std::string("W120kV_body.csv"));
    QCOMPARE(job.SadCm, 59.5);
    QCOMPARE(job.BeamRotationCm, 50.0);
    QCOMPARE(job.BeamAxialCm, 0.25);
    QCOMPARE(job.Histories, 1e7);
    // The boxes give no projections, so the job leaves them unset.
    QVERIFY(!job.Projections);
    QCOMPARE(job.CellMm, (std::array<double, 3>{2, 2.5, 2}));
    QVERIFY(job.Phantom.Shape == t.Shape);
    if (kind == 0) {
      QCOMPARE(job.Phantom.DiameterCm, 20.0);
      QCOMPARE(job.Phantom.LengthCm, 30.0);
      QCOMPARE(job.Phantom.Material, std::string("water"));
      QVERIFY(!job.Phantom.DensityGCm3);
      QCOMPARE(job.Phantom.Inserts.size(), std::size_t{2});
      const tsl2::PhantomInsert& lung = job.Phantom.Inserts[1];
      QCOMPARE(lung.XCm, -5.0);
      QCOMPARE(lung.DiameterCm, 2.0);
      QCOMPARE(lung.LengthCm, 10.0);
      QCOMPARE(lung.Material, std::string("lung"));
      QCOMPARE(lung.DensityGCm3.value_or(0), 0.3);
      QCOMPARE(job.Phantom.Inserts[0].Material, std::string("cortical_bone"));
      QVERIFY(!job.Phantom.Inserts[0].DensityGCm3);
    } else if (kind == 1) {
      QCOMPARE(job.Phantom.DiameterCm, 16.0);
      // The CTDI shape ends up with "pmma" although the defaults typed "water".
      QCOMPARE(job.Phantom.Material, std::string("pmma"));
    } else {
      QCOMPARE(job.Phantom.ACm, 20.0);
      QCOMPARE(job.Phantom.BCm, 18.5);
      QCOMPARE(job.Phantom.LengthCm, 40.0);
      QCOMPARE(job.Phantom.Material, std::string("soft_tissue"));
    }
    // What the engine would run passes its pre-run checks too.
    QVERIFY(!CheckPhantomRun(job, 2, std::uint64_t{1} << 34, "test"));
  }

  // Each bad input is refused with the box (or the insert's row and
  // column) it lies in, its name and the reason, in Japanese.
  void badPhantomInputsAreNamed_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("reason");
    // The reason names the load button's caption, which tells the user to load a spectrum first.
    QTest::newRow("no spectrum") << "spectrum"
                                 << ""
                                 << "File1" << -1 << -1 << "スペクトルファイル"
                                 << "グラフ表示";
    // An empty reason only checks the control and field, since every message contains the empty
    // string.
    QTest::newRow("decimal comma") << "sad"
                                   << "60,5"
                                   << "SadBox" << -1 << -1 << "焦点 - 回転中心間距離"
                                   << "";
    // The default cylinder has diameter 20, so a distance of 9 puts the focal spot inside its
    // radius of 10.
    QTest::newRow("focal spot inside") << "sad"
                                       << "9"
                                       << "SadBox" << -1 << -1 << "焦点 - 回転中心間距離"
                                       << "焦点がファントムの中";
    QTest::newRow("beam width zero") << "beam"
                                     << "0"
                                     << "BeamRotationBox" << -1 << -1 << "線束の大きさ（回転方向）"
                                     << "0 より大きく";
    QTest::newRow("negative diameter") << "diameter"
                                       << "-3"
                                       << "DiameterBox" << -1 << -1 << "ファントムの直径"
                                       << "0 より大きく";
    QTest::newRow("empty length") << "length"
                                  << ""
                                  << "LengthBox" << -1 << -1 << "ファントムの長さ"
                                  << "";
    QTest::newRow("density not a number") << "density"
                                          << "1.0g"
                                          << "DensityBox" << -1 << -1 << "ファントムの密度"
                                          << "";
    // 1000 is refused as above the g/cm³ bound, which catches a density typed in kg/m³.
    QTest::newRow("density in kg/m3") << "density"
                                      << "1000"
                                      << "DensityBox" << -1 << -1 << "ファントムの密度"
                                      << "g/cm³ 以下";
    // An insert of diameter 3 at x 9 reaches 10.5 cm, beyond the radius of 10 of the cylinder of
    // diameter 20.
    QTest::newRow("insert outside") << "insert x"
                                    << "9"
                                    << "InsertTable" << 0 << -1 << "挿入物 1"
                                    << "はみ出して";
    QTest::newRow("inserts overlap") << "insert x"
                                     << "-3.5"
                                     << "InsertTable" << 1 << -1 << "挿入物 2"
                                     << "挿入物 1 と重なって";
    // A length of 31 exceeds the phantom's length of 30; the table reports it at column 3.
    QTest::newRow("insert longer") << "insert length"
                                   << "31"
                                   << "InsertTable" << 0 << 3 << "挿入物 1 の長さ"
                                   << "より長く";
    QTest::newRow("insert diameter text") << "insert diameter"
                                          << "3 cm"
                                          << "InsertTable" << 0 << 2 << "挿入物 1 の直径"
                                          << "";
    // 0.05 mm is below the 0.1 mm minimum cell size.
    QTest::newRow("cell too small") << "cell"
                                    << "0.05"
                                    << "CellXBox" << -1 << -1 << "セルの大きさ（x）"
                                    << "0.1 mm 以上";
    QTest::newRow("histories with a fraction") << "histories"
                                               << "1.5"
                                               << "HistoriesBox" << -1 << -1 << "ヒストリー数"
                                               << "";
    QTest::newRow("name leaves the folder") << "name"
                                            << "a/b"
                                            << "ResultBox" << -1 << -1 << "結果保存ファイル名"
                                            << "";
  }
  void badPhantomInputsAreNamed() {
    QFETCH(QString, what);
    QFETCH(QString, text);
    PhantomSetupTexts t = PhantomDefaults();
    if (what == "spectrum") t.Spectrum = text;
    if (what == "sad") t.Sad = text;
    if (what == "beam") t.BeamRotation = text;
    if (what == "diameter") t.Diameter = text;
    if (what == "length") t.Length = text;
    if (what == "density") t.Density = text;
    if (what == "insert x") t.Inserts[0].X = text;
    if (what == "insert x" && text == "-3.5") t.Inserts[0].X = "5";
    if (what == "insert x" && text == "-3.5") t.Inserts[1].X = "3";
    if (what == "insert length") t.Inserts[0].Length = text;
    if (what == "insert diameter") t.Inserts[0].Diameter = text;
    if (what == "cell") t.Cell[0] = text;
    if (what == "histories") t.Histories = text;
    if (what == "name") t.ResultName = text;
    PhantomJobDraft draft;
    const auto problem = CheckPhantomInputs(t, &draft);
    QVERIFY(problem);
    const QString message = InputErrorMessage(problem->Problem);
    QFETCH(QString, control);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, field);
    QFETCH(QString, reason);
    QCOMPARE(problem->Problem.Control, control);
    // Boxes outside the insert table report -1 for both row and column.
    QCOMPARE(problem->Row, row);
    QCOMPARE(problem->Column, column);
    QCOMPARE(problem->Problem.Field, field);
    QVERIFY2(message.contains(reason), qPrintable(message));
    QVERIFY2(!problem->Problem.Reason.isEmpty(), qPrintable(message));
    // On a refusal no job text is produced, so nothing could be written.
    QVERIFY(draft.Text.empty());
  }

  // The engine's checks before a run, on a job its reader took: the beam
  // that misses an off-axis phantom, a racetrack whose corner passes the
  // focal spot, a grid over the memory (both figures).
  void phantomRunChecksAreTheEngines_data() {
    QTest::addColumn<QByteArray>("phantom");
    QTest::addColumn<double>("sad");
    QTest::addColumn<qulonglong>("limit");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("reason");
    // A cylinder of diameter 10 centred 40 cm off the axis, with the focal spot at 80, is missed
    // by the beam. The memory limit of 0 does not take over the report.
    QTest::newRow("beam misses") << QByteArray(R"({"shape": "cylinder", "diameter_cm": 10,
        "length_cm": 10, "material": "water", "centre_cm": [40, 0, 0]})")
                                 << 80.0 << qulonglong{0} << "BeamRotationBox"
                                 << "当たりません";
    // A distance of 31 is refused at the racetrack's corner, and the reason gives the 31.6 bound
    // the distance must pass.
    QTest::newRow("racetrack's corner") << QByteArray(R"({"shape": "racetrack", "a_cm": 40,
        "b_cm": 20, "length_cm": 40, "material": "soft_tissue"})")
                                        << 31.0 << qulonglong{0} << "SadBox"
                                        << "31.6";
    // The CTDI phantom of diameter 32 with 1 mm cells exceeds 50 MiB. The reason quotes the limit
    // as given in MiB.
    QTest::newRow("grid over the memory") << QByteArray(R"({"shape": "ctdi", "diameter_cm": 32})")
                                          << 60.0 << qulonglong{50} << "CellXBox"
                                          << "使えるのは 50 MiB";
  }
  void phantomRunChecksAreTheEngines() {
    QFETCH(QByteArray, phantom);
    QFETCH(double, sad);
    QFETCH(qulonglong, limit);
    // The job is written as JSON by hand, so only the phantom and the distance vary between rows.
    const std::string text = R"({"result": "r", "spectrum": "s.csv", "sad_cm": )" +
                             std::to_string(sad) +
                             R"(, "beam_cm": [50, 1], "histories": 1e6, "phantom": )" +
                             phantom.toStdString() + R"(, "grid": {"cell_mm": [1, 1, 1]}})";
    const tsl2::PhantomJob job = tsl2::ParsePhantomJobText("r.json", text);
    // Shifting by 20 turns MiB into bytes (50 << 20 = 52,428,800); a limit of 0 stays 0.
    const auto problem = CheckPhantomRun(job, 2, limit << 20, "test");
    QVERIFY(problem);
    QFETCH(QString, control);
    QFETCH(QString, reason);
    QCOMPARE(problem->Problem.Control, control);
    QVERIFY2(problem->Problem.Reason.contains(reason), qPrintable(problem->Problem.Reason));
  }
};

// No QApplication is made, since no row here needs a widget.
QTEST_APPLESS_MAIN(SetupChecksTest)
#include "setup_checks_test.moc"
