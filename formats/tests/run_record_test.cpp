/*
 * Tests the run record, a JSON object kept beside a result file that describes the run which made
 * it. ParseRunRecord turns text into a RunRecord, or into an empty optional when the text is
 * anything but a complete, well-typed record. ReadRunRecordFor finds the record through
 * RunRecordFileFor and accepts it only when the result's bytes match the hash the record gives for
 * them. FormatRunTime turns seconds into text for people. Each test starts from ExampleRecord and
 * changes one thing in a copy.
 */
#include "run_record.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <nlohmann/json.hpp>
#include <string>

#include "base64.h"
#include "engine_test_files.h"
#include "sha256.h"

namespace {

using namespace tsl2;
using Json = nlohmann::json;
using tsl2::testing::TempFolder;
using tsl2::testing::WriteFile;

// The SHA-256 of the three bytes "abc" (FIPS 180-2's first example).
constexpr char ABC_SHA256[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A record ParseRunRecord accepts in full. The seed is the largest 64-bit unsigned value, so
// reading it back checks that no bits are lost.
Json ExampleRecord() {
  return Json{
      {"format", "tessalin-run-record"},
      {"format_version", 1},
      {"result", {{"file", "W120kV_body.tsl2"}, {"sha256", ABC_SHA256}}},
      {"sidecar", {{"file", "W120kV_body.err"}, {"sha256", ABC_SHA256}}},
      {"program", {{"name", "TSL2-calc"}, {"version", "0.1.0"}, {"git_revision", "9234650"}}},
      {"start_time", "2026-12-13T07:05:00+09:00"},
      {"end_time", "2026-12-13T07:07:03+09:00"},
      {"wall_seconds", 123.4},
      {"cpu_seconds", 480.5},
      {"histories", 20000000},
      {"seed", 18446744073709551615ull},
      {"threads", 4},
      {"ranks", 1},
      {"mode", "parallel"},
      {"estimator", "track-length"},
      {"job", {{"file", "joken.dat"}, {"sha256", ABC_SHA256}}},
      {"physics_data", {{"ICRUSoft.dat", ABC_SHA256}}},
      {"host", "ct-lab-3"},
      {"median_relative_error_total", 0.0123}};
}

TEST(RunRecord, CompleteRecordGivesEveryFieldTheReadersShow) {
  // dump(2) indents the text, so this also checks that newlines and spaces between fields are
  // accepted.
  const std::optional<RunRecord> record = ParseRunRecord(ExampleRecord().dump(2));
  ASSERT_TRUE(record);
  EXPECT_EQ(record->ResultSha256, ABC_SHA256);
  EXPECT_EQ(record->ProgramName, "TSL2-calc");
  EXPECT_EQ(record->ProgramVersion, "0.1.0");
  EXPECT_EQ(record->GitRevision, "9234650");
  EXPECT_EQ(record->StartTime, "2026-12-13T07:05:00+09:00");
  EXPECT_EQ(record->EndTime, "2026-12-13T07:07:03+09:00");
  EXPECT_DOUBLE_EQ(record->WallSeconds, 123.4);
  EXPECT_DOUBLE_EQ(record->CpuSeconds, 480.5);
  // Histories is held as a double, and 2e7 equals the 20000000 in the JSON.
  EXPECT_DOUBLE_EQ(record->Histories, 2e7);
  EXPECT_EQ(record->Seed, 18446744073709551615ull);
  EXPECT_EQ(record->Threads, 4);
  EXPECT_EQ(record->Ranks, 1);
  EXPECT_EQ(record->Mode, "parallel");
  EXPECT_EQ(record->Estimator, "track-length");
  EXPECT_EQ(record->Host, "ct-lab-3");
  // The median is an optional, so its presence is checked before it is read.
  ASSERT_TRUE(record->MedianRelativeErrorTotal);
  EXPECT_DOUBLE_EQ(*record->MedianRelativeErrorTotal, 0.0123);
}

TEST(RunRecord, OptionalFieldsMayBeAbsentOrNull) {
  Json json = ExampleRecord();
  json["program"].erase("git_revision");
  // A null median gives an empty optional, but a record with the key erased is rejected (see "no
  // median" below), so null and absent differ here.
  json["median_relative_error_total"] = nullptr;
  // Upper-case hex names the same bytes.
  json["result"]["sha256"] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::optional<RunRecord> record = ParseRunRecord(json.dump());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->GitRevision, "");
  EXPECT_FALSE(record->MedianRelativeErrorTotal);
  // The hash comes back in lower case, so upper-case hex is turned to lower case when it is read.
  EXPECT_EQ(record->ResultSha256, ABC_SHA256);
}

// The fields later engines added: the histories run and the job's own
// bytes, which count only when they are the bytes the job's hash names.
TEST(RunRecord, TheJobsTextAndTheHistoriesRun) {
  // The job holds non-ASCII bytes, which Base64 carries through JSON unchanged.
  const std::string job = "W120kV body\r\nrun1.tsl2\r\n\x93\xfa\r\n";  // CP932 bytes too
  Json json = ExampleRecord();
  json["histories_simulated"] = 19998432;
  json["job"]["sha256"] = Sha256Hex(job);
  json["job"]["text_base64"] = Base64Encode(job);
  std::optional<RunRecord> record = ParseRunRecord(json.dump());
  ASSERT_TRUE(record);
  ASSERT_TRUE(record->HistoriesSimulated);
  EXPECT_DOUBLE_EQ(*record->HistoriesSimulated, 19998432);
  // The text is compared byte for byte with std::string ==.
  EXPECT_TRUE(record->JobText == job);

  // Each case spoils only the job part. The record must still parse, but with JobText empty.
  const struct {
    const char* what;
    std::function<void(Json&)> spoil;
  } cases[] = {
      {"another job's hash", [](Json& j) { j["job"]["sha256"] = ABC_SHA256; }},
      {"not Base64", [](Json& j) { j["job"]["text_base64"] = "%%%%"; }},
      {"text not a string", [](Json& j) { j["job"]["text_base64"] = 5; }},
      {"no hash", [](Json& j) { j["job"].erase("sha256"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Json spoilt = json;
    c.spoil(spoilt);
    record = ParseRunRecord(spoilt.dump());
    ASSERT_TRUE(record) << "the record stands without its job";
    EXPECT_EQ(record->JobText, "");
  }
  // A record written before the count was: none, and still a record.
  record = ParseRunRecord(ExampleRecord().dump());
  // Without histories_simulated or text_base64 the record still parses, with both fields left
  // empty.
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->HistoriesSimulated);
  EXPECT_EQ(record->JobText, "");
}

TEST(RunRecord, AnythingButACompleteRecordIsNone) {
  struct Case {
    const char* What;
    std::function<void(Json&)> Spoil;
  };
  // Rules shown here: format_version must be the number 1 and not text, counts must be
  // non-negative integers that fit an int (5000000000 exceeds 2147483647), the seed must not be
  // negative, and times and errors must be numbers.
  const Case cases[] = {
      {"other format", [](Json& j) { j["format"] = "tessalin-something"; }},
      {"later version", [](Json& j) { j["format_version"] = 2; }},
      {"version as text", [](Json& j) { j["format_version"] = "1"; }},
      {"no result", [](Json& j) { j.erase("result"); }},
      {"result not an object", [](Json& j) { j["result"] = "x.tsl2"; }},
      {"short hash", [](Json& j) { j["result"]["sha256"] = "ba7816bf"; }},
      {"hash not hex", [](Json& j) { j["result"]["sha256"] = std::string(64, 'g'); }},
      {"no estimator", [](Json& j) { j.erase("estimator"); }},
      {"estimator a number", [](Json& j) { j["estimator"] = 1; }},
      {"wall time as text", [](Json& j) { j["wall_seconds"] = "12"; }},
      {"negative wall time", [](Json& j) { j["wall_seconds"] = -1.0; }},
      {"negative threads", [](Json& j) { j["threads"] = -2; }},
      {"fractional ranks", [](Json& j) { j["ranks"] = 1.5; }},
      {"threads beyond int", [](Json& j) { j["threads"] = 5000000000ll; }},
      {"negative seed", [](Json& j) { j["seed"] = -7; }},
      {"no median", [](Json& j) { j.erase("median_relative_error_total"); }},
      {"median as text", [](Json& j) { j["median_relative_error_total"] = "1 %"; }},
      {"revision a number", [](Json& j) { j["program"]["git_revision"] = 5; }},
      {"histories run as text", [](Json& j) { j["histories_simulated"] = "999072"; }},
      {"negative histories run", [](Json& j) { j["histories_simulated"] = -1; }},
      {"program name missing", [](Json& j) { j["program"].erase("name"); }},
      {"an array", [](Json& j) { j = Json::array({j}); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Json json = ExampleRecord();
    c.Spoil(json);
    EXPECT_FALSE(ParseRunRecord(json.dump()));
  }
  const std::string text = ExampleRecord().dump();
  // These inputs are not a complete object: an empty string, the record cut at half its length, an
  // unclosed object, 100000 nested opening brackets, a valid record pushed over
  // RUN_RECORD_MAX_BYTES by trailing spaces, and two bytes that are not valid UTF-8 before an
  // empty object.
  const std::string texts[] = {
      "",
      text.substr(0, text.size() / 2),
      "{\"format\": \"tessalin-run-record\", \"format_version\": 1,",
      std::string(100000, '['),
      text + std::string(RUN_RECORD_MAX_BYTES, ' '),
      "\xff\xfe{}",
  };
  for (const std::string& broken : texts) {
    // Only the first 60 bytes go into the trace, since some inputs are very long.
    SCOPED_TRACE(broken.substr(0, 60));
    EXPECT_FALSE(ParseRunRecord(broken));
  }
}

TEST(RunRecord, FileBesideTheResultCountsOnlyForThatResult) {
  TempFolder folder;
  const auto result = folder.path() / "W120kV_body.tsl2";
  const auto record = folder.path() / "W120kV_body.run.json";
  // The result holds "abc", whose hash is ABC_SHA256, the value ExampleRecord gives for
  // result.sha256.
  WriteFile(result, "abc");

  EXPECT_FALSE(ReadRunRecordFor(result)) << "no record yet";
  WriteFile(record, ExampleRecord().dump());
  const std::optional<RunRecord> read = ReadRunRecordFor(result);
  ASSERT_TRUE(read);
  EXPECT_EQ(read->Estimator, "track-length");

  // Another run's result in place of this one: the record no longer fits.
  WriteFile(result, "abd");
  // Changing one byte changes the hash, so the record no longer matches.
  EXPECT_FALSE(ReadRunRecordFor(result));
  WriteFile(result, "abc");

  WriteFile(record, "{ not json");
  EXPECT_FALSE(ReadRunRecordFor(result));

  // Too large, however well formed.
  WriteFile(record, ExampleRecord().dump() + std::string(RUN_RECORD_MAX_BYTES, '\n'));
  // The size limit holds even when the extra bytes are trailing newlines that leave the JSON
  // valid.
  EXPECT_FALSE(ReadRunRecordFor(result));

  // A folder where the record should be, and a record without its result.
  std::filesystem::remove(record);
  std::filesystem::create_directory(record);
  EXPECT_FALSE(ReadRunRecordFor(result));
  // A missing result has no bytes to hash, so no record is returned.
  EXPECT_FALSE(ReadRunRecordFor(folder.path() / "gone.tsl2"));

  // A named pipe in the record's place is not read (it would block).
  std::filesystem::remove(record);
  // No writer ever opens the pipe, so if the reader opened it the test would hang instead of
  // failing.
  ASSERT_EQ(mkfifo(record.c_str(), 0600), 0);
  EXPECT_FALSE(ReadRunRecordFor(result));
}

// Only the last extension is replaced, and only when it is tsl2 in either case: "a.b.tsl2" keeps
// "a.b", and "plain" gets ".run.json" added.
TEST(RunRecord, NameBesideTheResult) {
  const std::pair<const char*, const char*> cases[] = {
      {"dir/W120kV_body.tsl2", "dir/W120kV_body.run.json"},
      {"RUN.TSL2", "RUN.run.json"},
      {"plain", "plain.run.json"},
      {"a.b.tsl2", "a.b.run.json"},
  };
  for (const auto& [result, record] : cases) {
    EXPECT_EQ(RunRecordFileFor(result), std::filesystem::path(record)) << result;
  }
}

// Under a minute the time has one decimal, so 0.04 gives 0.0. 200 s is 3 min 20 s. 3725 s is 1 h,
// then 2 min (120 s) and 5 s, each shown with two digits after the hour. A negative time gives
// "?".
TEST(RunRecord, RunTimeForPeople) {
  const std::pair<double, const char*> cases[] = {
      {0.04, "0.0 s"}, {12.34, "12.3 s"}, {200, "3 min 20 s"}, {3725, "1 h 02 min 05 s"}, {-1, "?"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(FormatRunTime(seconds), text) << seconds;
}

}  // namespace
