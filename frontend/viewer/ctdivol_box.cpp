/*
 * Turns a CTDIvol read off a scanner console, with its phantom size and pitch, into an air-kerma
 * scale for a viewer. KermaFromCtdiVol checks the two numbers, looks for a CTDI result of the same
 * beam in the working folder and computes the scale from it. CtdiVolBox lays the inputs out in a
 * row; its Apply either emits KermaChosen or shows the problem. SetScan must come first, since
 * Apply uses the beam and folder it stores. When only the CTDI result is missing, Apply calls
 * OfferCtdiRun, which writes a job file and emits CtdiRunWanted.
 */
#include "ctdivol_box.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "appearance.h"
#include "ctdi_calibration.h"
#include "message_box.h"
#include "number_input.h"
#include "number_pattern.h"
#include "question_box.h"
#include "safe_file.h"
#include "text_codec.h"

namespace tessalin {
namespace {

// CTDIw's relative error measured for the 32 cm phantom at 2e4 histories,
// and the time one core took for them on the machine it was measured on.
constexpr double MEASURED_HISTORIES = 2e4;
constexpr double MEASURED_RELATIVE_ERROR = 0.078;
// 1.5 s for 2e4 histories is 7.5e-5 s per history.
constexpr double MEASURED_SECONDS_PER_HISTORY = 1.5 / 2e4;

QString Number(double value) { return QString::fromStdString(PlainNumberText(value)); }

QString BeamText(const ScanBeam& beam) {
  return QStringLiteral("スペクトル %1、SAD %2 cm、線束 %3 x %4 cm")
      .arg(QString::fromStdString(beam.Spectrum), Number(beam.SadCm), Number(beam.BeamRotationCm),
           Number(beam.BeamAxialCm));
}

const QString CTDIVOL_TIP = QStringLiteral(
    "CT 装置のコンソールに表示された CTDIvol（mGy）。同じビーム（スペクトル・SAD・線束）の\n"
    "CTDI 計算の結果（作業フォルダの NAME.ctdi.json）から、空気カーマ = CTDIvol × ピッチ ÷ CTDIw\n"
    "（空気カーマあたり）を求め、線量を mGy で表示します。");

}  // namespace

// The error falls as 1 / sqrt(N): at 1e6 histories, 0.078 × sqrt(2e4 / 1e6) = 0.078 × 0.1414 ≈
// 0.011, about 1.1 %.
double CtdiRunRelativeError(double histories) {
  return MEASURED_RELATIVE_ERROR * std::sqrt(MEASURED_HISTORIES / histories);
}

QString CtdiJobName(const ScanBeam& beam, int phantomCm) {
  // completeBaseName drops the directories and the last extension, so "W120kV_body.csv" becomes
  // "W120kV_body".
  QString stem = QFileInfo(QString::fromStdString(beam.Spectrum)).completeBaseName();
  // A plain file-name stem: anything but letters, digits, '-' and '_' goes.
  for (QChar& c : stem) {
    if (!(c.isLetterOrNumber() || c == QLatin1Char('-') || c == QLatin1Char('_')))
      c = QLatin1Char('_');
  }
  // phantomCm fills %1 and the stem fills %2, giving "ctdi32_W120kV_body" for the 32 cm phantom.
  return QStringLiteral("ctdi%1_%2").arg(phantomCm).arg(stem);
}

CtdiVolOutcome KermaFromCtdiVol(const QString& ctdiVolText, int phantomCm, const QString& pitchText,
                                const ScanBeam& beam, const QString& folder) {
  CtdiVolOutcome outcome;
  // Read as every box of the windows is read: a point whatever the locale.
  QString reason;
  // The typed value is written back as plain text so that ParseCtdiVol applies its own range check
  // to it. A value that reads as a number but fails that check is reported as out of range; one
  // that does not read at all is reported with the reason from ReadDecimalInput.
  const std::optional<double> typed = ReadDecimalInput(ctdiVolText, &reason);
  const std::optional<double> ctdiVol =
      typed ? ParseCtdiVol(PlainNumberText(*typed)) : std::nullopt;
  if (!ctdiVol) {
    outcome.Problem =
        QStringLiteral(
            "*** CTDIvol の値に誤りがあります ***\n\n"
            "CTDIvol には正の数値（mGy）を入力してください\n%1\n入力：「%2」")
            .arg(typed ? QStringLiteral("範囲の外です") : reason, PrintableForMessage(ctdiVolText));
    return outcome;
  }
  // An empty pitch counts as 1, the axial case. The message below still quotes what was actually
  // typed.
  const QString pitchGiven = pitchText.trimmed().isEmpty() ? QStringLiteral("1") : pitchText;
  const std::optional<double> typedPitch = ReadDecimalInput(pitchGiven, &reason);
  const std::optional<double> pitch =
      typedPitch ? ParsePitch(PlainNumberText(*typedPitch)) : std::nullopt;
  if (!pitch) {
    outcome.Problem =
        QStringLiteral(
            "*** ピッチの値に誤りがあります ***\n\n"
            "ピッチには 0 より大きく 10 以下の数値を入力してください（アキシャルスキャンは 1）\n"
            "%1\n入力：「%2」")
            .arg(typedPitch ? QStringLiteral("範囲の外です") : reason,
                 PrintableForMessage(pitchText));
    return outcome;
  }
  // The folder is encoded to the file system's 8-bit form for the std::string path.
  const CtdiSearch search =
      FindCtdiResult(QFile::encodeName(folder).toStdString(), beam, phantomCm);
  if (!search.Match) {
    // This is set only here, after both numbers have passed, so Apply offers a CTDI run only when
    // the inputs themselves were good.
    outcome.NoCtdiResult = true;
    outcome.Problem = QStringLiteral(
                          "*** この結果のビームの CTDI 結果がありません ***\n\n"
                          "作業フォルダに、%1、%2 cm ファントムの CTDI 計算の結果\n"
                          "（NAME.ctdi.json と NAME.run.json）がありません。")
                          .arg(BeamText(beam))
                          .arg(phantomCm);
    // Each result that was found but refused adds its reason on a line of its own.
    if (!search.Refused.empty()) {
      outcome.Problem += QStringLiteral("\n\n使えない CTDI 結果：");
      for (const std::string& why : search.Refused)
        outcome.Problem += "\n" + QString::fromStdString(why);
    }
    return outcome;
  }
  // Scale and From are set together; Apply reads From whenever Scale is present.
  outcome.Scale = ScaleFromCtdiVol(*ctdiVol, *pitch, *search.Match);
  outcome.From =
      CtdiVolSource{*ctdiVol, phantomCm, *pitch, search.Match->Name, search.Match->RelativeSigma()};
  return outcome;
}

CtdiVolBox::CtdiVolBox(QWidget* parent) : QWidget(parent) {
  setObjectName("CtdiVolBox");
  const QFont serif = SerifFont(11);
  const QFont gothic = GothicFont(10);
  auto* row = new QHBoxLayout;
  row->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel("CTDIvol", this);
  label->setFont(serif);
  label->setToolTip(CTDIVOL_TIP);
  CtdiVolEdit = new QLineEdit(this);
  CtdiVolEdit->setObjectName("CtdiVolEdit");
  CtdiVolEdit->setFont(serif);
  CtdiVolEdit->setToolTip(CTDIVOL_TIP);
  // Wide enough for "0000.000" in the serif font, plus 12 px of padding.
  CtdiVolEdit->setMinimumWidth(QFontMetrics(serif).horizontalAdvance("0000.000") + 12);
  auto* unit = new QLabel("mGy", this);
  unit->setFont(serif);
  PhantomChoice = new QComboBox(this);
  PhantomChoice->setObjectName("CtdiPhantomChoice");
  PhantomChoice->setFont(serif);
  // The item data, 32 or 16, is what Apply passes on. Index 0 is 32 cm and index 1 is 16 cm, and
  // SetScan relies on that order.
  PhantomChoice->addItem("32 cm", 32);
  PhantomChoice->addItem("16 cm", 16);
  PhantomChoice->setToolTip(QStringLiteral(
      "コンソールの CTDIvol の CTDI ファントム：体幹部は 32 cm、頭部（と小児）は 16 cm"));
  auto* pitchLabel = new QLabel(QStringLiteral("ピッチ"), this);
  pitchLabel->setFont(gothic);
  PitchEdit = new QLineEdit("1", this);
  PitchEdit->setObjectName("CtdiPitchEdit");
  PitchEdit->setFont(serif);
  PitchEdit->setMaximumWidth(QFontMetrics(serif).horizontalAdvance("0.000") + 12);
  PitchEdit->setToolTip(
      QStringLiteral("ヘリカルスキャンのピッチ。アキシャルスキャン（寝台が線束の幅だけ動く）は 1"));
  ApplyButton = new QPushButton(QStringLiteral("適用"), this);
  ApplyButton->setObjectName("CtdiApplyButton");
  ApplyButton->setFont(gothic);
  for (QWidget* w : std::initializer_list<QWidget*>{label, CtdiVolEdit, unit, PhantomChoice,
                                                    pitchLabel, PitchEdit, ApplyButton}) {
    row->addWidget(w);
  }
  SourceLabel = new QLabel(this);
  SourceLabel->setObjectName("CtdiSourceLabel");
  SourceLabel->setFont(gothic);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(6, 6, 6, 6);
  column->addLayout(row);
  column->addWidget(SourceLabel);
  // The button and Enter in either edit all run Apply; the outcome it returns is dropped here.
  connect(ApplyButton, &QPushButton::clicked, this, [this] { Apply(); });
  connect(CtdiVolEdit, &QLineEdit::returnPressed, this, [this] { Apply(); });
  connect(PitchEdit, &QLineEdit::returnPressed, this, [this] { Apply(); });
}

void CtdiVolBox::SetScan(const ScanBeam& beam, const QString& folder,
                         const std::optional<CtdiVolSource>& from) {
  beam_ = beam;
  folder_ = folder;
  CtdiVolEdit->setText(from ? Number(from->CtdiVolMilliGray) : QString());
  // Any phantom other than 16 selects the 32 cm entry.
  PhantomChoice->setCurrentIndex(from && from->PhantomCm == 16 ? 1 : 0);
  PitchEdit->setText(from ? Number(from->Pitch) : QStringLiteral("1"));
  SourceLabel->setText(
      from ? QString::fromStdString(CtdiVolSourceText(from->CtdiVolMilliGray, from->PhantomCm,
                                                      from->Pitch, from->CtdiResult))
           : QStringLiteral("同じビームの CTDI 結果から空気カーマを求めます"));
}

CtdiVolOutcome CtdiVolBox::Apply() {
  // The phantom is read before the call so that the same value can be passed to OfferCtdiRun.
  const int phantomCm = PhantomChoice->currentData().toInt();
  CtdiVolOutcome outcome =
      KermaFromCtdiVol(CtdiVolEdit->text(), phantomCm, PitchEdit->text(), beam_, folder_);
  if (outcome.Scale) {
    // On success the label shows the source text carried by the scale rather than the text SetScan
    // built.
    SourceLabel->setText(QString::fromStdString(outcome.Scale->Source));
    emit KermaChosen(*outcome.Scale, *outcome.From);
    return outcome;
  }
  ShowMessage(this, outcome.Problem, MessageIcon::Exclamation);
  // Only a missing CTDI result leads to the offer, and it comes after the message has been shown.
  if (outcome.NoCtdiResult) OfferCtdiRun(phantomCm);
  return outcome;
}

void CtdiVolBox::OfferCtdiRun(int phantomCm) {
  // A run that cannot find its spectrum would only fail in the terminal.
  ScanBeam beam = beam_;
  const std::optional<std::string> spectrum =
      SpectrumFileFor(QFile::encodeName(folder_).toStdString(), beam);
  if (!spectrum) {
    ShowMessage(this,
                QStringLiteral("*** CTDI 計算を用意できません ***\n\n"
                               "スペクトルファイル %1 が作業フォルダ（%2）にも、その spectra "
                               "フォルダにもありません。\nそこに置いてから CTDIvol をもう一度"
                               "適用してください。")
                    .arg(QString::fromStdString(beam.Spectrum), folder_),
                MessageIcon::Exclamation);
    return;
  }
  beam.SpectrumFile = *spectrum;
  const QString name = CtdiJobName(beam_, phantomCm);
  // 1e6 × 7.5e-5 = 75 s.
  const double seconds = CTDI_RUN_HISTORIES * MEASURED_SECONDS_PER_HISTORY;
  // The estimate shown is max(1, round(75 / 60)) = 1 minute; the floor of 1 keeps a short run from
  // showing 0. The error shown is round(0.01103 × 1000) / 10 = 1.1 %.
  const int answer = AskQuestion(
      this,
      QStringLiteral("同じビームの CTDI 計算を作業フォルダで実行しますか？\n\n"
                     "%1.json（%2、%3 cm ファントム、%4 ヒストリー）を書いて計算エンジンを"
                     "起動します。\n"
                     "見込み：1 コアで約 %5 分、CTDIw の相対標準誤差 約 %6 %\n"
                     "終わったら CTDIvol をもう一度適用してください。")
          .arg(name, BeamText(beam_))
          .arg(phantomCm)
          .arg(QString::fromStdString(PlainNumberText(CTDI_RUN_HISTORIES)))
          .arg(std::max(1.0, std::round(seconds / 60)))
          .arg(Number(std::round(CtdiRunRelativeError(CTDI_RUN_HISTORIES) * 1000) / 10)),
      {QStringLiteral("実行する"), QStringLiteral("やめる")});
  // Answer 0 is the first button, the one that runs; any other answer cancels.
  if (answer != 0) return;
  const QString jobFile = QDir(folder_).filePath(name + ".json");
  const std::string text = CtdiJobText(name.toStdString(), beam, phantomCm, CTDI_RUN_HISTORIES);
  // The text is committed as a unit; on failure, Failure().reason is converted from the local
  // 8-bit encoding for display.
  tsl2::SafeFileWriter writer(QFile::encodeName(jobFile).toStdString());
  writer.Write(text);
  if (!writer.Commit()) {
    ShowMessage(this,
                QStringLiteral("*** CTDI 計算のジョブを書き込めません ***\n\n%1\n\n詳細：%2")
                    .arg(jobFile, QString::fromLocal8Bit(writer.Failure().reason.c_str())),
                MessageIcon::Exclamation);
    return;
  }
  // Emitted only after the job file has been committed.
  emit CtdiRunWanted(jobFile);
}

}  // namespace tessalin
