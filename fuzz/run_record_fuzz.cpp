// The run record reader on arbitrary bytes: every input is a record or none;
// nothing may throw, crash or hang, and a record it gives names its result
// by a hash of 64 lower-case hex digits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "run_record.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto record = tsl2::ParseRunRecord(tsl2::fuzz::Text(data, size));
  if (record) {
    if (record->ResultSha256.size() != 64) std::abort();
    for (const char c : record->ResultSha256) {
      if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
    }
  }
  return 0;
}
