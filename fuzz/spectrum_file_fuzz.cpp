// The spectrum file reader on arbitrary bytes: every input either reads or
// is refused with a SpectrumFileError; nothing else may escape, crash or
// hang.
#include <cstddef>
#include <cstdint>

#include "fuzz_support.h"
#include "spectrum_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tsl2::fuzz::Text(data, size);
  static_cast<void>(tsl2::SpectrumCommentOf(text));
  try {
    const tsl2::SpectrumTable table = tsl2::ParseSpectrumText(text, "fuzz.csv");
    static_cast<void>(table.LastDirection());
  } catch (const tsl2::SpectrumFileError&) {
  }
  return 0;
}
