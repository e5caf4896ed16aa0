// Form2's strip under the layout: the free-in-air kerma the user measured for
// the scan, the doses in mGy that follow from it, and the export of the loaded
// result beside its file. A file of its own, as the uncertainty view, so that
// the layout's controls in viewer_window.cpp read without these cases.
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "air_kerma.h"
#include "appearance.h"
#include "dose_export.h"
#include "message_box.h"
#include "milligray_readout.h"
#include "number_pattern.h"
#include "text_codec.h"
#include "viewer_window.h"

namespace tessalin {
namespace {

// The strip's row, in twips: boxes a little taller than the % read-outs
// above (room for "± error" in the serif face), centred in the strip; labels
// share the boxes' height and centre their text on it.
constexpr int BOX_TOP = Form2::LAYOUT_HEIGHT + 105;
constexpr int BOX_HEIGHT = 390;

const QString KERMA_TIP = QStringLiteral(
    "このスキャン（同じスペクトル・SAD・線束の大きさ）で、ファントムを置かずに\n"
    "回転中心で測った空気中の空気カーマ（mGy）。例：電離箱で測った 100 mAs あたりの値。\n"
    "入力すると線量を mGy でも表示し、結果ファイルの横（名前.airkerma）に保存します。\n"
    "空にすると消します。");
const QString MILLIGRAY_TIP =
    QStringLiteral("空気カーマ（左）を入力すると、マウス位置の線量を mGy で表示します");
// Shown beside the empty kerma box when the one kept beside the result is not used.
const QString STORED_NOT_USED = QStringLiteral("保存値は使えません");

QString FileNameText(const std::filesystem::path& file) {
  return QFile::decodeName(QByteArray::fromStdString(file.filename().string()));
}

QString FolderText(const std::filesystem::path& file) {
  return QFile::decodeName(QByteArray::fromStdString(file.parent_path().string()));
}

// As rich text a tooltip wraps a long line (the kerma file's reasons run to
// two hundred characters) instead of running off the screen.
QString WrappingTip(const QString& text) {
  return "<p>" + text.toHtmlEscaped().replace('\n', QStringLiteral("<br>")) + "</p>";
}

// A label of the strip: its text centred on the row, ending at right (twips)
// when alignRight, else starting at left.
QLabel* AddStripLabel(QWidget* parent, const QString& name, const QString& text, const QFont& font,
                      int at, bool alignRight) {
  QLabel* label = MakeLabel(parent, name, text, at, BOX_TOP, -1, BOX_HEIGHT, Qt::black, font);
  label->setAlignment(Qt::AlignVCenter | (alignRight ? Qt::AlignRight : Qt::AlignLeft));
  if (alignRight) label->move(Twips(at) - label->width(), label->y());
  return label;
}

QLineEdit* AddStripBox(QWidget* parent, const QString& name, int left, int width,
                       const QColor& textColor) {
  return MakeTextBox(parent, name, TwipsRect(left, BOX_TOP, width, BOX_HEIGHT), textColor);
}

}  // namespace

void Form2::BuildExportStrip() {
  const QFont serif = SerifFont(12);
  const QFont unit = SerifFont(11);
  // An etched rule sets the strip off from the layout above it.
  auto* rule = new QFrame(this);
  rule->setFrameShape(QFrame::HLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setGeometry(Twips(120), Twips(LAYOUT_HEIGHT), Twips(21855) - Twips(120), 2);
  // The kerma under the left column and the sagittal map, its box in line
  // with the distance box Text6 above it.
  QLabel* kermaLabel = AddStripLabel(
      this, "Label44", QStringLiteral("空気カーマ（回転中心、空中）="), GothicFont(11), 4740, true);
  kermaLabel->setToolTip(KERMA_TIP);
  Text8 = AddStripBox(this, "Text8", 4800, 1395, Qt::black);
  Text8->setToolTip(KERMA_TIP);
  AddStripLabel(this, "Label45", "mGy", unit, 4800 + 1395 + 60, false);
  Label52 = AddStripLabel(this, "Label52", STORED_NOT_USED, GothicFont(10), 6900, false);
  QPalette notePalette = Label52->palette();
  notePalette.setColor(QPalette::WindowText, QColor(160, 0, 0));
  Label52->setPalette(notePalette);
  Label52->hide();
  connect(Text8, &QLineEdit::editingFinished, this, &Form2::AirKermaEdited);

  // The doses in mGy, coloured as the % boxes, each with its name and unit;
  // the middle one in line with the column of % boxes above, so the three
  // stand as one group between the kerma and the export button.
  constexpr int READOUT_PITCH = 3525, READOUT_WIDTH = 1425;  // twips
  const struct {
    QLineEdit** box;
    const char* name;
    const char* label;
    const char* caption;
    const char* unitLabel;
    int left;  // twips, of the box
    QColor color;
  } readouts[] = {
      {&Text9, "Text9", "Label46", "Primary", "Label47", 13800 - READOUT_PITCH, TEXT_RED},
      {&Text10, "Text10", "Label48", "Scattered", "Label49", 13800, TEXT_BLUE},
      {&Text11, "Text11", "Label50", "Total", "Label51", 13800 + READOUT_PITCH, Qt::black},
  };
  for (const auto& r : readouts) {
    AddStripLabel(this, r.label, r.caption, serif, r.left - 75, true);
    *r.box = AddStripBox(this, r.name, r.left, READOUT_WIDTH, r.color);
    AddStripLabel(this, r.unitLabel, "mGy", unit, r.left + READOUT_WIDTH + 60, false);
  }

  Command15 = MakeButton(this, "Command15", "Export", QRect(20160, LAYOUT_HEIGHT + 60, 1695, 480),
                         SerifFont(12));
  Command15->setToolTip(
      QStringLiteral("表示中の結果を結果ファイルと同じフォルダに書き出します：\n"
                     "線量（と相対誤差）のボリューム（NRRD、3D ソフト用）、\n"
                     "表示中の Axial 面・Sagittal 面・プロファイルの CSV。\n"
                     "空気カーマが入力されていれば線量は mGy、なければ %。"));
  connect(Command15, &QPushButton::clicked, this, [this] { ExportShown(); });

  EmptyMilliGrayReadouts();
  ShowExportState();
}

void Form2::ShowExportState() {
  Text8->setEnabled(resultLoaded_);
  Command15->setEnabled(resultLoaded_);
}

void Form2::AirKermaEdited() { EnterAirKerma(Text8->text()); }

bool Form2::EnterAirKerma(const QString& text) {
  if (!resultLoaded_) return false;
  std::optional<double> kerma;
  if (!text.trimmed().isEmpty()) {
    kerma = ParseAirKerma(text.toStdString());
    if (!kerma) {
      // Back to the kerma in effect first: the message takes the focus, and
      // the box must not offer the refused text again when it loses it.
      ShowAirKerma();
      ShowMessage(this,
                  QStringLiteral("*** 空気カーマの値に誤りがあります ***\n\n"
                                 "空気カーマには正の数値（mGy）を入力してください\n"
                                 "（0.000001 から 1000000 まで）\n"
                                 "入力：「%1」")
                      .arg(PrintableForMessage(text)),
                  MessageIcon::Exclamation);
      return false;
    }
  }
  if (kerma == airKerma_) {
    ShowAirKerma();  // "12.50" for 12.5: the box shows the kerma as kept
    return true;
  }
  try {
    WriteAirKerma(resultFile_, header_, kerma);
  } catch (const std::exception& error) {  // its what() is the reason alone
    ShowAirKerma();
    ShowMessage(
        this,
        QStringLiteral("*** 空気カーマを保存できません ***\n\n%1\n%2")
            .arg(FileNameText(AirKermaFileOf(resultFile_)), QString::fromLocal8Bit(error.what())),
        MessageIcon::Exclamation);
    return false;
  }
  airKerma_ = kerma;
  storedKermaNote_.clear();  // the file now holds what the user typed
  ShowAirKerma();
  return true;
}

void Form2::ShowStoredAirKerma() {
  const StoredAirKerma stored = ReadAirKerma(resultFile_, header_);
  airKerma_ = stored.MilliGray;
  // A kerma measured for other scan conditions (or a file that cannot be
  // read) is not used. No message: it would come back on every load of the
  // result. A note beside the empty box says so, and its tooltip says why,
  // until the user types a kerma for this result, which replaces the file.
  const std::filesystem::path file = AirKermaFileOf(resultFile_);
  storedKermaNote_ = stored.Problem.empty()
                         ? QString()
                         : QStringLiteral("%1 の空気カーマは使っていません：\n%2")
                               .arg(FileNameText(file), QString::fromStdString(stored.Reason));
  ShowAirKerma();
}

void Form2::ShowAirKerma() {
  Text8->setText(airKerma_ ? QString::fromStdString(PlainNumberText(*airKerma_)) : QString());
  Text8->setCursorPosition(0);
  const bool note = !storedKermaNote_.isEmpty() && !airKerma_;
  Label52->setVisible(note);
  Label52->setToolTip(note ? WrappingTip(storedKermaNote_) : QString());
  Text8->setToolTip(note ? WrappingTip(storedKermaNote_ + "\n\n" + KERMA_TIP) : KERMA_TIP);
  ShowMilliGrayReadouts();
}

void Form2::ShowMilliGrayReadouts() {
  if (!airKerma_ || !shownDoses_) {
    EmptyMilliGrayReadouts();
    return;
  }
  QLineEdit* const boxes[] = {Text9, Text10, Text11};
  for (std::size_t k = 0; k < shownDoses_->size(); ++k) {
    const ShownDose& dose = (*shownDoses_)[k];
    ShowFittedText(boxes[k], MilliGrayReadoutTexts(dose.Fraction, dose.RelativeError, *airKerma_),
                   "mGy");
  }
}

void Form2::EmptyMilliGrayReadouts() {
  for (QLineEdit* box : {Text9, Text10, Text11}) {
    box->clear();
    box->setToolTip(MILLIGRAY_TIP);
  }
}

std::vector<std::filesystem::path> Form2::ExportShown() {
  if (!resultLoaded_) return {};
  const DoseScale scale{airKerma_.value_or(0.0)};
  std::vector<std::filesystem::path> written;
  QString failure;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    written =
        ExportResult(resultFile_, *viewerDose_, uncertainty_.get(), header_, axialPlane_, scale);
  } catch (const ExportError& error) {
    failure = QStringLiteral("%1\n%2").arg(FileNameText(error.File()),
                                           QString::fromLocal8Bit(error.Reason().c_str()));
  } catch (const std::exception& error) {
    failure = QString::fromLocal8Bit(error.what());
  }
  // The message waits for the user; the wait cursor must not.
  QApplication::restoreOverrideCursor();
  if (!failure.isEmpty()) {
    ShowMessage(this,
                QStringLiteral("*** エクスポートできません ***\n\n%1\n\n（フォルダ：%2）")
                    .arg(failure, FolderText(resultFile_)),
                MessageIcon::Exclamation);
    return {};
  }
  QStringList names;
  for (const std::filesystem::path& file : written) names << FileNameText(file);
  const QString unitText =
      scale.InMilliGray()
          ? QStringLiteral("線量は mGy（空気カーマ %1 mGy）")
                .arg(QString::fromStdString(PlainNumberText(scale.AirKermaMilliGray)))
          : QStringLiteral("線量は %（空気カーマに対する相対値）");
  ShowMessage(this,
              QStringLiteral("*** エクスポートしました ***\n\nフォルダ：%1\n\n%2\n\n%3")
                  .arg(FolderText(resultFile_), names.join(QLatin1Char('\n')), unitText),
              MessageIcon::None);
  return written;
}

}  // namespace tessalin
