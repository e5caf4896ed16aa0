// A small text file through which another program (the front end's waiting
// message) follows a run that it cannot watch on a console: how many
// histories have run, and at the end how the run ended and why.
//
//   state = waiting | running | finished | failed
//   done = <histories run>          total = <histories of the run>
//   requested = <histories asked for in the job>  (once the job is read)
//   elapsed = <seconds since the histories started>
//   status = <exit status>          (finished and failed only)
//   message = <the failure's report on one line, control bytes escaped>  (failed only)
//
// One "key = value" per line, LF line ends. Each state replaces the whole file
// through a rename, so a reader never sees half of one. A stop by a signal
// (SIGINT, SIGTERM, SIGHUP) writes the last state from the signal handler:
// "failed" with status 128 + the signal, or "finished" with it once the
// results were saved (see stop_signals.h).
//
// The file is the engine's own: CheckStatusFilePath refuses a path where
// something else is. When the file cannot be written the run goes on, says
// so once on the console, and removes the earlier status file if it can,
// so that no reader takes an earlier run's end for this one's.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "progress.h"
#include "progress_sink.h"

namespace tsl2 {

// Throws EngineError (Open) naming path when the status file must not be
// written there: a path that is, or resolves to, one of inputs or the
// running program; a device, folder, named pipe, socket or symbolic link;
// an existing file that is not a status file (a regular file whose text
// does not begin with "state = " and one of the four states, or above a
// few kilobytes).
void CheckStatusFilePath(const std::filesystem::path& path,
                         const std::vector<std::filesystem::path>& inputs);

// Whether text is a status file's: its first line a known state.
bool LooksLikeStatusFile(std::string_view text);

class StatusFile : public ProgressSink {
 public:
  // Writes "waiting" at once. warnings gets the one line that says the file
  // cannot be written (the console's standard error).
  explicit StatusFile(std::filesystem::path path, std::ostream& warnings,
                      ProgressMeter::Clock clock = ProgressMeter::SteadySeconds);
  ~StatusFile() override;
  StatusFile(const StatusFile&) = delete;
  StatusFile& operator=(const StatusFile&) = delete;

  // Passes the progress on to inner as well (the console's lines or meter).
  void ForwardTo(ProgressSink& inner) { inner_ = &inner; }

  void StepBinReached(int angleStep, int energyBin, int topEnergyBin) override;
  void HistoriesDone(std::int64_t done, std::int64_t total) override;
  // The job's count, which total falls short of by the rounding down of
  // each energy bin's share; written from the next state on.
  void HistoriesRequested(double requested) { requested_ = requested; }
  void Finished() override;

  // The last state: status 0 is "finished", anything else "failed" with the
  // lines of report (the console's failure report) joined into one.
  void Ended(int status, std::string_view report);

  // The file's text for a state (for tests).
  // requested 0: not known, not written.
  static std::string Text(std::string_view state, std::int64_t done, std::int64_t total,
                          double elapsed, const int* status, std::string_view message,
                          double requested = 0);

 private:
  void Write(std::string_view state, const int* status, std::string_view message);

  std::filesystem::path path_;
  std::ostream& warnings_;
  bool warned_ = false;
  NoProgress nothing_;
  ProgressSink* inner_ = &nothing_;
  ProgressMeter::Clock clock_;
  double start_ = -1;
  double lastWrite_ = -1e300;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
  double requested_ = 0;
};

}  // namespace tsl2
