#include "program_version.h"
#include "run_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "bounded_file.h"
#include "engine_error.h"
#include "file_name_text.h"
#include "group_commit.h"
#include "printable_text.h"
#include "result_commit.h"
#include "result_file.h"
#include "run_record.h"
#include "safe_file.h"
#include "sha256.h"
#include "uncertainty_format.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

constexpr const char* PHYSICS_FILES[] = {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat"};

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

[[noreturn]] void RefuseName(const std::string& reason) {
  throw EngineError(FailedOperation::Input, "joken.dat", reason, 2, "ResultFileName");
}

// Whether writing output would replace input: the same file (through a
// link too), or the same name once resolved.
bool SameFile(const fs::path& output, const fs::path& input) {
  std::error_code error;
  if (fs::exists(output, error) && fs::exists(input, error) &&
      fs::equivalent(output, input, error)) {
    return true;
  }
  const fs::path a = fs::weakly_canonical(output, error);
  if (error) return false;
  const fs::path b = fs::weakly_canonical(input, error);
  return !error && a == b;
}

std::string TrimmedRight(std::string text) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

}  // namespace

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "unknown";
  return name;
}

// ISO 8601, local time with its offset: 2026-12-13T07:05:00+09:00.
std::string IsoTime(std::chrono::system_clock::time_point when) {
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  ::localtime_r(&t, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  const std::string iso = text;  // the offset as +0900: ISO 8601 wants +09:00
  if (iso.size() < 5) return iso;
  return iso.substr(0, iso.size() - 2) + ":" + iso.substr(iso.size() - 2);
}

double CpuSeconds() {
  rusage usage{};
  if (::getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  const auto seconds = [](const timeval& tv) { return tv.tv_sec + tv.tv_usec * 1e-6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Text for JSON, which must be UTF-8: the job's code page 932 decoded, else
// the bytes with whatever is not UTF-8 escaped.
std::string JsonText(const std::string& cp932) {
  if (auto utf8 = Cp932ToUtf8(cp932)) return *utf8;
  return PrintableText(cp932);
}

std::string FileSha256(const fs::path& file) {
  try {
    return Sha256Hex(ReadBoundedFile(file, std::size_t{16} << 20, "too large"));
  } catch (const FileError&) {
    return "";
  }
}

const std::vector<std::string>& RefusedResultExtensions() {
  static const std::vector<std::string> extensions = {".err", ".airkerma", ".csv", ".nrrd",
                                                      ".png", ".json",     ".dat", ".lock"};
  return extensions;
}

RunOutputs::RunOutputs(const Conditions& conditions, const fs::path& folder) : folder_(folder) {
  result_ = ResultFilePath(conditions, folder);
  sidecar_ = UncertaintyFileFor(result_);
  record_ = RunRecordFileFor(result_);
  const std::string name = result_.filename().string();
  const std::string shown = "\"" + PrintableText(name) + "\"";
  const std::string extension = Lower(result_.extension().string());
  const auto& refused = RefusedResultExtensions();
  if (std::find(refused.begin(), refused.end(), extension) != refused.end()) {
    RefuseName("the result name " + shown + " ends in " + extension +
               ", the extension of the programs' own other files (.err, .airkerma, .csv, .nrrd, "
               ".png, .json, .dat, .lock): give the result another name, such as NAME.tsl2");
  }

  std::vector<fs::path> inputs = {folder / "joken.dat"};
  for (const char* table : PHYSICS_FILES) inputs.push_back(folder / table);
  const std::string spectrum = TrimmedRight(conditions.Comment());
  if (!spectrum.empty()) {
    if (auto utf8 = Cp932ToUtf8(spectrum)) inputs.push_back(folder / *utf8);
  }
  for (const fs::path* output : {&result_, &sidecar_, &record_}) {
    for (const fs::path& input : inputs) {
      if (SameFile(*output, input)) {
        RefuseName("the result name " + shown + " would replace " +
                   PrintableText(input.filename().string()) +
                   ", which the run reads: give the result another name");
      }
    }
  }

  // NAME.tsl2, NAME.TSL2 and NAME share their sidecar and run record: a
  // second of them beside a first is refused rather than given the first's.
  const std::string stem = ResultCompanionFile(result_, "").filename().string();
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder.empty() ? fs::path(".") : folder, error)) {
    const std::string other = entry.path().filename().string();
    if (other == name || (other != stem && Lower(other) != Lower(stem + ".tsl2"))) continue;
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) ||
        entry.file_size(ignored) != static_cast<std::uintmax_t>(RESULT_FILE_BYTES)) {
      continue;
    }
    RefuseName("the result " + PrintableText(other) + " in this folder has the same sidecar " +
               PrintableText(sidecar_.filename().string()) + " and run record " +
               PrintableText(record_.filename().string()) + " that " + shown +
               " would get: give the result another name");
  }

  // Two engines on one result: the second refuses while the first holds the
  // lock.
  lockFile_ = ResultLockFileFor(result_);
  lock_.emplace(lockFile_, result_);
  SettleEarlierRun();
}

