/*
 * Builds the start window and routes each of its buttons to one of TessalinApp's moves between
 * windows: new calculation, result search, phantom setup, phantom result and exit. Widgets are
 * created in stacking order, with positions given through Twips, TwipsRect and MakeButton's
 * rectangles. RunButton is the one piece of state that changes. UpdateRunButton and the button's
 * click both rescan the top-level widgets for RunProgress windows hidden while their run goes on,
 * so the button follows the windows themselves rather than a stored list.
 */
#include "start_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "appearance.h"
#include "message_box.h"
#include "picture_widget.h"
#include "pictures.h"
#include "run_progress.h"
#include "spectrum_file.h"
#include "tessalin_app.h"

namespace tessalin {

Form1::Form1(TessalinApp& app) : QWidget(nullptr), app_(app) {
  setObjectName("Form1");
  setWindowTitle(PROGRAM_TITLE);
  setWindowIcon(ProgramIcon());
  // The size is fixed, so the hand-placed widgets keep their places.
  setFixedSize(Twips(11010), Twips(5940));

  // Shapes first, so that the labels they frame lie above them.
  MakeShape(this, "Shape1", TwipsRect(360, 840, 3615, 855), TEXT_RED, true);

  MakeLabel(this, "Label2", "Tessalin", 720, 120, 2475, 645, TEXT_RED, SerifFont(28));
  MakeLabel(this, "Label1", "Ｘ線CT撮影時の被写体内線量分布計算", 5160, 600, 4995, 285, TEXT_BLUE);
  MakeLabel(this, "Label8", "（モンテカルロシミュレーション）", 5400, 1080, 4560, 285, TEXT_BLUE);
  MakeLabel(this, "Label11", "レーストラック形断面の", 600, 960, 3135, 285, TEXT_BLUE);
  MakeLabel(this, "Label12", "軟部組織ファントム", 840, 1320, 2565, 285, TEXT_BLUE);

  auto* picture1 = new PictureWidget(this, "Picture1", DrawScannerGantry);
  picture1->setGeometry(TwipsRect(240, 2040, 3975, 3135));

  MakeLabel(this, "Label3", "以下のデータが必要です", 4920, 2040, 3135, 285);
  // The spectrum files are made here by the command tessalin-spectrum; the
  // tool tip says how.
  QLabel* label4 = MakeLabel(this, "Label4", "１．別ソフト tessalin-spectrum で作成された", 4440,
                             2640, 5325, 285);
  label4->setToolTip(SPECTRUM_PROGRAM_HINT);
  MakeLabel(this, "Label6", "線束内のＸ線スペクトル分布データファイル", 5040, 3000, 5700, 285);
  MakeLabel(this, "Label9", "２．焦点 - 回転中心間距離", 4440, 3480, 3465, 285);
  MakeLabel(this, "Label5", "３．線束の大きさ（回転方向、体軸方向）", 4440, 3960, 5415, 285);
  MakeLabel(this, "Label10", "（ノンヘリカル・コーンビーム CT を想定）", 4920, 4320, 4845, 240,
            Qt::black, RoundedGothicFont(12));

  Command3 = MakeButton(this, "Command3", "新規計算", QRect(5040, 5040, 1815, 615));
  Command1 = MakeButton(this, "Command1", "結果検索", QRect(7200, 5040, 1815, 615));
  // Command2 has no text; its face is the sign painted into a pixmap just below.
  Command2 = MakeButton(this, "Command2", QString(), QRect(10080, 5040, 520, 520));
  Command2->setToolTip(" bye bye ");
  {
    // The pixmap is 6 pixels smaller each way than the button, so the sign stays inside the
    // button's edge; e.g. a 40 by 40 button gets a 34 by 34 sign.
    QPixmap sign(Command2->size() - QSize(6, 6));
    // Filled transparent first, so that only what DrawExitSign paints shows over the button.
    sign.fill(Qt::transparent);
    QPainter painter(&sign);
    DrawExitSign(painter, sign.rect());
    // The painter is ended before the pixmap goes into the icon, so the drawing is finished when
    // it is copied.
    painter.end();
    Command2->setIcon(QIcon(sign));
    Command2->setIconSize(sign.size());
  }

  auto* picture8 = new PictureWidget(this, "Picture8", DrawDogIcon);
  picture8->setGeometry(TwipsRect(9360, 5160, 480, 480));

  // The phantom jobs' two ways in, under the scanner: the racetrack's
  // buttons keep their places.
  PhantomButton = MakeButton(this, "PhantomButton", "ファントム計算", QRect(240, 5190, 1935, 420),
                             RoundedGothicFont(11));
  PhantomButton->setToolTip(QStringLiteral(
      "円柱・CTDI ファントム・レーストラックの計算条件（*.json）を作って計算します"));

  // The working folder in the strip under the buttons.
  WorkingFolderLabel = MakeLabel(this, "WorkingFolderLabel", QString(), 240, 5670, 10530, 270,
                                 Qt::black, GothicFont(9));

  // In the free corner beside the program's name, and only while needed.
  RunButton = MakeButton(this, "RunButton", "計算の進行状況", QRect(7920, 120, 2640, 405),
                         RoundedGothicFont(11));
  RunButton->setToolTip(QStringLiteral("閉じた待ち窓（計算中の進み具合）をもう一度表示します"));
  // Stays hidden until UpdateRunButton finds a hidden run window.
  RunButton->hide();
  connect(RunButton, &QPushButton::clicked, this, &Form1::OnRunButtonClick);

  PhantomResultButton = MakeButton(this, "PhantomResultButton", "ファントム結果",
                                   QRect(2280, 5190, 1935, 420), RoundedGothicFont(11));
  PhantomResultButton->setToolTip(
      QStringLiteral("ファントム計算の結果（NAME.run.json）を断面で表示します"));
  connect(PhantomResultButton, &QPushButton::clicked, this, &Form1::OnPhantomResultClick);

  connect(Command3, &QPushButton::clicked, this, &Form1::OnCommand3Click);
  connect(Command1, &QPushButton::clicked, this, &Form1::OnCommand1Click);
  // The phantom setup has no handler of its own; the click goes straight to the app.
  connect(PhantomButton, &QPushButton::clicked, this, [this] { app_.OpenPhantomSetup(); });
  connect(Command2, &QPushButton::clicked, this, &Form1::OnCommand2Click);
}

void Form1::ShowWorkingFolder(const QString& line, bool problem) {
  // A long path runs past the window: the tool tip shows it whole.
  WorkingFolderLabel->setText(line);
  QPalette palette = WorkingFolderLabel->palette();
  // Red marks a folder where no run can start, and any other call sets black again, so a later
  // call without a problem clears an earlier red.
  palette.setColor(QPalette::WindowText, problem ? TEXT_RED : QColor(Qt::black));
  WorkingFolderLabel->setPalette(palette);
  WorkingFolderLabel->setToolTip(line);
}

namespace {

// The list is built afresh on each call from the application's top-level widgets, so a run window
// deleted since an earlier call is never kept.
QList<RunProgress*> HiddenRuns() {
  QList<RunProgress*> runs;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    auto* run = qobject_cast<RunProgress*>(widget);
    // qobject_cast gives null for any top-level widget that is not a RunProgress, so only run
    // windows are tested.
    if (run && run->HiddenWhileRunning()) runs << run;
  }
  return runs;
}

}  // namespace

