// The words the viewer and the picture show of a run: the header's
// conditions, and the record's estimator, time and median error when the
// record of this result is there.
#include <QtTest>
#include <optional>

#include "example_run.h"
#include "run_conditions.h"

using namespace tessalin;

namespace {

using tsl2::testing::ExampleRunRecord;

// A b and a history count of their own, so that the line is seen to take
// them from the header.
tsl2::ResultHeader ExampleHeader() {
  tsl2::ResultHeader header = tsl2::testing::ExampleResultHeader();
  // The b of 12.5 and the 2e7 histories show up in the expected text below as "b 12.5 cm" and
  // "2.0E+07 histories".
  header.PhantomB = 12.5;
  header.HistoryCount = 2e7;
  return header;
}

}  // namespace

// Each case compares the whole formatted string, so any change to separators, spacing or number
// format in the functions under test will show here.
class RunConditionsTest : public QObject {
  Q_OBJECT
 private slots:
  void pictureLine_data() {
    QTest::addColumn<bool>("withRecord");
    QTest::addColumn<bool>("withMedian");
    QTest::addColumn<QString>("line");
    // The file name is passed with trailing spaces at the call below, and the expected line has
    // none, so the name is trimmed before it is joined.
    const QString conditions =
        "W120kV_body.csv · SAD 60.0 cm · beam 40.0 × 10.0 cm · phantom a 20.0 × b 12.5 cm · "
        "2.0E+07 histories";
    QTest::newRow("record") << true << true
                            << conditions +
                                   " · track-length estimator · median relative standard error "
                                   "1.23 % (total dose, all cells with dose) · 2026-12-13 07:05";
    QTest::newRow("record without median")
        << true << false << conditions + " · track-length estimator · 2026-12-13 07:05";
    // Without a record the line ends with the file time from the test, 2026-01-02 03:04 written as
    // "yyyy-MM-dd hh:mm", and has no estimator.
    QTest::newRow("no record: the file's date")
        << false << false << conditions + " · 2026-01-02 03:04";
  }
  void pictureLine() {
    QFETCH(bool, withRecord);
    QFETCH(bool, withMedian);
    QFETCH(QString, line);
    std::optional<tsl2::RunRecord> record;
    if (withRecord) {
      record = ExampleRunRecord();
      // Dropping only the median removes the error clause and leaves the estimator and the
      // record's time.
      if (!withMedian) record->MedianRelativeErrorTotal.reset();
    }
    const QDateTime fileTime(QDate(2026, 1, 2), QTime(3, 4));
    QCOMPARE(RunConditionsLine(ExampleHeader(), "W120kV_body.csv  ", record, fileTime), line);
  }

  // The histories asked for (the header) and run (the record) side by side
  // wherever the count is shown.
  void bothHistoryCounts() {
    tsl2::RunRecord record = ExampleRunRecord();
    // There are 1e6 histories requested and 999072 run, so both counts are shown and the summary
    // names the count that was actually simulated.
    record.Histories = 1e6;
    record.HistoriesSimulated = 999072;
    QCOMPARE(RecordSummaryLine(record), QString("track-length, 999 072 in 3 min 20 s"));
    QVERIFY2(RecordDetails(record).contains("Histories: 999 072 simulated of 1 000 000 requested"),
             qPrintable(RecordDetails(record)));
    tsl2::ResultHeader header = ExampleHeader();
    header.HistoryCount = 1e6;
    // The header's count is written in E notation, 1.0E+06, and the simulated count in grouped
    // digits, side by side.
    const QString line = RunConditionsLine(header, "x", record, QDateTime());
    QVERIFY2(line.contains("1.0E+06 histories (999 072 simulated)"), qPrintable(line));
    // A record from before the count was kept: the header's count alone.
    record.HistoriesSimulated.reset();
    // With no simulated count, the conditions line falls back to the header's count alone.
    QVERIFY(!RunConditionsLine(header, "x", record, QDateTime()).contains("simulated"));
    QVERIFY(!RecordSummaryLine(record).contains("simulated"));
  }

  void groupsOfThreeDigits_data() {
    QTest::addColumn<double>("count");
    QTest::addColumn<QString>("text");
    // Below 1000 there is no separator; each further group of three digits gets one space, so 9e8
    // becomes "900 000 000".
    QTest::newRow("small") << 999.0 << "999";
    QTest::newRow("thousand") << 1000.0 << "1 000";
    QTest::newRow("run") << 999072.0 << "999 072";
    QTest::newRow("setup default") << 9e8 << "900 000 000";
  }
  void groupsOfThreeDigits() {
    QFETCH(double, count);
    QFETCH(QString, text);
    QCOMPARE(WholeCount(count), text);
  }

  void summaryLinesOfTheRecord() {
    // Without a record, both texts are empty strings, so callers can show them as they are.
    QCOMPARE(RecordSummaryLine(std::nullopt), QString());
    QCOMPARE(RecordDetails(std::nullopt), QString());
    QCOMPARE(RecordSummaryLine(ExampleRunRecord()), QString("track-length, run 3 min 20 s"));
    const QString details = RecordDetails(ExampleRunRecord());
    QVERIFY2(details.contains("TSL2-calc 0.1.0 (9234650)") &&
                 details.contains("parallel, 4 thread(s) × 2 rank(s)") &&
                 details.contains("Run time: 3 min 20 s (processor 13 min 10 s)") &&
                 details.contains("Host: ct-lab-3"),
             qPrintable(details));
  }

  void recordTextsAreShownPrintable() {
    tsl2::RunRecord record = ExampleRunRecord();
    // A carriage return, an escape and a newline must come out as the visible sequences \r, \x1b
    // and \n, so the line stays on one line and cannot drive a terminal.
    record.Estimator = "collision\r\x1b[31m";
    record.StartTime = "yesterday\n";
    const QString line = RunConditionsLine(ExampleHeader(), "x", record, QDateTime());
    QVERIFY2(!line.contains('\x1b') && !line.contains('\r') && !line.contains('\n'),
             qPrintable(line));
    QVERIFY2(line.contains("collision\\r\\x1b[31m estimator") && line.endsWith("yesterday\\n"),
             qPrintable(line));
    QVERIFY(!RecordSummaryLine(record).contains('\x1b'));
  }
};

// No widgets are built here, so the test runs without a GUI.
QTEST_GUILESS_MAIN(RunConditionsTest)
#include "run_conditions_test.moc"
