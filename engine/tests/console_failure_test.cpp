// A console that stops taking lines is a failure like any other: a report on
// standard error and exit status 1, never a silent death by SIGPIPE nor a
// run that ends with status 0 after writes that went nowhere; and a result
// that was complete when the console failed stays on disk.
#include <gtest/gtest.h>

#include <sstream>
#include <streambuf>
#include <string>

#include "child_process.h"
#include "engine_run.h"
#include "engine_test_files.h"
#include "result_file.h"

namespace tsl2 {
namespace {

using testing::ChildEnd;
using testing::JobLines;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

void PrepareRun(const TempFolder& folder) {
  testing::CopyPhysicsFiles(folder.path());
  WriteFile(folder.path() / "joken.dat", JobLines::Small().Text());
  WriteFile(folder.path() / "enter.txt", "\n\n");
}

TEST(ConsoleFailure, ProgramReportsAConsoleThatTakesNothing) {
  struct Case {
    const char* what;
    const char* output;  // empty: a pipe nobody reads
    const char* reason;
  };
  const Case cases[] = {
      {"a pipe whose reader has gone (as '| head -1' leaves it)", "", "Broken pipe"},
      {"a full disk", "/dev/full", "No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (*c.output != '\0' && !std::filesystem::exists(c.output)) GTEST_SKIP() << "no /dev/full";
    TempFolder folder;
    PrepareRun(folder);
    const testing::ProgramStreams streams{folder.path() / "enter.txt", c.output,
                                          folder.path() / "err.txt"};
    const ChildEnd end = testing::RunEngineProgram(TSL2_CALC_PATH, folder.path(), streams);
    EXPECT_EQ(end.signal, 0) << "killed by signal " << end.signal;
    EXPECT_EQ(end.status, 1);
    const std::string err = ReadFile(folder.path() / "err.txt");
    EXPECT_EQ(err.rfind("\nRun-time error 101: write failed (standard output)\n- ", 0), 0u) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    // It failed at the opening lines: nothing was simulated or written.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

// Takes the first budget bytes and fails every write after them, as a
// console does whose window has been closed.
class FailingAfter : public std::streambuf {
 public:
  explicit FailingAfter(std::size_t budget) : budget_(budget) {}
  const std::string& taken() const { return taken_; }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    if (taken_.size() >= budget_) return traits_type::eof();
    taken_ += traits_type::to_char_type(c);
    return c;
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    const std::size_t room = budget_ - std::min(budget_, taken_.size());
    const std::size_t take = std::min(room, static_cast<std::size_t>(n));
    taken_.append(s, take);
    return static_cast<std::streamsize>(take);
  }

 private:
  std::size_t budget_;
  std::string taken_;
};

TEST(ConsoleFailure, FailureAfterTheResultKeepsTheCompleteResult) {
  // The closing block follows the result; a console that fails there ends
  // the run with status 1, and the result is whole on disk.
  struct Case {
    const char* what;
    std::size_t closingBytesTaken;
  };
  TempFolder reference;
  PrepareRun(reference);
  std::istringstream referenceIn("\n\n");
  std::ostringstream referenceOut;
  std::ostringstream referenceErr;
  ASSERT_EQ(RunEngine(reference.path(), referenceIn, referenceOut, referenceErr), 0);
  // The closing block from its first line on, the lines on the uncertainty
  // included.
  const std::string full = referenceOut.str();
  const std::string closing = full.substr(full.rfind(" \n  -- Simulation result were saved --"));
  ASSERT_NE(closing.find("median relative standard error"), std::string::npos) << closing;
  const std::size_t beforeClosing = full.size() - closing.size();
  const Case cases[] = {
      {"at the first closing line", 0},
      {"at the last line", closing.size() - 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareRun(folder);
    FailingAfter sink(beforeClosing + c.closingBytesTaken);
    std::ostream out(&sink);
    std::istringstream in("\n\n");
    std::ostringstream err;
    EXPECT_EQ(RunEngine(folder.path(), in, out, err), 1);
    EXPECT_EQ(err.str().rfind("\nRun-time error 101: write failed (standard output)\n", 0), 0u)
        << err.str();
    ASSERT_TRUE(std::filesystem::exists(folder.path() / "run1.tsl2"));
    EXPECT_EQ(std::filesystem::file_size(folder.path() / "run1.tsl2"),
              static_cast<std::uintmax_t>(RESULT_FILE_BYTES));
    EXPECT_TRUE(ReadFile(folder.path() / "run1.tsl2") == ReadFile(reference.path() / "run1.tsl2"));
  }
}

TEST(ConsoleFailure, FailureDuringTheProgressLinesStopsTheRun) {
  TempFolder folder;
  PrepareRun(folder);
  // The opening block, the start time and a few progress lines get through.
  FailingAfter sink(300);
  std::ostream out(&sink);
  std::istringstream in("\n\n");
  std::ostringstream err;
  EXPECT_EQ(RunEngine(folder.path(), in, out, err), 1);
  EXPECT_NE(sink.taken().find("(1/9)"), std::string::npos) << sink.taken();
  EXPECT_EQ(err.str().rfind("\nRun-time error 101: write failed (standard output)\n", 0), 0u)
      << err.str();
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
}

}  // namespace
}  // namespace tsl2