void Form1::UpdateRunButton() { RunButton->setVisible(!HiddenRuns().isEmpty()); }

void Form1::OnRunButtonClick() {
  for (RunProgress* run : HiddenRuns()) {
    run->show();
    run->raise();
    run->activateWindow();
  }
  // Checked again after showing, so the button follows what HiddenWhileRunning now reports.
  UpdateRunButton();
}

void Form1::OnCommand3Click() { app_.OpenSetup(); }
void Form1::OnCommand1Click() { app_.OpenViewer(); }
void Form1::OnCommand2Click() { app_.EndProgram(); }

void Form1::OnPhantomResultClick() {
  const QString record =
      QFileDialog::getOpenFileName(this, QStringLiteral("ファントム結果"), app_.WorkingFolder(),
                                   QStringLiteral("ファントム計算の記録 (*.run.json)"), nullptr,
                                   QFileDialog::DontUseNativeDialog);
  // An empty name means the dialog was cancelled, and then nothing is opened.
  if (!record.isEmpty()) app_.ShowPhantomResult(record);
}

void Form1::closeEvent(QCloseEvent* event) {
  // The close is accepted and the program is ended through the app, so closing by the frame does
  // what the exit button does.
  event->accept();
  app_.EndProgram();
}

}  // namespace tessalin
