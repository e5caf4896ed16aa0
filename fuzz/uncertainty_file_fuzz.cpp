// The uncertainty sidecar reader on arbitrary bytes: every input either
// reads or is refused with a FileError; nothing else may escape, crash or
// hang. Rows go to one buffer, as in the result file's target.
#include <array>
#include <cstddef>
#include <cstdint>

#include "file_error.h"
#include "fuzz_support.h"
#include "uncertainty_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::array<double, tsl2::CELLS_X> row{};
  try {
    tsl2::UncertaintyHeader header;
    tsl2::ParseUncertaintyFile(tsl2::fuzz::Text(data, size), "fuzz.err", header,
                               [](int, int, int) { return row.data(); });
  } catch (const tsl2::FileError&) {
  }
  return 0;
}
