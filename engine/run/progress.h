// What the console shows while the histories run: the progress line of every
// (projection step, energy bin) pair, or, in batch mode on a terminal, one
// line redrawn in place with the count, the speed and the time left.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

#include "progress_sink.h"

namespace tsl2 {

// The pairs' progress lines, each flushed at once.
class ProgressLines : public ProgressSink {
 public:
  explicit ProgressLines(std::ostream& out) : out_(out) {}
  void StepBinReached(int angleStep, int energyBin, int topEnergyBin) override;
  void HistoriesDone(std::int64_t, std::int64_t) override {}

 private:
  std::ostream& out_;
};

// Shows nothing (ranks other than 0, benchmarks).
class NoProgress : public ProgressSink {
 public:
  void StepBinReached(int, int, int) override {}
  void HistoriesDone(std::int64_t, std::int64_t) override {}
};

// One line on a terminal, redrawn at most twice a second:
// "  123456789 / 900000000 histories  13.7 %  2.31 M/s  elapsed 0:00:53  ETA 0:05:36".
class ProgressMeter : public ProgressSink {
 public:
  using Clock = std::function<double()>;  // seconds from any fixed point

  explicit ProgressMeter(std::ostream& out, Clock clock = SteadySeconds);
  void StepBinReached(int, int, int) override {}
  void HistoriesDone(std::int64_t done, std::int64_t total) override;
  // Draws the final state and ends the line.
  void Finished() override;

  // The text of the line for done of total histories after elapsed seconds.
  static std::string MeterText(std::int64_t done, std::int64_t total, double elapsed);
  static double SteadySeconds();

 private:
  void Draw(double now);

  std::ostream& out_;
  Clock clock_;
  double start_;
  double lastDraw_ = -1e300;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  std::size_t drawnWidth_ = 0;
};

}  // namespace tsl2
