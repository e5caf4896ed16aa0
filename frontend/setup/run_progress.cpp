/*
 * Follows a started engine run for the user through a status file the engine rewrites, and reports
 * how the run ends. Follow starts a timer whose Poll reads the file into a RunStatus with
 * ParseRunStatus. Show writes the bar and the line from RunStatusText until the state is finished
 * or failed; ShowSaved takes over once every history is done and the result files are newer than
 * the start; TerminalEnded reports a terminal that exited with neither. ended_ and saved_ are the
 * shared state: while both are false the run counts as going on, closing only hides the window,
 * and the hidden window comes back when the run ends.
 */
#include "run_progress.h"

#include <QCloseEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <charconv>
#include <cmath>

#include "appearance.h"
#include "message_box.h"
#include "question_box.h"
#include "pictures.h"
#include "window_moves.h"

namespace tessalin {
namespace {

const QString PLEASE_WAIT = QStringLiteral("*** 計算終了までしばらくお待ちください。 ***");
constexpr int POLL_MILLISECONDS = 500;

// The whole text must be a number: a trailing character or an overflowing value gives nullopt.
std::optional<long long> WholeValue(const QByteArray& text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<double> DecimalValue(const QByteArray& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Under a minute this gives whole seconds, then the nearest minute: (whole + 30) / 60 makes 89 s
// one minute and 90 s two, and 3599 s becomes 60 minutes, shown as 1 時間 0 分.
QString Seconds(double seconds) {
  const long long whole = std::llround(seconds);
  if (whole < 60) return QStringLiteral("%1 秒").arg(whole);
  const long long minutes = (whole + 30) / 60;
  if (minutes < 60) return QStringLiteral("%1 分").arg(minutes);
  return QStringLiteral("%1 時間 %2 分").arg(minutes / 60).arg(minutes % 60);
}

}  // namespace

std::optional<RunStatus> ParseRunStatus(const QByteArray& text) {
  RunStatus status;
  // Each line is a key=value pair, both sides trimmed. Lines without '=' and unknown keys are
  // passed over, and a later duplicate key wins. An unreadable number counts as 0, while an
  // unreadable status leaves ExitStatus unset.
  for (const QByteArray& line : text.split('\n')) {
    const qsizetype equals = line.indexOf('=');
    if (equals < 0) continue;
    const QByteArray key = line.left(equals).trimmed();
    const QByteArray value = line.mid(equals + 1).trimmed();
    if (key == "state") {
      status.State = QString::fromLatin1(value);
    } else if (key == "done") {
      status.Done = WholeValue(value).value_or(0);
    } else if (key == "total") {
      status.Total = WholeValue(value).value_or(0);
    } else if (key == "elapsed") {
      status.Elapsed = DecimalValue(value).value_or(0);
    } else if (key == "status") {
      if (const auto code = WholeValue(value)) status.ExitStatus = static_cast<int>(*code);
    } else if (key == "message") {
      status.Message = QString::fromUtf8(value);
    }
  }
  static const QStringList states = {"waiting", "running", "finished", "failed"};
  // Empty or cut-off text leaves State empty or partial, so it is refused here rather than shown.
  if (!states.contains(status.State)) return std::nullopt;
  return status;
}

QString TimeLeftText(long long done, long long total, double elapsed) {
  // The speed so far is carried forward: 250 of 1000 done in 60 s leaves 60 × 750 / 250 = 180 s,
  // which reads 残り 約 3 分. No histories done, none left, or a zero or NaN time give the empty
  // string.
  if (done <= 0 || total <= done || !(elapsed > 0)) return QString();
  const double left = elapsed * static_cast<double>(total - done) / static_cast<double>(done);
  return QStringLiteral("残り 約 %1").arg(Seconds(left));
}

QString RunStatusText(const RunStatus& status) {
  if (status.State == QLatin1String("waiting"))
    return QStringLiteral("計算エンジンの窓で Enter キーを押すと計算が始まります");
  if (status.State == QLatin1String("running")) {
    // The per cent truncates, so 999 of 1000 reads 99 %; a total of 0 reads 0 %.
    const int percent = status.Total > 0 ? static_cast<int>(100.0 * status.Done / status.Total) : 0;
    const QString left = TimeLeftText(status.Done, status.Total, status.Elapsed);
    return left.isEmpty() ? QStringLiteral("計算中 %1 %").arg(percent)
                          : QStringLiteral("計算中 %1 %、%2").arg(percent).arg(left);
  }
  // Without a reported status, a finished run counts as 0 and a failed one as 1.
  const int code = status.ExitStatus.value_or(status.State == QLatin1String("finished") ? 0 : 1);
  if (status.State == QLatin1String("finished"))
    return QStringLiteral("計算が終わりました（終了状態 %1、所要 %2）")
        .arg(code)
        .arg(Seconds(status.Elapsed));
  // Beyond 128: ended by a signal, Ctrl+C in the engine's window for one.
  QString text = code > 128 ? QStringLiteral("計算が中断されました（終了状態 %1）").arg(code)
                            : QStringLiteral("計算が異常終了しました（終了状態 %1）").arg(code);
  if (!status.Message.isEmpty()) text += QStringLiteral("\n詳細: ") + status.Message;
  return text;
}

QPoint RunWindowPlace(const QRect& available, const QSize& size) {
  // Room for the window manager's frame and title bar.
  constexpr int MARGIN = 24;
  constexpr int TITLE = 40;
  // An area of 1920 × 1080 at the origin and a 560 × 240 window give (1336, 776); the max keeps a
  // window larger than the area at its top left.
  return {std::max(available.left(), available.right() + 1 - size.width() - MARGIN),
          std::max(available.top(), available.bottom() + 1 - size.height() - MARGIN - TITLE)};
}

RunProgress::RunProgress(WindowMoves& app, const QString& resultPath, const QString& description)
    : QWidget(nullptr),
      app_(app),
      resultPath_(resultPath),
      folder_(std::make_unique<QTemporaryDir>()),
      process_(new QProcess),
      timer_(new QTimer(this)) {
  setObjectName("RunProgress");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(PROGRAM_TITLE);
  setWindowIcon(ProgramIcon());
  setFixedSize(560, 240);
  // This is taken before the run can write anything, for EarlierResultLine after a failure.
  earlierResult_ = QFileInfo::exists(resultPath);

  Label1 =
      MakeLabel(this, "Label1", PLEASE_WAIT, 300, 240, -1, -1, Qt::black, RoundedGothicFont(12));
  RunName = MakeLabel(this, "RunName", description, 300, 720, -1, -1, Qt::black, GothicFont(10));
  RunBar = new QProgressBar(this);
  RunBar->setObjectName("RunBar");
  RunBar->setGeometry(20, 76, 520, 24);
  RunBar->setRange(0, 100);
  RunBar->setValue(0);
  RunBar->setFormat(QStringLiteral("%p %"));
  RunState = new QLabel(this);
  RunState->setObjectName("RunState");
  RunState->setGeometry(20, 106, 520, 78);
  RunState->setWordWrap(true);
  RunState->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  RunState->setFont(GothicFont(10));
  RunState->setTextInteractionFlags(Qt::TextSelectableByMouse);
  RunState->setText(QStringLiteral("計算エンジンを起動しています"));
  OpenResult = MakeButton(this, "OpenResult", "結果を表示", QRect(4200, 2880, 2400, 450));
  OpenResult->setEnabled(false);
  OpenResult->setToolTip(QStringLiteral("計算が終わると、結果をビューアで開けます"));
  Command1 = MakeButton(this, "Command1", "OK", QRect(6300 + 450, 2880, 1200, 450));
  Command1->setToolTip(QStringLiteral(
      "この窓を閉じます（計算は続きます。スタート画面の「計算の進行状況」で戻れます）"));

  // The button is enabled only once saved_ or ended_ is set, so the close that follows is accepted
  // and the window deletes itself.
  connect(OpenResult, &QPushButton::clicked, this, [this] {
    if (phantom_) {
      app_.ShowPhantomResult(resultPath_);
    } else {
      app_.OpenResult(resultPath_);
    }
    close();
  });
  connect(Command1, &QPushButton::clicked, this, &QWidget::close);
  connect(timer_, &QTimer::timeout, this, &RunProgress::Poll);
  // The terminal's exit, whatever its status, is handled by TerminalEnded.
  connect(process_, &QProcess::finished, this,
          [this](int exitCode, QProcess::ExitStatus) { TerminalEnded(exitCode); });
}

RunProgress::~RunProgress() {
  if (process_->state() == QProcess::NotRunning) {
    delete process_;
    return;
  }
  // The run belongs to its terminal, not to this window or this program:
  // deleting a running QProcess would kill it. The object is let go instead
  // (a few bytes, once per run still going when its window closes).
  process_->disconnect(this);
  process_->setParent(nullptr);
}

bool RunProgress::ConfirmCloseDuringRun() {
  const QStringList answers = {QStringLiteral("閉じる"), QStringLiteral("キャンセル")};
  return AskQuestion(this,
                     QStringLiteral("計算はまだ続いています。この窓を閉じても計算は止まりません。\n"
                                    "進み具合は、スタート画面の「計算の進行状況」で"
                                    "もう一度表示できます。"),
                     answers) == 0;
}

void RunProgress::closeEvent(QCloseEvent* event) {
  if (!Running()) {
    event->accept();
    return;
  }
  // The event is ignored, so the window is only hidden and not deleted; hideEvent then tells the
  // start window that a run window changed.
  event->ignore();
  if (ConfirmCloseDuringRun()) hide();
}

void RunProgress::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  app_.RunWindowsChanged();
}

void RunProgress::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  app_.RunWindowsChanged();
}

void RunProgress::ShowAgainIfHidden() {
  if (!isHidden()) return;
  show();
  raise();
}

QString RunProgress::EarlierResultLine() const {
  const QString name = QFileInfo(resultPath_).fileName();
  return earlierResult_ ? QStringLiteral("前の結果「%1」はそのまま残っています").arg(name)
                        : QStringLiteral("結果「%1」は書かれていません").arg(name);
}

QString RunProgress::StatusFilePath() const { return folder_->filePath("status"); }

void RunProgress::Follow() {
  // This is set before the first Poll because ResultSaved counts only files written after it.
  startedAt_ = QDateTime::currentDateTime();
  timer_->start(POLL_MILLISECONDS);
  Poll();
}

void RunProgress::Poll() {
  if (ended_) return;
  QFile file(StatusFilePath());
  if (!file.open(QIODevice::ReadOnly)) return;  // not yet written
  const auto status = ParseRunStatus(file.readAll());
  // An unreadable or half-written status is passed over until the next tick.
  if (!status) return;
  // The engine says "finished" only once its last Enter is pressed; the
  // result is there before, as soon as the histories are all done and it
  // is written.
  if (status->State == QLatin1String("running") && status->Total > 0 &&
      status->Done >= status->Total && (saved_ || ResultSaved())) {
    ShowSaved(*status);
    return;
  }
  Show(*status);
}

bool RunProgress::ResultSaved() const {
  // Written through a rename, so a file there is whole; one older than the
  // start (less a second for coarse file times) is an earlier run's.
  const QDateTime since = startedAt_.addSecs(-1);
  QString sidecar = resultPath_;
  // The result's last five characters give way to .err, so a result NAME.tsl2 is checked together
  // with NAME.err beside it.
  sidecar.replace(sidecar.size() - 5, 5, QStringLiteral(".err"));
  // A phantom job's record is renamed last of its files: it alone says
  // they are all there.
  const QStringList written =
      phantom_ ? QStringList{resultPath_} : QStringList{resultPath_, sidecar};
  for (const QString& path : written) {
    const QFileInfo file(path);
    if (!file.isFile() || file.lastModified() < since) return false;
  }
  return true;
}

void RunProgress::ShowSaved(const RunStatus& status) {
  runElapsed_ = status.Elapsed;
  RunBar->setValue(100);
  RunState->setText(QStringLiteral("計算が終わり、結果が保存されました（所要 %1）。\n"
                                   "計算エンジンの窓で Enter キーを押すと、その窓が閉じます")
                        .arg(Seconds(status.Elapsed)));
  // The bar and the time refresh on every poll; the lines below run only once, on the first save.
  if (saved_) return;
  saved_ = true;
  ShowAgainIfHidden();
  Label1->setText(QStringLiteral("*** 計算が終わりました ***"));
  Label1->adjustSize();
  OpenResult->setEnabled(true);
  OpenResult->setFocus();
}

void RunProgress::Show(const RunStatus& reading) {
  RunStatus status = reading;
  // The engine's clock runs on through its last wait for Enter: the run's
  // own time is the one of its last histories.
  if (status.State == QLatin1String("running"))
    runElapsed_ = status.Elapsed;
  else if (runElapsed_ > 0)
    status.Elapsed = runElapsed_;
  RunState->setText(RunStatusText(status));
  if (status.Total > 0) RunBar->setValue(static_cast<int>(100.0 * status.Done / status.Total));
  if (status.State == QLatin1String("finished") || status.State == QLatin1String("failed")) {
    // Setting ended_ and stopping the timer makes Poll do nothing from here on, and lets the
    // window close without asking.
    ended_ = true;
    timer_->stop();
    const bool success = status.State == QLatin1String("finished");
    if (success) {
      RunBar->setValue(100);
      OpenResult->setEnabled(true);
      OpenResult->setFocus();
    } else {
      RunState->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
      // A failure turns the status line red and adds whether an earlier result of the same name
      // remains.
      RunState->setText(RunState->text() + QLatin1Char('\n') + EarlierResultLine());
    }
    // A failure with an exit status above 128 counts as interrupted, as in RunStatusText.
    Label1->setText(success ? QStringLiteral("*** 計算が終わりました ***")
                    : status.ExitStatus.value_or(1) > 128
                        ? QStringLiteral("*** 計算が中断されました ***")
                        : QStringLiteral("*** 計算が異常終了しました ***"));
    Label1->adjustSize();
    ShowAgainIfHidden();
  }
}

void RunProgress::TerminalEnded(int exitCode) {
  // The file is polled first, so a finished or failed state written just before the exit ends the
  // run through Show. Only when neither that nor a save has come does the terminal's exit report
  // an unfinished run.
  Poll();  // the engine's last word, if it left one
  if (ended_ || saved_) return;
  ended_ = true;
  timer_->stop();
  Label1->setText(QStringLiteral("*** 計算は終わっていません ***"));
  Label1->adjustSize();
  RunState->setStyleSheet(QStringLiteral("color: rgb(192, 0, 0);"));
  // A terminal closed by its frame often ends with status 0: only another
  // status tells the user something.
  QString text = QStringLiteral("計算エンジンの窓が閉じられたか、計算が中断されました");
  if (exitCode != 0) text += QStringLiteral("（終了状態 %1）").arg(exitCode);
  RunState->setText(text + QStringLiteral("。\n") + EarlierResultLine());
  ShowAgainIfHidden();
}

}  // namespace tessalin
