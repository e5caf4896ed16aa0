// The start, setup and illustration windows: the flow between them with its
// resets, the spectrum panel, and the start of a run.
#include <QApplication>
#include <QAbstractButton>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>
#include <clocale>

#include "canvas.h"
#include "file_lists.h"
#include "illustration_window.h"
#include "message_box.h"
#include "phantom_section.h"
#include "phantom_setup_window.h"
#include "platform.h"
#include "question_box.h"
#include "run_progress.h"
#include "setup_window.h"
#include "start_window.h"
#include "tessalin_app.h"
#include "text_codec.h"
#include "viewer_window.h"
#include "export_command.h"
#include "setup_checks.h"
#include "viewer_fixture.h"

using namespace tessalin;

namespace {

const QString INPUT_ERROR = QStringLiteral("*** 入力に誤りがあります ***");
const QString PLEASE_WAIT = QStringLiteral("*** 計算終了までしばらくお待ちください。 ***");

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void WriteScript(const QString& path, const QByteArray& text) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(text);
  file.close();
  QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
}

bool IsBlank(const Canvas& canvas) {
  QImage white(canvas.Image().size(), canvas.Image().format());
  white.fill(Qt::white);
  return canvas.Image() == white;
}

int CountWindows(const QString& name) {
  int count = 0;
  for (QWidget* widget : QApplication::topLevelWidgets()) count += widget->objectName() == name;
  return count;
}

}  // namespace

class SetupWindowTest : public QObject {
  Q_OBJECT

  struct Message {
    QString text;
    MessageIcon icon;
  };
  QList<Message> messages_;
  int endRequests_ = 0;
  std::unique_ptr<QTemporaryDir> work_;
  std::unique_ptr<TessalinApp> app_;

  Form4& Setup() { return app_->SetupWindow(); }

  // The user's way in: "新規計算" on the start window.
  Form4& EnterSetup() {
    QTest::mouseClick(app_->StartWindow().Command3, Qt::LeftButton);
    return Setup();
  }

  void ClickFile(const QString& name) {
    FileList* list = Setup().File1;
    const QList<QListWidgetItem*> items = list->findItems(name, Qt::MatchExactly);
    QVERIFY2(items.size() == 1, qPrintable(name));
    list->scrollToItem(items.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(items.first()).center());
    QCOMPARE(list->FileName(), name);
  }

  void LoadFixture(const QString& name) {
    Setup().Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    ClickFile(name);
    QTest::mouseClick(Setup().Command1, Qt::LeftButton);
  }

  // A working folder with the physics data files (placeholders), a fake
  // engine and a fake terminal. The engine records its arguments (without
  // the status file) and its start, reports half of its histories done in
  // the status file, waits for the file "release" (at most 10 s), and then
  // ends as the file "fail" says: with a failure report, or finished.
  void PrepareFakeEngine() {
    for (const char* name : {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"}) {
      QFile data(work_->filePath(name));
      QVERIFY(data.open(QIODevice::WriteOnly));
      data.write("tables\n");
    }
    WriteScript(
        work_->filePath("TSL2-calc"),
        "#!/bin/sh\nstatus=; args=\n"
        "while [ $# -gt 0 ]; do\n"
        "  if [ \"$1\" = --status-file ]; then status=$2; shift 2; continue; fi\n"
        "  args=\"$args${args:+ }$1\"; shift\ndone\n"
        "echo \"$args\" > engine-args.txt\npwd > engine-ran.txt\n"
        "put() { [ -n \"$status\" ] && printf \"$1\" > \"$status.new\" && "
        "mv \"$status.new\" \"$status\"; }\n"
        "put 'state = running\\ndone = 50\\ntotal = 100\\nelapsed = 30.0\\n'\n"
        "n=0\n"
        "while [ ! -f release ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done\n"
        "echo done > engine-finished.txt\n"
        "if [ -f fail ]; then put 'state = failed\\ndone = 50\\ntotal = 100\\n"
        "elapsed = 31.0\\nstatus = 1\\nmessage = Run-time error 53: file not found - "
        "open failed (Mus.dat)\\n'; exit 1; fi\n"
        "if [ -f vanish ]; then exit 2; fi\n"
        "if [ -f hold ]; then put 'state = running\ndone = 100\ntotal = 100\n"
        "elapsed = 60.0\n'; cp fixture.tsl2 run1.tsl2; : > run1.err; n=0; "
        "while [ ! -f enter ] && [ $n -lt 200 ]; do sleep 0.05; n=$((n+1)); done; fi\n"
        "if [ -f fixture.tsl2 ]; then cp fixture.tsl2 run1.tsl2; fi\n"
        "put 'state = finished\\ndone = 100\\ntotal = 100\\nelapsed = 60.0\\nstatus = 0\\n'\n"
        "exit 0\n");
    WriteScript(work_->filePath("fake-terminal"),
                "#!/bin/sh\necho \"$@\" > terminal-args.txt\n"
                "while [ $# -gt 0 ]; do if [ \"$1\" = -e ]; then shift; exec \"$@\"; fi; shift; "
                "done\nexit 1\n");
    qputenv("TESSALIN_TERMINAL", work_->filePath("fake-terminal").toLocal8Bit());
  }

  void Touch(const QString& name) {
    QFile file(work_->filePath(name));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
  }

  // The waiting message of the last run started, if any is shown.
  RunProgress* Progress() {
    RunProgress* shown = nullptr;
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* progress = qobject_cast<RunProgress*>(widget); progress && progress->isVisible())
        shown = progress;
    return shown;
  }

 private slots:
  void init() {
    messages_.clear();
    endRequests_ = 0;
    SetMessageHandler([this](const QString& text, MessageIcon icon) {
      messages_.append({text, icon});
    });
    work_ = std::make_unique<QTemporaryDir>();
    app_ = std::make_unique<TessalinApp>(work_->path());
    app_->SetEndProgramAction([this] { ++endRequests_; });
    app_->Run();
  }

