// What the transport's lookups need of the physics tables, checked once
// right after they are read: a table that breaks it would otherwise make a
// run loop for ever in a rejection test, trap on the logarithm of a zero, or
// write negative doses.
#pragma once

#include "physics_tables.h"

namespace tsl2 {

// ICRUSoft.dat: energies positive and increasing from at most 5 keV to above
// 150 keV; the three coefficients positive; x non-negative, increasing and
// reaching 10 at its last row; the cumulative coherent column non-negative,
// non-decreasing and ending above 0; S non-negative with its largest value,
// above 0, at the last row. Throws EngineError (Read) naming the file, the
// line and the field of the first value at fault.
void CheckSoftTissueTable(const PhysicsTables& tables);

// AirMUtr.dat: every coefficient positive. Throws as above.
void CheckAirTransferTable(const PhysicsTables& tables);

// Mus.dat: every filter coefficient positive. Throws as above.
void CheckFilterTable(const PhysicsTables& tables);

// The three checks in the order the files are read.
void CheckPhysicsTables(const PhysicsTables& tables);

}  // namespace tsl2
