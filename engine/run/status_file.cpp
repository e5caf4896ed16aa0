#include "status_file.h"

#include <cstdio>
#include <utility>

#include "printable_text.h"
#include "safe_file.h"

namespace tsl2 {

namespace {

// Often enough for a progress bar, rarely enough that the renames cost the
// run nothing.
constexpr double WRITE_INTERVAL = 0.5;  // s

}  // namespace

StatusFile::StatusFile(std::filesystem::path path, ProgressMeter::Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)) {
  Write("waiting", nullptr, {});
}

void StatusFile::StepBinReached(int angleStep, int energyBin, int topEnergyBin) {
  inner_->StepBinReached(angleStep, energyBin, topEnergyBin);
}

void StatusFile::HistoriesDone(std::int64_t done, std::int64_t total) {
  inner_->HistoriesDone(done, total);
  const double now = clock_();
  if (start_ < 0) start_ = now;
  done_ = done;
  total_ = total;
  if (now - lastWrite_ < WRITE_INTERVAL && done < total) return;
  lastWrite_ = now;
  Write("running", nullptr, {});
}

void StatusFile::Finished() { inner_->Finished(); }

void StatusFile::Ended(int status, std::string_view report) {
  // The report's lines (the error and its reason) joined into one.
  std::string message;
  std::size_t begin = 0;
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
    std::snprintf(numbers, sizeof numbers, "requested = %.0f\n", requested);
    text += numbers;
  }
  std::snprintf(numbers, sizeof numbers, "elapsed = %.1f\n", elapsed);
  text += numbers;
  if (status != nullptr) text += "status = " + std::to_string(*status) + "\n";
  if (!message.empty()) text += "message = " + PrintableText(message) + "\n";
  return text;
}

void StatusFile::Write(std::string_view state, const int* status, std::string_view message) {
  const double elapsed = start_ < 0 ? 0.0 : clock_() - start_;
  // A status file that cannot be written must not end the run it describes:
  // the reader then sees the last state it could read and the run goes on.
  SafeFileWriter writer(path_);
  writer.Write(Text(state, done_, total_, elapsed, status, message, requested_));
  writer.Commit();
}

}  // namespace tsl2
