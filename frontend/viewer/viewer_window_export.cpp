// What Form2's strip under the layout does (its controls are
// KermaExportStrip's): the free-in-air kerma the user measured for the scan,
// kept beside the result, the doses in mGy that follow from it, and the
// export of the loaded result beside its file.
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "air_kerma.h"
#include "dose_export.h"
#include "message_box.h"
#include "number_input.h"
#include "kerma_export_strip.h"
#include "milligray_readout.h"
#include "number_pattern.h"
#include "text_codec.h"
#include "viewer_window.h"

namespace tessalin {
namespace {

QString FileNameText(const std::filesystem::path& file) {
  return QFile::decodeName(QByteArray::fromStdString(file.filename().string()));
}

QString FolderText(const std::filesystem::path& file) {
  return QFile::decodeName(QByteArray::fromStdString(file.parent_path().string()));
}

}  // namespace

void Form2::BuildExportStrip() {
  strip_ = new KermaExportStrip(layout_, LAYOUT_HEIGHT);
  AirKermaBox = strip_->AirKermaBox;
  PrimaryMilliGrayBox = strip_->PrimaryMilliGrayBox;
  ScatteredMilliGrayBox = strip_->ScatteredMilliGrayBox;
  TotalMilliGrayBox = strip_->TotalMilliGrayBox;
  ExportButton = strip_->ExportButton;
  StoredKermaNote = strip_->StoredKermaNote;
  connect(strip_, &KermaExportStrip::KermaEdited, this, &Form2::AirKermaEdited);
  connect(strip_, &KermaExportStrip::ExportClicked, this, [this] { ExportShown(); });
}

void Form2::ShowExportState() { strip_->SetResultLoaded(resultLoaded_); }

void Form2::AirKermaEdited() { EnterAirKerma(AirKermaBox->text()); }

bool Form2::EnterAirKerma(const QString& text) {
  if (!resultLoaded_) return false;
  std::optional<double> kerma;
  if (!text.trimmed().isEmpty()) {
    // Read as the setup window reads its boxes, so that both refuse "12,5"
    // in the same words; the range is the kerma file's.
    QString reason;
    const std::optional<double> typed = ReadDecimalInput(text, &reason);
    if (typed) kerma = ParseAirKerma(PlainNumberText(*typed));
    if (!kerma) {
      if (typed) reason = QStringLiteral("範囲の外です");
      // Back to the kerma in effect first: the message takes the focus, and
      // the box must not offer the refused text again when it loses it.
      ShowAirKerma();
      ShowMessage(this,
                  QStringLiteral("*** 空気カーマの値に誤りがあります ***\n\n"
                                 "空気カーマには正の数値（mGy）を入力してください\n"
                                 "（0.000001 から 1000000 まで）\n"
                                 "%1\n"
                                 "入力：「%2」")
                      .arg(reason, PrintableForMessage(text)),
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
        QStringLiteral("*** 空気カーマを保存できません ***\n\n%1 に書き込めません\n\n詳細：%2")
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
  strip_->ShowKerma(airKerma_, storedKermaNote_);
  ShowMilliGrayReadouts();
}

void Form2::ShowMilliGrayReadouts() {
  if (!airKerma_ || !shownDoses_) {
    EmptyMilliGrayReadouts();
    return;
  }
  const std::array<QLineEdit*, 3> boxes = strip_->MilliGrayBoxes();
  for (std::size_t k = 0; k < shownDoses_->size(); ++k) {
    const ShownDose& dose = (*shownDoses_)[k];
    ShowFittedText(boxes[k], MilliGrayReadoutTexts(dose.Fraction, dose.RelativeError, *airKerma_),
                   "mGy");
  }
}

void Form2::EmptyMilliGrayReadouts() { strip_->EmptyMilliGray(); }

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
    failure = QStringLiteral("%1 を書き込めません\n\n詳細：%2")
                  .arg(FileNameText(error.File()), QString::fromLocal8Bit(error.Reason().c_str()));
  } catch (const std::exception& error) {
    failure = QStringLiteral("書き込みの途中で問題が起きました\n\n詳細：%1")
                  .arg(QString::fromLocal8Bit(error.what()));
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
