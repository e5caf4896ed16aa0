// The run sequence of TSL2-calc and its console dialogue.
#pragma once

#include <filesystem>
#include <functional>
#include <istream>
#include <ostream>
#include <string>

#include "command_line.h"
#include "console_text.h"
#include "dose_uncertainty.h"
#include "engine_error.h"
#include "estimator.h"
#include "mpi_session.h"
#include "platform.h"

namespace tsl2 {

using ClockReader = std::function<TimeOfDay()>;

// Runs the engine once in folder: reads the physics tables and joken.dat,
// holds the dialogue on in/out, simulates, writes the result file. Returns
// the exit status: 0 after a complete run, 1 after a failure, whose report
// has then been written to err. Nothing reaches out before the inputs are
// read. out is switched to unit buffering for the run, so that every line is
// on its way before a wait or a trap.
int RunEngine(const std::filesystem::path& folder, std::istream& in, std::ostream& out,
              std::ostream& err, const ClockReader& clock = ReadLocalClock);

// How one engine process runs: the options, its place among the MPI ranks,
// and whether standard output is a terminal (for the batch mode's meter).
struct RunMode {
  EngineOptions options;  // threads already resolved: at least 1
  RankGroup ranks;
  bool outputIsTerminal = false;
};

// The same in the given mode. The parallel mode simulates on the threads of
// every rank; only rank 0 talks on the console, reads standard input and
// writes the result file. --batch leaves out both waits and their prompts.
int RunEngine(const std::filesystem::path& folder, std::istream& in, std::ostream& out,
              std::ostream& err, const RunMode& mode, const ClockReader& clock = ReadLocalClock);

// The whole program after MPI has started: reads the command line, then runs
// in the working folder. Returns the exit status: 0, 1 after a failure, 2 for
// a bad command line (nothing run, nothing written).
int RunEngineCommand(int argc, const char* const* argv, const RankGroup& ranks, std::istream& in,
                     std::ostream& out, std::ostream& err);

}  // namespace tsl2
