// What a run will cost and give, said while it is set up: the time from the
// engine's speed on this machine as the run records of the working folder
// measured it, and the median relative standard error of the total dose,
// which falls as 1/sqrt(N) from the error a recorded run reached.
#pragma once

#include <QString>
#include <optional>

namespace tessalin {

// A finished run of the working folder, as its run record (NAME.run.json)
// tells it.
struct SpeedReference {
  QString RecordFile;                 // the record's name, without its folder
  QString Mode;                       // "classic" or "parallel"
  double Histories = 0;               // the run's history count
  int Cores = 1;                      // threads times ranks
  double WallSeconds = 0;             // s, from the first history to the files written
  std::optional<double> MedianError;  // fraction; none when it scored no dose
};

// The reference for a run on cores: the latest record (by the file's time)
// of the same mode (classic for one core, parallel for more), else the
// latest of the other mode; nullopt when the folder has no usable record.
// Records of phantom jobs, other formats and runs of no measurable time are
// passed over.
std::optional<SpeedReference> FindSpeedReference(const QString& folder, int cores);

struct RunEstimate {
  double Seconds = 0;                 // s, for the histories on the cores
  std::optional<double> MedianError;  // fraction
};

// The time scales with the histories per core at the reference's speed per
// core (the engine's threads do not share work that would slow them); the
// error as sqrt(reference histories / histories).
RunEstimate EstimateRun(const SpeedReference& reference, double histories, int cores);

// "約 20 分" and the like: a time rounded as a guess is.
QString ApproximateTime(double seconds);

// The setup window's estimate line, in Japanese: the time and the error for
// histories on cores and where the figures come from, or why there is no
// estimate (no count yet, no record in the folder).
QString EstimateText(const std::optional<SpeedReference>& reference,
                     const std::optional<long long>& histories, int cores);

}  // namespace tessalin
