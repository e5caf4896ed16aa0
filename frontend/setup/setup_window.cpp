/*
 * Builds and runs the run setup window, Form4. It has four framed panels, for the spectrum file,
 * the scan geometry, the phantom and the run, with a strip beneath them for the run's estimate.
 * The user browses with Drive1, Dir1 and File1 and sees a file's comment on a click. Command1
 * loads and plots the file and proposes a result name. Command3 checks the inputs, the seed, the
 * working folder and the name, builds and checks the conditions, writes joken.dat, starts the
 * engine in a terminal under a RunProgress window and returns to the start screen.
 */
#include "setup_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QThread>
#include <QtDebug>

#include "appearance.h"
#include "canvas.h"
#include "file_lists.h"
#include "message_box.h"
#include "number_input.h"
#include "picture_widget.h"
#include "pictures.h"
#include "question_box.h"
#include "run_progress.h"
#include "platform.h"
#include "setup_checks.h"
#include "setup_conditions.h"
#include "spectrum_plots.h"
#include "window_moves.h"

namespace tessalin {
namespace {

const QString INPUT_ERROR = QStringLiteral("*** 入力に誤りがあります ***");
const QString NO_FILE_SELECTED = QStringLiteral("ファイルが選択されていません");
// Height in twips added under the panels for EstimateLabel; the window's fixed height is 9345 plus
// this.
constexpr int ESTIMATE_STRIP_TWIPS = 600;
// The history count a first entry shows, and any later entry that finds the box blank.
const QString DEFAULT_HISTORY_COUNT = QStringLiteral("900000000");

QLineEdit* MakeTextBox(QWidget* parent, const QString& name, const QRect& twips,
                       const QFont& font) {
  auto* box = new QLineEdit(parent);
  box->setObjectName(name);
  // Positions are given in twips and converted by TwipsRect, and every box centres its text.
  box->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  box->setAlignment(Qt::AlignCenter);
  box->setFont(font);
  return box;
}

QLabel* MakePanelNumber(QWidget* parent, const QString& name, const QString& text, int left,
                        int top) {
  // The circled panel numbers are 12 pt bold black, a size above the blue captions of the same
  // typeface.
  QFont font = RoundedGothicFont(12);
  font.setBold(true);
  return MakeLabel(parent, name, text, left, top, -1, -1, Qt::black, font);
}

Canvas* MakePlotCanvas(QWidget* parent, const QString& name, const QRect& twips) {
  auto* canvas = new Canvas(parent);
  canvas->setObjectName(name);
  canvas->setGeometry(TwipsRect(twips.x(), twips.y(), twips.width(), twips.height()));
  canvas->SetBorderWidth(2);
  canvas->SetBackground(Qt::white);
  // 11 pt rather than 14.25 pt: at 14.25 pt the axis captions run past the
  // canvas edge.
  canvas->setFont(SerifFont(11));
  canvas->Clear();
  return canvas;
}

}  // namespace

// Builds every control at fixed twips positions, then points the file browser at the working
// folder and wires the signals; PrepareForEntry sets the inputs' values.
Form4::Form4(WindowMoves& app, SpectrumVariables& spectrum)
    : QWidget(nullptr), app_(app), spectrum_(spectrum) {
  setObjectName("Form4");
  setWindowTitle(PROGRAM_TITLE);
  setWindowIcon(ProgramIcon());
  // A strip beneath the panels for the run's estimate.
  setFixedSize(Twips(15840), Twips(9345 + ESTIMATE_STRIP_TWIPS));

  // Panel frames first, so that the controls they hold lie above them.
  MakeShape(this, "Shape3", TwipsRect(120, 120, 15495, 6255), Qt::black, false);
  MakeShape(this, "Shape1", TwipsRect(120, 6480, 5655, 2175), Qt::black, false);
  MakeShape(this, "Shape2", TwipsRect(6000, 6480, 4455, 2415), Qt::black, false);
  MakeShape(this, "Shape4", TwipsRect(10680, 6480, 4935, 2175), Qt::black, false);

  // Panel 1: the spectrum file.
  MakePanelNumber(this, "Label4", "①", 240, 240);
  QLabel* label7 = MakeLabel(this, "Label7", "tessalin-spectrum で計算された", 720, 240, -1, -1,
                             TEXT_BLUE, RoundedGothicFont(12));
  label7->setToolTip(SPECTRUM_PROGRAM_HINT);
  MakeLabel(this, "Label11", "Ｘ線スペクトル分布データ", 720, 600, -1, -1, TEXT_BLUE,
            RoundedGothicFont(12));
  MakeLabel(this, "Label8", "ファイルを選択して下さい", 720, 960, -1, -1, TEXT_BLUE,
            RoundedGothicFont(12));

  // Drive1, Dir1 and File1 form a chain: a drive change moves Dir1 (OnDrive1Change), and a folder
  // change moves File1 (OnDir1Change).
  Drive1 = new DriveList(this);
  Drive1->setObjectName("Drive1");
  Drive1->setGeometry(TwipsRect(360, 1320, 3495, 345));
  Drive1->setFont(GothicFont(11));
  Dir1 = new FolderList(this);
  Dir1->setObjectName("Dir1");
  // Taller than the specified 990 twips, at the file list's expense: with
  // the chain of folders above the chosen one, four rows left no room to
  // see where to go next. Small rows for the same reason.
  Dir1->setGeometry(TwipsRect(360, 1680, 3495, 1740));
  Dir1->setFont(GothicFont(9));
  Dir1->setIconSize(QSize(12, 12));
  Dir1->setUniformItemSizes(true);
  Dir1->setSpacing(0);
  File1 = new FileList(this, QStringLiteral("*.csv"));
  File1->setObjectName("File1");
  File1->setGeometry(TwipsRect(360, 3480, 3495, 1500));
  File1->setFont(GothicFont(11));
  // Only spectrum files: the tables the viewer exports are CSV files too.
  File1->SetAcceptor(LooksLikeSpectrumFile);
  File1->SetEmptyText(QStringLiteral("このフォルダーにはスペクトルファイル（*.csv）がありません"));

  MakeLabel(this, "Label10", "このファイルのコメント", 840, 5040, -1, -1, TEXT_BLUE,
            RoundedGothicFont(11));
  // A smaller type than the other boxes': a spectrum's comment is often
  // longer than the box.
  Text6 = MakeTextBox(this, "Text6", QRect(360, 5280, 3495, 375), GothicFont(9));
  // Stays disabled until a file click has read a comment; PrepareForEntry disables it again.
  Command1 = MakeButton(this, "Command1", "OK,  グラフ表示", QRect(840, 5640, 2415, 495));
  auto* arrow = new PictureWidget(this, "Picture1", DrawGreyArrow);
  arrow->setGeometry(TwipsRect(3360, 5640, 480, 480));

  MakeLabel(this, "Label13", "Ｘ線スペクトル（方向別）", 5760, 360, -1, -1, TEXT_BLUE,
            RoundedGothicFont(12));
  Picture3 = MakePlotCanvas(this, "Picture3", QRect(4080, 720, 6255, 5415));
  SetSpectrumPlotScale(*Picture3);
  MakeLabel(this, "Label3", "総濾過 ＋ ボウタイフィルタ透過長", 11040, 360, -1, -1, TEXT_BLUE,
            RoundedGothicFont(12));
  Picture4 = MakePlotCanvas(this, "Picture4", QRect(10440, 720, 4935, 5415));
  SetFiltrationPlotScale(*Picture4);

  // Panel 2: the scan geometry.
  const QFont numbers = SerifFont(16);
  MakePanelNumber(this, "Label20", "②", 240, 6600);
  MakeLabel(this, "Label1", "焦点 - 回転中心間距離 ＝", 720, 6720, -1, -1, Qt::black,
            RoundedGothicFont(12));
  Text2 = MakeTextBox(this, "Text2", QRect(4080, 6600, 975, 495), numbers);
  MakeLabel(this, "Label6", "cm", 5160, 6720, -1, -1, Qt::black, SerifFont(14));
  MakeLabel(this, "Label12", "回転中心における線束の大きさ", 720, 7200, -1, -1, Qt::black,
            RoundedGothicFont(12));
  MakeLabel(this, "Label14", "回転方向 (10cm以上)＝", 840, 7680, -1, -1, Qt::black,
            RoundedGothicFont(12));
  Text3 = MakeTextBox(this, "Text3", QRect(4080, 7560, 975, 495), numbers);
  MakeLabel(this, "Label5", "cm", 5160, 7680, -1, -1, Qt::black, SerifFont(14));
  MakeLabel(this, "Label9", "体軸方向 (1cm以上)＝", 960, 8160, -1, -1, Qt::black,
            RoundedGothicFont(12));
  Text4 = MakeTextBox(this, "Text4", QRect(4080, 8040, 975, 495), numbers);
  MakeLabel(this, "Label15", "cm", 5160, 8160, -1, -1, Qt::black, SerifFont(14));

  // Panel 3: the phantom.
  MakePanelNumber(this, "Label21", "③", 6120, 6600);
  MakeLabel(this, "Label2", "被写体ファントム", 6600, 6600, -1, -1, Qt::black,
            RoundedGothicFont(12));
  Command4 =
      MakeButton(this, "Command4", "参 照", QRect(9120, 6600, 975, 375), RoundedGothicFont(12));
  MakeLabel(this, "Label16", "レーストラック形断面軟部組織", 6240, 7080, -1, -1, Qt::black,
            RoundedGothicFont(12));
  MakeLabel(this, "Label17", "長さ (length) ＝            一定", 6240, 7560, -1, -1, Qt::black,
            RoundedGothicFont(12));
  MakeLabel(this, "Label26", "40 cm", 8520, 7560, -1, -1, Qt::black, SerifFont(14));
  MakeLabel(this, "Label18", "a =", 6240, 8160, -1, -1, Qt::black, SerifFont(14));
  Text1 = MakeTextBox(this, "Text1", QRect(6720, 8040, 855, 495), numbers);
  MakeLabel(this, "Label19", "cm", 7620, 8160, -1, -1, Qt::black, SerifFont(14));
  MakeLabel(this, "Label29", "max : 20", 6720, 8550, -1, -1, Qt::black, SerifFont(11));
  MakeLabel(this, "Label25", "b =", 8400, 8160, -1, -1, Qt::black, SerifFont(14));
  Text8 = MakeTextBox(this, "Text8", QRect(8880, 8040, 855, 495), numbers);
  MakeLabel(this, "Label28", "cm", 9780, 8160, -1, -1, Qt::black, SerifFont(14));
  MakeLabel(this, "Label30", "max : 20", 8880, 8550, -1, -1, Qt::black, SerifFont(11));

  // Panel 4: the run.
  MakePanelNumber(this, "Label22", "④", 10800, 6600);
  MakeLabel(this, "Label23", "モンテカルロシミュレーション", 11280, 6600, -1, -1, Qt::black,
            RoundedGothicFont(12));
  MakeLabel(this, "Label24", "ヒストリー数 ＝", 10800, 7200, -1, -1, Qt::black,
            RoundedGothicFont(12));
  // Each edit of the history count refreshes the estimate through the textChanged connection
  // below.
  Text5 = MakeTextBox(this, "Text5", QRect(12960, 7080, 2415, 495), numbers);
  MakeLabel(this, "Label27", "結果保存ファイル名 (拡張子なし)", 10920, 7800, -1, -1, Qt::black,
            RoundedGothicFont(12));
  Text7 = MakeTextBox(this, "Text7", QRect(11280, 8190, 3735, 345), GothicFont(12));
  Command3 =
      MakeButton(this, "Command3", "シミュレーション スタート", QRect(11400, 8760, 3975, 495));
  Command2 = MakeButton(this, "Command2", "前画面へ戻る", QRect(360, 8760, 2415, 495));

  // The cores the engine may use: the free strip between the back button and
  // panel 3 holds it.
  MakeLabel(this, "Label31", "使用コア数 ＝", 3000, 8850, -1, -1, Qt::black, RoundedGothicFont(12));
  Spin1 = new QSpinBox(this);
  Spin1->setObjectName("Spin1");
  Spin1->setGeometry(TwipsRect(4560, 8775, 1095, 435));
  Spin1->setFont(SerifFont(14));
  Spin1->setAlignment(Qt::AlignCenter);
  // std::max keeps the upper limit at 1 or more, whatever idealThreadCount reports.
  Spin1->setRange(1, std::max(1, QThread::idealThreadCount()));
  Spin1->setToolTip(
      "計算エンジンが使うコアの数（初期値はこの計算機のすべてのコア）\n"
      "1 : 従来の 1 系列の計算（毎回同じ結果）\n"
      "2 以上 : 並列計算。結果はコア数によらず同じで、乱数シードを変えると独立な計算になります");
  // A change of cores switches the seed box on or off and changes the speed reference the estimate
  // uses.
  connect(Spin1, &QSpinBox::valueChanged, this, [this](int) {
    UpdateSeedBox();
    UpdateEstimate();
  });

  // The seed of the parallel mode, in the free strip under panel 3: another
  // seed makes an independent run that can be pooled with the others.
  MakeLabel(this, "SeedLabel", "乱数シード ＝", 6240, 9000, -1, -1, Qt::black,
            RoundedGothicFont(11));
  SeedBox = MakeTextBox(this, "SeedBox", QRect(7860, 8940, 1875, 360), SerifFont(12));
  // 0 is the engine's default seed, which EngineArguments leaves off the command line.
  SeedBox->setText("0");

  EstimateLabel = new QLabel(this);
  EstimateLabel->setObjectName("EstimateLabel");
  EstimateLabel->setGeometry(TwipsRect(360, 9330, 15255, 570));
  EstimateLabel->setFont(GothicFont(10));
  EstimateLabel->setWordWrap(true);
  EstimateLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  EstimateLabel->setToolTip(QStringLiteral(
      "所要時間は、作業フォルダーにある最新の計算記録（*.run.json）の速さ（ヒストリー/秒・コア）と"
      "使用コア数から、\n誤差はその記録の誤差の中央値をヒストリー数の平方根に反比例させて"
      "見積もります。\n幾何やスペクトルが記録の計算と違えば、実際の値はずれます"));
  connect(Text5, &QLineEdit::textChanged, this, [this] { UpdateEstimate(); });

  // The browser starts in the working folder; PrepareForEntry repeats these three calls on each
  // entry.
  Drive1->SetVolumes(MountedVolumes(), app_.WorkingFolder());
  Dir1->SetPath(Drive1->CurrentFolder());
  File1->SetFolder(Dir1->Path());

  connect(Drive1, &DriveList::driveChanged, this, &Form4::OnDrive1Change);
  connect(Dir1, &FolderList::folderChanged, this, &Form4::OnDir1Change);
  connect(File1, &FileList::fileClicked, this, &Form4::OnFile1Click);
  connect(Command1, &QPushButton::clicked, this, &Form4::OnCommand1Click);
  connect(Command3, &QPushButton::clicked, this, &Form4::OnCommand3Click);
  connect(Command4, &QPushButton::clicked, this, &Form4::OnCommand4Click);
  connect(Command2, &QPushButton::clicked, this, &Form4::OnCommand2Click);
}

// Geometry and phantom boxes return to their defaults on every entry (distance 60, rotation 40,
// axial 10, a and b 20 cm). The history count, the result name, the seed and, after the first
// entry, the core count carry over.
void Form4::PrepareForEntry() {
  Picture3->Clear();
  Picture4->Clear();
  Text1->setText("20");
  Text8->setText("20");
  Text2->setText("60");
  Text3->setText("40");
  Text4->setText("10");
  // A count that needs 20 minutes is a poor start for each new run of a
  // series: the count the user chose last stays, as does the name.
  if (!entered_ || Text5->text().trimmed().isEmpty()) Text5->setText(DEFAULT_HISTORY_COUNT);
  Text6->clear();
  Text6->setToolTip(QString());
  // Looked up afresh on each entry, so a run finished since the last one feeds the estimate. The
  // reference found with 1 serves a one-core run, and the one found with 2 serves any higher count
  // (UpdateEstimate).
  classicReference_ = FindSpeedReference(app_.WorkingFolder(), 1);
  parallelReference_ = FindSpeedReference(app_.WorkingFolder(), 2);
  if (!entered_) Spin1->setValue(Spin1->maximum());  // every core of the machine
  entered_ = true;
  // Called here because setValue signals only a real change: on later entries the core count is
  // kept and no signal comes.
  UpdateEstimate();
  // The seed is kept from entry to entry: the run's own setting, which the
  // user changes to make a run independent of the last one.
  UpdateSeedBox();
  // A file click enables Command1 and a good load enables Command3, so no run starts without a
  // spectrum loaded in this entry.
  Command3->setEnabled(false);
  Command1->setEnabled(false);
  // Every entry starts in the working folder, wherever the last one browsed.
  Drive1->SetVolumes(MountedVolumes(), app_.WorkingFolder());
  Dir1->SetPath(Drive1->CurrentFolder());
  File1->SetFolder(Dir1->Path());
}

void Form4::OnDrive1Change() { Dir1->SetPath(Drive1->CurrentFolder()); }

void Form4::OnDir1Change() {
  Drive1->RememberFolder(Dir1->Path());
  File1->SetFolder(Dir1->Path());
}

// A click reads only the comment, not the whole spectrum. A read error leaves the box, its tool
// tip and Command1 as they were.
void Form4::OnFile1Click() {
  const QString path = File1->FilePath();
  if (path.isEmpty()) return;
  try {
    spectrum_.SpectrumComment = ReadSpectrumComment(path);
  } catch (const SpectrumFileError& error) {
    ShowMessage(this, error.Message(), MessageIcon::Exclamation);
    return;
  }
  // A comment longer than the box ends in "…", so that it is seen to go
  // on; the tool tip shows the whole of it.
  Text6->setText(QFontMetrics(Text6->font())
                     .elidedText(spectrum_.SpectrumComment, Qt::ElideRight,
                                 Text6->contentsRect().width() - 8));
  // Cursor at 0 shows the start of the comment, not its end.
  Text6->setCursorPosition(0);
  Text6->setToolTip(spectrum_.SpectrumComment);
  Command1->setEnabled(true);
}

void Form4::OnCommand1Click() {
  const QString path = File1->FilePath();
  // FilePath is empty when no file is selected, and a message then replaces the load.
  if (path.isEmpty()) {
    ShowMessage(this, NO_FILE_SELECTED, MessageIcon::Exclamation);
    return;
  }
  SpectrumVariables& spectrum = spectrum_;
  try {
    // The assignment happens only if ReadSpectrumFile returns, so a throw leaves spectrum_
    // unchanged.
    spectrum = ReadSpectrumFile(path);
  } catch (const SpectrumFileError& error) {
    // The data, plots and buttons of the last good load stay as they were.
    ShowMessage(this, error.Message(), MessageIcon::Exclamation);
    return;
  }
  DrawSpectrumPlot(*Picture3, spectrum);
  DrawFiltrationPlot(*Picture4, spectrum);
  // A name the user typed stays for the next run of the same spectrum (a
  // series: the start then offers name_2); another spectrum gets its own.
  const bool sameSpectrum = File1->FileName() == nameSpectrum_;
  // The name is replaced when it is blank, when it still equals the last proposal, or when another
  // file is loaded. For example, loading a.csv proposes "a"; the user types "run1"; loading a.csv
  // again keeps "run1"; loading b.csv replaces it with "b".
  if (Text7->text().trimmed().isEmpty() || Text7->text() == proposedName_ || !sameSpectrum) {
    proposedName_ = ProposeResultName(File1->FileName());
    Text7->setText(proposedName_);
  }
  // Updated after the comparison above, so the next load compares against this file.
  nameSpectrum_ = File1->FileName();
  Command3->setEnabled(true);
}

void Form4::ShowInputError(const QString& detail) {
  // An empty detail shows only the input-error line.
  ShowMessage(this, detail.isEmpty() ? INPUT_ERROR : INPUT_ERROR + QLatin1Char('\n') + detail,
              MessageIcon::Exclamation);
}

void Form4::ShowInputProblem(const InputProblem& problem) {
  ShowMessage(this, InputErrorMessage(problem), MessageIcon::Exclamation);
  // findChild looks the control up by its object name, so the names set in the constructor must
  // match those the checks report; with no match only the focus is skipped.
  if (auto* box = findChild<QLineEdit*>(problem.Control)) {
    box->setFocus();
    box->selectAll();
  }
}

void Form4::UpdateSeedBox() {
  const bool parallel = Spin1->value() > 1;
  // For one core the box is disabled, not cleared, so its text survives a switch back to several
  // cores.
  SeedBox->setEnabled(parallel);
  SeedBox->setToolTip(
      parallel ? QStringLiteral("並列計算の乱数シード（0 以上の整数）。\n"
                                "別の値にすると独立な計算になり、結果を合わせて使えます")
               : QStringLiteral("乱数シードは並列計算（使用コア数 2 以上）だけで使われます。\n"
                                "使用コア数 1 の従来の計算は毎回同じ乱数列です"));
}

void Form4::UpdateEstimate() {
  const int cores = Spin1->value();
  const auto histories = ReadWholeInput(Text5->text(), nullptr);
  // More than one core uses the parallel reference, and exactly one uses the classic reference.
  EstimateLabel->setText(
      EstimateText(cores > 1 ? parallelReference_ : classicReference_, histories, cores));
}

// Takes the parent only to place its messages. Missing physics data is reported first, and only
// then is *engine set from FindEngine; false means a message has already been shown.
bool CheckEngineFolder(QWidget* parent, const QString& workingFolder, QString* engine) {
  const QString folder = QDir::toNativeSeparators(workingFolder);
  const QStringList missing = MissingPhysicsData(workingFolder);
  if (!missing.isEmpty()) {
    ShowMessage(parent,
                QStringLiteral("計算を始められません。\n"
                               "物理データファイルがありません: %1\n"
                               "作業フォルダー: %2\n"
                               "これらのファイルを作業フォルダーに置いてください。")
                    .arg(missing.join(QStringLiteral("、")), folder),
                MessageIcon::Exclamation);
    return false;
  }
  *engine = FindEngine(workingFolder);
  // An empty path means FindEngine found nothing, and the message lists the places
  // EngineSearchPlaces gives.
  if (engine->isEmpty()) {
    qWarning("%s not found in the working folder, beside Tessalin or on the PATH",
             qPrintable(ENGINE_PROGRAM));
    ShowMessage(
        parent,
        QStringLiteral("計算を始められません。\n"
                       "計算エンジン %1 が見つかりません。\n"
                       "探した場所:\n　%2")
            .arg(ENGINE_PROGRAM, EngineSearchPlaces(workingFolder).join(QStringLiteral("\n　"))),
        MessageIcon::Exclamation);
    return false;
  }
  return true;
}

bool Form4::CheckWorkingFolder(QString* engine) {
  return CheckEngineFolder(this, app_.WorkingFolder(), engine);
}

bool Form4::ConfirmResultName() {
  const QString name = Text7->text();
  // Asks only when a result or its uncertainty sidecar already exists under this name.
  if (!ResultExists(app_.WorkingFolder(), name)) return true;
  const QString free = FreeResultName(app_.WorkingFolder(), name);
  QStringList answers;
  // The free-name answer is offered only when FreeResultName found one, so replace and cancel
  // shift to indices 0 and 1 when it is missing.
  if (!free.isEmpty()) answers << QStringLiteral("「%1」で保存").arg(free);
  answers << QStringLiteral("置き換える") << QStringLiteral("キャンセル");
  QString text = QStringLiteral("結果「%1.tsl2」はすでにあります。\n").arg(name);
  text += free.isEmpty() ? QStringLiteral("置き換えると、前の結果とその誤差ファイルは失われます。")
                         : QStringLiteral(
                               "別の名前「%1」で保存すると、前の結果も残ります。\n"
                               "置き換えると、前の結果とその誤差ファイルは失われます。")
                               .arg(free);
  const int chosen = AskQuestion(this, text, answers);
  // For an index outside the list, value() gives an empty string, which matches no answer, so the
  // function returns false.
  const QString answer = answers.value(chosen);
  if (!free.isEmpty() && chosen == 0) {
    // Writes the free name into Text7, which OnCommand3Click reads again after this returns.
    Text7->setText(free);
    return true;
  }
  return answer == QStringLiteral("置き換える");
}

// Runs the steps in a fixed order: text checks, seed, folder and engine, name confirmation,
// building the conditions, the engine's job check, writing joken.dat, then the launch. Any refusal
// returns before the next step.
void Form4::OnCommand3Click() {
  StartTexts texts;
  texts.SourceAxisDistance = Text2->text();
  texts.BeamWidthRotation = Text3->text();
  texts.BeamWidthAxial = Text4->text();
  texts.PhantomA = Text1->text();
  texts.PhantomB = Text8->text();
  texts.HistoryCount = Text5->text();
  texts.ResultName = Text7->text();
  if (const auto problem = CheckStartInputs(texts)) {
    ShowInputProblem(*problem);
    return;
  }
  const int cores = Spin1->value();
  std::uint64_t seed = 0;
  // The seed is read only for the parallel mode; a one-core run keeps 0, which EngineArguments
  // leaves out.
  if (cores > 1) {
    QString reason;
    const auto typed = ReadSeed(SeedBox->text(), &reason);
    if (!typed) {
      ShowInputProblem({QStringLiteral("SeedBox"), QStringLiteral("乱数シード"), reason});
      return;
    }
    seed = *typed;
  }
  // The folder before anything is written: a run that cannot start leaves
  // the folder as it was.
  QString engine;
  if (!CheckWorkingFolder(&engine)) return;
  if (!ConfirmResultName()) return;
  // Read again because ConfirmResultName may have put the free name into Text7.
  texts.ResultName = Text7->text();

  SetupInputs inputs;
  // The checks passed, so every text is wholly a number.
  inputs.SourceAxisDistance = *ReadDecimalInput(texts.SourceAxisDistance, nullptr);
  inputs.BeamWidthRotation = *ReadDecimalInput(texts.BeamWidthRotation, nullptr);
  inputs.BeamWidthAxial = *ReadDecimalInput(texts.BeamWidthAxial, nullptr);
  inputs.PhantomA = *ReadDecimalInput(texts.PhantomA, nullptr);
  inputs.PhantomB = *ReadDecimalInput(texts.PhantomB, nullptr);
  inputs.HistoryCount = static_cast<double>(*ReadWholeInput(texts.HistoryCount, nullptr));
  inputs.ResultName = texts.ResultName;
  std::string conditions;
  try {
    conditions = BuildConditionsText(inputs, spectrum_);
  } catch (const ConditionsError& error) {
    qWarning("joken.dat not written: %s", error.what());
    ShowInputError(
        QStringLiteral("計算条件を書けません（%1）").arg(QString::fromUtf8(error.what())));
    return;
  }
  // CheckJob sees exactly the bytes that would be written, so the engine's own limits are applied
  // before joken.dat changes.
  if (const auto problem = CheckJob(conditions)) {
    ShowInputProblem(*problem);
    return;
  }
  try {
    WriteConditionsFile(app_.WorkingFolder(), conditions);
  } catch (const ConditionsError& error) {
    qWarning("joken.dat not written: %s", error.what());
    ShowInputError(QStringLiteral("joken.dat を書き込めません"));
    return;
  }
  QCoreApplication::processEvents();

  // A launcher such as "mpirun -np 4" goes in front of the engine's path; the
  // terminal's shell finds its first word on the PATH.
  QStringList command =
      EngineCommandLine(qEnvironmentVariable("TESSALIN_ENGINE_LAUNCHER"), engine, cores,
                        qEnvironmentVariable("TESSALIN_ENGINE_ARGS"), seed);
  const QString resultPath = QDir(app_.WorkingFolder()).filePath(texts.ResultName + ".tsl2");
  QString description =
      QStringLiteral("結果: %1.tsl2　使用コア数: %2").arg(texts.ResultName).arg(cores);
  if (cores > 1) description += QStringLiteral("　乱数シード: %1").arg(seed);
  // Created before the launch because its status file path goes on the command line; it is deleted
  // when the terminal cannot be opened.
  auto* progress = new RunProgress(app_, resultPath, description);
  command << QStringLiteral("--status-file") << progress->StatusFilePath();
  // The first word becomes the program: the launcher's first word when TESSALIN_ENGINE_LAUNCHER is
  // set, and the engine path otherwise.
  const QString program = command.takeFirst();
  QString reason;
  if (!StartInTerminal(progress->Process(), program, command, app_.WorkingFolder(), ENGINE_PROGRAM,
                       &reason)) {
    delete progress;
    qWarning("%s not started: %s", qPrintable(ENGINE_PROGRAM), qPrintable(reason));
    ShowMessage(
        this,
        QStringLiteral("計算を始められません。\n計算エンジンの窓（端末）を開けません。\n詳細: %1")
            .arg(reason),
        MessageIcon::Exclamation);
    return;
  }
  // The progress window starts following the run before the setup window gives way to the start
  // screen.
  progress->Follow();
  app_.ReturnToStart(this);
  // Clear of the terminal, which opens at the top left (StartInTerminal).
  progress->move(RunWindowPlace(screen()->availableGeometry(), progress->size()));
  progress->show();
  progress->raise();
  progress->activateWindow();
}

void Form4::OnCommand4Click() { app_.ShowIllustration(); }

void Form4::OnCommand2Click() { app_.ReturnToStart(this); }

// Closing the window returns to the start screen, as Command2 does.
void Form4::closeEvent(QCloseEvent* event) {
  event->accept();
  app_.ReturnToStart(this);
}

}  // namespace tessalin
