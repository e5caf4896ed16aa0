/*
 * Decides where a status file may be written and keeps it current during a run.
 * CheckStatusFilePath refuses the path before the run. StatusFile is a ProgressSink that passes
 * every callback on to an inner sink, defaulting to NoProgress. Its constructor registers the path
 * with the stop-signal code and writes "waiting". HistoriesDone rewrites the file at most every
 * half second, and Ended writes the final state. Each Write also hands the counts and elapsed time
 * to the stop-signal code, so a signal handler can write a last state from them.
 */
#include "status_file.h"

#include <sys/stat.h>

#include <cstdio>
#include <utility>

#include "bounded_file.h"
#include "engine_error.h"
#include "output_guard.h"
#include "printable_text.h"
#include "safe_file.h"
#include "stop_signals.h"

namespace tsl2 {

namespace fs = std::filesystem;

namespace {

// A status file is a few lines.
constexpr std::size_t STATUS_FILE_MAX_BYTES = 4096;

// Often enough for a progress bar, rarely enough that the renames cost the
// run nothing.
constexpr double WRITE_INTERVAL = 0.5;  // s

}  // namespace

bool LooksLikeStatusFile(std::string_view text) {
  // Only the first line counts. Without a newline, find gives npos and the whole text is taken.
  // Empty text never matches.
  const std::string_view first = text.substr(0, text.find('\n'));
  for (const char* state : {"waiting", "running", "finished", "failed"}) {
    // The match is exact, so "state = running\r" or a trailing space is refused.
    if (first == std::string("state = ") + state) return true;
  }
  return false;
}

void CheckStatusFilePath(const fs::path& path, const std::vector<fs::path>& inputs) {
  const auto refuse = [&](const std::string& why) {
    throw EngineError(FailedOperation::Open, path.string(),
                      "--status-file: " + why +
                          "; give the status file a name of its own, such "
                          "as run.status");
  };
  std::vector<fs::path> kept = inputs;
  std::error_code error;
  // When /proc is not there, the error leaves only the inputs to check against.
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (!error) kept.push_back(self);
  if (const auto input = ReplacedInput(path, kept)) {
    refuse(*input == self ? "the path is the running program"
                          : "the path is the input file " + PrintableText(input->string()));
  }
  struct stat there {};
  // lstat, not stat, so a symbolic link itself is seen below. When nothing is there, no further
  // checks apply.
  if (::lstat(path.c_str(), &there) != 0) return;  // a new file
  if (S_ISLNK(there.st_mode)) refuse("the path is a symbolic link, not a status file");
  if (!S_ISREG(there.st_mode)) {
    refuse(S_ISDIR(there.st_mode) ? "the path is a folder"
                                  : "the path is a device, a named pipe or a socket, not a file");
  }
  // Any execute bit, whether owner, group or other, counts as a program.
  if ((there.st_mode & 0111) != 0) refuse("the path is a program, not a status file");
  std::string text;
  try {
    text = ReadBoundedFile(path, STATUS_FILE_MAX_BYTES, "too large");
  } catch (const FileError& failure) {
    // refuse throws, so the general read failure below is reached only for other problems.
    if (failure.readProblem() == ReadProblem::TooLarge) {
      refuse("the file there is not a status file (too large for one)");
    }
    refuse(std::string("the file there cannot be read: ") + failure.what());
  }
  if (!LooksLikeStatusFile(text)) {
    refuse("the file there is not a status file of TSL2-calc, and is not replaced");
  }
}

StatusFile::StatusFile(fs::path path, std::ostream& warnings, ProgressMeter::Clock clock)
    : path_(std::move(path)), warnings_(warnings), clock_(std::move(clock)) {
  // The stop-signal code gets a temporary name in the same folder as the file, presumably so its
  // own write can be renamed over the status file.
  const fs::path temporary =
      path_.parent_path() / (std::string(SAFE_WRITE_PREFIX) + path_.filename().string() + ".stop");
  SetStopStatusFile(path_, temporary);
  // start_ is still -1 here, so elapsed is written as 0.
  Write("waiting", nullptr, {});
}

StatusFile::~StatusFile() { ClearStopStatusFile(); }

void StatusFile::StepBinReached(int angleStep, int energyBin, int topEnergyBin) {
  inner_->StepBinReached(angleStep, energyBin, topEnergyBin);
}

void StatusFile::HistoriesDone(std::int64_t done, std::int64_t total) {
  inner_->HistoriesDone(done, total);
  const double now = clock_();
  // The clock starts at the first progress report, not at construction.
  if (start_ < 0) start_ = now;
  done_ = done;
  total_ = total;
  // lastWrite_ starts at -1e300, so the first call always writes. The last count always writes
  // too, since done reaches total. Calls at 0.0, 0.3 and 0.6 s write at 0.0 and 0.6.
  if (now - lastWrite_ < WRITE_INTERVAL && done < total) return;
  lastWrite_ = now;
  Write("running", nullptr, {});
}

void StatusFile::Finished() { inner_->Finished(); }

void StatusFile::Ended(int status, std::string_view report) {
  // The report's lines (the error and its reason) joined into one.
  std::string message;
  std::size_t begin = 0;
  // A success leaves message empty. Empty lines are skipped, so "a\n\nb\n" becomes "a b".
  while (status != 0 && begin < report.size()) {
    std::size_t end = report.find('\n', begin);
    if (end == std::string_view::npos) end = report.size();
    if (end > begin)
      message += (message.empty() ? "" : " ") + std::string(report.substr(begin, end - begin));
    begin = end + 1;
  }
  Write(status == 0 ? "finished" : "failed", &status, message);
}

std::string StatusFile::Text(std::string_view state, std::int64_t done, std::int64_t total,
                             double elapsed, const int* status, std::string_view message,
                             double requested) {
  char numbers[200];
  std::snprintf(numbers, sizeof numbers, "done = %lld\ntotal = %lld\n",
                static_cast<long long>(done), static_cast<long long>(total));
  std::string text = "state = " + std::string(state) + "\n" + numbers;
  if (requested > 0) {
    // The requested count is rounded to a whole number.
    std::snprintf(numbers, sizeof numbers, "requested = %.0f\n", requested);
    text += numbers;
  }
  std::snprintf(numbers, sizeof numbers, "elapsed = %.1f\n", elapsed);
  text += numbers;
  // status is non-null only from Ended.
  if (status != nullptr) text += "status = " + std::to_string(*status) + "\n";
  if (!message.empty()) text += "message = " + PrintableText(message) + "\n";
  return text;
}

void StatusFile::Write(std::string_view state, const int* status, std::string_view message) {
  const double elapsed = start_ < 0 ? 0.0 : clock_() - start_;
  // Elapsed time is passed in tenths of a second: 12.34 s becomes 123.
  SetStopStatusProgress(done_, total_, static_cast<long long>(elapsed * 10));
  // A status file that cannot be written must not end the run it describes;
  // but the user hears of it once, and an earlier run's file must not stay
  // to be taken for this run's.
  SafeFileWriter writer(path_);
  writer.Write(Text(state, done_, total_, elapsed, status, message, requested_));
  // After one failed commit, later failures return here silently, so the warning comes at most
  // once.
  if (writer.Commit() || warned_) return;
  warned_ = true;
  std::error_code ignored;
  const bool removed = fs::remove(path_, ignored);
  // symlink_status also counts a dangling link that could not be removed as a leftover file.
  const bool stale = !removed && fs::exists(fs::symlink_status(path_, ignored));
  warnings_ << "TSL2-calc: the status file " << PrintableText(path_.string())
            << " cannot be written (" << PrintableText(writer.Failure().reason)
            << "): the run goes on without it"
            << (removed ? "; the earlier status file there was removed"
                : stale ? "; the status file there is an earlier run's and cannot be "
                          "removed: do not go by it"
                        : "")
            << '\n'
            << std::flush;
}

}  // namespace tsl2
