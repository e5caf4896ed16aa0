// Bytes from files and command lines shown in messages: the one function every
// program quotes them through, so that a report can neither drive the
// terminal (an escape sequence, a C1 control), hide text (a carriage return, a
// backspace) nor end early (a NUL).
#pragma once

#include <string>
#include <string_view>

namespace tsl2 {

// text with every C0 control byte and DEL written as \xHH (a carriage return
// as \r, a tab as \t, a line feed as \n), every C1 control (U+0080 to U+009F,
// two bytes in UTF-8) as \u00HH, every byte that is not part of valid UTF-8
// (a Shift_JIS name's bytes included) as \xHH, and a backslash doubled so
// that the escapes cannot be confused with text. Valid UTF-8 text, a Japanese
// name in UTF-8 included, passes unchanged.
std::string PrintableText(std::string_view text);

// A message that may carry bytes from a file (a reason naming a field's
// text, a file name): itself when PrintableText would change nothing but
// backslashes, so that text already escaped is not escaped twice, and
// PrintableText(text) otherwise.
std::string PrintableMessage(std::string_view text);

// A message that a program prints as one line (a command's error or warning
// line): PrintableMessage, with the line feeds it keeps escaped as well, so
// that a line feed in a file name or an argument cannot split it.
std::string OneLineMessage(std::string_view text);

}  // namespace tsl2
