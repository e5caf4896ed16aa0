#include "tessalin_app.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include "platform.h"
#include "run_progress.h"
#include "illustration_window.h"
#include "message_box.h"
#include "phantom_setup_window.h"
#include "ctdivol_box.h"
#include "phantom_viewer.h"
#include "setup_window.h"
#include "start_window.h"
#include "viewer_window.h"
#include "window_placement.h"

namespace tessalin {

TessalinApp::TessalinApp(const QString& workingFolder) : workingFolder_(workingFolder) {
  // Whoever made the application object (main, a test), the windows read
  // and write numbers in the files' notation.
  KeepNumbersInCLocale();
  // exit(), not quit(): quit() would first ask every window to close, and
  // the viewer's closing would bring the start window back.
  endProgram_ = [] { QCoreApplication::exit(0); };
}

TessalinApp::~TessalinApp() = default;

void TessalinApp::Run() {
  Show(StartWindow());
  if (folderAdvice_.isEmpty()) return;
  // Once the start window is on the screen, so that the message stands over it.
  QTimer::singleShot(
      0, this, [this] { ShowMessage(&StartWindow(), folderAdvice_, MessageIcon::Exclamation); });
}

void TessalinApp::SetWorkingFolderState(const QString& line, const QString& advice) {
  folderAdvice_ = advice;
  StartWindow().ShowWorkingFolder(line, !advice.isEmpty());
}

void TessalinApp::Show(QWidget& window) {
  // Every window comes back whole and in the same place, centred on the
  // screen, whatever the window manager or the user did with it last time.
  ShowOnScreen(&window);
}

Form1& TessalinApp::StartWindow() {
  if (!form1_) form1_ = std::make_unique<Form1>(*this);
  return *form1_;
}

Form4& TessalinApp::SetupWindow() {
  if (!form4_) form4_ = std::make_unique<Form4>(*this, spectrum_);
  return *form4_;
}

PhantomSetupWindow& TessalinApp::PhantomSetup() {
  if (!phantomSetup_) phantomSetup_ = std::make_unique<PhantomSetupWindow>(*this, spectrum_);
  return *phantomSetup_;
}

Form3& TessalinApp::IllustrationWindow() {
  if (!form3_) form3_ = std::make_unique<Form3>();
  return *form3_;
}

Form2& TessalinApp::ViewerWindow() {
  if (!form2_) form2_ = std::make_unique<Form2>(*this);
  return *form2_;
}

void TessalinApp::OpenSetup() {
  // The setup opens all the same (its lists and plots work without the
  // physics data), but not before the user knows that no run can start.
  if (!folderAdvice_.isEmpty()) {
    ShowMessage(&StartWindow(), folderAdvice_, MessageIcon::Exclamation);
  }
  Form4& setup = SetupWindow();
  setup.PrepareForEntry();
  Show(setup);
  StartWindow().hide();
}

void TessalinApp::OpenPhantomSetup() {
  if (!folderAdvice_.isEmpty()) {
    ShowMessage(&StartWindow(), folderAdvice_, MessageIcon::Exclamation);
  }
  PhantomSetupWindow& setup = PhantomSetup();
  setup.PrepareForEntry();
  Show(setup);
  StartWindow().hide();
}

void TessalinApp::OpenViewer() {
  Form2& viewer = ViewerWindow();
  viewer.PrepareForEntry();
  Show(viewer);
  StartWindow().hide();
}

void TessalinApp::ShowIllustration() {
  Form3& illustration = IllustrationWindow();
  Show(illustration);
  illustration.raise();
  illustration.activateWindow();
}

void TessalinApp::ReturnToStart(QWidget* leaving) {
  Show(StartWindow());
  if (leaving) leaving->hide();
}

void TessalinApp::ViewerClosed() {
  Show(StartWindow());
  // Called from the viewer's own close handling: deleted once it returns.
  if (form2_) form2_.release()->deleteLater();
}

void TessalinApp::OpenResult(const QString& resultPath) {
  OpenViewer();
  Form2& viewer = ViewerWindow();
  // As the user would: pick the name in the list, then "OK".
  const QString name = QFileInfo(resultPath).fileName();
  const QList<QListWidgetItem*> items = viewer.File1->findItems(name, Qt::MatchExactly);
  if (items.isEmpty()) return;
  viewer.File1->setCurrentItem(items.first());
  if (viewer.Command14->isEnabled()) viewer.Command14->click();
}

void TessalinApp::ShowPhantomResult(const QString& recordPath) {
  if (showPhantomResult_) {
    showPhantomResult_(recordPath);
    return;
  }
  auto viewer = std::make_unique<PhantomViewer>();
  const QString refused = viewer->Open(recordPath);
  if (!refused.isEmpty()) {
    ShowMessage(&StartWindow(), refused, MessageIcon::Exclamation);
    return;
  }
  if (phantomViewer_) phantomViewer_.release()->deleteLater();
  phantomViewer_ = std::move(viewer);
  PhantomViewer* shown = phantomViewer_.get();
  connect(
      shown->ConsoleCtdiVol, &CtdiVolBox::CtdiRunWanted, shown, [this, shown](const QString& job) {
        QString reason;
        if (StartPhantomJob(job, &reason)) return;
        ShowMessage(
            shown,
            QStringLiteral("*** CTDI 計算を始められません ***\n\n%1 を書きました。作業フォルダで\n"
                           "TSL2-calc --job %1 --batch\nを実行してください。\n\n詳細：%2")
                .arg(QFileInfo(job).fileName(), reason),
            MessageIcon::Exclamation);
      });
  phantomViewer_->SetClosedAction([this] {
    Show(StartWindow());
    // Called from the viewer's own close handling: deleted once it returns.
    if (phantomViewer_) phantomViewer_.release()->deleteLater();
  });
  Show(*phantomViewer_);
  StartWindow().hide();
}

bool TessalinApp::StartPhantomJob(const QString& jobFile, QString* reason) {
  const QString engine = FindEngine(workingFolder_);
  if (engine.isEmpty()) {
    *reason = QStringLiteral("計算エンジン %1 が見つかりません").arg(ENGINE_PROGRAM);
    return false;
  }
  // The job's run record names its result; the waiting window follows the run
  // through the status file as it follows a setup's.
  const QFileInfo job(jobFile);
  const QString record = job.dir().filePath(job.completeBaseName() + ".run.json");
  auto* progress =
      new RunProgress(*this, record, QStringLiteral("CTDI 計算: %1　全コア").arg(job.fileName()));
  progress->ForPhantomJob();
  const QStringList arguments{QStringLiteral("--job"), job.fileName(), QStringLiteral("--batch"),
                              QStringLiteral("--status-file"), progress->StatusFilePath()};
  if (!StartInTerminal(progress->Process(), engine, arguments, job.absolutePath(), ENGINE_PROGRAM,
                       reason)) {
    delete progress;
    return false;
  }
  progress->Follow();
  progress->show();
  progress->raise();
  return true;
}

void TessalinApp::RunWindowsChanged() {
  if (form1_) form1_->UpdateRunButton();
}

void TessalinApp::EndProgram() {
  if (endProgram_) endProgram_();
}

}  // namespace tessalin
