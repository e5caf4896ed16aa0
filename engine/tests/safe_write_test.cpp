// A result is written whole or not at all, and an earlier result of the
// same name survives every failure of the write.
#include "safe_file.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "child_process.h"
#include "engine_error.h"
#include "engine_test_files.h"
#include "result_file.h"
#include "transport_fixtures.h"
#include "uncertainty_format.h"

namespace tsl2 {
namespace {

using testing::ChildEnd;
using testing::JobLines;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Compares a file with the text it should still hold without printing
// megabytes when it does not.
void ExpectFileHolds(const std::filesystem::path& file, const std::string& text) {
  const std::string now = ReadFile(file);
  EXPECT_TRUE(now == text) << file << " holds " << now.size() << " bytes, not the " << text.size()
                           << " it held";
}

constexpr rlim_t FIVE_MB = 5u << 20;

// Names in folder other than those listed: a left-over temporary file shows
// up here.
std::vector<std::string> OtherNames(const std::filesystem::path& folder,
                                    const std::vector<std::string>& known) {
  std::vector<std::string> others;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (std::find(known.begin(), known.end(), name) == known.end()) others.push_back(name);
  }
  return others;
}

TEST(SafeFileWriter, CommitReplacesTheTargetWhole) {
  TempFolder folder;
  const auto target = folder.path() / "a.tsl2";
  WriteFile(target, std::string(1000, 'o'));
  SafeFileWriter writer(target);
  ASSERT_TRUE(writer.Ok()) << writer.Failure().reason;
  ASSERT_TRUE(writer.Write("new"));
  // Until the commit the old file is all a reader can see.
  EXPECT_EQ(ReadFile(target), std::string(1000, 'o'));
  EXPECT_TRUE(std::filesystem::exists(writer.TemporaryPath()));
  EXPECT_EQ(writer.TemporaryPath().filename().string().rfind(SAFE_WRITE_PREFIX, 0), 0u);
  EXPECT_NE(writer.TemporaryPath().extension(), ".tsl2");
  ASSERT_TRUE(writer.Commit()) << writer.Failure().reason;
  EXPECT_EQ(ReadFile(target), "new");
  EXPECT_EQ(OtherNames(folder.path(), {"a.tsl2"}), std::vector<std::string>{});
}

TEST(SafeFileWriter, AbandonedWriteLeavesNothingBehind) {
  TempFolder folder;
  const auto target = folder.path() / "a.tsl2";
  {
    SafeFileWriter writer(target);
    ASSERT_TRUE(writer.Write("half"));
  }
  EXPECT_FALSE(std::filesystem::exists(target));
  EXPECT_EQ(OtherNames(folder.path(), {}), std::vector<std::string>{});
}

TEST(SafeFileWriter, FailuresAreReportedAtTheirStep) {
  TempFolder folder;
  // No folder to create the temporary file in: a failure to open.
  SafeFileWriter missing(folder.path() / "no-such-folder" / "a.tsl2");
  EXPECT_FALSE(missing.Ok());
  EXPECT_TRUE(missing.Failure().atOpen);
  EXPECT_FALSE(missing.Write("x"));
  EXPECT_FALSE(missing.Commit());
  // A folder in the way of the name: refused at once, nothing written.
  std::filesystem::create_directories(folder.path() / "b.tsl2" / "inside");
  SafeFileWriter refused(folder.path() / "b.tsl2");
  EXPECT_FALSE(refused.Ok());
  EXPECT_TRUE(refused.Failure().atOpen);
  EXPECT_NE(refused.Failure().reason.find("not a regular file"), std::string::npos);
  // One that comes while the data is written: the data is written, the
  // rename is not made, and the temporary file is removed.
  SafeFileWriter blocked(folder.path() / "c.tsl2");
  ASSERT_TRUE(blocked.Ok());
  ASSERT_TRUE(blocked.Write("data"));
  std::filesystem::create_directories(folder.path() / "c.tsl2" / "inside");
  EXPECT_FALSE(blocked.Commit());
  EXPECT_FALSE(blocked.Failure().atOpen);
  EXPECT_FALSE(blocked.Failure().reason.empty());
  EXPECT_EQ(OtherNames(folder.path(), {"b.tsl2", "c.tsl2"}), std::vector<std::string>{});
}

// A whole normalised tally; the values hardly matter, the size does.
std::unique_ptr<DoseTally> FilledTally() {
  auto tally = std::make_unique<DoseTally>();
  tally->AirKermaReference = 1.0;
  for (std::size_t i = 0; i < tally->values.size(); ++i) tally->values[i] = 1e-3 * (i % 977);
  return tally;
}

TEST(ResultFileWrite, FileSizeLimitKeepsTheEarlierResult) {
  // The 14.4 MB result meets a 5 MB limit. Without the temporary file the
  // earlier result became a 5 MB fragment; now the limit is a write error
  // and the earlier file is untouched.
  TempFolder folder;
  const auto target = folder.path() / "run1.tsl2";
  const std::string earlier = "earlier result\r\n" + std::string(6u << 20, '7');
  WriteFile(target, earlier);
  const auto tally = FilledTally();
  const Conditions conditions = fixtures::MakeExampleConditions(9e8f);
  const ChildEnd end = testing::RunWithFileSizeLimit(FIVE_MB, [&] {
    try {
      WriteResultFile(target, conditions, *tally);
      return 0;
    } catch (const EngineError& error) {
      const bool sizeReported =
          std::string(error.what()).find("File too large") != std::string::npos;
      return error.operation() == FailedOperation::Write && sizeReported ? 3 : 4;
    }
  });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 3) << "0: no error; 4: an error of the wrong kind";
  ExpectFileHolds(target, earlier);
  EXPECT_EQ(OtherNames(folder.path(), {"run1.tsl2"}), std::vector<std::string>{});
  // Without a limit the same write replaces the earlier file with the whole
  // result.
  WriteResultFile(target, conditions, *tally);
  EXPECT_EQ(std::filesystem::file_size(target), static_cast<std::uintmax_t>(RESULT_FILE_BYTES));
  EXPECT_EQ(OtherNames(folder.path(), {"run1.tsl2"}), std::vector<std::string>{});
}

