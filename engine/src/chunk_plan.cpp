/*
 * Splits a run into strata, one per (projection step, energy bin) pair with the bin varying
 * fastest, and each stratum into chunks of at most CHUNK_HISTORIES histories. Each chunk records
 * its stratum's index, its number within the stratum and its history count.
 */
#include "chunk_plan.h"

namespace tsl2 {

ChunkPlan PlanChunks(const Conditions& conditions) {
  ChunkPlan plan;
  for (int angleStep = 1; angleStep <= PROJECTION_STEPS; ++angleStep) {
    const float projectionAngle = ProjectionAngleOf(angleStep);
    const FocalSpot focal = FocalSpotAt(projectionAngle, conditions.SourceAxisDistance);
    for (int energyBin = FIRST_ENERGY_BIN; energyBin <= conditions.TopEnergyBin; ++energyBin) {
      Stratum s;
      s.AngleStep = angleStep;
      s.EnergyBin = energyBin;
      s.ProjectionAngle = projectionAngle;
      s.focal = focal;
      s.histories = BinHistories(conditions, energyBin);
      // Ceiling division, done in 64 bits so the added CHUNK_HISTORIES - 1 cannot overflow; 2500
      // histories in chunks of 1000 give 3 chunks.
      s.chunks = static_cast<std::int32_t>(
          (static_cast<std::int64_t>(s.histories) + CHUNK_HISTORIES - 1) / CHUNK_HISTORIES);
      const auto index = static_cast<std::int32_t>(plan.strata.size());
      for (std::int32_t c = 0; c < s.chunks; ++c) {
        // Only the last chunk gets the remainder: 2500 histories give 1000, 1000, 500.
        const std::int32_t left = s.histories - c * CHUNK_HISTORIES;
        plan.chunks.push_back({index, static_cast<std::uint32_t>(c),
                               left < CHUNK_HISTORIES ? left : CHUNK_HISTORIES});
      }
      plan.totalHistories += s.histories;
      plan.strata.push_back(s);
    }
  }
  return plan;
}

}  // namespace tsl2
