// The result file reader on arbitrary bytes: header and dose values, every
// input either read or refused with a FileError; nothing else may escape,
// crash or hang. The values of every row go to one row buffer: where they
// land is the writer's and the viewer's business, not the parser's.
#include <array>
#include <cstddef>
#include <cstdint>

#include "file_error.h"
#include "fuzz_support.h"
#include "result_format.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = tsl2::fuzz::Text(data, size);
  static std::array<double, tsl2::CELLS_X> row{};
  try {
    tsl2::ResultHeader header;
    const std::size_t start = tsl2::ParseResultFileHeader(text, "fuzz.tsl2", header);
    tsl2::ParseResultValues(text, start, "fuzz.tsl2", [](int, int, int) { return row.data(); });
  } catch (const tsl2::FileError&) {
  }
  return 0;
}