void RunOutputs::SettleEarlierRun() {
  // An engine killed in the middle of its commit left the record: its files
  // become the result's files now, before anything else looks at them.
  const fs::path record = ResultCommitRecordFor(result_);
  try {
    RollForward(record);
  } catch (const FileError& error) {
    throw EngineError(FailedOperation::Write, error.file(),
                      std::string("an earlier run on this result was stopped while putting its "
                                  "files in place, and they cannot be completed: ") +
                          error.what());
  }
  // An engine killed before its commit left its temporary files (a result
  // is 14 MB): nobody else writes these names while this run holds the lock.
  for (const fs::path* output : {&result_, &sidecar_, &record_}) {
    RemoveLeftoverTemporaries(*output);
  }
  RemoveLeftoverTemporaries(record);
}

RunOutputs::~RunOutputs() = default;

RunLock::RunLock(const fs::path& lockFile, const fs::path& shownAs) : lockFile_(lockFile) {
  // The file is removed when the lock is let go; an engine that opened it
  // just before that checks that it still locks the file of that name.
  for (int attempt = 0; attempt < 20; ++attempt) {
    const int fd = ::open(lockFile_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
      throw EngineError(FailedOperation::Open, lockFile_.string(),
                        std::string("the run's lock file cannot be made: ") + std::strerror(errno));
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
      const int failure = errno;
      char holder[256] = {};
      const ssize_t n = ::pread(fd, holder, sizeof holder - 1, 0);
      ::close(fd);
      if (failure == EWOULDBLOCK) {
        std::string who = n > 0 ? std::string(holder, static_cast<std::size_t>(n)) : "";
        while (!who.empty() && (who.back() == '\n' || who.back() == ' ')) who.pop_back();
        throw EngineError(FailedOperation::Open, shownAs.string(),
                          "another TSL2-calc is running on this result in this folder (" +
                              (who.empty() ? std::string("its lock file ") + lockFile_.string()
                                           : PrintableText(who)) +
                              "): wait until it ends, or give this run another result name");
      }
      throw EngineError(FailedOperation::Open, lockFile_.string(),
                        std::string("the run's lock cannot be taken: ") + std::strerror(failure));
    }
    struct stat held {
    }, named{};
    if (::fstat(fd, &held) != 0 || ::stat(lockFile_.c_str(), &named) != 0 ||
        held.st_ino != named.st_ino || held.st_dev != named.st_dev) {
      ::close(fd);  // removed by the engine that let it go: take the new one
      continue;
    }
    const std::string who = "process " + std::to_string(::getpid()) + " on " + HostName() +
                            ", started " + IsoTime(std::chrono::system_clock::now()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
      [[maybe_unused]] const ssize_t written = ::pwrite(fd, who.data(), who.size(), 0);
    }
    fd_ = fd;
    cleanup_ = StopCleanup(lockFile_);
    return;
  }
  throw EngineError(FailedOperation::Open, lockFile_.string(),
                    "the run's lock file keeps changing under this run");
}

RunLock::~RunLock() {
  if (fd_ >= 0) {
    ::unlink(lockFile_.c_str());
    ::close(fd_);
  }
}

