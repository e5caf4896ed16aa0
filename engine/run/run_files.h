// The files a run writes beside its result (the result, its uncertainty
// sidecar, its run record) and the rules that keep them apart from every
// other file: checked before the first prompt, held by a lock while the run
// goes on, and put in place together once all three are written.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conditions.h"
#include "dose_tally.h"
#include "dose_uncertainty.h"
#include "square_tally.h"
#include "stop_signals.h"

namespace tsl2 {

// What the run record says of the run beyond its files.
struct RunFacts {
  std::string Mode = "classic";         // "classic" or "parallel"
  std::string Estimator = "collision";  // the dose estimator (EngineOptions::estimator)
  std::uint64_t Seed = 0;
  int Threads = 1;
  int Ranks = 1;
  std::chrono::system_clock::time_point Start = std::chrono::system_clock::now();
  std::chrono::steady_clock::time_point SteadyStart = std::chrono::steady_clock::now();
  // joken.dat's bytes as the run read them; empty: read the file when the
  // record is written.
  std::string JobText;
};

// The facts every run record holds: the host's name, a time as ISO 8601
// with the local offset, the process's processor time (s), text made fit for
// JSON from the job's code page 932, and a file's SHA-256 ("" when it cannot
// be read).
std::string HostName();
std::string IsoTime(std::chrono::system_clock::time_point when);
double CpuSeconds();
std::string JsonText(const std::string& cp932);
std::string FileSha256(const std::filesystem::path& file);

// Extensions of the programs' own other files, which a result name must not
// take: a result named OTHER.err would replace another result's sidecar.
const std::vector<std::string>& RefusedResultExtensions();

// The run's output files, checked and locked. The constructor throws
// EngineError (Input, joken.dat line 2) when the result name takes one of
// RefusedResultExtensions(), when the result or one of its companions is, or
// resolves to, a file the run reads (joken.dat, the physics tables, the
// spectrum file named on line 1), or when another result in the folder
// (NAME.tsl2 against NAME.TSL2 or NAME) would share its companions; and
// (Open) when another engine holds the result's lock, naming that process.
// The lock is released, and its file removed, by the destructor, and by the
// kernel however the process ends.
class RunOutputs {
 public:
  RunOutputs(const Conditions& conditions, const std::filesystem::path& folder);
  ~RunOutputs();
  RunOutputs(const RunOutputs&) = delete;
  RunOutputs& operator=(const RunOutputs&) = delete;

  const std::filesystem::path& Folder() const { return folder_; }
  const std::filesystem::path& Result() const { return result_; }
  const std::filesystem::path& Sidecar() const { return sidecar_; }
  const std::filesystem::path& Record() const { return record_; }
  const std::filesystem::path& LockFile() const { return lockFile_; }

 private:
  std::filesystem::path folder_, result_, sidecar_, record_, lockFile_;
  int lockFd_ = -1;
  StopCleanup lockCleanup_;
};

// Estimates the uncertainty, normalises the tally, then writes the result,
// the sidecar (naming the result by its SHA-256 and the estimator) and the
// run record to temporary files, and only when all three are written and
// synced renames them into place: the sidecar first, so that a crash between
// two renames leaves a sidecar that names another result, which every reader
// refuses. Any failure before the renames leaves the earlier files as they
// were. Throws EngineError.
DoseUncertainty WriteRunFiles(const RunOutputs& outputs, const Conditions& conditions,
                              DoseTally& tally, const SquareTally& squares, std::int64_t histories,
                              const RunFacts& facts);

}  // namespace tsl2
