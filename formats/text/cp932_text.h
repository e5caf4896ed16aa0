// Shift_JIS (Windows code page 932) text of the files the programs exchange,
// to and from UTF-8. glibc's iconv "CP932" is used: iconv's "SHIFT_JIS" turns
// a backslash into a yen sign, and other Shift_JIS codecs mangle some control
// bytes or cannot encode a wave dash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tsl2 {

// Encodes UTF-8 text as code page 932; nullopt when a character has no code
// there (or the text is not UTF-8).
std::optional<std::string> EncodeCp932(std::string_view utf8);

// Decodes code page 932 bytes to UTF-8; a byte sequence that is not valid
// there becomes U+FFFD, so that reading never fails.
std::string DecodeCp932(std::string_view bytes);

// Decodes code page 932 bytes to UTF-8 where nothing may be lost, as for a
// file name: nullopt when the bytes are not valid code page 932, e.g. a
// double-byte character cut in two.
std::optional<std::string> Cp932ToUtf8(std::string_view bytes);

}  // namespace tsl2
