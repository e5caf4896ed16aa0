// The front end's air-kerma file (NAME.airkerma) reader on arbitrary bytes:
// every input gives a kerma or a problem, whose text never carries a raw
// control byte; nothing may escape, crash or hang.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "air_kerma.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  tsl2::ResultHeader header;
  header.ConditionComment = "W120kV_body.csv               ";
  header.SourceAxisDistance = 60;
  header.BeamWidthRotation = 40;
  header.BeamWidthAxial = 10;
  const tessalin::StoredAirKerma stored =
      tessalin::ParseStoredAirKerma(tsl2::fuzz::Text(data, size), "fuzz.airkerma", header);
  for (const char c : stored.Problem) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) std::abort();  // a raw control byte in a message
  }
  if (stored.MilliGray && !(*stored.MilliGray > 0)) std::abort();
  return 0;
}
