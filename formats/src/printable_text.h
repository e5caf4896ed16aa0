// Bytes from input files shown in messages: control bytes escaped so that a
// report can neither drive the terminal (an escape sequence), hide text (a
// carriage return) nor end early (a NUL).
#pragma once

#include <string>
#include <string_view>

namespace tsl2 {

// text with every control byte (below 0x20, and 0x7f) written as \xHH, a
// carriage return as \r, a tab as \t and a line feed as \n, and a backslash
// doubled so that the escapes cannot be confused with text. Other bytes,
// those of a Japanese name included, pass unchanged.
std::string PrintableText(std::string_view text);

}  // namespace tsl2
