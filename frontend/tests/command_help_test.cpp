// "Tessalin --help" answers anywhere: without a display it prints the usage
// and ends with status 0 instead of aborting in the platform plugin.
#include <QProcess>
#include <QtTest>

class CommandHelpTest : public QObject {
  Q_OBJECT
 private slots:
  void helpNeedsNoDisplay_data() {
    QTest::addColumn<QString>("option");
    QTest::newRow("--help") << "--help";
    QTest::newRow("-h") << "-h";
  }
  void helpNeedsNoDisplay() {
    QFETCH(QString, option);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without these variables the program finds no display, as on a headless machine or in a plain
    // terminal.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      environment.remove(name);
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(TESSALIN_EXECUTABLE, {option});
    // Fails if the program does not start or has not ended within 30 s.
    QVERIFY(program.waitForFinished(30000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    const QByteArray usage = program.readAllStandardOutput();
    for (const char* part :
         {"usage:", "Tessalin --export", "Tessalin --render", "TESSALIN_TERMINAL"})
      QVERIFY2(usage.contains(part), usage.constData());
    // Standard error must stay empty: no platform-plugin warning before the usage is printed.
    QCOMPARE(program.readAllStandardError(), QByteArray());
  }
};

QTEST_GUILESS_MAIN(CommandHelpTest)
#include "command_help_test.moc"
