#include "viewer_uncertainty.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <new>
#include <system_error>

#include "file_error.h"
#include "input_file.h"
#include "result_commit.h"
#include "uncertainty_format.h"
#include "text_codec.h"
#include "viewer_messages.h"

namespace tessalin {

namespace {

// A sidecar is 21.6 MB (tsl2::UNCERTAINTY_FILE_BYTES); a little slack for
// line ends, but nothing many times that.
constexpr std::uintmax_t MAX_UNCERTAINTY_BYTES = std::uintmax_t{64} << 20;

// Marks the load refused: the message for the user, and the reader's own
// account for logs and the command line.
void Refuse(UncertaintyLoad& load, const tsl2::FileError& error, const QString& reason = {}) {
  load.Uncertainty.reset();
  load.Refusal = UncertaintyRefusalText(error, reason);
  load.RefusalProblem = UncertaintyProblemText(error, reason);
  load.RefusalReason = error.what();
}

// The sidecar read, not yet checked against the result. Touches no widget,
// so it may run on a worker thread.
UncertaintyLoad ReadUncertainty(const std::string& resultPath) {
  UncertaintyLoad load;
  tsl2::SettleResultFiles(resultPath);
  load.File = tsl2::UncertaintyFileFor(resultPath).string();
  // A folder or a named pipe under the sidecar's name would fail late or
  // block the load; a file many times a sidecar's size is something else.
  const InputFileCheck check = CheckInputFile(load.File, MAX_UNCERTAINTY_BYTES);
  if (check.problem == InputFileProblem::Missing) return load;  // an older result: dose only
  if (check.problem != InputFileProblem::None) {
    const bool tooLarge = check.problem == InputFileProblem::TooLarge;
    const char* reason =
        tooLarge ? "the file is too large to be an uncertainty file"
                 : "not a regular file (a folder, a device or a named pipe is not read)";
    Refuse(load, tsl2::FileError(tsl2::FailedOperation::Open, load.File, reason),
           tooLarge
               ? QStringLiteral("不確かさファイルとしては大きすぎます")
               : QStringLiteral(
                     "通常のファイルではありません（フォルダ、装置、名前付きパイプは読みません）"));
    return load;
  }
  try {
    auto uncertainty = std::make_unique<ViewerUncertainty>();
    ViewerDose& errors = uncertainty->RelativeError;
    tsl2::ReadUncertaintyFile(
        load.File, load.Header, [&errors](int component, int cellY, int cellZ) {
          return &errors(static_cast<DoseComponent>(component), 1, cellY, cellZ);
        });
    uncertainty->ReferenceError = load.Header.ReferenceError;
    load.Uncertainty = std::move(uncertainty);
  } catch (const tsl2::FileError& error) {
    Refuse(load, error);
  } catch (const std::bad_alloc&) {
    Refuse(load, tsl2::FileError(tsl2::FailedOperation::Read, load.File, "not enough memory"),
           QStringLiteral("メモリが足りません"));
  }
  return load;
}

void MatchUncertainty(UncertaintyLoad& load, const ResultHeader& resultHeader) {
  if (!load.Uncertainty) return;
  try {
    // The header first, then the result the sidecar names by its SHA-256:
    // two runs of one job have the same header.
    tsl2::CheckUncertaintyPairsWithResult(load.Header, resultHeader, resultHeader.Sha256,
                                          load.File);
  } catch (const tsl2::FileError& error) {
    Refuse(load, error);
  }
}

// What is wrong with a sidecar that could not be read, in the user's words.
QString ReadFailureText(const tsl2::FileError& error) {
  if (error.operation() == tsl2::FailedOperation::Open) {
    return QStringLiteral("ファイルを開けません");
  }
  switch (error.readProblem()) {
    case tsl2::ReadProblem::EndsEarly:
      return QStringLiteral("ファイルが途中で終わっています");
    case tsl2::ReadProblem::NotANumber:
      return QStringLiteral("数値であるべき所に「%1」があります")
          .arg(PrintableForMessage(FromCp932(error.text())));
    case tsl2::ReadProblem::Other:
    case tsl2::ReadProblem::Folder:
    case tsl2::ReadProblem::NotRegular:
    case tsl2::ReadProblem::TooLarge:
      break;
  }
  return QStringLiteral("不確かさファイルの形になっていません");
}

}  // namespace

UncertaintyLoad LoadUncertainty(const std::string& resultPath, const ResultHeader& resultHeader) {
  UncertaintyLoad load = ReadUncertainty(resultPath);
  MatchUncertainty(load, resultHeader);
  return load;
}

UncertaintyReader::UncertaintyReader(const std::string& resultPath)
    // Either policy: without a thread to spare, the read runs in Finish().
    : read_(std::async(std::launch::async | std::launch::deferred,
                       [resultPath] { return ReadUncertainty(resultPath); })) {}

UncertaintyReader::~UncertaintyReader() {
  if (read_.valid()) read_.wait();
}

UncertaintyLoad UncertaintyReader::Finish(const ResultHeader& resultHeader) {
  UncertaintyLoad load = read_.get();
  MatchUncertainty(load, resultHeader);
  return load;
}

QString UncertaintyFieldText(const std::string& field) {
  struct Name {
    const char* field;
    const char* text;
  };
  static const Name names[] = {
      {"ReferenceError", "空気カーマ基準値の相対誤差"},
      {"relative error of the primary dose", "一次線量の相対誤差"},
      {"relative error of the scattered dose", "散乱線量の相対誤差"},
      {"relative error of the total dose", "全線量の相対誤差"},
      {"result-sha256", "結果ファイルの SHA-256"},
      {"estimator", "線量の推定法"},
  };
  for (const Name& name : names) {
    if (field == name.field) return QString::fromUtf8(name.text);
  }
  return ResultFieldText(field);  // the header's values, as the result file names them
}

QString UncertaintyRefusalText(const tsl2::FileError& error, const QString& reason) {
  const bool otherRun = error.operation() == tsl2::FailedOperation::Input;
  QString text = otherRun ? QStringLiteral("*** 不確かさファイルは別の計算のものです ***")
                          : QStringLiteral("*** 不確かさファイルを読み込めません ***");
  text += QStringLiteral("\n線量だけを表示します。\n\n");
  text += UncertaintyProblemText(error, reason);
  // The library's own account, with the values and counts it names, as the
  // technical detail after the Japanese.
  text += QStringLiteral("\n\n詳細：") + QString::fromStdString(error.what());
  return text;
}

QString UncertaintyRefusalLine(const UncertaintyLoad& load, const QString& consequence) {
  if (load.Refusal.isEmpty()) return {};
  return QStringLiteral("不確かさファイルを使えません：") + CommandLineText(load.RefusalProblem) +
         consequence + QStringLiteral(" 詳細：") + QString::fromStdString(load.RefusalReason);
}

QString UncertaintyProblemText(const tsl2::FileError& error, const QString& reason) {
  const bool otherRun = error.operation() == tsl2::FailedOperation::Input;
  QString text = QFileInfo(QFile::decodeName(QByteArray::fromStdString(error.file()))).fileName();
  text += "\n";
  if (error.line() > 0) text += QStringLiteral("%1 行目").arg(error.line());
  if (!error.field().empty()) text += "（" + UncertaintyFieldText(error.field()) + "）";
  if (otherRun) {
    text += QStringLiteral("が結果ファイルと違います");
  } else {
    if (error.line() > 0 || !error.field().empty()) text += QStringLiteral("：");
    text += reason.isEmpty() ? ReadFailureText(error) : reason;
  }
  return text;
}

}  // namespace tessalin
