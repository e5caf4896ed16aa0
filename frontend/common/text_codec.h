// Shift_JIS (Windows code page 932) text of the files the front end reads
// and writes, as the windows' QString (the conversion itself is the format
// library's): Qt's own Shift_JIS codec mangles some control bytes and cannot
// encode a wave dash.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

namespace tessalin {

// Encodes text as code page 932; nullopt when a character has no code there.
std::optional<std::string> ToCp932(const QString& text);

// Decodes code page 932 bytes; a byte sequence that is not valid there
// becomes U+FFFD, so that reading never fails.
QString FromCp932(std::string_view bytes);

// Text from a file as it may appear in a message, escaped by
// tsl2::PrintableText: C0 and C1 controls and DEL as \xHH or \u00HH, a
// carriage return as \r, a tab as \t, a backslash doubled, so that an escape
// sequence, a NUL or an invisible CR shows as what it is.
QString PrintableForMessage(const QString& text);

}  // namespace tessalin
