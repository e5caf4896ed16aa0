// The waiting message of a started run: it follows the engine through the
// status file the engine keeps (--status-file), shows the histories done in
// per cent with the time left, says how the run ended (the exit status, the
// engine's last error line), and offers to show the result in the viewer.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>

class QLabel;
class QProcess;
class QProgressBar;
class QPushButton;
class QTemporaryDir;
class QTimer;

namespace tessalin {

class WindowMoves;

// One reading of the engine's status file.
struct RunStatus {
  QString State;  // "waiting", "running", "finished" or "failed"
  long long Done = 0;
  long long Total = 0;
  double Elapsed = 0;  // seconds since the histories started
  std::optional<int> ExitStatus;
  QString Message;  // the failure's report on one line
};

// The status file's text read, or nullopt when it is not a status at all
// (empty, cut short, unknown state).
std::optional<RunStatus> ParseRunStatus(const QByteArray& text);

// The line beneath the bar for a status, in Japanese: waiting for Enter,
// the histories done in per cent and the time left, or how the run ended.
QString RunStatusText(const RunStatus& status);

// The time left as a run's speed so far gives it ("残り 約 3 分"), or empty
// when nothing has run yet.
QString TimeLeftText(long long done, long long total, double elapsed);

// Where a waiting window of size goes on the screen's available area: its
// bottom-right corner, clear of the engine's terminal, which opens at the
// top left.
QPoint RunWindowPlace(const QRect& available, const QSize& size);

class RunProgress : public QWidget {
  Q_OBJECT
 public:
  // resultPath: the result the run writes; description: a line naming the
  // run (result, cores, seed). The window deletes itself once closed.
  RunProgress(WindowMoves& app, const QString& resultPath, const QString& description);
  ~RunProgress() override;

  // The status file to pass to the engine (in a folder of its own).
  QString StatusFilePath() const;
  // The terminal's process, to be started by the caller; the window follows
  // it and notices when it ends.
  QProcess& Process() { return *process_; }
  // Begins following the run (after the process has started).
  void Follow();
  // The run is a phantom job's: its result is the run record resultPath
  // (NAME.run.json, put in place with the volumes it lists), and
  // "結果を表示" opens it in the phantom viewer.
  void ForPhantomJob() { phantom_ = true; }
  // Whether the run goes on with this window hidden (closed by the user
  // during the run): the start window then offers it again.
  bool HiddenWhileRunning() const { return isHidden() && Running(); }

  QLabel* Label1;           // "*** 計算終了までしばらくお待ちください。 ***"
  QLabel* RunName;          // the result and the run's settings
  QProgressBar* RunBar;     // histories done, per cent
  QLabel* RunState;         // waiting, per cent and time left, or the end
  QPushButton* OpenResult;  // "結果を表示": the result in the viewer
  QPushButton* Command1;    // "OK": closes this window, the run goes on

 protected:
  // During the run, OK and the frame ask first and then only hide the
  // window; once the run has ended they close it.
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  bool Running() const { return !ended_ && !saved_; }
  // Asks whether to close the window during the run; true to close it.
  bool ConfirmCloseDuringRun();
  // The run ended: a hidden window comes back to say how.
  void ShowAgainIfHidden();
  // The line on the earlier result of the same name, for a run that wrote
  // none.
  QString EarlierResultLine() const;
  void Poll();
  void TerminalEnded(int exitCode);
  // Whether the result and its sidecar have been written since the start.
  bool ResultSaved() const;
  void ShowSaved(const RunStatus& status);
  void Show(const RunStatus& reading);

  WindowMoves& app_;
  QString resultPath_;
  std::unique_ptr<QTemporaryDir> folder_;
  QProcess* process_;
  QTimer* timer_;
  QDateTime startedAt_;
  bool ended_ = false;
  bool saved_ = false;
  bool phantom_ = false;
  bool earlierResult_ = false;  // a result of this name was there before the run
  double runElapsed_ = 0;       // seconds of histories at the last "running"
};

}  // namespace tessalin
