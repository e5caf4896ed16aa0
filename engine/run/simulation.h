// The simulation phase and the result phase, as the run sequence calls them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>

#include "conditions.h"
#include "dose_tally.h"
#include "dose_uncertainty.h"
#include "physics_tables.h"
#include "progress.h"
#include "projection_plan.h"
#include "random_generator.h"
#include "square_tally.h"

namespace tsl2 {

// The classic run: the projection loop on the one generator sequence, summing
// in double, reporting each (step, bin) pair to progress before it runs. On
// return tally holds the raw sums and, when given, squares the sums of
// squares of the uncertainty (the tally's sums are the same either way).
void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, ProgressSink& progress,
                   SquareTally* squares = nullptr);

// The same, writing one progress line per (step, bin) to progress.
void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, std::ostream& progress,
                   SquareTally* squares = nullptr);

// Normalises the tally and writes the result file into folder. Throws
// EngineError when the file cannot be written.
void WriteResult(const Conditions& conditions, DoseTally& tally,
                 const std::filesystem::path& folder);

// Estimates the uncertainty from the raw sums of a run of histories
// histories, then writes the result (normalising the tally), its sidecar and
// its run record into folder, all three put in place together (see
// WriteRunFiles), and returns the estimate. Throws EngineError when the
// result name is refused or a file cannot be written.
DoseUncertainty WriteResultAndUncertainty(const Conditions& conditions, DoseTally& tally,
                                          const SquareTally& squares, std::int64_t histories,
                                          const std::filesystem::path& folder);

}  // namespace tsl2
