// The run's estimate in the setup window: which run record it rests on, the
// time and error it gives, and what it says without one.
#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "run_estimate.h"

using namespace tessalin;

namespace {

// A run record as the engine writes one (format version 1), with the
// fields the estimate reads.
QByteArray RecordText(const char* mode, double histories, int threads, double wallSeconds,
                      const char* medianError, int version = 1) {
  return QStringLiteral(
             R"({"format": "tessalin-run-record", "format_version": %1,
  "result": {"file": "r.tsl2", "sha256": "%2"},
  "program": {"name": "TSL2-calc", "version": "0.1.0"},
  "start_time": "2026-12-13T07:05:00+09:00", "end_time": "2026-12-13T07:08:20+09:00",
  "wall_seconds": %3, "cpu_seconds": 1, "histories": %4, "seed": 0, "threads": %5,
  "ranks": 1, "mode": "%6", "estimator": "collision", "host": "h",
  "median_relative_error_total": %7})")
      .arg(version)
      .arg(QString(64, QLatin1Char('a')))
      .arg(wallSeconds)
      .arg(histories)
      .arg(threads)
      .arg(QString::fromLatin1(mode), QString::fromLatin1(medianError))
      .toUtf8();
}

void Write(const QTemporaryDir& folder, const QString& name, const QByteArray& text,
           int minutesAgo) {
  QFile file(folder.filePath(name));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
  QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60 * minutesAgo),
                           QFileDevice::FileModificationTime));
}

}  // namespace

class RunEstimateTest : public QObject {
  Q_OBJECT
 private slots:
  // The time goes with the histories per core, the error with 1/sqrt(N).
  void timeAndErrorScale_data() {
    QTest::addColumn<double>("histories");
    QTest::addColumn<int>("cores");
    QTest::addColumn<double>("seconds");
    QTest::addColumn<double>("error");
    // Reference: 1e6 histories in 100 s on 2 cores, median error 4 %.
    QTest::newRow("as recorded") << 1e6 << 2 << 100.0 << 0.04;
    QTest::newRow("four times the histories") << 4e6 << 2 << 400.0 << 0.02;
    QTest::newRow("one core") << 1e6 << 1 << 200.0 << 0.04;
    QTest::newRow("hundredth, eight cores") << 1e4 << 8 << 0.25 << 0.4;
  }
  void timeAndErrorScale() {
    QFETCH(double, histories);
    QFETCH(int, cores);
    QFETCH(double, seconds);
    QFETCH(double, error);
    SpeedReference reference;
    reference.Histories = 1e6;
    reference.Cores = 2;
    reference.WallSeconds = 100;
    reference.MedianError = 0.04;
    const RunEstimate estimate = EstimateRun(reference, histories, cores);
    QVERIFY(qFuzzyCompare(estimate.Seconds, seconds));
    QVERIFY(estimate.MedianError && qFuzzyCompare(*estimate.MedianError, error));
  }

  // The newest record of the run's own mode; the other mode's when there is
  // none; phantom jobs' records, broken ones and runs of no time never.
  void referenceIsTheLatestRecordOfTheMode() {
    QTemporaryDir folder;
    QVERIFY(!FindSpeedReference(folder.path(), 1));
    Write(folder, "old.run.json", RecordText("classic", 1e6, 1, 300, "0.05"), 30);
    Write(folder, "classic.run.json", RecordText("classic", 2e6, 1, 500, "0.035"), 20);
    QCOMPARE(FindSpeedReference(folder.path(), 2)->RecordFile, QString("classic.run.json"));
    Write(folder, "par.run.json", RecordText("parallel", 4e6, 2, 400, "0.02"), 10);
    Write(folder, "phantom.run.json", RecordText("parallel", 1e7, 2, 10, "0.01", 2), 5);
    Write(folder, "broken.run.json", "{\"format\": \"tessalin-run-record\"", 4);
    Write(folder, "instant.run.json", RecordText("parallel", 10, 2, 0, "null"), 3);
    const auto classic = FindSpeedReference(folder.path(), 1);
    QVERIFY(classic);
    QCOMPARE(classic->RecordFile, QString("classic.run.json"));
    QCOMPARE(classic->Cores, 1);
    const auto parallel = FindSpeedReference(folder.path(), 2);
    QVERIFY(parallel);
    QCOMPARE(parallel->RecordFile, QString("par.run.json"));
    QCOMPARE(parallel->Histories, 4e6);
    QCOMPARE(parallel->MedianError, std::optional<double>(0.02));
  }

  // The line says the time, the error and where they come from, or why it
  // cannot.
  void textSaysWhatAndWhence() {
    SpeedReference reference;
    reference.RecordFile = "run1.run.json";
    reference.Mode = "parallel";
    reference.Histories = 1e6;
    reference.Cores = 2;
    reference.WallSeconds = 100;
    reference.MedianError = 0.04;
    const QString text = EstimateText(reference, 9e8, 2);
    for (const char* part : {"約 25 時間 0 分", "2 コア", "0.13 %", "run1.run.json", "1.0E+06",
                             "並列計算 2 コア", "4.00 %"})
      QVERIFY2(text.contains(QString::fromUtf8(part)), qPrintable(text));
    QVERIFY(EstimateText(reference, std::nullopt, 2).contains("ヒストリー数を入力"));
    QVERIFY(EstimateText(std::nullopt, 1000000, 2).contains("記録"));
    reference.MedianError.reset();
    QVERIFY(!EstimateText(reference, 1000000, 2).contains("誤差"));
    QCOMPARE(ApproximateTime(1234567), QString("約 14 日"));
    QCOMPARE(ApproximateTime(0.2), QString("約 1 秒"));
  }
};

QTEST_MAIN(RunEstimateTest)
#include "run_estimate_test.moc"