TEST(UncertaintyFileWrite, FileSizeLimitKeepsTheEarlierSidecar) {
  // The 21.6 MB sidecar is written the same way as the result.
  TempFolder folder;
  const auto target = folder.path() / "run1.err";
  const std::string earlier = "earlier sidecar\r\n" + std::string(6u << 20, '3');
  WriteFile(target, earlier);
  UncertaintyHeader header;
  header.Run = ResultHeaderOf(fixtures::MakeExampleConditions(9e8f));
  header.ReferenceError = 0.01;
  header.ResultSha256 = std::string(64, 'a');
  const ResultRowSource rows = [](int, int, int, double* values) {
    for (int i = 0; i < CELLS_X; ++i) values[i] = 0.012;
  };
  const ChildEnd end = testing::RunWithFileSizeLimit(FIVE_MB, [&] {
    try {
      WriteUncertaintyFile(target, header, rows);
      return 0;
    } catch (const EngineError& error) {
      return error.operation() == FailedOperation::Write ? 3 : 4;
    }
  });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 3) << "0: no error; 4: an error of the wrong kind";
  ExpectFileHolds(target, earlier);
  EXPECT_EQ(OtherNames(folder.path(), {"run1.err"}), std::vector<std::string>{});
  WriteUncertaintyFile(target, header, rows);
  EXPECT_EQ(std::filesystem::file_size(target),
            static_cast<std::uintmax_t>(UNCERTAINTY_FILE_BYTES));
}

TEST(ResultFileWrite, ValuesThatCannotBeWrittenInTheirFieldAreWriteErrors) {
  struct Case {
    const char* what;
    void (*change)(Conditions&, DoseTally&);
    const char* message;
  };
  const Case cases[] = {
      // -.815E+00 fills all nine characters and runs into the value before.
      {"a negative dose", [](Conditions&, DoseTally& t) { t.at(2, 7, 3, 5) = -0.815; },
       "cell (7, 3, 5)"},
      {"a NaN dose",
       [](Conditions&, DoseTally& t) {
         t.at(1, 1, 1, 1) = std::numeric_limits<double>::quiet_NaN();
       },
       "cell (1, 1, 1)"},
      {"an infinite dose",
       [](Conditions&, DoseTally& t) {
         t.at(1, 1, 1, 2) = std::numeric_limits<double>::infinity();
       },
       "cell (1, 1, 2)"},
      {"a distance of 1000 cm, asterisks in F5.1",
       [](Conditions& c, DoseTally&) { c.SourceAxisDistance = 1000.0f; }, "SourceAxisDistance"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    const auto target = folder.path() / "run1.tsl2";
    WriteFile(target, "earlier");
    Conditions conditions = fixtures::MakeExampleConditions(9e8f);
    auto tally = std::make_unique<DoseTally>();
    tally->AirKermaReference = 1.0;
    c.change(conditions, *tally);
    try {
      WriteResultFile(target, conditions, *tally);
      ADD_FAILURE() << "no error";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.operation(), FailedOperation::Write);
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
    ExpectFileHolds(target, "earlier");
    EXPECT_EQ(OtherNames(folder.path(), {"run1.tsl2"}), std::vector<std::string>{});
  }
}

TEST(EngineProgramWrite, FileSizeLimitIsReportedAndKeepsTheEarlierResult) {
  // The limit is set in the child with SIGXFSZ at its default action, as
  // "ulimit -f" leaves it: the engine itself must ignore the signal to be
  // able to report the failed write.
  TempFolder folder;
  testing::CopyPhysicsFiles(folder.path());
  WriteFile(folder.path() / "joken.dat", JobLines::Small().Text());
  WriteFile(folder.path() / "enter.txt", "\n\n");
  const std::string earlier = "earlier result\r\n";
  WriteFile(folder.path() / "run1.tsl2", earlier);
  const testing::ProgramStreams streams{folder.path() / "enter.txt", folder.path() / "out.txt",
                                        folder.path() / "err.txt"};
  const ChildEnd end = testing::RunEngineProgram(TSL2_CALC_PATH, folder.path(), streams,
                                                 [] { testing::LimitFileSize(FIVE_MB, false); });
  EXPECT_EQ(end.signal, 0);
  EXPECT_EQ(end.status, 1);
  const std::string err = ReadFile(folder.path() / "err.txt");
  EXPECT_EQ(err.rfind("\nRun-time error 101: write failed (./run1.tsl2)\n- File too large", 0), 0u)
      << err;
  EXPECT_EQ(ReadFile(folder.path() / "out.txt").find("Simulation result were saved"),
            std::string::npos);
  ExpectFileHolds(folder.path() / "run1.tsl2", earlier);
  EXPECT_EQ(OtherNames(folder.path(), {"ICRUSoft.dat", "AirMUtr.dat", "Mus.dat", "joken.dat",
                                       "enter.txt", "out.txt", "err.txt", "run1.tsl2"}),
            std::vector<std::string>{});
}

}  // namespace
}  // namespace tsl2
