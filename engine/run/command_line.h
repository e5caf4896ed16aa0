// TSL2-calc's command line. Without arguments the engine makes the classic
// run; options choose the parallel mode, its seed and the batch mode.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "estimator.h"

namespace tsl2 {

struct EngineOptions {
  bool parallel = false;   // --threads given
  int threads = 1;         // worker threads per rank; 0 = every usable core
  std::uint64_t seed = 0;  // --seed, parallel mode only
  bool batch = false;      // --batch: no waits for Enter
  // --estimator, parallel mode and phantom jobs: how the dose is scored.
  Estimator estimator = Estimator::TrackLength;
  // --status-file: where to keep the run's state for another program.
  std::string statusFile;
  // --job: a phantom job's file (NAME.json) instead of joken.dat; empty for
  // the classic job.
  std::string jobFile;
};

struct ParsedCommandLine {
  bool run = false;    // false: end at once with exitStatus
  int exitStatus = 0;  // 0 after --help or --version, 2 for a bad command line
  EngineOptions options;
};

// Reads the options. --help and --version write to out; a bad option (unknown,
// malformed, out of range, or contradicting another) writes one message
// naming it to err and gives exit status 2. Nothing else is touched.
ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err);

// "TSL2-calc 0.1".
const char* VersionText();

}  // namespace tsl2
