// How a simulation reports its progress to whoever shows it, so that the
// simulations need not know the console.
#pragma once

#include <cstdint>

namespace tsl2 {

// Receives the simulation's progress, always on the thread that owns the
// console, never per history.
class ProgressSink {
 public:
  virtual ~ProgressSink() = default;
  // The pair's progress line is due. The classic run reports a pair before
  // its histories run, the parallel run once they have all run; both in
  // loop order, every pair once.
  virtual void StepBinReached(int angleStep, int energyBin, int topEnergyBin) = 0;
  // done of total histories have run (on a rank that sees only its own
  // share, an estimate scaled to the whole run).
  virtual void HistoriesDone(std::int64_t done, std::int64_t total) = 0;
  // The simulation has ended.
  virtual void Finished() {}
};

}  // namespace tsl2