DoseUncertainty WriteRunFiles(const RunOutputs& outputs, const Conditions& conditions,
                              DoseTally& tally, const SquareTally& squares, std::int64_t histories,
                              const RunFacts& facts, std::optional<StopDeferral>* holdStops) {
  DoseUncertainty uncertainty = EstimateUncertainty(tally, squares, histories);
  NormaliseDose(tally);

  SafeFileWriter resultOut(outputs.Result());
  const std::string resultSha = WriteResultFile(resultOut, conditions, tally);
  SafeFileWriter sidecarOut(outputs.Sidecar());
  const std::string sidecarSha =
      WriteUncertainty(sidecarOut, conditions, uncertainty, resultSha, facts.Estimator);

  const auto end = std::chrono::system_clock::now();
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - facts.SteadyStart).count();
  nlohmann::ordered_json record;
  record["format"] = RUN_RECORD_FORMAT;
  record["format_version"] = RUN_RECORD_VERSION;
  record["result"] = {{"file", outputs.Result().filename().string()}, {"sha256", resultSha}};
  record["sidecar"] = {{"file", outputs.Sidecar().filename().string()}, {"sha256", sidecarSha}};
  record["program"] = {
      {"name", "TSL2-calc"}, {"version", TSL2_VERSION}, {"git_revision", TSL2_GIT_REVISION}};
  record["start_time"] = IsoTime(facts.Start);
  record["end_time"] = IsoTime(end);
  record["wall_seconds"] = wall;
  record["cpu_seconds"] = CpuSeconds();
  record["histories"] = conditions.HistoryCount;
  record["histories_simulated"] = histories;
  record["seed"] = facts.Seed;
  record["threads"] = facts.Threads;
  record["ranks"] = facts.Ranks;
  record["mode"] = facts.Mode;
  record["estimator"] = facts.Estimator;
  record["job"] = {
      {"file", "joken.dat"},
      {"sha256", !facts.JobSha256.empty() ? facts.JobSha256
                 : !facts.JobText.empty() ? Sha256Hex(facts.JobText)
                                          : FileSha256(outputs.Folder() / "joken.dat")},
      {"comment", JsonText(TrimmedRight(conditions.Comment()))},
      {"result_name", JsonText(conditions.ResultName())},
      {"source_axis_distance_cm", conditions.SourceAxisDistance},
      {"beam_width_rotation_cm", conditions.BeamWidthRotation},
      {"beam_width_axial_cm", conditions.BeamWidthAxial},
      {"phantom_a_cm", conditions.PhantomA},
      {"phantom_b_cm", conditions.PhantomB},
      {"history_count", conditions.HistoryCount},
      {"filter_rows", conditions.FilterRowCount}};
  // The job itself, byte for byte: the folder's joken.dat is the next
  // run's as soon as the user sets one up, and the self-check of this
  // result needs this one's spectrum and filtration.
  if (!facts.JobText.empty() && facts.JobText.size() <= RUN_RECORD_MAX_JOB_BYTES) {
    record["job"]["text_base64"] = Base64Encode(facts.JobText);
  }
  nlohmann::ordered_json physics;
  for (const auto& [table, sha] : facts.PhysicsSha256) physics[table] = sha;
  record["physics_data"] = physics;
  record["host"] = JsonText(HostName());
  record["median_relative_error_total"] = uncertainty.MedianTotalError;
  const std::string recordText =
      record.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
  SafeFileWriter recordOut(outputs.Record());
  recordOut.WriteOrThrow(recordText.data(), recordText.size());

  // Everything on disk before anything is put in place.
  resultOut.FinishOrThrow();
  sidecarOut.FinishOrThrow();
  recordOut.FinishOrThrow();
  // A stop that comes before the commit leaves the earlier files; one that
  // comes during or after it waits until the caller has said that the run
  // saved its files.
  std::optional<StopDeferral> local;
  std::optional<StopDeferral>& hold = holdStops != nullptr ? *holdStops : local;
  hold.emplace();
  CommitTogether(ResultCommitRecordFor(outputs.Result()), {&sidecarOut, &resultOut, &recordOut});
  return uncertainty;
}

}  // namespace tsl2
