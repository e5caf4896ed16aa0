#include "chunk_plan.h"

#include <algorithm>

namespace tsl2 {

ChunkPlan PlanChunks(const Conditions& conditions) {
  ChunkPlan plan;
  ForEachProjectionPair(conditions, [&](const ProjectionPair& pair) {
    StepBin s;
    static_cast<ProjectionPair&>(s) = pair;
    s.chunks = static_cast<std::int32_t>(
        (static_cast<std::int64_t>(s.histories) + CHUNK_HISTORIES - 1) / CHUNK_HISTORIES);
    s.firstChunk = plan.chunkCount;
    plan.chunkCount += s.chunks;
    plan.totalHistories += s.histories;
    plan.stepBins.push_back(s);
  });
  return plan;
}

Chunk ChunkPlan::ChunkAt(std::int64_t n) const {
  // A pair without chunks starts where the next pair with chunks starts, so
  // the last pair that starts at or before n is the one that holds it.
  const auto pair =
      std::upper_bound(stepBins.begin(), stepBins.end(), n,
                       [](std::int64_t k, const StepBin& s) { return k < s.firstChunk; }) -
      1;
  Chunk chunk;
  chunk.stepBin = static_cast<std::int32_t>(pair - stepBins.begin());
  chunk.number = static_cast<std::uint32_t>(n - pair->firstChunk);
  const std::int32_t left =
      pair->histories - static_cast<std::int32_t>(chunk.number) * CHUNK_HISTORIES;
  chunk.histories = std::min(left, CHUNK_HISTORIES);
  return chunk;
}

}  // namespace tsl2
