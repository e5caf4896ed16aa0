// The projection plan of a run: nine projection steps 10 degrees apart from
// 5 degrees, each with every energy bin from FIRST_ENERGY_BIN to the job's top
// bin, and the histories of each (step, bin) pair. The classic run and the
// parallel one's chunk plan both walk it, so that they go through the pairs
// in the same order and give each the same histories.
#pragma once

#include <cmath>
#include <cstdint>

#include "conditions.h"
#include "math_constants.h"

namespace tsl2 {

inline constexpr int PROJECTION_STEPS = 9;  // 5, 15, ..., 85 degrees

// Histories of one (step, bin) pair: the bin's share of one projection
// step's part of the run, truncated. 0 for bins past the 300-bin tables and
// for shares below 1. Assumes CheckConditionsForSimulation has passed.
std::int32_t BinHistories(const Conditions& conditions, int energyBin);

// The histories of the whole run: every pair's.
std::int64_t RunHistoryCount(const Conditions& conditions);

// The source angle of a projection step (rad).
inline float ProjectionAngleOf(int angleStep) {
  return static_cast<float>(10 * angleStep - 5) * Pi / 180.0f;
}

struct FocalSpot {
  float SourceX = 0;  // cm
  float SourceZ = 0;  // cm (SourceY is always 0)
};

inline FocalSpot FocalSpotAt(float projectionAngle, float sourceAxisDistance) {
  return {std::sin(projectionAngle) * sourceAxisDistance,
          -(std::cos(projectionAngle) * sourceAxisDistance)};
}

// One (projection step, energy bin) pair of the plan.
struct ProjectionPair {
  int AngleStep = 1;          // 1..PROJECTION_STEPS
  int EnergyBin = 10;         // FIRST_ENERGY_BIN..TopEnergyBin
  float ProjectionAngle = 0;  // rad
  FocalSpot focal;
  std::int32_t histories = 0;  // BinHistories of the pair
};

// Hands every pair of the job to visit, steps outer and bins inner, also the
// pairs that run no history (their progress is still reported).
template <class Visit>
void ForEachProjectionPair(const Conditions& conditions, Visit&& visit) {
  for (int angleStep = 1; angleStep <= PROJECTION_STEPS; ++angleStep) {
    ProjectionPair pair;
    pair.AngleStep = angleStep;
    pair.ProjectionAngle = ProjectionAngleOf(angleStep);
    pair.focal = FocalSpotAt(pair.ProjectionAngle, conditions.SourceAxisDistance);
    for (int energyBin = FIRST_ENERGY_BIN; energyBin <= conditions.TopEnergyBin; ++energyBin) {
      pair.EnergyBin = energyBin;
      pair.histories = BinHistories(conditions, energyBin);
      visit(static_cast<const ProjectionPair&>(pair));
    }
  }
}

}  // namespace tsl2
