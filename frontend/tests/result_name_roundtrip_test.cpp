// A result named in Japanese, from the setup window through the engine to the
// viewer's list: joken.dat carries the name in code page 932, the engine
// creates the file under its UTF-8 name, and the viewer lists and loads it.
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QApplication>
#include <QtTest>
#include <sstream>

#include "engine_run.h"
#include "file_lists.h"
#include "message_box.h"
#include "setup_window.h"
#include "start_window.h"
#include "tessalin_app.h"
#include "viewer_window.h"

using namespace tessalin;

namespace {

void WriteExecutable(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

}  // namespace

class ResultNameRoundTripTest : public QObject {
  Q_OBJECT
 private slots:
  void japaneseNameReachesTheViewer() {
    QStringList messages;
    SetMessageHandler([&messages](const QString& text, MessageIcon) { messages << text; });
    QTemporaryDir work;
    const QDir folder(work.path());
    for (const char* name : {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"})
      QVERIFY(QFile::copy(QString(TESSALIN_SOURCE_ROOT "/data/") + name, folder.filePath(name)));
    QVERIFY(QFile::copy(QString(TESSALIN_TEST_DATA_DIR "/spectrum_16dir.csv"),
                        folder.filePath("spectrum_16dir.csv")));
    // The window starts a stand-in; the real engine runs below, in this
    // process, on the joken.dat the window wrote.
    WriteExecutable(folder.filePath("TSL2-calc"), "#!/bin/sh\nexit 0\n");
    WriteExecutable(folder.filePath("terminal"), "#!/bin/sh\nexit 0\n");
    qputenv("TESSALIN_TERMINAL", folder.filePath("terminal").toLocal8Bit());

    TessalinApp app(work.path());
    app.SetEndProgramAction([] {});
    app.Run();
    QTest::mouseClick(app.StartWindow().Command3, Qt::LeftButton);  // "新規計算"
    Form4& setup = app.SetupWindow();
    const auto items = setup.File1->findItems("spectrum_16dir.csv", Qt::MatchExactly);
    QCOMPARE(items.size(), 1);
    QTest::mouseClick(setup.File1->viewport(), Qt::LeftButton, {},
                      setup.File1->visualItemRect(items.first()).center());
    QTest::mouseClick(setup.Command1, Qt::LeftButton);  // load
    // A small run: the narrowest beam the window takes, few histories.
    setup.Text3->setText("10");
    setup.Text4->setText("1");
    setup.Text5->setText("20000");
    setup.Text7->setText("結果テスト");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);  // start
    // The waiting window follows the stand-in, not a message box.
    QVERIFY(messages.isEmpty());
    qunsetenv("TESSALIN_TERMINAL");

    std::istringstream enter("\n\n");
    std::ostringstream out, err;
    QCOMPARE(tsl2::RunEngine(work.path().toStdString(), enter, out, err), 0);
    QVERIFY(QFile::exists(folder.filePath("結果テスト.tsl2")));

    QTest::mouseClick(app.StartWindow().Command1, Qt::LeftButton);  // "結果検索"
    Form2& viewer = app.ViewerWindow();
    const auto listed = viewer.File1->findItems("結果テスト.tsl2", Qt::MatchExactly);
    QCOMPARE(listed.size(), 1);
    QTest::mouseClick(viewer.File1->viewport(), Qt::LeftButton, {},
                      viewer.File1->visualItemRect(listed.first()).center());
    QVERIFY(viewer.Command14->isEnabled());  // its summary was read
    QTest::mouseClick(viewer.Command14, Qt::LeftButton);
    QVERIFY(viewer.ResultLoaded());
    QVERIFY(messages.isEmpty());  // no complaint from the viewer
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "RunProgress") delete widget;
    SetMessageHandler({});
  }
};

QTEST_MAIN(ResultNameRoundTripTest)
#include "result_name_roundtrip_test.moc"
