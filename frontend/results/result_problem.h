// What went wrong with a result file, in the reader's terms, for the
// viewer's and the export's messages to word.
#pragma once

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

}  // namespace tessalin
