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
// through a rename, so a reader never sees half of one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "progress.h"
#include "progress_sink.h"

namespace tsl2 {

class StatusFile : public ProgressSink {
 public:
  // Writes "waiting" at once.
  explicit StatusFile(std::filesystem::path path,
                      ProgressMeter::Clock clock = ProgressMeter::SteadySeconds);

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
