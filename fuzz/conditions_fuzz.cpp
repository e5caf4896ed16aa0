// The conditions reader on arbitrary bytes: every input either reads or is
// refused with an EngineError; nothing else may escape, crash or hang.
#include <cstddef>
#include <cstdint>

#include "conditions.h"
#include "engine_error.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tsl2::Conditions conditions =
        tsl2::ParseConditionsText("joken.dat", tsl2::fuzz::Text(data, size));
    static_cast<void>(conditions.ResultName());
  } catch (const tsl2::EngineError&) {
  }
  return 0;
}