  void cleanup() {
    for (const char* name : {"release", "enter"}) {
      QFile release(work_->filePath(name));
      release.open(QIODevice::WriteOnly);
      release.close();
    }
    // The waiting messages follow their runs to the end before they go.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* progress = qobject_cast<RunProgress*>(widget)) {
        progress->Process().waitForFinished(10000);
        delete progress;
      }
    }
    app_.reset();
    SetMessageHandler({});
    SetQuestionHandler({});
    qunsetenv("TESSALIN_TERMINAL");
  }

  // A working folder where no run can start: the start window's foot says
  // so in red, and "新規計算" says why and what to do before the setup opens
  // (its lists would otherwise be empty without a word).
  void aFolderWithoutDataIsExplainedAtNewCalculation() {
    app_->SetWorkingFolderState("no data here", "what to do");
    app_->Run();                        // as the program starts
    QTRY_COMPARE(messages_.size(), 1);  // once the start window is up
    QCOMPARE(messages_.size(), 1);
    QCOMPARE(messages_[0].text, QString("what to do"));
    QCOMPARE(messages_[0].icon, MessageIcon::Exclamation);
    QLabel* foot = app_->StartWindow().WorkingFolderLabel;
    QCOMPARE(foot->text(), QString("no data here"));
    QCOMPARE(foot->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    app_->StartWindow().Command3->click();
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_[1].text, QString("what to do"));
    QVERIFY(app_->SetupWindow().isVisible());

    // A folder that can run: a black line and no message.
    app_->SetWorkingFolderState("fine", QString());
    QCOMPARE(foot->palette().color(QPalette::WindowText), QColor(Qt::black));
    app_->ReturnToStart(&app_->SetupWindow());
    app_->StartWindow().Command3->click();
    QCOMPARE(messages_.size(), 2);
  }

  // Controls keep their names, captions and places (twips / 15 = pixels).
  void layoutKeepsNamesCaptionsAndPlaces_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QRect>("twips");  // width 0: a label sized by its text
    QTest::newRow("Form1 new") << "Form1"
                               << "Command3"
                               << "新規計算" << QRect(5040, 5040, 1815, 615);
    QTest::newRow("Form1 results") << "Form1"
                                   << "Command1"
                                   << "結果検索" << QRect(7200, 5040, 1815, 615);
    QTest::newRow("Form1 exit") << "Form1"
                                << "Command2"
                                << "" << QRect(10080, 5040, 520, 520);
    QTest::newRow("Form1 name") << "Form1"
                                << "Label2"
                                << "Tessalin" << QRect(720, 120, 0, 0);
    QTest::newRow("Form1 title") << "Form1"
                                 << "Label1"
                                 << "Ｘ線CT撮影時の被写体内線量分布計算" << QRect(5160, 600, 0, 0);
    QTest::newRow("Form1 assumption")
        << "Form1"
        << "Label10"
        << "（ノンヘリカル・コーンビーム CT を想定）" << QRect(4920, 4320, 0, 0);
    QTest::newRow("Form4 load") << "Form4"
                                << "Command1"
                                << "OK,  グラフ表示" << QRect(840, 5640, 2415, 495);
    QTest::newRow("Form4 start") << "Form4"
                                 << "Command3"
                                 << "シミュレーション スタート" << QRect(11400, 8760, 3975, 495);
    QTest::newRow("Form4 see") << "Form4"
                               << "Command4"
                               << "参 照" << QRect(9120, 6600, 975, 375);
    QTest::newRow("Form4 back") << "Form4"
                                << "Command2"
                                << "前画面へ戻る" << QRect(360, 8760, 2415, 495);
    QTest::newRow("Form4 histories") << "Form4"
                                     << "Text5"
                                     << "900000000" << QRect(12960, 7080, 2415, 495);
    QTest::newRow("Form4 result name") << "Form4"
                                       << "Text7"
                                       << "" << QRect(11280, 8190, 3735, 345);
    QTest::newRow("Form4 spectrum plot") << "Form4"
                                         << "Picture3"
                                         << "" << QRect(4080, 720, 6255, 5415);
    QTest::newRow("Form4 filtration plot") << "Form4"
                                           << "Picture4"
                                           << "" << QRect(10440, 720, 4935, 5415);
    // The file list gives up its top to a taller folder list; its foot
    // stays where it is.
    QTest::newRow("Form4 folders") << "Form4"
                                   << "Dir1"
                                   << "" << QRect(360, 1680, 3495, 1740);
    QTest::newRow("Form4 files") << "Form4"
                                 << "File1"
                                 << "" << QRect(360, 3480, 3495, 1500);
    QTest::newRow("Form4 length") << "Form4"
                                  << "Label17"
                                  << "長さ (length) ＝            一定" << QRect(6240, 7560, 0, 0);
    QTest::newRow("Form4 result label")
        << "Form4"
        << "Label27"
        << "結果保存ファイル名 (拡張子なし)" << QRect(10920, 7800, 0, 0);
    QTest::newRow("Form3 close") << "Form3"
                                 << "Command1"
                                 << "Close" << QRect(4560, 3960, 855, 375);
  }
  void layoutKeepsNamesCaptionsAndPlaces() {
    QFETCH(QString, window);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QWidget* form = window == "Form1"   ? static_cast<QWidget*>(&app_->StartWindow())
                    : window == "Form4" ? static_cast<QWidget*>(&EnterSetup())
                                        : static_cast<QWidget*>(&app_->IllustrationWindow());
    QCOMPARE(form->objectName(), window);
    QWidget* control = form->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    QString text;
    if (auto* button = qobject_cast<QAbstractButton*>(control)) text = button->text();
    if (auto* label = qobject_cast<QLabel*>(control)) text = label->text();
    if (auto* box = qobject_cast<QLineEdit*>(control)) text = box->text();
    QCOMPARE(text, caption);
    const QRect pixels((twips.x() + 7) / 15, (twips.y() + 7) / 15, (twips.width() + 7) / 15,
                       (twips.height() + 7) / 15);
    if (twips.width() == 0)
      QCOMPARE(control->pos(), pixels.topLeft());
    else
      QCOMPARE(control->geometry(), pixels);
  }

  void windowsHaveTheirSizesAndTitles() {
    QCOMPARE(app_->StartWindow().size(), QSize(734, 396));
    QCOMPARE(app_->StartWindow().windowTitle(), QString("Tessalin"));
    // The specified 1056 x 623 and a strip for the run's estimate.
    QCOMPARE(EnterSetup().size(), QSize(1056, 663));
    QCOMPARE(Setup().windowTitle(), QString("Tessalin"));
    QCOMPARE(app_->IllustrationWindow().size(), QSize(366, 292));
    QCOMPARE(app_->IllustrationWindow().windowTitle(), QString("Phantom"));
    QCOMPARE(app_->StartWindow().Command2->toolTip(), QString(" bye bye "));
  }

  void newCalculationStartsFromTheDefaults() {
    QVERIFY(app_->StartWindow().isVisible());
    QCOMPARE(CountWindows("Form4"), 0);  // created when first needed
    Form4& setup = EnterSetup();
    QVERIFY(setup.isVisible());
    QVERIFY(!app_->StartWindow().isVisible());

    LoadFixture("spectrum_16dir.csv");
    QVERIFY(setup.Command3->isEnabled());
    QVERIFY(!IsBlank(*setup.Picture3));
    for (QLineEdit* box : {setup.Text1, setup.Text8, setup.Text2, setup.Text3, setup.Text4,
                           setup.Text5, setup.Text7})
      box->setText("7");

    QTest::mouseClick(setup.Command2, Qt::LeftButton);  // "前画面へ戻る"
    QVERIFY(app_->StartWindow().isVisible());
    QVERIFY(!setup.isVisible());

    EnterSetup();
    QCOMPARE(CountWindows("Form4"), 1);
    QCOMPARE(setup.Text1->text(), QString("20"));
    QCOMPARE(setup.Text8->text(), QString("20"));
    QCOMPARE(setup.Text2->text(), QString("60"));
    QCOMPARE(setup.Text3->text(), QString("40"));
    QCOMPARE(setup.Text4->text(), QString("10"));
    // The run's own choices stay for the next run of a series.
    QCOMPARE(setup.Text5->text(), QString("7"));
    QVERIFY(setup.Text6->text().isEmpty());
    QCOMPARE(setup.Text7->text(), QString("7"));
    QVERIFY(IsBlank(*setup.Picture3));
    QVERIFY(IsBlank(*setup.Picture4));
    QVERIFY(!setup.Command1->isEnabled());
    QVERIFY(!setup.Command3->isEnabled());
    QCOMPARE(setup.Spin1->value(), std::max(1, QThread::idealThreadCount()));
    // The lists are back at the working folder, with no selection, however
    // far the last entry browsed.
    QCOMPARE(setup.Dir1->Path(), QDir(work_->path()).absolutePath());
    QCOMPARE(setup.File1->Folder(), setup.Dir1->Path());
    QVERIFY(setup.File1->FileName().isEmpty());
    QCOMPARE(setup.File1->count(), 0);
  }

  // The first entry of a session starts from the count's default; the count
  // stays from entry to entry, and a name the user typed stays for the same
  // spectrum, while another spectrum file gets its own proposal.
  void countAndNameStayWithinASession() {
    Form4& setup = EnterSetup();
    QCOMPARE(setup.Text5->text(), QString("900000000"));
    QVERIFY(setup.Text7->text().isEmpty());
    LoadFixture("spectrum_16dir.csv");
    QCOMPARE(setup.Text7->text(), QString("spectrum_16dir"));
    setup.Text5->setText("1e6");
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    QCOMPARE(setup.Text5->text(), QString("1e6"));
    QCOMPARE(setup.Text7->text(), QString("spectrum_16dir"));
    LoadFixture("example_W120kV_body_21dir.csv");
    QCOMPARE(setup.Text7->text(), QString("example_W120kV_body_21dir"));
    setup.Text7->setText("series_a");
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    QCOMPARE(setup.Text7->text(), QString("series_a"));
    LoadFixture("example_W120kV_body_21dir.csv");
    QCOMPARE(setup.Text7->text(), QString("series_a"));  // the same spectrum: kept
    LoadFixture("spectrum_16dir.csv");
    QCOMPARE(setup.Text7->text(), QString("spectrum_16dir"));  // another: its own
    setup.Text5->clear();
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    QCOMPARE(setup.Text5->text(), QString("900000000"));
  }

  // The estimate follows the count and the cores as they are typed, from
  // the working folder's latest run record of the run's mode.
  void estimateFollowsCountAndCores() {
    Form4& setup = EnterSetup();
    QVERIFY2(setup.EstimateLabel->text().contains("記録"), qPrintable(setup.EstimateLabel->text()));
    QVERIFY(setup.EstimateLabel->isVisible());
    QVERIFY(setup.rect().contains(setup.EstimateLabel->geometry()));
    // 1e6 histories in 100 s on one core, 4 % median error.
    QVERIFY(fixture::WriteText(work_->filePath("run0.run.json").toStdString(),
                               R"({"format": "tessalin-run-record", "format_version": 1,
  "result": {"file": "run0.tsl2", "sha256": ")" +
                                   std::string(64, 'b') + R"("},
  "program": {"name": "TSL2-calc", "version": "0.1.0"},
  "start_time": "t", "end_time": "t", "wall_seconds": 100, "cpu_seconds": 100,
  "histories": 1000000, "seed": 0, "threads": 1, "ranks": 1, "mode": "classic",
  "estimator": "collision", "host": "h", "median_relative_error_total": 0.04})"));
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    setup.Spin1->setValue(1);
    setup.Text5->selectAll();
    QTest::keyClicks(setup.Text5, "4e6");
    QVERIFY2(setup.EstimateLabel->text().contains("約 7 分（1 コア）") &&
                 setup.EstimateLabel->text().contains("約 2.00 %") &&
                 setup.EstimateLabel->text().contains("run0.run.json"),
             qPrintable(setup.EstimateLabel->text()));
    if (setup.Spin1->maximum() >= 2) {
      setup.Spin1->setValue(2);  // the classic record serves, per core
      QVERIFY2(setup.EstimateLabel->text().contains("約 3 分（2 コア）"),
               qPrintable(setup.EstimateLabel->text()));
    }
    setup.Text5->setText("2.5");
    QVERIFY(setup.EstimateLabel->text().contains("ヒストリー数を入力"));
  }

  // The folder list shows the working folder on every entry, also after the
  // user browsed elsewhere, even to another drive.
  void everyEntryShowsTheWorkingFolder() {
    QVERIFY(QFile::copy(QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv",
                        work_->filePath("here.csv")));
    QTemporaryDir other;
    Form4& setup = EnterSetup();
    QCOMPARE(setup.Dir1->Path(), QDir(work_->path()).absolutePath());
    QCOMPARE(setup.File1->count(), 1);
    setup.Dir1->SetPath(other.path());
    QCOMPARE(setup.File1->count(), 0);
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    QCOMPARE(setup.Dir1->Path(), QDir(work_->path()).absolutePath());
    // Another drive chosen last time.
    setup.Drive1->SetVolumes({"/", other.path()}, work_->path());
    setup.Drive1->setCurrentIndex(1);
    QCOMPARE(setup.Dir1->Path(), other.path());
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    EnterSetup();
    QCOMPARE(setup.Dir1->Path(), QDir(work_->path()).absolutePath());
    QCOMPARE(setup.Drive1->CurrentFolder(), setup.Dir1->Path());
    QCOMPARE(setup.File1->count(), 1);
    QVERIFY(!setup.File1->findItems("here.csv", Qt::MatchExactly).isEmpty());
  }

  void illustrationExistsOnceAndOutlivesTheSetup() {
    Form4& setup = EnterSetup();
    QTest::mouseClick(setup.Command4, Qt::LeftButton);
    QTest::mouseClick(setup.Command4, Qt::LeftButton);
    QCOMPARE(CountWindows("Form3"), 1);
    Form3& illustration = app_->IllustrationWindow();
    QVERIFY(illustration.isVisible());
    QVERIFY(setup.isVisible());  // modeless: the setup stays
    QTest::mouseClick(setup.Command2, Qt::LeftButton);
    QVERIFY(illustration.isVisible());
    QTest::mouseClick(illustration.Command1, Qt::LeftButton);  // "Close"
    QVERIFY(!illustration.isVisible());
    QTest::mouseClick(setup.Command4, Qt::LeftButton);
    QVERIFY(illustration.isVisible());
    illustration.close();  // the frame closes the illustration only
    QVERIFY(!illustration.isVisible());
    QCOMPARE(endRequests_, 0);
  }

  void framesAndExitEndTheProgram() {
    QTest::mouseClick(app_->StartWindow().Command2, Qt::LeftButton);  // the exit sign
    QCOMPARE(endRequests_, 1);
    app_->StartWindow().close();
    QCOMPARE(endRequests_, 2);
  }

  // The setup window's frame goes back to the start window, as its back
  // button does; the program goes on.
  void setupFrameReturnsToTheStart() {
    Form4& setup = EnterSetup();
    QVERIFY(!app_->StartWindow().isVisible());
    setup.close();
    QVERIFY(!setup.isVisible());
    QVERIFY(app_->StartWindow().isVisible());
    QCOMPARE(endRequests_, 0);
    QCOMPARE(&EnterSetup(), &setup);  // the same window, prepared anew
    QVERIFY(setup.isVisible());
    QCOMPARE(setup.Text5->text(), QString("900000000"));
  }

  void viewerReturnsAndIsCreatedAnewAfterItsFrameCloses() {
    QTest::mouseClick(app_->StartWindow().Command1, Qt::LeftButton);  // "結果検索"
    QPointer<Form2> viewer = &app_->ViewerWindow();
    QVERIFY(viewer->isVisible());
    QVERIFY(!app_->StartWindow().isVisible());
    viewer->close();
    QVERIFY(app_->StartWindow().isVisible());
    QTRY_VERIFY(viewer.isNull());
    QTest::mouseClick(app_->StartWindow().Command1, Qt::LeftButton);
    QCOMPARE(CountWindows("Form2"), 1);
    QVERIFY(app_->ViewerWindow().isVisible());
  }

  void listsFollowDriveAndFolder() {
    QTemporaryDir other;
    QVERIFY(QDir(other.path()).mkpath("inner"));
    QFile::copy(QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv",
                other.filePath("inner/UPPER.CSV"));
    Form4& setup = EnterSetup();
    setup.Drive1->SetVolumes({"/", other.path()}, work_->path());
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    QCOMPARE(setup.File1->Folder(), QString(TESSALIN_TEST_DATA_DIR));
    QCOMPARE(setup.File1->count(), 3);  // the .csv files only
    setup.Drive1->setCurrentIndex(1);
    QCOMPARE(setup.Dir1->Path(), other.path());
    QCOMPARE(setup.File1->count(), 0);
    setup.Dir1->SetPath(other.filePath("inner"));
    QCOMPARE(setup.File1->count(), 1);  // patterns ignore case
    setup.Drive1->setCurrentIndex(0);   // each drive keeps its current folder
    QCOMPARE(setup.Dir1->Path(), QString(TESSALIN_TEST_DATA_DIR));
    setup.Drive1->setCurrentIndex(1);
    QCOMPARE(setup.Dir1->Path(), other.filePath("inner"));
  }

  void spectrumPanelShowsLoadsAndKeepsOldDataOnErrors() {
    Form4& setup = EnterSetup();
    QTest::mouseClick(setup.Command1, Qt::LeftButton);  // disabled: nothing happens
    QVERIFY(messages_.isEmpty());
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    ClickFile("spectrum_16dir.csv");
    // The comment, its end cut to "…" when it does not fit, whole in the
    // tool tip.
    const QString comment = QString::fromUtf8("試験用スペクトル 120kV ～ 16方向 (C:\\data)");
    QVERIFY2(setup.Text6->text() == comment || (setup.Text6->text().endsWith(QChar(0x2026)) &&
                                                comment.startsWith(setup.Text6->text().chopped(1))),
             qPrintable(setup.Text6->text()));
    QCOMPARE(setup.Text6->toolTip(), comment);
    QVERIFY(setup.Command1->isEnabled());
    QVERIFY(IsBlank(*setup.Picture3));  // a click only shows the comment
    QTest::mouseClick(setup.Command1, Qt::LeftButton);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(app_->Spectrum().LastDirection, 15);
    QCOMPARE(setup.Text7->text(), QString("spectrum_16dir"));
    QVERIFY(setup.Command3->isEnabled());
    const QImage spectrumPlot = setup.Picture3->Image();
    const QImage filtrationPlot = setup.Picture4->Image();

    // A bad file: the message, and everything of the last load stays.
    QTemporaryDir bad;
    QFile file(bad.filePath("broken.csv"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("broken\r\n30\r\n");
    file.close();
    setup.Text7->setText("mine");
    setup.Dir1->SetPath(bad.path());
    ClickFile("broken.csv");
    QCOMPARE(setup.Text6->text(), QString("broken"));
    QTest::mouseClick(setup.Command1, Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QVERIFY(messages_[0].text.contains("broken.csv"));
    QCOMPARE(messages_[0].icon, MessageIcon::Exclamation);
    QCOMPARE(app_->Spectrum().LastDirection, 15);
    QCOMPARE(app_->Spectrum().LoadedFileName, QString("spectrum_16dir.csv"));
    QCOMPARE(setup.Picture3->Image(), spectrumPlot);
    QCOMPARE(setup.Picture4->Image(), filtrationPlot);
    QCOMPARE(setup.Text7->text(), QString("mine"));
    QVERIFY(setup.Command3->isEnabled());

    // A folder change leaves no selection: the load says so.
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    QTest::mouseClick(setup.Command1, Qt::LeftButton);
    QCOMPARE(messages_.size(), 2);
    QCOMPARE(messages_[1].text, QString("ファイルが選択されていません"));
  }

  void startWritesConditionsAndStartsTheEngineWithoutWaiting() {
    PrepareFakeEngine();
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    ClickFile("example_W120kV_body_21dir.csv");  // clicked after the load, not loaded
    setup.Text7->setText("run1");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);

    // Returned at once, with the engine still running, its waiting message
    // shown beside the start window.
    QCOMPARE(messages_.size(), 0);
    QVERIFY(Progress());
    QCOMPARE(Progress()->Label1->text(), PLEASE_WAIT);
    QVERIFY(app_->StartWindow().isVisible());
    QVERIFY(!setup.isVisible());
    // The conditions name the spectrum they carry: the loaded one.
    QCOMPARE(ReadAll(work_->filePath("joken.dat")),
             ReadAll(QString(TESSALIN_TEST_DATA_DIR) + "/joken_16dir_expected.dat"));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-ran.txt")), 10000);
    QTRY_COMPARE(ReadAll(work_->filePath("engine-ran.txt")).trimmed(),
                 QDir(work_->path()).canonicalPath().toLocal8Bit());
    QVERIFY(ReadAll(work_->filePath("terminal-args.txt")).startsWith("-T TSL2-calc -e "));
    QVERIFY(!QFile::exists(work_->filePath("engine-finished.txt")));
    QFile release(work_->filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-finished.txt")), 10000);
  }

  // A refused start names the field and why beneath the specified message,
  // writes nothing and gives the field the focus.
  void startChecksItsInputs_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");  // empty: accepted
    QTest::newRow("axial 0.5") << "Text4"
                               << "0.5"
                               << "線束の大きさ（体軸方向）";
    QTest::newRow("axial 1") << "Text4"
                             << "1"
                             << "";
    QTest::newRow("rotation 9.9") << "Text3"
                                  << "9.9"
                                  << "線束の大きさ（回転方向）";
    QTest::newRow("rotation 10") << "Text3"
                                 << "10"
                                 << "";
    QTest::newRow("axial not a number") << "Text4"
                                        << "abc"
                                        << "線束の大きさ（体軸方向）";
    QTest::newRow("too large for the engine") << "Text4"
                                              << "1e999"
                                              << "線束の大きさ（体軸方向）";
    QTest::newRow("distance not a number") << "Text2"
                                           << "abc"
                                           << "焦点 - 回転中心間距離";
    QTest::newRow("focal spot inside the phantom") << "Text2"
                                                   << "15"
                                                   << "焦点 - 回転中心間距離";
    QTest::newRow("distance in full-width digits") << "Text2"
                                                   << "６０"
                                                   << "";
    QTest::newRow("a above 20") << "Text1"
                                << "25"
                                << "ファントムの a";
    QTest::newRow("b 0") << "Text8"
                         << "0"
                         << "ファントムの b";
    QTest::newRow("no history") << "Text5"
                                << "0"
                                << "ヒストリー数";
    QTest::newRow("1e30 histories") << "Text5"
                                    << "1e30"
                                    << "ヒストリー数";
    QTest::newRow("histories in full-width digits") << "Text5"
                                                    << "１０００"
                                                    << "";
    QTest::newRow("folder in the name") << "Text7"
                                        << "../run"
                                        << "結果保存ファイル名";
    QTest::newRow("control character") << "Text7"
                                       << "run\x01"
                                       << "結果保存ファイル名";
    QTest::newRow("26 bytes") << "Text7" << QString(26, 'r') << "結果保存ファイル名";
    QTest::newRow("empty name") << "Text7"
                                << ""
                                << "結果保存ファイル名";
    QTest::newRow("Japanese name") << "Text7"
                                   << "結果テスト"
                                   << "";
  }
  void startChecksItsInputs() {
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, field);
    const bool accepted = field.isEmpty();
    PrepareFakeEngine();
    QFile release(work_->filePath("release"));  // let the fake engine end at once
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    auto* box = setup.findChild<QLineEdit*>(control);
    QVERIFY(box);
    box->setText(text);
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QCOMPARE(messages_.size(), accepted ? 0 : 1);
    if (accepted) {
      QVERIFY(Progress());
    } else {
      const QStringList lines = messages_[0].text.split('\n');
      QCOMPARE(lines.size(), 2);
      QCOMPARE(lines[0], INPUT_ERROR);
      QVERIFY2(lines[1].startsWith(field + "："), qPrintable(lines[1]));
      QCOMPARE(messages_[0].icon, MessageIcon::Exclamation);
      QCOMPARE(setup.focusWidget(), box);
    }
    QCOMPARE(QFile::exists(work_->filePath("joken.dat")), accepted);
    QCOMPARE(setup.isVisible(), !accepted);
    if (accepted) {
      const QList<QByteArray> lines = ReadAll(work_->filePath("joken.dat")).split('\n');
      QCOMPARE(lines[2], QByteArray("060.0\r"));
      if (control == "Text5") QCOMPARE(lines[7], QByteArray("1.000E+03\r"));
      if (control == "Text7")
        QCOMPARE(lines[1], QByteArray::fromStdString(*ToCp932(text + ".tsl2") + "\r"));
      QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-finished.txt")), 10000);
    }
  }

  // Under a decimal-comma locale (which Qt's application object makes the C
  // library's), "60.5" is still 60.5, and joken.dat carries points only: the
  // same bytes as in the C locale but for the distance.
  void commaLocaleReadsAndWritesPoints() {
    const std::string saved = std::setlocale(LC_ALL, nullptr);
    if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) QSKIP("de_DE.UTF-8 is not installed");
    app_ = std::make_unique<TessalinApp>(work_->path());  // as the program starts
    app_->SetEndProgramAction([this] { ++endRequests_; });
    app_->Run();
    PrepareFakeEngine();
    QFile release(work_->filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Text7->setText("run1");
    setup.Text2->setText("60.5");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    std::setlocale(LC_ALL, saved.c_str());
    QCOMPARE(messages_.size(), 0);
    QList<QByteArray> written = ReadAll(work_->filePath("joken.dat")).split('\n');
    QList<QByteArray> expected =
        ReadAll(QString(TESSALIN_TEST_DATA_DIR) + "/joken_16dir_expected.dat").split('\n');
    QCOMPARE(written.size(), expected.size());
    QCOMPARE(written[2], QByteArray("060.5\r"));
    written.removeAt(2);
    expected.removeAt(2);
    QCOMPARE(written, expected);
  }

  // A spectrum with a long name proposes a result name that the start takes.
  void proposedNameIsAccepted() {
    PrepareFakeEngine();
    QFile release(work_->filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    const QString longName = "W120kV_body_with_a_very_long_descriptive_name.csv";
    QVERIFY(QFile::copy(QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv",
                        work_->filePath(longName)));
    Form4& setup = EnterSetup();
    ClickFile(longName);
    QTest::mouseClick(setup.Command1, Qt::LeftButton);
    QCOMPARE(setup.Text7->text(), QString("W120kV_body_with_a_very_l"));
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QCOMPARE(messages_.size(), 0);
    QCOMPARE(ReadAll(work_->filePath("joken.dat")).split('\n')[1],
             QByteArray("W120kV_body_with_a_very_l.tsl2\r"));
  }

  // The cores control and TESSALIN_ENGINE_ARGS make the engine's arguments;
  // one core is the classic run, without any.
  void engineGetsItsCoresAndExtraArguments_data() {
    QTest::addColumn<int>("cores");
    QTest::addColumn<QByteArray>("extra");
    QTest::addColumn<QByteArray>("arguments");
    QTest::newRow("one core") << 1 << QByteArray() << QByteArray("");
    QTest::newRow("one core and a seed")
        << 1 << QByteArray(" --seed  7 ") << QByteArray("--seed 7");
    QTest::newRow("two cores") << 2 << QByteArray() << QByteArray("--threads 2");
    QTest::newRow("two cores and more")
        << 2 << QByteArray("--seed 7 --batch") << QByteArray("--threads 2 --seed 7 --batch");
  }
  void engineGetsItsCoresAndExtraArguments() {
    QFETCH(int, cores);
    QFETCH(QByteArray, extra);
    QFETCH(QByteArray, arguments);
    PrepareFakeEngine();
    QFile release(work_->filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    qputenv("TESSALIN_ENGINE_ARGS", extra);
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Spin1->setMaximum(std::max(setup.Spin1->maximum(), 2));  // a one-core machine too
    setup.Spin1->setValue(cores);
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    qunsetenv("TESSALIN_ENGINE_ARGS");
    QCOMPARE(messages_.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-finished.txt")), 10000);
    QCOMPARE(ReadAll(work_->filePath("engine-args.txt")).trimmed(), arguments);
  }

  // TESSALIN_ENGINE_LAUNCHER goes in front of the engine: the launcher gets
  // its own words, the engine's path and the engine's arguments, and runs it.
  void launcherRunsTheEngine() {
    PrepareFakeEngine();
    WriteScript(work_->filePath("fake-launcher"),
                "#!/bin/sh\necho \"$@\" > launcher-args.txt\nshift 2\nexec \"$@\"\n");
    QFile release(work_->filePath("release"));
    QVERIFY(release.open(QIODevice::WriteOnly));
    release.close();
    qputenv("TESSALIN_ENGINE_LAUNCHER",
            (work_->filePath("fake-launcher") + " -np 4").toLocal8Bit());
    qputenv("TESSALIN_ENGINE_ARGS", "--batch");
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Spin1->setValue(1);
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    qunsetenv("TESSALIN_ENGINE_LAUNCHER");
    qunsetenv("TESSALIN_ENGINE_ARGS");
    QCOMPARE(messages_.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-finished.txt")), 10000);
    QCOMPARE(ReadAll(work_->filePath("launcher-args.txt")).trimmed(),
             ("-np 4 " + work_->filePath("TSL2-calc") + " --batch --status-file " +
              Progress()->StatusFilePath())
                 .toLocal8Bit());
    QCOMPARE(ReadAll(work_->filePath("engine-args.txt")).trimmed(), QByteArray("--batch"));
  }

  // The working folder is looked at before anything is written: a missing
  // engine or physics data file is named with the place it was looked for,
  // and joken.dat is left as it was (here: not there at all).
  void workingFolderIsCheckedFirst_data() {
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QStringList>("said");
    QTest::newRow("engine") << "TSL2-calc" << QStringList{"TSL2-calc", "探した場所", "PATH"};
    QTest::newRow("Mus.dat") << "Mus.dat" << QStringList{"Mus.dat", "物理データファイル"};
    QTest::newRow("ICRUSoft.dat") << "ICRUSoft.dat" << QStringList{"ICRUSoft.dat"};
  }
  void workingFolderIsCheckedFirst() {
    QFETCH(QString, missing);
    QFETCH(QStringList, said);
    PrepareFakeEngine();
    QVERIFY(QFile::remove(work_->filePath(missing)));
    // A PATH of one empty folder: an installed engine in /usr/bin must not
    // stand in for the missing one.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir emptyFolder;
    QVERIFY(emptyFolder.isValid());
    qputenv("PATH", QFile::encodeName(emptyFolder.path()));
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    qputenv("PATH", path);
    QCOMPARE(messages_.size(), 1);
    const QString& text = messages_[0].text;
    QVERIFY2(!text.contains(INPUT_ERROR), qPrintable(text));
    for (const QString& part : said) QVERIFY2(text.contains(part), qPrintable(text));
    QVERIFY2(text.contains(QDir::toNativeSeparators(work_->path())), qPrintable(text));
    QCOMPARE(messages_[0].icon, MessageIcon::Exclamation);
    QVERIFY(!QFile::exists(work_->filePath("joken.dat")));
    QVERIFY(!Progress());
    QVERIFY(setup.isVisible());
  }

  // A result of the same name is not replaced without a question, which
  // offers a free name; the sidecar alone counts as a result too.
  void sameNameAsksFirst_data() {
    QTest::addColumn<QString>("existing");
    QTest::addColumn<int>("answer");        // 0 free name, 1 replace, 2 cancel
    QTest::addColumn<QByteArray>("line2");  // empty: nothing written
    QTest::newRow("free name") << "run1.tsl2" << 0 << QByteArray("run1_2.tsl2\r");
    QTest::newRow("replace") << "run1.tsl2" << 1 << QByteArray("run1.tsl2\r");
    QTest::newRow("cancel") << "run1.tsl2" << 2 << QByteArray();
    QTest::newRow("sidecar alone") << "run1.err" << 0 << QByteArray("run1_2.tsl2\r");
  }
  void sameNameAsksFirst() {
    QFETCH(QString, existing);
    QFETCH(int, answer);
    QFETCH(QByteArray, line2);
    PrepareFakeEngine();
    Touch("release");
    Touch(existing);
    Touch("run1_2.err.old");  // a near name does not count
    QStringList asked;
    QString question;
    SetQuestionHandler([&](const QString& text, const QStringList& answers) {
      question = text;
      asked = answers;
      return answer;
    });
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Text7->setText("run1");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QCOMPARE(asked, QStringList({"「run1_2」で保存", "置き換える", "キャンセル"}));
    QVERIFY2(question.contains("run1.tsl2") && question.contains("run1_2"), qPrintable(question));
    QCOMPARE(messages_.size(), 0);
    if (line2.isEmpty()) {
      QVERIFY(!QFile::exists(work_->filePath("joken.dat")));
      QVERIFY(setup.isVisible());
      QCOMPARE(setup.Text7->text(), QString("run1"));
      return;
    }
    QCOMPARE(ReadAll(work_->filePath("joken.dat")).split('\n')[1], line2);
    QVERIFY(Progress());
    QVERIFY(Progress()->RunName->text().contains(line2.chopped(1)));
  }

  // The free name skips the names already taken and fits the engine's name
  // field.
  void freeNameSkipsTakenNamesAndFits() {
    Touch("a_2.tsl2");
    Touch("a_3.err");
    QCOMPARE(FreeResultName(work_->path(), "a"), QString("a_4"));
    const QString longName(25, 'r');
    QCOMPARE(FreeResultName(work_->path(), longName), QString(23, 'r') + "_2");
    QCOMPARE(FreeResultName(work_->path(), "結果テスト結果テスト結果"),
             QString("結果テスト結果テスト結_2"));
  }

  // The seed goes to the parallel run; one core has no seed and says so.
  void seedGoesToTheParallelRun_data() {
    QTest::addColumn<int>("cores");
    QTest::addColumn<QString>("seed");
    QTest::addColumn<QByteArray>("arguments");  // empty: refused
    QTest::newRow("parallel, seed 7") << 2 << "7" << QByteArray("--threads 2 --seed 7");
    QTest::newRow("parallel, full-width seed")
        << 2 << "１２" << QByteArray("--threads 2 --seed 12");
    QTest::newRow("parallel, seed 0") << 2 << "0" << QByteArray("--threads 2");
    QTest::newRow("largest seed") << 2 << "9223372036854775807"
                                  << QByteArray("--threads 2 --seed 9223372036854775807");
    QTest::newRow("seed beyond the run record") << 2 << "9223372036854775808" << QByteArray();
    QTest::newRow("parallel, negative seed") << 2 << "-1" << QByteArray();
    QTest::newRow("parallel, seed with a comma") << 2 << "1,000" << QByteArray();
    QTest::newRow("classic run ignores the seed") << 1 << "abc" << QByteArray(" ");
  }
  void seedGoesToTheParallelRun() {
    QFETCH(int, cores);
    QFETCH(QString, seed);
    QFETCH(QByteArray, arguments);
    PrepareFakeEngine();
    Touch("release");
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Spin1->setMaximum(std::max(setup.Spin1->maximum(), 2));
    setup.Spin1->setValue(cores);
    QCOMPARE(setup.SeedBox->isEnabled(), cores > 1);
    if (cores == 1) QVERIFY(setup.SeedBox->toolTip().contains("並列計算"));
    setup.SeedBox->setText(seed);
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    if (arguments.isEmpty()) {
      QCOMPARE(messages_.size(), 1);
      QVERIFY2(messages_[0].text.contains("乱数シード："), qPrintable(messages_[0].text));
      QCOMPARE(setup.focusWidget(), setup.SeedBox);
      QVERIFY(!QFile::exists(work_->filePath("joken.dat")));
      return;
    }
    QCOMPARE(messages_.size(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-finished.txt")), 10000);
    QCOMPARE(ReadAll(work_->filePath("engine-args.txt")).trimmed(), arguments.trimmed());
    // Shown with the run, and kept for the next entry.
    if (cores > 1) QVERIFY(Progress()->RunName->text().contains("乱数シード"));
    QCOMPARE(EnterSetup().SeedBox->text(), seed);
  }

  // The waiting message follows the run through the engine's status file:
  // per cent and time left while it runs, then how it ended; a finished run
  // offers its result in the viewer.
  void progressFollowsTheRun_data() {
    QTest::addColumn<QString>("ending");  // the file that makes the fake engine end so
    QTest::addColumn<QStringList>("said");
    QTest::addColumn<bool>("offered");
    QTest::newRow("finished") << "" << QStringList{"計算が終わりました", "終了状態 0"} << true;
    QTest::newRow("failed") << "fail"
                            << QStringList{"異常終了", "終了状態 1",
                                           "詳細: Run-time error 53: file not found", "Mus.dat"}
                            << false;
    // The engine says "finished" only after its last Enter: a result saved
    // before is offered at once.
    QTest::newRow("saved, the engine's window still open")
        << "hold" << QStringList{"結果が保存されました", "Enter キー"} << true;
    QTest::newRow("terminal gone without a word")
        << "vanish" << QStringList{"閉じられた", "終了状態 2"} << false;
  }
  void progressFollowsTheRun() {
    QFETCH(QString, ending);
    QFETCH(QStringList, said);
    QFETCH(bool, offered);
    PrepareFakeEngine();
    QVERIFY(fixture::WriteText(work_->filePath("fixture.tsl2").toStdString(),
                               fixture::ResultFileText({}, fixture::PatternDose)));
    if (!ending.isEmpty()) Touch(ending);
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Text7->setText("run1");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    RunProgress* progress = Progress();
    QVERIFY(progress);
    QTRY_COMPARE_WITH_TIMEOUT(progress->RunBar->value(), 50, 10000);
    QVERIFY2(progress->RunState->text().contains("50 %"), qPrintable(progress->RunState->text()));
    QVERIFY2(progress->RunState->text().contains("残り 約 30 秒"),
             qPrintable(progress->RunState->text()));
    QVERIFY(!progress->OpenResult->isEnabled());
    Touch("release");
    QTRY_VERIFY_WITH_TIMEOUT(progress->RunState->text().contains(said.first()), 10000);
    for (const QString& part : said)
      QVERIFY2(progress->RunState->text().contains(part), qPrintable(progress->RunState->text()));
    QCOMPARE(progress->OpenResult->isEnabled(), offered);
    if (!offered) return;
    QCOMPARE(progress->RunBar->value(), 100);
    QTest::mouseClick(progress->OpenResult, Qt::LeftButton);
    QVERIFY(app_->ViewerWindow().isVisible());
    QVERIFY(!app_->StartWindow().isVisible());
    QCOMPARE(app_->ViewerWindow().File1->currentItem()->text(), QString("run1.tsl2"));
    QTRY_VERIFY(!Progress());
  }

  // OK during the run asks first and then only hides the window; the start
  // window offers the way back, and the run's end brings the window back
  // by itself.
  void okDuringTheRunAsksAndTheStartWindowLeadsBack() {
    PrepareFakeEngine();
    QStringList asked;
    int answer = 1;  // "キャンセル" first
    SetQuestionHandler([&](const QString& text, const QStringList&) {
      asked << text;
      return answer;
    });
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Text7->setText("run1");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QPointer<RunProgress> progress = Progress();
    QVERIFY(progress);
    QTRY_COMPARE_WITH_TIMEOUT(progress->RunBar->value(), 50, 10000);
    Form1& start = app_->StartWindow();
    QVERIFY(!start.RunButton->isVisible());
    QTest::mouseClick(progress->Command1, Qt::LeftButton);
    QCOMPARE(asked.size(), 1);
    QVERIFY2(asked[0].contains("計算の進行状況"), qPrintable(asked[0]));
    QVERIFY(progress->isVisible());
    answer = 0;  // "閉じる"
    QTest::mouseClick(progress->Command1, Qt::LeftButton);
    QVERIFY(progress && !progress->isVisible());
    QVERIFY(start.RunButton->isVisible());
    QTest::mouseClick(start.RunButton, Qt::LeftButton);
    QVERIFY(progress->isVisible());
    QVERIFY(!start.RunButton->isVisible());
    progress->close();  // the frame asks as OK does
    QCOMPARE(asked.size(), 3);
    QVERIFY(progress && !progress->isVisible() && start.RunButton->isVisible());
    Touch("release");
    QTRY_VERIFY_WITH_TIMEOUT(progress && progress->isVisible(), 10000);
    QVERIFY(progress->OpenResult->isEnabled() || progress->RunState->text().contains("終わ"));
    QVERIFY(!start.RunButton->isVisible());
    QTest::mouseClick(progress->Command1, Qt::LeftButton);  // ended: no question
    QCOMPARE(asked.size(), 3);
    QTRY_VERIFY(!progress);
  }

  // A run that ends without a result says that the earlier one of the same
  // name is still there.
  void failedRunSaysTheEarlierResultWasKept() {
    PrepareFakeEngine();
    Touch("fail");
    QVERIFY(fixture::WriteText(work_->filePath("run1.tsl2").toStdString(),
                               fixture::ResultFileText({}, fixture::PatternDose)));
    SetQuestionHandler([](const QString&, const QStringList& answers) {
      return static_cast<int>(answers.indexOf(QStringLiteral("置き換える")));
    });
    Form4& setup = EnterSetup();
    LoadFixture("spectrum_16dir.csv");
    setup.Text7->setText("run1");
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    RunProgress* progress = Progress();
    QVERIFY(progress);
    Touch("release");
    QTRY_VERIFY_WITH_TIMEOUT(progress->RunState->text().contains("異常終了"), 10000);
    QVERIFY2(progress->RunState->text().contains("前の結果「run1.tsl2」はそのまま残っています"),
             qPrintable(progress->RunState->text()));
    // Every line of it is seen whole.
    QVERIFY(progress->RunState->heightForWidth(progress->RunState->width()) <=
            progress->RunState->height());
  }

  // Ctrl+C in the terminal stops the engine but not the shell around it,
  // which says so and waits for Enter before the window closes.
  void terminalOutlivesCtrlC() {
    QTemporaryDir folder;
    const QString program = folder.filePath("engine");
    WriteScript(program,
                "#!/bin/sh\necho 'TSL2-calc: stopped by SIGINT (interrupt)'\nkill -INT 0\n"
                "sleep 5\n");
    QProcess shell;
    const QString status = folder.filePath("status");
    QVERIFY(fixture::WriteText(status.toStdString(), "state = running\ndone = 5\ntotal = 9\n"));
    shell.start("setsid",
                {"/bin/sh", "-c", TerminalScript(), program, "--batch", "--status-file", status});
    QVERIFY(shell.waitForStarted());
    QByteArray shown;
    QTRY_VERIFY_WITH_TIMEOUT((shown += shell.readAllStandardOutput()).contains("Push Enter") ||
                                 shell.state() == QProcess::NotRunning,
                             5000);
    QVERIFY2(shown.contains("stopped by SIGINT"), shown.constData());
    QVERIFY2(shown.contains("TSL2-calc was stopped (exit status 130)"), shown.constData());
    QVERIFY(shell.state() != QProcess::NotRunning);  // waiting for Enter
    // The waiting window learns at once what the engine could not write.
    const auto last = ParseRunStatus(ReadAll(status));
    QVERIFY(last);
    QCOMPARE(last->State, QString("failed"));
    QCOMPARE(last->ExitStatus, std::optional<int>(130));
    QVERIFY(RunStatusText(*last).contains("中断"));
    shell.write("\n");
    shell.closeWriteChannel();
    QVERIFY(shell.waitForFinished(5000));
    QCOMPARE(shell.exitStatus(), QProcess::NormalExit);
    QCOMPARE(shell.exitCode(), 130);
  }

  // The waiting window lies clear of the terminal, which opens at the top
  // left with 80 x 24 characters (about 740 x 460 pixels with its frame).
  void waitingWindowIsClearOfTheTerminal_data() {
    QTest::addColumn<QRect>("screen");
    QTest::newRow("1366 x 768") << QRect(0, 0, 1366, 740);
    QTest::newRow("1920 x 1080") << QRect(0, 0, 1920, 1050);
  }
  void waitingWindowIsClearOfTheTerminal() {
    QFETCH(QRect, screen);
    const QSize size(560, 240);
    const QRect place(RunWindowPlace(screen, size), size);
    QVERIFY(screen.contains(place));
    QVERIFY(!place.intersects(QRect(0, 0, 740, 460)));
  }

  // The drive list offers the user's volumes, not the system's mounts.
  void drivesAreTheUsersVolumes_data() {
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("offered");
    QTest::newRow("home") << "/home" << QByteArray("ext4") << true;
    QTest::newRow("USB stick") << "/media/ana/STICK" << QByteArray("vfat") << true;
    QTest::newRow("removable under /run/media")
        << "/run/media/ana/DISK" << QByteArray("exfat") << true;
    QTest::newRow("network share") << "/mnt/lab" << QByteArray("nfs4") << true;
    QTest::newRow("shared memory") << "/dev/shm" << QByteArray("tmpfs") << false;
    QTest::newRow("control groups") << "/sys/fs/cgroup" << QByteArray("tmpfs") << false;
    QTest::newRow("cgroup on ext4?") << "/sys/fs/cgroup/x" << QByteArray("ext4") << false;
    QTest::newRow("runtime folder") << "/run/user/1000" << QByteArray("tmpfs") << false;
    QTest::newRow("lock folder") << "/run/lock" << QByteArray("ext4") << false;
    QTest::newRow("boot") << "/boot" << QByteArray("ext4") << false;
    QTest::newRow("EFI") << "/boot/efi" << QByteArray("vfat") << false;
    QTest::newRow("snap image") << "/snap/core/1" << QByteArray("squashfs") << false;
    QTest::newRow("tool mount in /mnt") << "/mnt/tools/python" << QByteArray("tmpfs") << false;
    QTest::newRow("/var/lib") << "/var/lib/docker" << QByteArray("overlay") << false;
  }
  void drivesAreTheUsersVolumes() {
    QFETCH(QString, root);
    QFETCH(QByteArray, type);
    QFETCH(bool, offered);
    QCOMPARE(IsUserVolume(root, type), offered);
  }

  // Deep in a tree, the chosen folder's subfolders are in view at once and
  // one click opens one; a double click out of habit opens one only.
  void folderListShowsTheWayDown() {
    QTemporaryDir tree;
    const QString deep = tree.filePath("a/b/c/d/e/f/example");
    QVERIFY(QDir().mkpath(deep + "/spectra/old"));
    QVERIFY(QDir().mkpath(deep + "/jobs"));
    Form4& setup = EnterSetup();
    FolderList* list = setup.Dir1;
    QVERIFY(list->height() >= 110);  // about seven rows, not four
    list->SetPath(deep);
    const QList<QListWidgetItem*> found = list->findItems("spectra", Qt::MatchEndsWith);
    QCOMPARE(found.size(), 1);
    const QRect row = list->visualItemRect(found.first());
    QVERIFY2(list->viewport()->rect().contains(row), "the subfolder is scrolled out of view");
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(list->Path(), QDir(deep + "/spectra").absolutePath());
    QCOMPARE(setup.File1->Folder(), list->Path());
    // The second click of a double click lands on the new list: not taken.
    const QList<QListWidgetItem*> old = list->findItems("old", Qt::MatchEndsWith);
    QCOMPARE(old.size(), 1);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(old.first()).center());
    QCOMPARE(list->Path(), QDir(deep + "/spectra").absolutePath());
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualItemRect(old.first()).center());
    QCOMPARE(list->Path(), QDir(deep + "/spectra/old").absolutePath());
    // Enter opens the current folder too.
    list->setCurrentRow(list->currentRow() - 1);
    QTest::keyClick(list, Qt::Key_Return);
    QCOMPARE(list->Path(), QDir(deep + "/spectra").absolutePath());
  }

  // A folder without spectrum files says so in the list, and says when
  // CSV files of another kind are there.
  void emptyFolderSaysSo() {
    QTemporaryDir folder;
    Form4& setup = EnterSetup();
    setup.Dir1->SetPath(folder.path());
    QCOMPARE(setup.File1->count(), 0);
    QVERIFY2(setup.File1->ShownEmptyText().contains("スペクトルファイル（*.csv）がありません"),
             qPrintable(setup.File1->ShownEmptyText()));
    QVERIFY(fixture::WriteText(folder.filePath("table.csv").toStdString(), "a,b\n1.5,2\n"));
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    setup.Dir1->SetPath(folder.path());
    QVERIFY2(setup.File1->ShownEmptyText().contains("1 個"),
             qPrintable(setup.File1->ShownEmptyText()));
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    QVERIFY(setup.File1->ShownEmptyText().isEmpty());
  }

  // A comment longer than its box is seen to go on, and read whole in the
  // tool tip.
  void longCommentEndsInAnEllipsis() {
    Form4& setup = EnterSetup();
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    ClickFile("example_W120kV_body_21dir.csv");
    const QString whole = app_->Spectrum().SpectrumComment;
    QVERIFY(whole.size() > 60);
    QVERIFY2(setup.Text6->text().endsWith(QChar(0x2026)), qPrintable(setup.Text6->text()));
    QVERIFY(whole.startsWith(setup.Text6->text().chopped(1)));
    QCOMPARE(setup.Text6->toolTip(), whole);
  }

  // The status file's lines as the engine writes them, and what is not one.
  void statusFileIsRead() {
    const auto running =
        ParseRunStatus("state = running\ndone = 250\ntotal = 1000\nelapsed = 90.0\n");
    QVERIFY(running);
    QCOMPARE(running->Done, 250LL);
    QCOMPARE(RunStatusText(*running), QString("計算中 25 %、残り 約 5 分"));
    const auto waiting = ParseRunStatus("state = waiting\ndone = 0\ntotal = 0\nelapsed = 0.0\n");
    QVERIFY(waiting && RunStatusText(*waiting).contains("Enter"));
    QCOMPARE(TimeLeftText(1, 7201, 1.0), QString("残り 約 2 時間 0 分"));
    QVERIFY(!ParseRunStatus(""));
    QVERIFY(!ParseRunStatus("state = runn"));  // a file cut short
  }

  // The spectrum list leaves out the tables the viewer exports (CSV files
  // too) and any other CSV file that is not a spectrum.
  void spectrumListShowsOnlySpectra() {
    const QString result = work_->filePath("run1.tsl2");
    QVERIFY(fixture::WriteText(result.toStdString(),
                               fixture::ResultFileText({}, fixture::PatternDose)));
    for (const QStringList& extra : {QStringList{"--plane", "3"}, QStringList{"--view", "sagittal"},
                                     QStringList{"--view", "profile"}}) {
      QStringList words = {"Tessalin", "--export", result,
                           work_->filePath("run1_" + extra.last() + ".csv")};
      words << extra;
      std::vector<QByteArray> bytes;
      for (const QString& word : words) bytes.push_back(word.toLocal8Bit());
      std::vector<char*> argv;
      for (QByteArray& word : bytes) argv.push_back(word.data());
      QCOMPARE(RunExport(static_cast<int>(argv.size()), argv.data()), 0);
    }
    QVERIFY(QFile::copy(QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv",
                        work_->filePath("W120kV.csv")));
    QVERIFY(fixture::WriteText(work_->filePath("notes.csv").toStdString(), "a,b\n1.5,2\n"));
    QVERIFY(fixture::WriteText(work_->filePath("quoted.csv").toStdString(), "comment\n\"3\"\n"));
    Form4& setup = EnterSetup();
    QStringList listed;
    for (int i = 0; i < setup.File1->count(); ++i) listed << setup.File1->item(i)->text();
    QCOMPARE(listed, QStringList({"quoted.csv", "W120kV.csv"}));
  }

  // The phantom setup: "ファントム計算" on the start window, a spectrum loaded.
  PhantomSetupWindow& EnterPhantomSetup() {
    QTest::mouseClick(app_->StartWindow().PhantomButton, Qt::LeftButton);
    PhantomSetupWindow& setup = app_->PhantomSetup();
    setup.Dir1->SetPath(TESSALIN_TEST_DATA_DIR);
    const QList<QListWidgetItem*> items =
        setup.File1->findItems("spectrum_16dir.csv", Qt::MatchExactly);
    if (items.size() != 1) return setup;
    QTest::mouseClick(setup.File1->viewport(), Qt::LeftButton, {},
                      setup.File1->visualItemRect(items.first()).center());
    QTest::mouseClick(setup.Command1, Qt::LeftButton);
    return setup;
  }

  // The job is written whole as NAME.json, the engine started on it in its
  // terminal with the status file, and "結果を表示" hands the run record to
  // the phantom viewer's hook.
  void phantomStartWritesTheJobAndStartsTheEngine() {
    PrepareFakeEngine();
    QStringList shown;
    app_->SetPhantomResultAction([&shown](const QString& path) { shown << path; });
    PhantomSetupWindow& setup = EnterPhantomSetup();
    QVERIFY(setup.isVisible());
    QVERIFY(!app_->StartWindow().isVisible());
    setup.AddInsert(5, 0, 3, 30, "cortical_bone");
    setup.ResultBox->setText("ph1");
    setup.SeedBox->setText("7");
    setup.CoresBox->setValue(1);
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QVERIFY2(messages_.isEmpty(), messages_.isEmpty() ? "" : qPrintable(messages_[0].text));
    const QByteArray written = ReadAll(work_->filePath("ph1.json"));
    const tsl2::PhantomJob job = tsl2::ParsePhantomJobText("ph1.json", written.toStdString());
    QCOMPARE(job.Phantom.Inserts.size(), std::size_t{1});
    QCOMPARE(job.Phantom.Inserts[0].Material, std::string("cortical_bone"));
    QCOMPARE(QString::fromStdString(job.Spectrum),
             QDir(work_->path())
                     .relativeFilePath(QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv")
                     .startsWith("..")
                 ? QString(TESSALIN_TEST_DATA_DIR) + "/spectrum_16dir.csv"
                 : QString("spectrum_16dir.csv"));
    QVERIFY(Progress());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(work_->filePath("engine-args.txt")), 10000);
    const QString args = QString::fromUtf8(ReadAll(work_->filePath("engine-args.txt"))).trimmed();
    // The cores chosen, even one (a job alone would take every core).
    QCOMPARE(args, QStringLiteral("--threads 1 --seed 7 --job ph1.json"));
    RunProgress* progress = Progress();
    Touch("release");
    QTRY_VERIFY_WITH_TIMEOUT(progress->OpenResult->isEnabled(), 10000);
    QTest::mouseClick(progress->OpenResult, Qt::LeftButton);
    QCOMPARE(shown, QStringList{work_->filePath("ph1.run.json")});
  }

  // A refused start names the field and the reason, gives the box (or the
  // insert's cell) the focus, and writes nothing.
  void phantomRefusalFocusesTheFieldAndWritesNothing_data() {
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<QString>("words");
    QTest::newRow("distance") << "sad"
                              << "SadBox"
                              << "焦点 - 回転中心間距離";
    QTest::newRow("overlapping inserts") << "overlap"
                                         << "InsertTable"
                                         << "挿入物 2";
    QTest::newRow("insert's density") << "density"
                                      << "InsertTable"
                                      << "挿入物 1 の密度";
    QTest::newRow("cell size") << "cell"
                               << "CellZBox"
                               << "セルの大きさ（z）";
    QTest::newRow("seed") << "seed"
                          << "SeedBox"
                          << "乱数シード";
  }
  void phantomRefusalFocusesTheFieldAndWritesNothing() {
    QFETCH(QString, what);
    QFETCH(QString, focus);
    QFETCH(QString, words);
    PrepareFakeEngine();
    PhantomSetupWindow& setup = EnterPhantomSetup();
    setup.ResultBox->setText("ph2");
    setup.AddInsert(5, 0, 3, 30, "cortical_bone", what == "density" ? "1,9" : "");
    if (what == "overlap") setup.AddInsert(6, 1, 2, 10, "lung");
    if (what == "sad") setup.SadBox->setText("6O");
    if (what == "cell") setup.CellBoxes[2]->setText("0");
    if (what == "seed") setup.SeedBox->setText("-1");
    setup.activateWindow();
    QTest::mouseClick(setup.Command3, Qt::LeftButton);
    QCOMPARE(messages_.size(), 1);
    QVERIFY2(messages_[0].text.startsWith(INPUT_ERROR + "\n" + words),
             qPrintable(messages_[0].text));
    QCOMPARE(QDir(work_->path()).entryList({"*.json"}, QDir::Files), QStringList());
    QVERIFY(!Progress());
    QVERIFY(setup.isVisible());
    QWidget* focused = setup.focusWidget();
    QVERIFY(focused);
    // A cell being edited has its editor focused, inside the table.
    while (focused && focused->objectName() != focus) focused = focused->parentWidget();
    QVERIFY2(focused, qPrintable(setup.focusWidget()->objectName()));
    if (what == "overlap") QCOMPARE(setup.InsertTable->currentRow(), 1);
  }

  // The cross-section is drawn to scale as the inputs change: the phantom's
  // material where the phantom is, an insert's where it is, the focal spot's
  // fan above it, and nothing beyond a phantom that shrinks.
  void phantomSectionIsDrawnToScale() {
    PhantomSetupWindow& setup = EnterPhantomSetup();
    setup.SetShape(tsl2::PhantomShape::Cylinder);
    setup.DiameterBox->setText("30");
    setup.AddInsert(8, 0, 4, 30, "cortical_bone");
    PhantomSection& section = *setup.Section;
    QVERIFY(section.Scene().Phantom);
    const QImage image = section.grab().toImage();
    QVERIFY(!image.isNull());
    // The water of the phantom, the bone of its insert and the fan's yellow
    // over white.
    int water = 0;
    int bone = 0;
    int fan = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        water += c == MaterialColour("water");
        bone += c == MaterialColour("cortical_bone");
        fan += c.red() == 255 && c.green() > 220 && c.blue() < 220 && c.blue() > 150;
      }
    }
    QVERIFY2(water > 1000, qPrintable(QString::number(water)));
    QVERIFY2(bone > 20, qPrintable(QString::number(bone)));
    QVERIFY2(fan > 1000, qPrintable(QString::number(fan)));
    // A phantom the insert no longer fits is still drawn, the insert
    // sticking out, and the line under the cells says what is wrong.
    setup.DiameterBox->setText("15");
    QCOMPARE(section.Scene().Phantom->Inserts.size(), std::size_t{1});
    QVERIFY2(setup.MemoryLabel->text().startsWith("挿入物 1："),
             qPrintable(setup.MemoryLabel->text()));
    setup.InsertTable->removeRow(0);
    setup.DiameterBox->setText("16");
    QVERIFY(section.Scene().Phantom->Inserts.empty());
    const QImage smaller = section.grab().toImage();
    int smallWater = 0;
    for (int y = 0; y < smaller.height(); ++y)
      for (int x = 0; x < smaller.width(); ++x)
        smallWater += smaller.pixelColor(x, y) == MaterialColour("water");
    QVERIFY2(smallWater > 200 && smallWater < water * 0.6,
             qPrintable(QString("%1 of %2").arg(smallWater).arg(water)));
    // The grid's size and memory follow: 16 cm at 2 x 5 x 2 mm.
    QVERIFY2(setup.MemoryLabel->text().startsWith("80 × 60 × 80 セル"),
             qPrintable(setup.MemoryLabel->text()));
  }
};

QTEST_MAIN(SetupWindowTest)
#include "setup_window_test.moc"
