// Jobs that would write outside the working folder, over an input file, or
// run a nonsense geometry are refused before the first prompt, and bytes of
// the file reach the report escaped.
#include "job_rules.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine_run.h"
#include "engine_test_files.h"
#include "printable_text.h"
#include "transport_fixtures.h"

namespace tsl2 {
namespace {

using testing::JobLines;
using testing::TempFolder;
using testing::WriteFile;

// An empty reason means FindResultNameProblem must find nothing; otherwise the reason must appear
// inside the problem's Reason. Input file names are matched regardless of case ("MUS.DAT" against
// the fixture's "Mus.dat"). A name that merely begins with one, such as "joken.dat.tsl2", is
// accepted, and so are code page 932 bytes.
TEST(JobRules, ResultNamesThatLeaveTheFolderOrHitAnInputAreRefused) {
  struct Case {
    std::string name;
    const char* reason;  // empty: accepted
  };
  const Case cases[] = {
      {"../up.tsl2", "folder separator"},
      {"/tmp/absolute.tsl2", "folder separator"},
      {"sub\\x.tsl2", "folder separator"},
      {"..", "\"..\""},
      {"a..tsl2", "\"..\""},
      {"joken.dat", "input files"},
      {"ICRUSoft.dat", "input files"},
      {"AirMUtr.dat", "input files"},
      {"MUS.DAT", "input files"},
      {std::string("a\0b.tsl2", 8), "\"a\\x00b.tsl2\" holds a control byte"},
      {"a\x1b[31mb.tsl2", "\"a\\x1b[31mb.tsl2\" holds a control byte"},
      {"cr\r.tsl2", "\"cr\\r.tsl2\" holds a control byte"},
      {"run1.tsl2", ""},
      {"W120kV_body.tsl2", ""},
      {"joken.dat.tsl2", ""},
      {"\x8c\x8b\x89\xca.tsl2", ""},  // a Japanese name in code page 932
  };
  for (const Case& c : cases) {
    // PrintableText keeps the trace readable when a name holds NUL or escape bytes.
    SCOPED_TRACE(PrintableText(c.name));
    const auto problem = FindResultNameProblem(c.name);
    // The reason is a C string, so its first byte tells the accepted cases apart.
    if (*c.reason == '\0') {
      EXPECT_FALSE(problem) << problem->Reason;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->Field, "ResultFileName");
      EXPECT_NE(problem->Reason.find(c.reason), std::string::npos) << problem->Reason;
    }
  }
}

TEST(JobRules, NonsenseGeometryAndHistoryCountsAreRefused) {
  struct Case {
    const char* what;
    void (*change)(Conditions&);
    const char* field;  // empty: accepted
    const char* reason;
  };
  const Case cases[] = {
      {"the example", [](Conditions&) {}, "", ""},
      {"SAD -60 with a = b = -200",
       [](Conditions& c) {
         c.SourceAxisDistance = -60;
         // Although both phantom axes are negative too, only SourceAxisDistance is expected in the
         // problem.
         c.PhantomA = c.PhantomB = -200;
       },
       "SourceAxisDistance", "-60 cm is not positive"},
      {"zero rotation width", [](Conditions& c) { c.BeamWidthRotation = 0; }, "BeamWidthRotation",
       "not positive"},
      {"negative axial width", [](Conditions& c) { c.BeamWidthAxial = -1; }, "BeamWidthAxial",
       "not positive"},
      {"negative a", [](Conditions& c) { c.PhantomA = -0.5f; }, "PhantomA", "-0.5 cm is negative"},
      {"negative b", [](Conditions& c) { c.PhantomB = -20; }, "PhantomB", "negative"},
      {"a round phantom (a = 0)", [](Conditions& c) { c.PhantomA = 0; }, "", ""},
      {"SAD of 1000 cm", [](Conditions& c) { c.SourceAxisDistance = 1000; }, "SourceAxisDistance",
       "F5.1"},
      {"SAD of 999.9 cm", [](Conditions& c) { c.SourceAxisDistance = 999.9f; }, "", ""},
      {"zero histories", [](Conditions& c) { c.HistoryCount = 0; }, "HistoryCount", "not positive"},
      {"negative histories", [](Conditions& c) { c.HistoryCount = -9e8f; }, "HistoryCount",
       "not positive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Conditions conditions = fixtures::MakeExampleConditions(9e8f);
    c.change(conditions);
    const auto problem = FindJobRuleProblem(conditions);
    if (*c.field == '\0') {
      EXPECT_FALSE(problem) << problem->Field << ": " << problem->Reason;
    } else {
      ASSERT_TRUE(problem);
      EXPECT_EQ(problem->Field, c.field);
      EXPECT_NE(problem->Reason.find(c.reason), std::string::npos) << problem->Reason;
    }
  }
}

// Each case rewrites one line of the small job: 1 is the result name, 2 the distance, 4 a beam
// width, 5 PhantomA, 7 the history count. RunEngine must return 1, print nothing on out, put the
// reason on err and leave joken.dat as written.
TEST(JobRules, EngineRefusesBeforeThePromptAndWritesNothing) {
  struct Case {
    const char* what;
    std::size_t line;  // 0-based line of joken.dat
    std::string text;
    const char* report;
  };
  const Case cases[] = {
      {"a name that climbs out", 1, "../up.tsl2",
       "\nRun-time error 104: read failed (joken.dat)\n- the result name "
       "\"../up.tsl2\" holds a folder separator; the result is written into the working folder "
       "only\n"},
      {"the job file's own name", 1, "joken.dat", "is the name of one of the engine's input files"},
      {"a NUL in the name", 1, std::string("a\0b.tsl2", 8),
       "\"a\\x00b.tsl2\" holds a control byte"},
      {"an escape sequence in the name", 1, "\x1b[2J.tsl2", "\"\\x1b[2J.tsl2\""},
      {"negative distance", 2, "-60.0", "SourceAxisDistance -60 cm is not positive"},
      {"negative a", 5, "-200.0", "PhantomA -200 cm is negative"},
      {"no histories", 7, "0.000E+00", "HistoryCount 0 is not positive"},
      {"an escape sequence in a number", 4, "\x1b[31m1.0", "'\\x1b[31m1.0' is not a number"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    // The job runs one folder below the temporary one, so "../up.tsl2" would land where the last
    // check looks for up.tsl2.
    const auto work = folder.path() / "work";
    std::filesystem::create_directories(work);
    testing::CopyPhysicsFiles(work);
    JobLines job = JobLines::Small();
    job.lines.at(c.line) = c.text;
    const std::string jobText = job.Text();
    WriteFile(work / "joken.dat", jobText);
    // Answers for the prompts in case the engine got that far; a refusal leaves out empty.
    std::istringstream in("\n\n");
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(RunEngine(work, in, out, err), 1);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find(c.report), std::string::npos) << PrintableText(err.str());
    // Escape bytes from the name or a number must reach err only in escaped form.
    EXPECT_EQ(err.str().find('\x1b'), std::string::npos);
    EXPECT_EQ(testing::ReadFile(work / "joken.dat"), jobText);
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "up.tsl2"));
  }
}

// Control bytes and DEL become \xHH, except CR, LF and tab, which become \r, \n and \t. A
// backslash is doubled, so that a literal one is told apart from an escape.
TEST(PrintableText, ControlBytesAreEscapedAndOtherBytesKept) {
  EXPECT_EQ(PrintableText("plain 1.0E+00"), "plain 1.0E+00");
  EXPECT_EQ(PrintableText(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(PrintableText("\x1b[31mred\r\n\t\x7f"), "\\x1b[31mred\\r\\n\\t\\x7f");
  EXPECT_EQ(PrintableText("back\\slash"), "back\\\\slash");
  // Shift_JIS bytes are not UTF-8: a terminal would show them as garbage or
  // take part of them for a control.
  EXPECT_EQ(PrintableText("\x8c\x8b\x89\xca"), "\\x8c\\x8b\\x89\\xca");
}

}  // namespace
}  // namespace tsl2
