/*
 * Turns a result-file problem into the Japanese message box text. ResultErrorMessage picks a
 * reason for each problem kind and puts it under a heading and the file's bare name. For EndsEarly
 * and NotANumber it names the value through ResultFieldText, and the offending bytes pass through
 * FromCp932 and PrintableForMessage. CommandLineText flattens such a message to one line.
 */
#include "viewer_messages.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include "text_codec.h"

namespace tessalin {

QString ResultFieldText(const std::string& field) {
  struct Name {
    const char* field;
    const char* text;
  };
  // The header's values in the words of the setup window and the summary.
  static const Name names[] = {
      {"ConditionComment", "スペクトルファイル名（1 行目）"},
      {"SourceAxisDistance", "焦点 - 回転中心間距離 (SAD)"},
      {"BeamWidthRotation", "線束の大きさ（回転方向）"},
      {"BeamWidthAxial", "線束の大きさ（体軸方向）"},
      {"PhantomA", "ファントムの a"},
      {"PhantomB", "ファントムの b"},
      {"HistoryCount", "ヒストリー数"},
  };
  // Exact names are tried first, in table order.
  for (const Name& name : names) {
    if (field == name.field) return QString::fromUtf8(name.text);
  }
  // Any other name containing "dose" counts as a dose value; anything left is shown as the reader
  // named it.
  if (field.find("dose") != std::string::npos) return QStringLiteral("線量の値");
  return QString::fromStdString(field);
}

QString ResultErrorMessage(const ResultFileProblem& problem) {
  QString reason;
  switch (problem.Problem) {
    case ResultProblem::CannotOpen:
      reason = QStringLiteral("ファイルを開けません");
      break;
    case ResultProblem::CannotRead:
      reason = QStringLiteral("ファイルを読めません");
      break;
    case ResultProblem::TooLarge:
      reason = QStringLiteral("結果ファイルとしては大きすぎます");
      break;
    case ResultProblem::Folder:
      reason = QStringLiteral("フォルダです（結果ファイルではありません）");
      break;
    case ResultProblem::NotRegular:
      reason = QStringLiteral("通常のファイルではありません（装置や名前付きパイプは読みません）");
      break;
    case ResultProblem::EndsEarly:
      // Cut within the first line: nothing of a result file is there at all.
      if (problem.Field == "ConditionComment") {
        reason = QStringLiteral("1 行目の途中で終わっています（結果ファイルではありません）");
        break;
      }
      // With no Field, only the line is known, so the reason names the line and no value.
      reason = problem.Field.empty()
                   ? QStringLiteral("データが途中で終わっています（%1 行）").arg(problem.Line)
                   : QStringLiteral("データが %1 行目で終わっていて、%2 がありません")
                         .arg(problem.Line)
                         .arg(ResultFieldText(problem.Field));
      break;
    case ResultProblem::NotANumber:
      reason = QStringLiteral("%1 行目：%2 であるべき所に「%3」があります")
                   .arg(problem.Line)
                   .arg(ResultFieldText(problem.Field))
                   .arg(PrintableForMessage(FromCp932(problem.Text)));
      break;
    case ResultProblem::OutOfMemory:
      reason = QStringLiteral("メモリが足りません");
      break;
  }
  // The path goes through QFile::decodeName and QFileInfo::fileName, so the box shows the name
  // without its folder.
  return QStringLiteral("*** 結果ファイルを読み込めません ***\n\n%1\n%2")
      .arg(QFileInfo(QFile::decodeName(QByteArray::fromStdString(problem.File))).fileName(),
           reason);
}

QString CommandLineText(const QString& message) {
  QStringList parts;
  // Each line is trimmed and blank ones are dropped, e.g. "a\n\n b " becomes "a b".
  for (const QString& line : message.split(QLatin1Char('\n'))) {
    if (!line.trimmed().isEmpty()) parts << line.trimmed();
  }
  return parts.join(QLatin1Char(' '));
}

}  // namespace tessalin
