// The moves between windows that a window asks of whoever owns the windows.
// The windows see only this, so that none of them depends on the
// application that creates them all.
#pragma once

#include <QString>

class QWidget;

namespace tessalin {

class WindowMoves {
 public:
  virtual ~WindowMoves() = default;

  // Where joken.dat is written, the engine is started, the setup's folder
  // list begins and the viewer lists its results.
  virtual QString WorkingFolder() const = 0;

  virtual void OpenSetup() = 0;                      // prepare the setup, show it, hide the start
  virtual void OpenPhantomSetup() {}                 // the same for a phantom job
  virtual void OpenViewer() = 0;                     // prepare the viewer, show it, hide the start
  virtual void ShowIllustration() = 0;               // show (and raise) the illustration
  virtual void ReturnToStart(QWidget* leaving) = 0;  // show the start, hide leaving
  // The viewer was closed through its frame: show the start window and end
  // the viewer, so that the next entry creates it anew.
  virtual void ViewerClosed() = 0;
  // Shows the viewer with resultPath (a result in the working folder) picked
  // and loaded, as the user would by a click and "OK"; hides the start.
  virtual void OpenResult(const QString& resultPath) { (void)resultPath; }
  // Shows a phantom job's result, named by its run record (NAME.run.json).
  virtual void ShowPhantomResult(const QString& runRecordPath) { (void)runRecordPath; }
  // A run's waiting window was hidden while its run goes on, or shown
  // again: the start window offers the way back to it.
  virtual void RunWindowsChanged() {}
  // Starts the engine on a phantom job file of the working folder as a
  // setup's run starts (a terminal, the waiting window); false with the
  // reason when it cannot.
  virtual bool StartPhantomJob(const QString& jobFile, QString* reason) {
    (void)jobFile;
    if (reason != nullptr) *reason = QStringLiteral("no engine to start it");
    return false;
  }
  // Ends the program at once, without any window's closing handling.
  virtual void EndProgram() = 0;
};

}  // namespace tessalin
