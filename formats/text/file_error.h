// Failures in reading or writing the programs' files, with the structure a
// caller needs to word its own report: what failed, in which file, on which
// line and in which field, and why.
#pragma once

#include <stdexcept>
#include <string>

#include "printable_text.h"

namespace tsl2 {

// What failed: open, read, write, close, a floating-point operation, the
// input itself (values that cannot make a run), or a sampling loop of the
// transport that the tables let find no outcome.
enum class FailedOperation { Open, Read, Write, Close, FloatingPoint, Input, Sampling };

// What a reader met, for a caller that words its own message: in the
// file's content, the file ends before the value is due, or text stands
// where a number is due (text() holds it); in the file itself (the bounded
// reader), a folder, something else than a regular file (a device, a named
// pipe), or more bytes than the reader takes. Other for everything else.
enum class ReadProblem { Other, EndsEarly, NotANumber, Folder, NotRegular, TooLarge };

// Where a failure is, as every program's messages name it: "file, line N
// (field)", with the parts that apply (line 0 and an empty field left out).
inline std::string LocationText(const std::string& file, long line, const std::string& field = {}) {
  // A file's name may come from a file or a command line: never raw.
  std::string where = PrintableText(file);
  if (line > 0) where += ", line " + std::to_string(line);
  if (!field.empty()) where += " (" + field + ")";
  return where;
}

class FileError : public std::runtime_error {
 public:
  // file may be empty (floating-point errors); line 0 means "no line"; field
  // is the name of the value being read or checked, empty when none applies.
  // what() is the reason, in English; text is the field's bytes for
  // NotANumber.
  FileError(FailedOperation operation, std::string file, std::string reason, long line = 0,
            std::string field = {}, ReadProblem problem = ReadProblem::Other, std::string text = {})
      : std::runtime_error(reason),
        operation_(operation),
        file_(std::move(file)),
        line_(line),
        field_(std::move(field)),
        readProblem_(problem),
        text_(std::move(text)) {}

  FailedOperation operation() const { return operation_; }
  const std::string& file() const { return file_; }
  long line() const { return line_; }
  const std::string& field() const { return field_; }
  ReadProblem readProblem() const { return readProblem_; }
  const std::string& text() const { return text_; }  // the field's bytes

 private:
  FailedOperation operation_;
  std::string file_;
  long line_;
  std::string field_;
  ReadProblem readProblem_;
  std::string text_;
};

}  // namespace tsl2
