#include "file_name_text.h"

#include "engine_error.h"

namespace tsl2 {

std::filesystem::path ResultFilePath(const Conditions& conditions,
                                     const std::filesystem::path& folder) {
  const std::string name = conditions.ResultName();
  if (name.empty()) {
    throw EngineError(FailedOperation::Input, "joken.dat",
                      "the result file has no name: line 2 is blank", 2);
  }
  // An empty optional here means the bytes did not decode as code page 932.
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
