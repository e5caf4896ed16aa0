// AirMUtr.dat on arbitrary bytes; see physics_table_fuzz.h.
#include "physics_table_fuzz.h"

// Reads arbitrary bytes as AirMUtr.dat through the shared harness, other files as delivered,
// without transport sampling.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tsl2::fuzz::FuzzPhysicsFile("AirMUtr.dat", tsl2::ReadAirTransferTable,
                                     tsl2::CheckAirTransferTable, false, data, size);
}
