// Reading the run record (NAME.run.json beside NAME.tsl2): how a result was
// made, written by the engine with the result. The readers here are the
// viewer's summary, the headless picture and the self-check; each shows what
// the record says only when the record belongs to the very result beside it
// (the record carries the result's SHA-256). A record that is missing,
// larger than RUN_RECORD_MAX_BYTES, not JSON, of another format or version,
// lacking a field the readers show, or naming another result is no record at
// all: the result is shown as if it had none, with no message.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tsl2 {

// A record is a few hundred bytes; anything much larger is not one.
inline constexpr std::uintmax_t RUN_RECORD_MAX_BYTES = 64 * 1024;
inline constexpr char RUN_RECORD_FORMAT[] = "tessalin-run-record";
inline constexpr int RUN_RECORD_VERSION = 1;

// The record's path for a result file: its extension ".tsl2" (in any case)
// replaced by ".run.json", or ".run.json" added to a name without it (see
// ResultCompanionFile).
std::filesystem::path RunRecordFileFor(const std::filesystem::path& resultFile);

// What the readers show of a record. Texts are as the record holds them:
// escape them (PrintableText) before they reach a terminal or a message.
struct RunRecord {
  std::string ResultSha256;  // lower-case hex of the result file's bytes
  std::string ProgramName;   // "TSL2-calc"
  std::string ProgramVersion;
  std::string GitRevision;  // "" when the record has none
  std::string StartTime;    // ISO 8601 as written, local time with its offset
  std::string EndTime;
  double WallSeconds = 0;  // s
  double CpuSeconds = 0;   // s
  double Histories = 0;    // the job's HistoryCount: the histories asked for
  // The histories run: the count asked for, split over the energy bins and
  // projections in whole numbers, rounded down in each. Nothing in a record
  // written before the engine said it.
  std::optional<double> HistoriesSimulated;
  std::uint64_t Seed = 0;
  int Threads = 0;
  int Ranks = 0;
  std::string Mode;       // "classic" or "parallel"
  std::string Estimator;  // "collision" or "track-length"
  std::string Host;
  // The median relative error of the total dose (a fraction); none when
  // the record holds null (a run that scored no dose).
  std::optional<double> MedianRelativeErrorTotal;
  // The job file's SHA-256 as the run read it, and its bytes when the record
  // carries them (a classic job, joken.dat, whose text the self-check needs
  // once the folder's joken.dat is another job's); empty when it does not,
  // or when they are not the bytes the hash names.
  std::string JobSha256;
  std::string JobText;
};

// The most of a job's text a record carries (Base64 makes it a third
// longer): a joken.dat is a few kilobytes, and a record must stay well
// within RUN_RECORD_MAX_BYTES for its readers to take it.
inline constexpr std::size_t RUN_RECORD_MAX_JOB_BYTES = 24 * 1024;

// Parses a record's text. Returns nothing for anything that is not a record
// of format version 1 with every field above of its right type (numbers
// finite, counts whole and not negative, the hash 64 hex digits).
std::optional<RunRecord> ParseRunRecord(std::string_view text);

// The record beside resultFile when it is there, within the size limit,
// well formed and made for this result: its hash equals the SHA-256 of the
// result file's bytes. Never throws for what the files hold.
std::optional<RunRecord> ReadRunRecordFor(const std::filesystem::path& resultFile);

// Lower-case hex of the SHA-256 of a file's bytes, as the record names its
// result; nothing when the file cannot be read.
std::optional<std::string> Sha256HexOfFile(const std::filesystem::path& file);

// "1 h 02 min 05 s", "3 min 20 s", "12.3 s": a run time for people.
std::string FormatRunTime(double seconds);

}  // namespace tsl2
