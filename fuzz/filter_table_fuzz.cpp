// Mus.dat on arbitrary bytes; see physics_table_fuzz.h.
#include "physics_table_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return tsl2::fuzz::FuzzPhysicsFile("Mus.dat", tsl2::ReadFilterTable, tsl2::CheckFilterTable,
                                     false, data, size);
}
