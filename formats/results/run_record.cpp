/*
 * Reads the run record that sits beside a result and decides whether it belongs to that result.
 * ParseRunRecord parses the text with exceptions turned off, checks the format name and version,
 * then fills a RunRecord through small typed readers that answer false instead of throwing. Any
 * bad required field discards the whole record, while the optional job text is merely dropped.
 * ReadRunRecordFor settles the result files, reads the record within its size bound, parses it,
 * and keeps it only when its hash equals the SHA-256 of the result file's bytes. FormatRunTime
 * renders seconds for display.
 */
#include "run_record.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "bounded_file.h"
#include "file_error.h"
#include "result_commit.h"
#include "result_format.h"
#include "sha256.h"

namespace tsl2 {

namespace {

using Json = nlohmann::json;

// The field's value when the object has it with the wanted type; nothing
// otherwise. Only these small readers touch the parsed tree, so a field of
// the wrong type can never throw from nlohmann's accessors.
const Json* Field(const Json& object, const char* name) {
  // A value that is not an object, such as "result": 5, has no fields, so such a record fails like
  // one missing the field.
  if (!object.is_object()) return nullptr;
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool ReadText(const Json& object, const char* name, std::string& value) {
  const Json* field = Field(object, name);
  if (!field || !field->is_string()) return false;
  value = field->get<std::string>();
  return true;
}

bool ReadNumber(const Json& object, const char* name, double& value) {
  const Json* field = Field(object, name);
  if (!field || !field->is_number()) return false;
  value = field->get<double>();
  // The value is written even when the check fails; every caller then discards the record, so it
  // is never used.
  return std::isfinite(value);
}

bool ReadNonNegative(const Json& object, const char* name, double& value) {
  return ReadNumber(object, name, value) && value >= 0;
}

// A float such as 4.0 is refused because it is not integer-typed. The unsigned branch catches
// values past the int64 range: 3000000000 passes neither branch's int limit.
bool ReadCount(const Json& object, const char* name, int& value) {
  const Json* field = Field(object, name);
  if (!field || !field->is_number_integer()) return false;
  if (field->is_number_unsigned()) {
    const auto count = field->get<std::uint64_t>();
    if (count > static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return false;
    value = static_cast<int>(count);
    return true;
  }
  const auto count = field->get<std::int64_t>();
  if (count < 0 || count > std::numeric_limits<int>::max()) return false;
  value = static_cast<int>(count);
  return true;
}

// The seed takes the whole uint64 range; only a negative signed value is refused.
bool ReadSeed(const Json& object, std::uint64_t& value) {
  const Json* field = Field(object, "seed");
  if (!field || !field->is_number_integer()) return false;
  if (field->is_number_unsigned()) {
    value = field->get<std::uint64_t>();
    return true;
  }
  const auto seed = field->get<std::int64_t>();
  if (seed < 0) return false;
  value = static_cast<std::uint64_t>(seed);
  return true;
}

}  // namespace

std::optional<std::string> Sha256HexOfFile(const std::filesystem::path& file) {
  try {
    // The bound is the result's fixed size plus a quarter: 14,416,077 + 3,604,019 = 18,020,096
    // bytes. A missing, unreadable or larger file gives nothing rather than an exception.
    return Sha256Hex(ReadBoundedFile(file, RESULT_FILE_BYTES + RESULT_FILE_BYTES / 4, "too large"));
  } catch (const FileError&) {
    return std::nullopt;
  }
}

std::filesystem::path RunRecordFileFor(const std::filesystem::path& resultFile) {
  return ResultCompanionFile(resultFile, ".run.json");
}

std::optional<RunRecord> ParseRunRecord(std::string_view text) {
  // Checked before parsing, so an oversized text costs no parse.
  if (text.size() > RUN_RECORD_MAX_BYTES) return std::nullopt;
  // No exceptions: a parse error gives a discarded value.
  const Json root = Json::parse(text.begin(), text.end(), nullptr, false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;

  std::string format;
  int version = 0;
  // The format name is checked before the version.
  if (!ReadText(root, "format", format) || format != RUN_RECORD_FORMAT) return std::nullopt;
  if (!ReadCount(root, "format_version", version) || version != RUN_RECORD_VERSION)
    return std::nullopt;

  RunRecord record;
  const Json* result = Field(root, "result");
  const Json* program = Field(root, "program");
  if (!result || !program) return std::nullopt;
  // The case is lowered before IsSha256Hex, and the lower-case form is what ReadRunRecordFor
  // compares with the file's hash.
  if (!ReadText(*result, "sha256", record.ResultSha256)) return std::nullopt;
  // Upper-case hex names the same bytes.
  std::transform(record.ResultSha256.begin(), record.ResultSha256.end(),
                 record.ResultSha256.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!IsSha256Hex(record.ResultSha256)) return std::nullopt;

  // The && stops at the first missing or mistyped field. The partly filled record is then dropped
  // whole.
  const bool complete =
      ReadText(*program, "name", record.ProgramName) &&
      ReadText(*program, "version", record.ProgramVersion) &&
      ReadText(root, "start_time", record.StartTime) &&
      ReadText(root, "end_time", record.EndTime) &&
      ReadNonNegative(root, "wall_seconds", record.WallSeconds) &&
      ReadNonNegative(root, "cpu_seconds", record.CpuSeconds) &&
      ReadNonNegative(root, "histories", record.Histories) && ReadSeed(root, record.Seed) &&
      ReadCount(root, "threads", record.Threads) && ReadCount(root, "ranks", record.Ranks) &&
      ReadText(root, "mode", record.Mode) && ReadText(root, "estimator", record.Estimator) &&
      ReadText(root, "host", record.Host);
  if (!complete) return std::nullopt;
  // A record written without a repository at hand may leave the revision out.
  if (const Json* revision = Field(*program, "git_revision")) {
    // An absent revision is allowed, but a present one of another type refuses the record.
    if (!revision->is_string()) return std::nullopt;
    record.GitRevision = revision->get<std::string>();
  }
  const Json* median = Field(root, "median_relative_error_total");
  // The key must exist. Null means no median, and any other non-number or a negative value refuses
  // the record.
  if (!median) return std::nullopt;
  if (!median->is_null()) {
    double value = 0;
    if (!ReadNonNegative(root, "median_relative_error_total", value)) return std::nullopt;
    record.MedianRelativeErrorTotal = value;
  }
  // Fields later engines added: a record without them is still a record.
  if (Field(root, "histories_simulated")) {
    double simulated = 0;
    if (!ReadNonNegative(root, "histories_simulated", simulated)) return std::nullopt;
    record.HistoriesSimulated = simulated;
  }
  // Unlike the fields above, a bad job part never refuses the record. JobSha256 stays empty unless
  // it is 64 hex digits, and JobText stays empty unless the Base64 decodes to bytes with that
  // hash.
  if (const Json* job = Field(root, "job")) {
    std::string hash;
    if (ReadText(*job, "sha256", hash) && IsSha256Hex(hash)) record.JobSha256 = hash;
    std::string encoded;
    if (!record.JobSha256.empty() && ReadText(*job, "text_base64", encoded)) {
      const std::optional<std::string> text = Base64Decode(encoded);
      if (text && Sha256Hex(*text) == record.JobSha256) record.JobText = *text;
    }
  }
  return record;
}

std::optional<RunRecord> ReadRunRecordFor(const std::filesystem::path& resultFile) {
  // Runs before any read, so both the record and the hashed result are taken after
  // SettleResultFiles.
  SettleResultFiles(resultFile);
  std::string text;
  try {
    // Refuses a device or a named pipe on the opened file, and anything
    // larger than a record can be.
    text = ReadBoundedFile(RunRecordFileFor(resultFile), RUN_RECORD_MAX_BYTES, "too large");
  } catch (const FileError&) {
    return std::nullopt;
  }
  std::optional<RunRecord> record = ParseRunRecord(text);
  if (!record) return std::nullopt;
  // The result is hashed only after the record parses, so a broken record never costs a read of
  // the 14 MB result.
  const std::optional<std::string> hash = Sha256HexOfFile(resultFile);
  if (!hash || *hash != record->ResultSha256) return std::nullopt;
  return record;
}

std::string FormatRunTime(double seconds) {
  char text[64];
  // NaN fails the first test, infinity the second, and a negative value gives "?".
  if (!(seconds >= 0) || !std::isfinite(seconds)) return "?";
  if (seconds < 60) {
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
  }
  // Rounded to whole seconds first: 199.6 gives 200, which is 0 h, 3 min and 20 s, printed as "3
  // min 20 s". 3725 gives "1 h 02 min 05 s".
  const auto whole = static_cast<long long>(std::llround(seconds));
  const long long hours = whole / 3600;
  const long long minutes = whole / 60 % 60;
  const long long rest = whole % 60;
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%lld h %02lld min %02lld s", hours, minutes, rest);
  } else {
    std::snprintf(text, sizeof text, "%lld min %02lld s", minutes, rest);
  }
  return text;
}

}  // namespace tsl2
