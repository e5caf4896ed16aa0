/*
 * Builds the texts that describe a run: the conditions line under a rendered picture, the
 * summary's one record line and the record's tool-tip details. Each builder reads the result
 * header's fields and, when present, the run record. Every text taken from the files goes through
 * PrintableText, and numbers go through FormatNumber patterns. WholeCount and RecordDate are
 * shared by the builders for history counts and start times.
 */
#include "run_conditions.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

#include "number_pattern.h"
#include "printable_text.h"

namespace tessalin {

namespace {

QString Printable(const std::string& text) {
  return QString::fromStdString(tsl2::PrintableText(text));
}

QString Number(double value, const char* pattern) {
  return QString::fromStdString(FormatNumber(value, pattern));
}

}  // namespace

QString WholeCount(double count) {
  // Rounds to the nearest whole number first, so a fractional count still prints as digits only.
  QString digits = QString::number(static_cast<long long>(std::llround(count)));
  const int sign = digits.startsWith(QLatin1Char('-')) ? 1 : 0;
  // Inserts a space every three digits from the right and stops before a leading minus sign:
  // "999072" becomes "999 072", "-1234" becomes "-1 234", and "-123" is left alone because at
  // reaches 1, which is not past the sign.
  for (qsizetype at = digits.size() - 3; at > sign; at -= 3) digits.insert(at, QLatin1Char(' '));
  return digits;
}

QString RecordDate(const std::string& isoTime) {
  // Matches only the leading date and hours:minutes, so seconds and any zone suffix are dropped.
  static const QRegularExpression iso(QStringLiteral("^(\\d{4}-\\d{2}-\\d{2})T(\\d{2}:\\d{2})"));
  const QRegularExpressionMatch match = iso.match(QString::fromStdString(isoTime));
  if (match.hasMatch()) return match.captured(1) + QLatin1Char(' ') + match.captured(2);
  return Printable(isoTime);
}

QString RunConditionsLine(const tsl2::ResultHeader& header, const QString& comment,
                          const std::optional<tsl2::RunRecord>& record,
                          const QDateTime& resultTime) {
  QStringList parts;
  // The comment is trimmed before it is made printable, so whitespace around the header's line
  // never shows.
  parts << QString::fromStdString(tsl2::PrintableText(comment.trimmed().toStdString()));
  parts << QStringLiteral("SAD %1 cm").arg(Number(header.SourceAxisDistance, "#0.0"));
  parts << QStringLiteral("beam %1 \u00d7 %2 cm")
               .arg(Number(header.BeamWidthRotation, "#0.0"),
                    Number(header.BeamWidthAxial, "#0.0"));
  parts << QStringLiteral("phantom a %1 \u00d7 b %2 cm")
               .arg(Number(header.PhantomA, "#0.0"), Number(header.PhantomB, "#0.0"));
  parts << QStringLiteral("%1 histories").arg(Number(header.HistoryCount, "0.0E+00"));
  if (record && record->HistoriesSimulated) {
    // The simulated count is appended to the histories part itself, so the separator never falls
    // between the requested and the run counts.
    parts.last() += QStringLiteral(" (%1 simulated)").arg(WholeCount(*record->HistoriesSimulated));
  }
  if (record) {
    parts << QStringLiteral("%1 estimator").arg(Printable(record->Estimator));
    if (record->MedianRelativeErrorTotal) {
      // The engine's median is over every cell of the grid that got dose,
      // not the viewer's central 4 x 4 cm of one plane: the line says so.
      parts << QStringLiteral(
                   "median relative standard error %1 % (total dose, all cells with dose)")
                   .arg(Number(*record->MedianRelativeErrorTotal * 100, "0.00"));
    }
    // The record's start time wins over the file's time, which is used only when there is no
    // record.
    parts << RecordDate(record->StartTime);
  } else if (resultTime.isValid()) {
    parts << resultTime.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
  }
  // Parts are joined with a spaced middle dot, so an empty comment still leaves its separator.
  return parts.join(QStringLiteral(" \u00b7 "));
}

QString RecordSummaryLine(const std::optional<tsl2::RunRecord>& record) {
  if (!record) return {};
  // The header's count above it is the one asked for; the record knows the
  // histories run. Short, to fit the one line under the summary: the tool
  // tip says it in full.
  const QString runTime = QString::fromStdString(tsl2::FormatRunTime(record->WallSeconds));
  // Without a simulated count the line falls back to the estimator and the run time alone.
  if (record->HistoriesSimulated) {
    return QStringLiteral("%1, %2 in %3")
        .arg(Printable(record->Estimator), WholeCount(*record->HistoriesSimulated), runTime);
  }
  return QStringLiteral("%1, run %2").arg(Printable(record->Estimator), runTime);
}

QString RecordDetails(const std::optional<tsl2::RunRecord>& record) {
  if (!record) return {};
  QStringList lines;
  QString program =
      Printable(record->ProgramName) + QLatin1Char(' ') + Printable(record->ProgramVersion);
  // The revision is added in parentheses only when the record has one.
  if (!record->GitRevision.empty()) program += " (" + Printable(record->GitRevision) + ")";
  lines << program;
  lines << QStringLiteral("Estimator: %1").arg(Printable(record->Estimator));
  if (record->HistoriesSimulated) {
    lines << QStringLiteral("Histories: %1 simulated of %2 requested")
                 .arg(WholeCount(*record->HistoriesSimulated), WholeCount(record->Histories));
  }
  lines << QStringLiteral("Run: %1, %2 thread(s) \u00d7 %3 rank(s)")
               .arg(Printable(record->Mode))
               .arg(record->Threads)
               .arg(record->Ranks);
  lines << QStringLiteral("Started: %1").arg(RecordDate(record->StartTime));
  lines << QStringLiteral("Run time: %1 (processor %2)")
               .arg(QString::fromStdString(tsl2::FormatRunTime(record->WallSeconds)),
                    QString::fromStdString(tsl2::FormatRunTime(record->CpuSeconds)));
  lines << QStringLiteral("Host: %1").arg(Printable(record->Host));
  return lines.join(QLatin1Char('\n'));
}

}  // namespace tessalin
