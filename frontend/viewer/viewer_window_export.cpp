// What Form2's strip under the layout does (its controls are
// KermaExportStrip's): the free-in-air kerma the user measured for the scan,
// kept beside the result, the doses in mGy that follow from it, and the
// export of the loaded result beside its file.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <cmath>

#include "air_kerma.h"
#include "ctdi_calibration.h"
#include "ctdivol_box.h"
#include "dose_export.h"
#include "message_box.h"
#include "number_input.h"
#include "kerma_export_strip.h"
#include "milligray_readout.h"
#include "number_pattern.h"
#include "text_codec.h"
#include "viewer_window.h"
#include "window_moves.h"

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
  connect(strip_, &KermaExportStrip::KermaEdited, this, &Form2::AirKermaEdited);
  connect(strip_->CtdiVol, &CtdiVolBox::KermaChosen, this, &Form2::KeepCtdiVolKerma);
  connect(strip_->CtdiVol, &CtdiVolBox::CtdiRunWanted, this, &Form2::RunCtdiJob);
  connect(strip_, &KermaExportStrip::ExportClicked, this, [this] { ExportShown(); });
}

void Form2::ShowExportState() { strip_->SetResultLoaded(ResultLoaded()); }

void Form2::AirKermaEdited() {
  // Enter in a box left as shown is no new kerma: the one from a CTDIvol,
  // shown rounded, stays as it is.
  if (!strip_->AirKermaBox->isModified() && AirKerma()) return;
  EnterAirKerma(strip_->AirKermaBox->text());
}

bool Form2::EnterAirKerma(const QString& text) {
  if (!ResultLoaded()) return false;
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
  if (kerma == AirKerma()) {
    ShowAirKerma();  // "12.50" for 12.5: the box shows the kerma as kept
    return true;
  }
  try {
    WriteAirKerma(loaded_->File, loaded_->Header, kerma);
  } catch (const std::exception& error) {  // its what() is the reason alone
    ShowAirKerma();
    ShowMessage(
        this,
        QStringLiteral("*** 空気カーマを保存できません ***\n\n%1 に書き込めません\n\n詳細：%2")
            .arg(FileNameText(AirKermaFileOf(loaded_->File)), QString::fromLocal8Bit(error.what())),
        MessageIcon::Exclamation);
    return false;
  }
  loaded_->Kerma.reset();
  loaded_->KermaFrom.reset();
  if (kerma) loaded_->Kerma = KermaScale{*kerma, 0, {}};
  loaded_->StoredKermaNote.clear();  // the file now holds what the user typed
  ShowAirKerma();
  return true;
}

bool Form2::EnterCtdiVol(const QString& ctdiVol, int phantomCm, const QString& pitch) {
  if (!ResultLoaded()) return false;
  CtdiVolBox& box = *strip_->CtdiVol;
  box.CtdiVolEdit->setText(ctdiVol);
  box.PhantomChoice->setCurrentIndex(box.PhantomChoice->findData(phantomCm));
  box.PitchEdit->setText(pitch);
  return box.Apply().Scale.has_value() && Kerma() && !Kerma()->Source.empty();
}

void Form2::KeepCtdiVolKerma(const KermaScale& scale, const CtdiVolSource& from) {
  if (!ResultLoaded()) return;
  try {
    WriteAirKerma(loaded_->File, loaded_->Header, scale.MilliGray, from);
  } catch (const std::exception& error) {
    ShowMessage(
        this,
        QStringLiteral("*** 空気カーマを保存できません ***\n\n%1 に書き込めません\n\n詳細：%2")
            .arg(FileNameText(AirKermaFileOf(loaded_->File)), QString::fromLocal8Bit(error.what())),
        MessageIcon::Exclamation);
    return;
  }
  loaded_->Kerma = scale;
  loaded_->KermaFrom = from;
  loaded_->StoredKermaNote.clear();
  strip_->CtdiVolPopup->hide();
  ShowAirKerma();
}

