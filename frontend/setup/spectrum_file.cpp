#include "spectrum_file.h"

#include <QFile>
#include <QFileInfo>
#include <new>
#include <string>
#include <string_view>

#include "bounded_file.h"
#include "file_error.h"
#include "spectrum_format.h"
#include "input_file.h"
#include "text_codec.h"

namespace tessalin {
namespace {

[[noreturn]] void Fail(const QString& path, const QString& reason) {
  const QString message = QStringLiteral("*** スペクトルファイルを読み込めません ***\n\n%1\n%2")
                              .arg(QFileInfo(path).fileName(), reason);
  throw SpectrumFileError(message.toUtf8().toStdString());
}

// The whole file, read only after making sure that reading it can neither
// block (a named pipe), spin (a device) nor swallow the memory (a huge file):
// looked at first, for a reason worded for the user, then read by the shared
// bounded reader, which checks again on what it opened.
std::string ReadSpectrumBytes(const QString& path) {
  const std::string name = QFile::encodeName(path).toStdString();
  const InputFileCheck check = CheckInputFile(name, MAX_SPECTRUM_FILE_BYTES);
  const QString notRegular =
      QStringLiteral("通常のファイルではありません（装置や名前付きパイプは読みません）");
  switch (check.problem) {
    case InputFileProblem::None:
      break;
    case InputFileProblem::Missing:
      Fail(path, QStringLiteral("ファイルを開けません"));
    case InputFileProblem::Folder:
      Fail(path, QStringLiteral("フォルダです。スペクトルファイルを選んで下さい"));
    case InputFileProblem::NotRegular:
      Fail(path, notRegular);
    case InputFileProblem::TooLarge:
      Fail(path, QStringLiteral(
                     "ファイルが大きすぎます（%1 バイト。スペクトルファイルは %2 バイト以下です）")
                     .arg(check.size)
                     .arg(MAX_SPECTRUM_FILE_BYTES));
  }
  try {
    return tsl2::ReadBoundedFile(name, MAX_SPECTRUM_FILE_BYTES, "too large");
  } catch (const tsl2::FileError& error) {
    // What stands there now is not what was looked at.
    if (error.operation() == tsl2::FailedOperation::Open)
      Fail(path, QStringLiteral("ファイルを開けません"));
    if (error.readProblem() == tsl2::ReadProblem::TooLarge)
      Fail(path, QStringLiteral("ファイルが読み込み中に大きくなりすぎました"));
    if (error.readProblem() == tsl2::ReadProblem::Other)
      Fail(path, QStringLiteral("ファイルを読み込めません"));
    Fail(path, notRegular);
  }
}

std::string WithoutLineEnd(std::string line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

// The library's reason, worded for the user.
QString ReasonText(const tsl2::SpectrumFileError& error) {
  switch (error.problem()) {
    case tsl2::SpectrumProblem::Empty:
      return QStringLiteral("ファイルが空です");
    case tsl2::SpectrumProblem::EndsEarly:
      return QStringLiteral("データが途中で終わっています（%1 行）").arg(error.line());
    case tsl2::SpectrumProblem::NotANumber:
      return QStringLiteral("%1 行目：数値であるべき所に「%2」があります")
          .arg(error.line())
          .arg(PrintableForMessage(FromCp932(error.text())));
    case tsl2::SpectrumProblem::DirectionCount:
      return QStringLiteral(
                 "%1 行目：方向の番号 N = %2 は 0 から %3 までの整数でなければなりません")
          .arg(error.line())
          .arg(error.value())
          .arg(MAX_LAST_DIRECTION);
    case tsl2::SpectrumProblem::NoPositiveCentral:
      return QStringLiteral("中心方向のスペクトルに正の値がありません");
    case tsl2::SpectrumProblem::Impossible:
      if (error.field() == "Position")
        return QStringLiteral("%1 行目：位置 %2 cm が前の方向の位置より小さくなっています")
            .arg(error.line())
            .arg(error.value());
      return QStringLiteral("%1 行目：%2 に負の値 %3 があります")
          .arg(error.line())
          .arg(error.field() == "Filtration" ? QStringLiteral("フィルタの厚さ")
                                             : QStringLiteral("スペクトル"))
          .arg(error.value());
  }
  return QString::fromStdString(error.what());
}

}  // namespace

QString ReadSpectrumComment(const QString& path) {
  const std::string bytes = ReadSpectrumBytes(path);
  return FromCp932(WithoutLineEnd(bytes.substr(0, bytes.find('\n'))));
}

namespace {

SpectrumVariables LoadSpectrumFile(const QString& path) {
  const std::string bytes = ReadSpectrumBytes(path);
  tsl2::SpectrumTable table;
  try {
    table =
        tsl2::ParseSpectrumText(std::string_view(bytes), QFileInfo(path).fileName().toStdString());
  } catch (const tsl2::SpectrumFileError& error) {
    Fail(path, ReasonText(error));
  }

  SpectrumVariables loaded;
  loaded.SpectrumComment = FromCp932(table.Comment);
  loaded.LoadedFileName = QFileInfo(path).fileName();
  loaded.LastDirection = table.LastDirection();
  for (int j = 0; j <= loaded.LastDirection; ++j) {
    loaded.DirectionPosition[j] = table.Position[j];
    loaded.DirectionFiltration[j] = table.Filtration[j];
    for (int k = 1; k <= ENERGY_BINS; ++k) loaded.DirectionFluence[j][k] = table.Fluence[j][k - 1];
  }
  loaded.CentralFluenceMax = 0;
  for (int k = 1; k <= ENERGY_BINS; ++k) {
    if (loaded.DirectionFluence[0][k] > loaded.CentralFluenceMax)
      loaded.CentralFluenceMax = loaded.DirectionFluence[0][k];
  }
  return loaded;
}

}  // namespace

bool LooksLikeSpectrumFile(const QString& path) {
  QFile file(path);
  if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly)) return false;
  constexpr qint64 LOOK_BYTES = 4096;
  const QByteArray start = file.read(LOOK_BYTES);
  const qsizetype firstLineEnd = start.indexOf('\n');
  if (firstLineEnd < 0) return false;
  // The next field: up to a comma or a line end, blanks and quotes around it
  // dropped; blank lines before it skipped.
  qsizetype i = firstLineEnd + 1;
  QByteArray field;
  while (i < start.size()) {
    qsizetype end = i;
    while (end < start.size() && start[end] != ',' && start[end] != '\n') ++end;
    field = start.mid(i, end - i).trimmed();
    if (field.size() >= 2 && field.startsWith('"') && field.endsWith('"'))
      field = field.mid(1, field.size() - 2).trimmed();
    if (!field.isEmpty() || end >= start.size() || start[end] == ',') break;
    i = end + 1;
  }
  // Any whole number passes: a count out of range is the load's to report.
  if (field.isEmpty() || field.size() > 4) return false;
  for (char c : field)
    if (c < '0' || c > '9') return false;
  return true;
}

SpectrumVariables ReadSpectrumFile(const QString& path) {
  try {
    return LoadSpectrumFile(path);
  } catch (const std::bad_alloc&) {
    // No exception may cross the event loop: a load that runs out of memory
    // is a message like any other bad file, and the loaded data stays.
    Fail(path, QStringLiteral("メモリが足りないため読み込めません"));
  }
}

}  // namespace tessalin
