// The parallel mode's guard on its exact integer sums, checked before the
// first prompt.
#pragma once

#include "conditions.h"
#include "physics_tables.h"

namespace tsl2 {

// Refuses, before the first prompt, a job whose integer sums could overflow
// in the worst case: every history of the run putting its starting
// energy times its largest possible weight into one cell, or into the
// reference. Throws EngineError (Input, "joken.dat") naming the bound.
void CheckFixedTallyRange(const Conditions& conditions, const PhysicsTables& tables);

}  // namespace tsl2
