// The front end as a whole: the working folder, the spectrum variables and
// the four windows, each created when first needed and existing at most once,
// and the moves between them.
#pragma once

#include <QObject>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>

#include "spectrum_file.h"
#include "window_moves.h"

namespace tessalin {

class Form1;
class Form2;
class Form3;
class Form4;
class PhantomSetupWindow;
class PhantomViewer;

class TessalinApp : public QObject, public WindowMoves {
  Q_OBJECT
 public:
  // workingFolder: where joken.dat is written, the engine is started and the
  // setup's folder list begins (the process's current folder in main).
  explicit TessalinApp(const QString& workingFolder);
  ~TessalinApp() override;

  // Shows the start window, and then the advice when there is one.
  void Run();

  // What the start found in the working folder: line for the start window's
  // foot, and advice (WorkingFolderAdvice) when no run can start there, shown
  // as a message at the start and before the setup opens. Empty advice: none.
  void SetWorkingFolderState(const QString& line, const QString& advice);

  QString WorkingFolder() const override { return workingFolder_; }
  SpectrumVariables& Spectrum() { return spectrum_; }

  // The windows, created on first use.
  Form1& StartWindow();
  Form4& SetupWindow();
  PhantomSetupWindow& PhantomSetup();
  Form3& IllustrationWindow();
  Form2& ViewerWindow();

  // Moves between windows.
  void OpenSetup() override;
  void OpenPhantomSetup() override;
  void OpenViewer() override;
  void ShowIllustration() override;
  void ReturnToStart(QWidget* leaving) override;
  void ViewerClosed() override;
  void OpenResult(const QString& resultPath) override;
  // Opens the phantom viewer on a phantom job's run record (NAME.run.json);
  // a result it refuses is named in a message over the start window. Tests
  // put their own action in its place.
  void ShowPhantomResult(const QString& recordPath) override;
  void SetPhantomResultAction(std::function<void(const QString&)> action) {
    showPhantomResult_ = std::move(action);
  }
  // The phantom viewer, when one is open.
  PhantomViewer* PhantomResultWindow() { return phantomViewer_.get(); }
  void RunWindowsChanged() override;
  bool StartPhantomJob(const QString& jobFile, QString* reason) override;
  void EndProgram() override;
  // Tests put another action in place of ending the process.
  void SetEndProgramAction(std::function<void()> action) { endProgram_ = std::move(action); }

 private:
  // Places window on the screen when it is hidden, and shows it.
  void Show(QWidget& window);

  QString workingFolder_;
  QString folderAdvice_;
  SpectrumVariables spectrum_;
  // The application owns every window.
  std::unique_ptr<Form1> form1_;
  std::unique_ptr<Form4> form4_;
  std::unique_ptr<PhantomSetupWindow> phantomSetup_;
  std::function<void(const QString&)> showPhantomResult_;
  std::unique_ptr<Form3> form3_;
  std::unique_ptr<Form2> form2_;
  std::unique_ptr<PhantomViewer> phantomViewer_;
  std::function<void()> endProgram_;
};

}  // namespace tessalin
