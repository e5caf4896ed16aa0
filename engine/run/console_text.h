// The engine's console lines that more than one part of the run writes:
// failure reports, times, progress and the closing lines on the uncertainty.
#pragma once

#include <ostream>
#include <string>

#include "dose_uncertainty.h"
#include "estimator.h"
#include "engine_error.h"
#include "platform.h"

namespace tsl2 {

// Throws EngineError (Write, "standard output") when a write to the console
// has failed: a closed pipe or a full disk behind standard output is a
// failure like any other, not a run that goes on talking to nobody.
void CheckConsole(const std::ostream& out);

// The three-line report of a failure: an empty line, the error with its
// number, the failed operation and the file, and a line giving the reason.
std::string ErrorReport(const EngineError& error);

// A report as rank `rank` writes it: rank 0's unchanged, another rank's
// lines (all but the empty ones) begun with "MPI rank N: ", since every
// rank's standard error reaches the same console.
std::string RankReport(const std::string& report, int rank);

// The batch mode's closing lines on the uncertainty: the air-kerma
// reference's relative standard error and the median relative standard error
// of the total dose over the cells with dose, in per cent, naming the
// estimator that scored the dose (the classic run's is the collision one).
std::string UncertaintyLines(const DoseUncertainty& uncertainty, Estimator estimator);

// The batch mode's closing line on the histories: those run and those asked
// for in joken.dat. They differ by the rounding down of each energy bin's
// share; the dose, a ratio to the air kerma of the same histories, does not.
std::string HistoryCountLine(double requested, std::int64_t simulated);

// " Start time = 9: 5: 0" and the like: label followed by I2:I2:I2.
std::string TimeLine(const char* label, const TimeOfDay& time);

// "(1/9)    10/241": the line written for each projection step and bin.
std::string ProgressLine(int angleStep, int energyBin, int topEnergyBin);

}  // namespace tsl2
