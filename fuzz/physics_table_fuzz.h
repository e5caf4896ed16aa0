// One physics data file on arbitrary bytes, the other two as delivered: the
// tables are read and checked, and those that pass are prepared for the
// transport and sampled at the energies a run meets, so that a table the
// checks let through can neither crash nor hang a run.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_error.h"
#include "fuzz_support.h"
#include "photon_transport.h"
#include "physics_tables.h"
#include "random_generator.h"
#include "transport_tables.h"

namespace tsl2::fuzz {

inline int FuzzPhysicsFile(const char* name, const std::uint8_t* data, std::size_t size) {
  WriteBytes(ScratchFolder() / name, data, size);
  try {
    const PhysicsTables tables = ReadPhysicsTables(ScratchFolder());
    const TransportTables transport = PrepareTransportTables(tables);
    RandomGenerator random;
    for (const float energy : {5.0f, 12.5f, 33.0f, 80.0f, 150.0f}) {
      const FlightCoefficients c = transport.CoefficientsAt(energy);
      static_cast<void>(c);
      SampleIncoherent(transport, energy, random);
      SampleCoherent(transport, energy, random);
    }
  } catch (const EngineError&) {
  }
  RestoreDelivered(name);
  return 0;
}

}  // namespace tsl2::fuzz
