// How the parallel mode cuts a run into work: every (projection step, energy
// bin) pair into chunks of a fixed number of histories. The cut depends on the
// job alone, never on the number of threads or ranks, and each chunk has its
// own random stream, so a chunk gives the same deposits wherever it runs.
#pragma once

#include <cstdint>
#include <vector>

#include "conditions.h"
#include "projection_plan.h"

namespace tsl2 {

// Histories per chunk: small enough that the threads finish within a few
// milliseconds of each other, large enough that taking a chunk costs nothing
// next to running it.
inline constexpr std::int32_t CHUNK_HISTORIES = 4096;

// One (projection step, energy bin) pair of the plan, in plan order: the
// unit the progress lines report and the chunks are cut from.
struct StepBin : ProjectionPair {
  std::int32_t chunks = 0;      // ceil(histories / CHUNK_HISTORIES)
  std::int64_t firstChunk = 0;  // run-wide number of the pair's chunk 0
};

struct Chunk {
  std::int32_t stepBin = 0;    // index into ChunkPlan::stepBins
  std::uint32_t number = 0;    // within its pair, from 0
  std::int32_t histories = 0;  // CHUNK_HISTORIES, or fewer for a pair's last chunk
};

// The chunks are numbered through the run, by pair in loop order and then by
// number within the pair; they are found from their number, not stored.
struct ChunkPlan {
  std::vector<StepBin> stepBins;  // every pair, also those that run no history
  std::int64_t chunkCount = 0;
  std::int64_t totalHistories = 0;

  // Run-wide chunk n, 0 <= n < chunkCount.
  Chunk ChunkAt(std::int64_t n) const;
};

// The pairs and chunks of a job. Assumes CheckConditionsForSimulation passed.
ChunkPlan PlanChunks(const Conditions& conditions);

}  // namespace tsl2
