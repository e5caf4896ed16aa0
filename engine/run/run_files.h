// The files a run writes beside its result (the result, its uncertainty
// sidecar, its run record) and the rules that keep them apart from every
// other file: checked before the first prompt, held by a lock while the run
// goes on, and put in place together once all three are written.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>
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
  // SHA-256 of the bytes the run read, taken when it read them: an edit of
  // joken.dat while the run goes on (the setup window writes the next job)
  // must not change what the record says this run was made from.
  std::string JobSha256;
  std::vector<std::pair<std::string, std::string>> PhysicsSha256;  // file, hash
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

// The lock that keeps a second engine off the files of a run while the first
// runs: a file locked with flock, holding who holds it. The constructor
// throws EngineError (Open) naming shownAs and the holder when another
// engine holds it. Released, and its file removed, by the destructor, and
// by the kernel however the process ends.
class RunLock {
 public:
  RunLock(const std::filesystem::path& lockFile, const std::filesystem::path& shownAs);
  ~RunLock();
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;

 private:
  std::filesystem::path lockFile_;
  int fd_ = -1;
  StopCleanup cleanup_;
};

// The run's output files, checked and locked. Once locked, a commit that an
// earlier run on the same result left half done is completed, and the
// temporary files of an earlier run killed before its commit are removed. The constructor throws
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
  void SettleEarlierRun();

  std::filesystem::path folder_, result_, sidecar_, record_, lockFile_;
  std::optional<RunLock> lock_;
};

// Estimates the uncertainty, normalises the tally, then writes the result,
// the sidecar (naming the result by its SHA-256 and the estimator) and the
// run record to temporary files, and only when all three are written and
// synced puts them in place together through one commit record
// (group_commit.h): a process killed at any moment leaves either the earlier
// three or the new three, never a mix. Any failure before the commit leaves
// the earlier files as they were. A stop signal is held back from the
// commit on: in holdStops, for the caller to release once it has said that
// the files are saved (released on return when holdStops is null). Throws
// EngineError.
DoseUncertainty WriteRunFiles(const RunOutputs& outputs, const Conditions& conditions,
                              DoseTally& tally, const SquareTally& squares, std::int64_t histories,
                              const RunFacts& facts,
                              std::optional<StopDeferral>* holdStops = nullptr);

}  // namespace tsl2
