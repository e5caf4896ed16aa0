// The viewer's messages about result files it cannot read, in Japanese and in
// the user's words: which file, which line, which value.
#pragma once

#include <QString>
#include <string>

namespace tessalin {

enum class ResultProblem {
  CannotOpen,   // the file cannot be opened (vanished, no permission)
  CannotRead,   // reading failed
  TooLarge,     // far larger than any result file
  Folder,       // a folder of that name, not a file
  NotRegular,   // a device or a named pipe, not read
  EndsEarly,    // the file ends before Field
  NotANumber,   // Text stands where Field, a number, is due
  OutOfMemory,  // no room for the dose values
};

// What went wrong with a result file, as the reader found it.
struct ResultFileProblem {
  ResultProblem Problem = ResultProblem::CannotRead;
  std::string File;   // path or name as the viewer gave it
  long Line = 0;      // 1-based, 0 when no line applies
  std::string Field;  // the reader's name of the value: "SourceAxisDistance", ...
  std::string Text;   // what stood there instead of a number (bytes of the file;
                      // control bytes are shown escaped)
};

// The value's name as the user knows it: "PhantomA" -> "ファントムの a",
// a dose value -> "線量の値"; a name not known is shown as it is.
QString ResultFieldText(const std::string& field);

// The message box text: "*** 結果ファイルを読み込めません ***", a blank line,
// the file's name (without folder) and the reason with its line.
QString ResultErrorMessage(const ResultFileProblem& problem);

}  // namespace tessalin
