#include "printable_text.h"

namespace tsl2 {
namespace {

constexpr char HEX[] = "0123456789abcdef";

void PutHex(std::string& out, const char* prefix, unsigned value) {
  out += prefix;
  out += HEX[(value >> 4) & 0xf];
  out += HEX[value & 0xf];
}

// Length of the valid UTF-8 sequence starting at text[i] (2 to 4), or 0 when
// the bytes there are not one: overlong forms, surrogates and code points
// beyond U+10FFFF are not valid either.
std::size_t Utf8SequenceAt(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  const unsigned char lead = byte(0);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xbf;  // range of the second byte
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (byte(k) < 0x80 || byte(k) > 0xbf) return 0;
  }
  return length;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x80) {
      const std::size_t length = Utf8SequenceAt(text, i);
      if (length == 0) {
        PutHex(out, "\\x", byte);
        ++i;
      } else if (length == 2 && byte == 0xc2 && static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
        // A C1 control: a terminal takes U+009B as the start of a command.
        PutHex(out, "\\u00", static_cast<unsigned char>(text[i + 1]));
        i += 2;
      } else {
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      default:
        if (byte < 0x20 || byte == 0x7f) {
          PutHex(out, "\\x", byte);
        } else {
          out += c;
        }
    }
    ++i;
  }
  return out;
}

std::string PrintableMessage(std::string_view text) {
  std::string withoutBackslashes(text);
  std::erase(withoutBackslashes, '\\');
  // Line feeds separate a message's own lines.
  std::string escaped = PrintableText(withoutBackslashes);
  for (std::size_t at = 0; (at = escaped.find("\\n", at)) != std::string::npos;) {
    escaped.replace(at, 2, "\n");
  }
  return escaped == withoutBackslashes ? std::string(text) : PrintableText(text);
}

std::string OneLineMessage(std::string_view text) {
  std::string line = PrintableMessage(text);
  for (std::size_t at = 0; (at = line.find('\n', at)) != std::string::npos; at += 2) {
    line.replace(at, 1, "\\n");
  }
  return line;
}

}  // namespace tsl2
