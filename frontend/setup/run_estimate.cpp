/*
 * Guesses a new run's time and error from the run records of a working folder. FindSpeedReference
 * reads the *.run.json files newest first through ReadReference, which keeps only classic or
 * parallel records of measurable time, and returns the first one of the wanted mode. EstimateRun
 * scales that record's speed per core and its median error to the new count. EstimateText, with
 * ApproximateTime, puts the result into the setup window's Japanese line, or says why there is
 * none.
 */
#include "run_estimate.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

#include "run_record.h"

namespace tessalin {
namespace {

std::optional<SpeedReference> ReadReference(const QFileInfo& file) {
  if (file.size() > static_cast<qint64>(tsl2::RUN_RECORD_MAX_BYTES)) return std::nullopt;
  QFile in(file.filePath());
  if (!in.open(QIODevice::ReadOnly)) return std::nullopt;
  const QByteArray text = in.readAll();
  const auto record = tsl2::ParseRunRecord(std::string_view(text.constData(), text.size()));
  if (!record) return std::nullopt;
  if (record->Mode != "classic" && record->Mode != "parallel") return std::nullopt;
  // Threads and ranks each count as at least 1, so 4 threads with 0 ranks make 4 cores.
  const int cores = std::max(1, record->Threads) * std::max(1, record->Ranks);
  // A run of no measurable time says nothing about the speed.
  if (!(record->WallSeconds > 0.01) || !(record->Histories >= 1)) return std::nullopt;
  SpeedReference reference;
  reference.RecordFile = file.fileName();
  reference.Mode = QString::fromStdString(record->Mode);
  reference.Histories = record->Histories;
  reference.Cores = cores;
  reference.WallSeconds = record->WallSeconds;
  reference.MedianError = record->MedianRelativeErrorTotal;
  return reference;
}

QString Exponent(double value) {
  // "1.0E+06", as the viewer shows history counts.
  return QString::asprintf("%.1E", value);
}

}  // namespace

std::optional<SpeedReference> FindSpeedReference(const QString& folder, int cores) {
  // One core asks for a classic record, more cores for a parallel one.
  const QString wanted = cores > 1 ? QStringLiteral("parallel") : QStringLiteral("classic");
  const QFileInfoList files =
      QDir(folder).entryInfoList({QStringLiteral("*.run.json")}, QDir::Files | QDir::Readable,
                                 QDir::Time);  // newest first
  std::optional<SpeedReference> other;
  for (const QFileInfo& file : files) {
    auto reference = ReadReference(file);
    if (!reference) continue;
    if (reference->Mode == wanted) return reference;
    // Files come newest first, so the record kept here is the newest of the other mode; it is
    // returned only when no record of the wanted mode turns up.
    if (!other) other = std::move(reference);
  }
  return other;
}

RunEstimate EstimateRun(const SpeedReference& reference, double histories, int cores) {
  RunEstimate estimate;
  // Histories per core-second: 1.0E+06 histories in 100 s on 4 cores give 2500, so 1.0E+07
  // histories on 8 cores take 1.0E+07 / (2500 × 8) = 500 s; cores below 1 count as 1.
  const double perCoreSecond = reference.Histories / (reference.WallSeconds * reference.Cores);
  estimate.Seconds = histories / (perCoreSecond * std::max(1, cores));
  // A median error of 0.02 at 1.0E+06 histories becomes 0.02 × sqrt(0.1) ≈ 0.0063 at 1.0E+07.
  if (reference.MedianError && histories > 0)
    estimate.MedianError = *reference.MedianError * std::sqrt(reference.Histories / histories);
  return estimate;
}

QString ApproximateTime(double seconds) {
  // Under a minute the seconds are rounded and never shown below 1. After that, 3700 s rounds to
  // 62 minutes, 約 1 時間 2 分, and from 48 hours on, 200000 s gives 約 2 日.
  if (seconds < 60) return QStringLiteral("約 %1 秒").arg(std::max(1LL, std::llround(seconds)));
  const long long minutes = std::llround(seconds / 60);
  if (minutes < 60) return QStringLiteral("約 %1 分").arg(minutes);
  const long long hours = minutes / 60;
  if (hours < 48) return QStringLiteral("約 %1 時間 %2 分").arg(hours).arg(minutes % 60);
  return QStringLiteral("約 %1 日").arg(std::llround(seconds / 86400));
}

QString EstimateText(const std::optional<SpeedReference>& reference,
                     const std::optional<long long>& histories, int cores) {
  if (!reference)
    return QStringLiteral(
        "見積もり: この作業フォルダーに計算の記録（*.run.json）がないため、時間と誤差は"
        "まだ見積もれません（1.0E+06 ヒストリー程度の短い計算を一度すると見積もれます）");
  if (!histories || *histories < 1)
    return QStringLiteral("見積もり: ヒストリー数を入力すると、時間と誤差を見積もります");
  const RunEstimate estimate = EstimateRun(*reference, static_cast<double>(*histories), cores);
  QString text = QStringLiteral("見積もり: 所要時間 %1（%2 コア）")
                     .arg(ApproximateTime(estimate.Seconds))
                     .arg(cores);
  if (estimate.MedianError)
    text += QStringLiteral("、総線量の相対標準誤差の中央値 約 %1 %")
                .arg(100 * *estimate.MedianError, 0, 'f', 2);
  const QString run = reference->Mode == QLatin1String("classic")
                          ? QStringLiteral("1 コアの従来の計算")
                          : QStringLiteral("並列計算 %1 コア").arg(reference->Cores);
  text += QStringLiteral("\n（作業フォルダーの記録 %1 から: %2 で %3 ヒストリー %4")
              .arg(reference->RecordFile, run, Exponent(reference->Histories),
                   QString::fromStdString(tsl2::FormatRunTime(reference->WallSeconds)));
  if (reference->MedianError)
    text += QStringLiteral("、誤差の中央値 %1 %").arg(100 * *reference->MedianError, 0, 'f', 2);
  return text + QStringLiteral("）");
}

}  // namespace tessalin