void Form2::ShowInKerma(const std::optional<KermaScale>& kerma) {
  if (!ResultLoaded()) return;
  loaded_->Kerma = kerma;
  loaded_->KermaFrom.reset();
  loaded_->StoredKermaNote.clear();
  ShowAirKerma();
}

void Form2::RunCtdiJob(const QString& jobFile) {
  QString reason;
  if (app_.StartPhantomJob(jobFile, &reason)) return;
  ShowMessage(
      this,
      QStringLiteral("*** CTDI 計算を始められません ***\n\n%1 を書きました。作業フォルダで\n"
                     "TSL2-calc --job %2 --batch\nを実行してください。\n\n詳細：%3")
          .arg(FileNameText(QFile::encodeName(jobFile).toStdString()),
               QFileInfo(jobFile).fileName(), reason),
      MessageIcon::Exclamation);
}

void Form2::ShowStoredAirKerma() {
  const StoredAirKerma stored = ReadAirKerma(loaded_->File, loaded_->Header);
  loaded_->Kerma = stored.Scale();
  loaded_->KermaFrom = stored.FromCtdiVol;
  strip_->CtdiVol->SetScan(
      ScanBeamOf(loaded_->Header),
      QFile::decodeName(QByteArray::fromStdString(loaded_->File.parent_path().string())),
      stored.FromCtdiVol);
  // A kerma measured for other scan conditions (or a file that cannot be
  // read) is not used. No message: it would come back on every load of the
  // result. A note beside the empty box says so, and its tooltip says why,
  // until the user types a kerma for this result, which replaces the file.
  const std::filesystem::path file = AirKermaFileOf(loaded_->File);
  loaded_->StoredKermaNote =
      stored.Problem.empty() ? QString()
                             : QStringLiteral("%1 の空気カーマは使っていません：\n%2")
                                   .arg(FileNameText(file), QString::fromStdString(stored.Reason));
  ShowAirKerma();
}

void Form2::ShowAirKerma() {
  const std::optional<KermaScale> kerma = Kerma();
  strip_->ShowKerma(AirKerma(), loaded_ ? loaded_->StoredKermaNote : QString(),
                    kerma ? QString::fromStdString(kerma->Source) : QString());
  ShowMilliGrayReadouts();
  FollowKermaUnit();
}

void Form2::ShowMilliGrayReadouts() {
  const std::optional<KermaScale> kerma = Kerma();
  if (!kerma || !shownDoses_) {
    EmptyMilliGrayReadouts();
    return;
  }
  const std::array<QLineEdit*, 3> boxes = strip_->MilliGrayBoxes();
  for (std::size_t k = 0; k < shownDoses_->size(); ++k) {
    const ShownDose& dose = (*shownDoses_)[k];
    // The kerma's own error (a CTDI result's) joins every cell's.
    const double error = dose.RelativeError > 0
                             ? std::hypot(dose.RelativeError, kerma->RelativeSigma)
                             : kerma->RelativeSigma;
    ShowFittedText(boxes[k], MilliGrayReadoutTexts(dose.Fraction, error, kerma->MilliGray), "mGy");
  }
}

void Form2::EmptyMilliGrayReadouts() { strip_->EmptyMilliGray(); }

std::vector<std::filesystem::path> Form2::ExportShown() {
  if (!ResultLoaded()) return {};
  DoseScale scale;
  if (const std::optional<KermaScale> kerma = Kerma()) {
    scale.AirKermaMilliGray = kerma->MilliGray;
    scale.RelativeSigma = kerma->RelativeSigma;
    scale.Source = kerma->Source;
  }
  std::vector<std::filesystem::path> written;
  QString failure;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    written = ExportResult(loaded_->File, *loaded_->Dose, Uncertainty(), loaded_->Header,
                           axialPlane_, scale);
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
                    .arg(failure, FolderText(loaded_->File)),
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
                  .arg(FolderText(loaded_->File), names.join(QLatin1Char('\n')), unitText),
              MessageIcon::None);
  return written;
}

}  // namespace tessalin
