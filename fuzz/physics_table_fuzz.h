// One physics data file on arbitrary bytes, the other two as delivered: the
// file is read and checked; an ICRUSoft.dat that passes is then prepared for
// the transport and sampled at the energies a run meets, so that a table the
// checks let through can neither crash nor hang a run. (AirMUtr.dat and
// Mus.dat only give per-bin factors, which the preparation copies.)
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine_error.h"
#include "fixed_format.h"
#include "fuzz_support.h"
#include "photon_transport.h"
#include "physics_checks.h"
#include "physics_tables.h"
#include "random_generator.h"
#include "transport_tables.h"

namespace tsl2::fuzz {

using FileReader = void (*)(fixed_format::RecordReader&, PhysicsTables&);
using FileCheck = void (*)(const PhysicsTables&);

inline void SampleAtRunEnergies(const PhysicsTables& tables) {
  const TransportTables transport = PrepareTransportTables(tables);
  RandomGenerator random;
  for (const float energy : {5.0f, 12.5f, 33.0f, 80.0f, 150.0f}) {
    static_cast<void>(transport.CoefficientsAt(energy));
    SampleIncoherent(transport, energy, random);
    SampleCoherent(transport, energy, random);
  }
}

inline int FuzzPhysicsFile(const char* name, FileReader read, FileCheck check, bool prepare,
                           const std::uint8_t* data, std::size_t size) {
  try {
    PhysicsTables tables = DeliveredTables();
    fixed_format::RecordReader reader(name, Text(data, size));
    read(reader, tables);
    check(tables);
    if (prepare) SampleAtRunEnergies(tables);
  } catch (const EngineError&) {
  }
  return 0;
}

}  // namespace tsl2::fuzz
