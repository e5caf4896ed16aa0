#include "file_name_text.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

#include "engine_error.h"

namespace tsl2 {

std::optional<std::string> Cp932ToUtf8(std::string_view bytes) {
  const iconv_t cd = iconv_open("UTF-8", "CP932");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A code page 932 character takes one or two bytes and at most three in UTF-8.
  std::vector<char> out(bytes.size() * 3 + 4);
  char* in = const_cast<char*>(bytes.data());
  std::size_t inLeft = bytes.size();
  char* outPtr = out.data();
  std::size_t outLeft = out.size();
  const std::size_t converted = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
  // A cut-off last character is only reported when the input is flushed.
  const std::size_t flushed = converted == static_cast<std::size_t>(-1)
                                  ? converted
                                  : iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
  iconv_close(cd);
  if (flushed == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
  return std::string(out.data(), out.size() - outLeft);
}

std::filesystem::path ResultFilePath(const Conditions& conditions,
                                     const std::filesystem::path& folder) {
  const std::string name = conditions.ResultName();
  if (name.empty()) {
    throw EngineError(FailedOperation::Input, "joken.dat",
                      "the result file has no name: line 2 is blank", 2);
  }
  const auto utf8 = Cp932ToUtf8(name);
  if (!utf8) {
    throw EngineError(FailedOperation::Input, "joken.dat",
                      "the result file name is not Shift_JIS (code page 932) text, or its "
                      "30th byte cuts a character in two",
                      2);
  }
  return folder / std::filesystem::path(*utf8);
}

}  // namespace tsl2
