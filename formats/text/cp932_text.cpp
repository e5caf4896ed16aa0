#include "cp932_text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace tsl2 {
namespace {

// One conversion descriptor per call: cheap enough for file names and
// comment lines, and free of shared state.
class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (Valid()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Without the converter each byte stands for itself (Latin-1).
std::string Latin1ToUtf8(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// The whole text converted into a buffer of outBytes, or nullopt when any
// of it cannot be (or there is no converter).
std::optional<std::string> ConvertWhole(const char* to, const char* from, std::string_view text,
                                        std::size_t outBytes) {
  Iconv cd(to, from);
  if (!cd.Valid()) return std::nullopt;
  std::vector<char> out(outBytes);
  char* in = const_cast<char*>(text.data());
  std::size_t inLeft = text.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
  // A cut-off last character is only reported when the input is flushed.
  const std::size_t flushed = converted == static_cast<std::size_t>(-1)
                                  ? converted
                                  : iconv(cd.Get(), nullptr, nullptr, &outPtr, &outLeft);
  if (flushed == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out.data(), out.size() - outLeft);
}

}  // namespace

std::optional<std::string> EncodeCp932(std::string_view utf8) {
  // A character of one to four UTF-8 bytes takes one or two here.
  return ConvertWhole("CP932", "UTF-8", utf8, utf8.size() * 2 + 16);
}

std::string DecodeCp932(std::string_view bytes) {
  Iconv cd("UTF-8", "CP932");
  if (!cd.Valid()) return Latin1ToUtf8(bytes);
  std::string utf8;
  std::vector<char> out(bytes.size() * 3 + 16);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  while (inLeft > 0) {
    char* outPtr = out.data();
    std::size_t outLeft = out.size();
    const std::size_t rc = iconv(cd.Get(), &in, &inLeft, &outPtr, &outLeft);
    utf8.append(out.data(), out.size() - outLeft);
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // An invalid or cut-off sequence: show it as one replacement character.
    utf8 += "\xEF\xBF\xBD";
    ++in;
    --inLeft;
  }
  return utf8;
}

std::optional<std::string> Cp932ToUtf8(std::string_view bytes) {
  // A code page 932 character takes one or two bytes and at most three in UTF-8.
  return ConvertWhole("UTF-8", "CP932", bytes, bytes.size() * 3 + 4);
}

}  // namespace tsl2
