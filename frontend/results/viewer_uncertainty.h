// The uncertainty of a loaded result as the viewer holds it: its sidecar
// read beside the result file and checked against it, or why it cannot be.
#pragma once

#include <QString>
#include <future>
#include <memory>
#include <string>

#include "result_file.h"
#include "uncertainty_format.h"

namespace tsl2 {
class FileError;
}

namespace tessalin {

// What became of a result's sidecar on a load.
struct UncertaintyLoad {
  std::unique_ptr<ViewerUncertainty> Uncertainty;  // read and matching the result
  QString Refusal;            // why a sidecar that is there is not used (for the user), or empty
  QString RefusalProblem;     // its middle: the file, the line and what is wrong there
  std::string RefusalReason;  // the same, the reader's own account in English
  tsl2::UncertaintyHeader Header;  // as read, for the check against the result
  std::string File;                // the sidecar's path
};

// Reads the sidecar (NAME.err) of the result file at resultPath, whose header
// is resultHeader. No sidecar: neither member set, as for older results. A
// sidecar that cannot be read, is cut short or malformed, or belongs to
// another run: no uncertainty, and the refusal in words. Never throws.
UncertaintyLoad LoadUncertainty(const std::string& resultPath, const ResultHeader& resultHeader);

// LoadUncertainty in two halves, so that the sidecar, half as large again as
// the result, is read on a worker thread while the window's thread reads the
// result: the load stays within its tenth of a second. Nothing is shown or
// changed until Finish() returns, on the caller's thread.
class UncertaintyReader {
 public:
  // Starts reading the sidecar of the result file at resultPath.
  explicit UncertaintyReader(const std::string& resultPath);
  // Waits for the read if Finish() was not called (the result could not be read).
  ~UncertaintyReader();
  UncertaintyReader(const UncertaintyReader&) = delete;
  UncertaintyReader& operator=(const UncertaintyReader&) = delete;

  // Waits for the read and checks it against the result's header.
  UncertaintyLoad Finish(const ResultHeader& resultHeader);

 private:
  std::future<UncertaintyLoad> read_;
};

// The message for a refused sidecar: what is wrong and what the viewer does,
// then the file's name, the line, the value and what is wrong with it in the
// user's words (reason, when the caller has them, else worded from the
// error's kind), and the reader's own account in parentheses.
QString UncertaintyRefusalText(const tsl2::FileError& error, const QString& reason = {});

// The middle of that message alone: the file's name, the line, the value and
// what is wrong with it.
QString UncertaintyProblemText(const tsl2::FileError& error, const QString& reason = {});

// A refused sidecar on the command line's one line: "不確かさファイルを使え
// ません：", the problem, then what follows from it (consequence, if any),
// the reader's own account last as the "詳細：" part. Empty when the load
// refused nothing.
QString UncertaintyRefusalLine(const UncertaintyLoad& load, const QString& consequence = {});

// A sidecar value's name as the user knows it: "ReferenceError" ->
// "空気カーマ基準値の相対誤差", ...; the header's values as the result
// file's messages name them.
QString UncertaintyFieldText(const std::string& field);

}  // namespace tessalin
