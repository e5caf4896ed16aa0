/*
 * Tests the engine's run in two ways: in process, through tsl2::RunEngine with string streams and
 * a scripted clock, and as a real process started by the shell with its standard streams
 * redirected to files. Before each run, PrepareRun fills a temporary folder with the physics files
 * and a job file. A test may then spoil one input, pass some Enter presses or none, and choose
 * classic, parallel or batch options. It checks the exit status, the exact console dialogue, the
 * status file and the fingerprints of the result files. WithoutUncertaintyLines and
 * ExpectProgressLines separate the parts of the output that vary from run to run from those
 * compared byte for byte.
 */
#include "engine_run.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "engine_test_files.h"

namespace {

using tsl2::testing::CopyPhysicsFiles;
using tsl2::testing::JobLines;
using tsl2::testing::ReadFile;
using tsl2::testing::TempFolder;
using tsl2::testing::WriteFile;

// The text shown before the first wait for Enter, including its blank lines that hold a single
// space; EndOfInputAtTheFirstWait expects exactly this and nothing after it.
const std::string OPENING =
    " \n"
    " <<< Monte Carlo Simulation >>>\n"
    " \n"
    "  ---  Push Enter key to start  ---\n";
// The text from the saved-result line to the end; EndOfInputAtEitherWaitIsAFailure cuts it at
// "Stop" to get what is shown before the second wait.
const std::string CLOSING =
    " \n"
    "  -- Simulation result were saved --\n"
    "  ---  Push Enter key to finish  ---\n"
    " \n"
    "Stop - Program terminated.\n";

// The closing lines on the uncertainty, written after the result is saved
// in every mode, checked and taken out, so that the rest of the dialogue
// compares byte for byte; nothing changes when they are not there.
std::string WithoutUncertaintyLines(const std::string& out) {
  // Compiled once for all calls. The two decimals, the estimator name and a cell count with no
  // leading zero must all match, or nothing is replaced and the output comes back unchanged.
  // Callers use EXPECT_NE on the result to prove the lines were there.
  static const std::regex lines(
      "  -- Simulation result were saved --\n"
      "  Air-kerma reference: relative standard error [0-9]+\\.[0-9]{2} %\n"
      "  Total dose \\((collision|track-length) estimator\\): median relative standard error "
      "[0-9]+\\.[0-9]{2} % over [1-9][0-9]* cells with dose\n");
  // For example, the saved line followed by "...relative standard error 3.41 %" and "...over 12
  // cells with dose" collapses to the saved line alone.
  return std::regex_replace(out, lines, "  -- Simulation result were saved --\n");
}

// Exit status and the full text captured from standard output and standard error.
struct RunOutput {
  int status;
  std::string out;
  std::string err;
};

// Passing a default RunMode runs the classic, interactive mode.
RunOutput RunInProcess(const TempFolder& folder, const std::string& input,
                       const tsl2::RunMode& mode = {}) {
  std::istringstream in(input);
  std::ostringstream out;
  std::ostringstream err;
  // The engine reads the clock twice: 8:00:05 for both start-time lines and 15:02:07 for the
  // finish. A third reading makes at() throw std::out_of_range, so the expected texts can
  // hard-code these times.
  std::vector<tsl2::TimeOfDay> clock = {{8, 0, 5}, {15, 2, 7}};
  std::size_t reading = 0;
  // The lambda captures clock and reading by reference; both outlive the call because RunEngine
  // returns before this function does.
  const int status =
      tsl2::RunEngine(folder.path(), in, out, err, mode, [&] { return clock.at(reading++); });
  return {status, out.str(), err.str()};
}

// Only the parallel, thread and batch options are set; the rest keep their defaults. Tests that
// want a classic batch run set parallel back to false afterwards.
tsl2::RunMode ParallelMode(int threads, bool batch = false) {
  tsl2::RunMode mode;
  mode.options.parallel = true;
  mode.options.threads = threads;
  mode.options.batch = batch;
  return mode;
}

// Runs the real program in folder with input on standard input and the
// words of arguments on its command line.
RunOutput RunProgram(const TempFolder& folder, const std::string& input,
                     const std::string& arguments = "") {
  // Written to a file because the shell command redirects standard input from it.
  WriteFile(folder.path() / "stdin.txt", input);
  // The cd makes the program find its input files by relative name. The folder and program paths
  // are single-quoted, but the arguments are not, so the shell splits them into words.
  const std::string command = "cd '" + folder.path().string() + "' && '" + TSL2_CALC_PATH + "' " +
                              arguments + " < stdin.txt > stdout.txt 2> stderr.txt";
  // std::system returns a wait status. The exit code is taken from it only when the process exited
  // normally; a process ended by a signal gives -1.
  const int raw = std::system(command.c_str());
  RunOutput result{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(folder.path() / "stdout.txt"),
                   ReadFile(folder.path() / "stderr.txt")};
  // The capture files are removed so that the folder holds only what the program itself wrote.
  for (const char* name : {"stdin.txt", "stdout.txt", "stderr.txt"})
    std::filesystem::remove(folder.path() / name);
  return result;
}

// Each call writes a fresh joken.dat; tests that change the job pass their own lines, and the
// default is JobLines::Small().
void PrepareRun(const TempFolder& folder, const JobLines& job = JobLines::Small()) {
  CopyPhysicsFiles(folder.path());
  WriteFile(folder.path() / "joken.dat", job.Text());
}

// The progress lines between the two start-time blocks: none from a
// placeholder simulation, otherwise every (step, bin) pair in loop order.
void ExpectProgressLines(const std::string& middle, int topEnergyBin) {
  // An empty middle is accepted as a run with no progress lines at all.
  if (middle.empty()) return;
  std::string expected;
  // With a top bin of 105 the expected text is 9 steps times bins 10 to 105, or 864 lines, step by
  // step.
  for (int step = 1; step <= 9; ++step) {
    for (int bin = 10; bin <= topEnergyBin; ++bin)
      expected += tsl2::ProgressLine(step, bin, topEnergyBin) + "\n";
  }
  EXPECT_EQ(middle, expected);
}

TEST(EngineRunTest, ReportsOfRanksOtherThanZeroSayWhoseTheyAre) {
  const std::string report = "\nRun-time error 101: write failed (standard output)\n- full\n";
  const struct {
    int rank;
    std::string expected;
  } cases[] = {
      {0, report},
      {1, "\nMPI rank 1: Run-time error 101: write failed (standard output)\nMPI rank 1: - full\n"},
      {12,
       "\nMPI rank 12: Run-time error 101: write failed (standard output)\nMPI rank 12: - full\n"},
  };
  // Rank 0 gets the report unchanged. For any other rank, each non-empty line is prefixed; the
  // leading empty line stays bare, and the final line feed adds no extra prefix.
  for (const auto& c : cases) EXPECT_EQ(tsl2::RankReport(report, c.rank), c.expected) << c.rank;
  // A last line without its line feed is marked too.
  EXPECT_EQ(tsl2::RankReport("a\nb", 3), "MPI rank 3: a\nMPI rank 3: b");
}

TEST(EngineRunTest, FixedWidthConsoleLines) {
  // Hours, minutes and seconds are each right-aligned in two characters, so 9:05:00 prints as " 9:
  // 5: 0".
  EXPECT_EQ(tsl2::TimeLine(" Start time =", {9, 5, 0}), " Start time = 9: 5: 0");
  EXPECT_EQ(tsl2::TimeLine(" Start time =", {14, 30, 59}), " Start time =14:30:59");
  EXPECT_EQ(tsl2::TimeLine(" Finish time =", {15, 2, 7}), " Finish time =15: 2: 7");
  // The bin is right-aligned in a field of three after three spaces, and the top bin follows the
  // slash.
  EXPECT_EQ(tsl2::ProgressLine(1, 10, 241), "(1/9)    10/241");
  EXPECT_EQ(tsl2::ProgressLine(9, 241, 241), "(9/9)   241/241");
  // A step of 10 or a bin of 1000 does not fit its field, so each is filled with asterisks, as a
  // fixed-width format does.
  EXPECT_EQ(tsl2::ProgressLine(10, 1000, 301), "(*/9)   ***/301");
}

TEST(EngineRunTest, CompleteRunShowsTheWholeDialogue) {
  TempFolder folder;
  PrepareRun(folder);
  // Text typed before Enter is ignored like a bare Enter.
  RunOutput run = RunInProcess(folder, "go\n\n");
  // The error text is streamed on failure so a bad status explains itself.
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The median error is read before the last Enter, as the batch mode
  // prints it.
  const std::string lines = WithoutUncertaintyLines(run.out);
  // A difference proves the uncertainty lines were present before they are removed.
  EXPECT_NE(lines, run.out) << run.out;
  run.out = lines;
  // Both head and tail carry the first clock reading; only the tail has the finish time, from the
  // second reading.
  const std::string head = OPENING + " Start time = 8: 0: 5\n \n";
  const std::string tail = " \n Start time = 8: 0: 5\n \n Finish time =15: 2: 7\n" + CLOSING;
  ASSERT_GE(run.out.size(), head.size() + tail.size());
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  // Whatever lies between head and tail must be exactly the progress lines for the small job's top
  // bin of 105.
  ExpectProgressLines(run.out.substr(head.size(), run.out.size() - head.size() - tail.size()), 105);
}

TEST(EngineRunTest, InputFailuresShowNothingAndReportTheFile) {
  struct Case {
    const char* what;
    const char* remove;
    const char* report;
  };
  const Case cases[] = {
      {"no Mus.dat", "Mus.dat",
       "\nRun-time error 2: open failed (Mus.dat)\n- the file does not exist\n"},
      {"no ICRUSoft.dat", "ICRUSoft.dat",
       "\nRun-time error 2: open failed (ICRUSoft.dat)\n- the file does not exist\n"},
      {"no joken.dat", "joken.dat",
       "\nRun-time error 100: read failed (joken.dat, line 1)\n- end of file: the file does not "
       "exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareRun(folder);
    std::filesystem::remove(folder.path() / c.remove);
    const RunOutput run = RunInProcess(folder, "\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.report);
  }
}

// The state another program follows a run by: every run, classic or
// parallel, ends in "finished" with every history counted, a failure in
// "failed" with its report on one line.
TEST(EngineRunTest, StatusFileTellsHowTheRunEnded) {
  struct Case {
    const char* what;
    bool parallel;
    const char* remove;
    const char* expected;
  };
  // Both successful modes count all 1980 histories. A failure reports zeros and an elapsed time of
  // 0.0, and its two-line report is joined on one line: the line feed before "- " becomes a space.
  const Case cases[] = {
      {"classic", false, nullptr, "state = finished\ndone = 1980\ntotal = 1980\n"},
      {"parallel", true, nullptr, "state = finished\ndone = 1980\ntotal = 1980\n"},
      {"no Mus.dat", false, "Mus.dat",
       "state = failed\ndone = 0\ntotal = 0\nelapsed = 0.0\nstatus = 1\nmessage = Run-time "
       "error 2: open failed (Mus.dat) - the file does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareRun(folder);
    if (c.remove != nullptr) std::filesystem::remove(folder.path() / c.remove);
    // Batch mode makes the empty input acceptable, since no Enter is awaited; the parallel flag is
    // then set per case.
    tsl2::RunMode mode = ParallelMode(2, true);
    mode.options.parallel = c.parallel;
    mode.options.statusFile = "run.status";
    const RunOutput run = RunInProcess(folder, "", mode);
    EXPECT_EQ(run.status, c.remove == nullptr ? 0 : 1) << run.err;
    const std::string status = ReadFile(folder.path() / "run.status");
    // rfind(x, 0) == 0 checks that the file begins with the expected lines; the lines after them
    // may vary.
    EXPECT_EQ(status.rfind(c.expected, 0), 0u) << status;
    if (c.remove == nullptr) {
      EXPECT_NE(status.find("\nstatus = 0\n"), std::string::npos) << status;
      // The job's own count beside the histories run.
      EXPECT_NE(status.find("\ntotal = 1980\nrequested = 2000\n"), std::string::npos) << status;
    }
  }
}

// A command line the engine cannot read ends the run before it begins; the
// program following it through the status file learns why.
TEST(EngineProgramTest, BadOptionsEndInTheStatusFileWithTheirLine) {
  struct Case {
    const char* arguments;
    const char* named;
  };
  // Each case passes the status file by name, either as a separate word or with "="; a bad word
  // can come before or after it, and a --seed without --threads is refused as well.
  const Case cases[] = {
      {"--batch --status-file run.status --bogus", "--bogus"},
      {"--status-file=run.status --threads x", "--threads"},
      {"--seed 3 --status-file run.status", "--seed requires --threads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempFolder folder;
    PrepareRun(folder);
    const RunOutput run = RunProgram(folder, "", c.arguments);
    // Status 2 marks a command-line refusal, apart from the status 1 of a failed run.
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    const std::string status = ReadFile(folder.path() / "run.status");
    EXPECT_EQ(status.rfind("state = failed\n", 0), 0u) << status;
    EXPECT_NE(status.find("\nstatus = 2\n"), std::string::npos) << status;
    // The message carries the program's name prefix and names the bad option, but not the pointer
    // to --help that standard error shows.
    const std::size_t message = status.find("\nmessage = TSL2-calc: ");
    ASSERT_NE(message, std::string::npos) << status;
    EXPECT_NE(status.find(c.named, message), std::string::npos) << status;
    EXPECT_EQ(status.find("--help"), std::string::npos) << status;
  }
  // The status file is never put in the place of an input, even then.
  TempFolder folder;
  PrepareRun(folder);
  const std::string job = ReadFile(folder.path() / "joken.dat");
  // The bad option still ends the run with status 2, while the job file named as the status file
  // keeps its bytes.
  EXPECT_EQ(RunProgram(folder, "", "--status-file joken.dat --bogus").status, 2);
  EXPECT_EQ(ReadFile(folder.path() / "joken.dat"), job);
}

TEST(EngineRunTest, JobsTheTransportCannotRunAreRefusedBeforeThePrompt) {
  struct Case {
    const char* what;
    std::size_t line;
    const char* text;
  };
  const Case cases[] = {
      {"focal spot inside the phantom", 2, "015.0"},  // (a + b) / 2 = 20 cm
      {"a bin share beyond 32 bits", 7, "9.000E+12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    JobLines job = JobLines::Small();
    job.lines.at(c.line) = c.text;
    PrepareRun(folder, job);
    const RunOutput run = RunInProcess(folder, "\n\n");
    // The refusal names joken.dat and comes before anything is printed.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("(joken.dat)"), std::string::npos) << run.err;
  }
}

TEST(EngineRunTest, TablesTheTransportCannotUseAreRefusedBeforeThePrompt) {
  // A zero coefficient used to trap in the transport after the first Enter;
  // a negative last S made the run loop for ever.
  struct Case {
    const char* what;
    const char* from;
    const char* to;
    const char* report;
  };
  // Each report names the table's line, the field with its columns, the value read and the rule it
  // breaks.
  const Case cases[] = {
      {"a zero coefficient", "2.000E-02 6.890E-02", "2.000E-02 0.000E+00",
       "\nRun-time error 100: read failed (ICRUSoft.dat, line 9)\n- SoftCoef1 (columns 10 to 19) "
       "is 0: coefficients must be positive, since their logarithms are taken\n"},
      {"a negative last S", "1.307E+01 6.75000E+00 1.00000E+01",
       "1.307E+01 6.75000E+00-1.00000E+01",
       "\nRun-time error 100: read failed (ICRUSoft.dat, line 62)\n- IncoherentS (columns 23 to "
       "34) is -10: the incoherent scattering function cannot be negative\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareRun(folder);
    std::string soft = ReadFile(folder.path() / "ICRUSoft.dat");
    ASSERT_NE(soft.find(c.from), std::string::npos);
    // Only the first occurrence is replaced; the ASSERT above guarantees that there is one.
    soft.replace(soft.find(c.from), std::string(c.from).size(), c.to);
    WriteFile(folder.path() / "ICRUSoft.dat", soft);
    const RunOutput run = RunInProcess(folder, "\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, c.report);
  }
}

TEST(EngineRunTest, EndOfInputAtEitherWaitIsAFailure) {
  TempFolder folder;
  PrepareRun(folder);
  const std::string report =
      "\nRun-time error 104: read failed (standard input)\n- end of input while waiting for the "
      "Enter key\n";
  // With no input the run fails at the first wait, after the opening text has been shown and
  // before anything else.
  const RunOutput first = RunInProcess(folder, "");
  EXPECT_EQ(first.status, 1);
  EXPECT_EQ(first.out, OPENING);
  EXPECT_EQ(first.err, report);
  // A single Enter passes the first wait; the simulation runs and the failure comes at the second
  // wait.
  const RunOutput second = RunInProcess(folder, "\n");
  EXPECT_EQ(second.status, 1);
  EXPECT_EQ(second.err, report);
  // What is shown before the second wait: CLOSING up to, but not including, the Stop line.
  const std::string closing = CLOSING.substr(0, CLOSING.rfind("Stop"));
  const std::string secondOut = WithoutUncertaintyLines(second.out);
  ASSERT_GE(secondOut.size(), closing.size());
  EXPECT_EQ(secondOut.substr(secondOut.size() - closing.size()), closing);
}

TEST(EngineProgramTest, MissingPhysicsFileEndsWithStatusOneAndNoOutput) {
  TempFolder folder;
  PrepareRun(folder);
  std::filesystem::remove(folder.path() / "Mus.dat");
  // The same refusal as in process, checked here on the real program's exit code and streams.
  const RunOutput run = RunProgram(folder, "\n\n");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "\nRun-time error 2: open failed (Mus.dat)\n- the file does not exist\n");
}

TEST(EngineProgramTest, CompleteRunWithTwoEnterPresses) {
  TempFolder folder;
  PrepareRun(folder);
  const RunOutput run = RunProgram(folder, "\n\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // The progress lines are checked apart from the rest: a regular
  // expression repeated over hundreds of lines recurses deeper than the
  // stack of a sanitizer build allows.
  const std::size_t first = run.out.find("(1/9)");
  // The last progress line ends in "/105\n"; adding 5, its length, points just past it.
  const std::size_t last = run.out.rfind("/105\n");
  ASSERT_NE(first, std::string::npos) << run.out;
  ASSERT_NE(last, std::string::npos) << run.out;
  const std::size_t afterLast = last + 5;
  ExpectProgressLines(run.out.substr(first, afterLast - first), 105);
  // The output with the progress lines cut out, to be matched by one regular expression.
  const std::string frame = run.out.substr(0, first) + run.out.substr(afterLast);
  // The clock is real here, so times are matched by pattern. The back-reference \1 requires the
  // second start-time line to repeat the first exactly.
  const std::regex pattern(
      " \n <<< Monte Carlo Simulation >>>\n \n  ---  Push Enter key to start  ---\n"
      " Start time =([ 1-2][0-9]:[ 0-5][0-9]:[ 0-5][0-9])\n \n"
      " \n Start time =\\1\n \n Finish time =[ 1-2][0-9]:[ 0-5][0-9]:[ 0-5][0-9]\n"
      " \n  -- Simulation result were saved --\n  ---  Push Enter key to finish  ---\n \n"
      "Stop - Program terminated.\n");
  EXPECT_TRUE(std::regex_match(WithoutUncertaintyLines(frame), pattern)) << run.out;
}

TEST(EngineProgramTest, EndOfInputAtTheFirstWait) {
  TempFolder folder;
  PrepareRun(folder);
  const RunOutput run = RunProgram(folder, "");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out, OPENING);  // flushed before the wait, nothing after it
  EXPECT_NE(run.err.find("standard input"), std::string::npos) << run.err;
}

TEST(EngineProgramTest, ArithmeticFailuresTrapBeforeTheFirstPrompt) {
  struct Case {
    const char* what;
    // A null change marks the case that edits the physics table instead of the job.
    void (*change)(JobLines&);
    const char* kind;
  };
  const Case cases[] = {
      {"300 zero weights",
       [](JobLines& j) {
         // All 300 spectrum lines are given a weight of zero.
         for (int i = 1; i <= 300; ++i) j.SpectrumLine(i) = "0000.5  0.000E+00";
       },
       "(invalid operation)"},
      {"zero source distance", [](JobLines& j) { j.lines[2] = "000.0"; }, "(division by zero)"},
      {"overflowing energy", nullptr, "(overflow)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    JobLines job = JobLines::Small();
    if (c.change) c.change(job);
    PrepareRun(folder, job);
    if (!c.change) {
      // 3.0E+38 MeV becomes keV by a multiplication that overflows.
      std::string soft = ReadFile(folder.path() / "ICRUSoft.dat");
      // The literal is 9 characters long. If it were absent, find would return npos and replace
      // would throw std::out_of_range.
      soft.replace(soft.find("1.000E-03"), 9, "3.000E+38");
      WriteFile(folder.path() / "ICRUSoft.dat", soft);
    }
    const RunOutput run = RunProgram(folder, "\n\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    // The report starts with error 200 and names the kind of trap in parentheses, followed by a
    // line that begins with "- ".
    EXPECT_EQ(run.err.rfind("\nRun-time error 200: floating-point error ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.kind), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(")\n- "), std::string::npos) << run.err;
    // A trap before the first prompt leaves no result file.
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

TEST(EngineProgramTest, FailuresAfterTheFirstWaitKeepTheLinesAlreadyShown) {
  // Standard output is a file here, so only the run's own flushing puts the
  // dialogue on disk before the process ends at the failure.
  struct Case {
    const char* what;
    void (*change)(const TempFolder&);
  };
  const Case cases[] = {
      {"too few histories for the air-kerma reference",
       [](const TempFolder& folder) {
         JobLines job = JobLines::Small();
         job.lines[7] = "1.000E+00";
         WriteFile(folder.path() / "joken.dat", job.Text());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareRun(folder);
    c.change(folder);
    const RunOutput run = RunProgram(folder, "\n\n");
    EXPECT_EQ(run.status, 1);
    // The output must begin with the opening text and a start-time line, proving it was flushed
    // before the failure.
    EXPECT_EQ(run.out.rfind(OPENING + " Start time =", 0), 0u) << run.out;
    // No Stop line: the run ended at the failure, not through its normal end.
    EXPECT_EQ(run.out.find("Stop"), std::string::npos);
    EXPECT_EQ(run.err.rfind("\nRun-time error 200: floating-point ", 0), 0u) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

// --- The parallel and batch modes ------------------------------------------

TEST(EngineRunTest, ParallelRunShowsTheDialogueAndEveryProgressLineInOrder) {
  TempFolder folder;
  PrepareRun(folder);
  RunOutput run = RunInProcess(folder, "\n\n", ParallelMode(3));
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string lines = WithoutUncertaintyLines(run.out);
  EXPECT_NE(lines, run.out) << run.out;
  run.out = lines;
  // In parallel mode an extra line before the start prompt names the threads, processes, seed and
  // estimator; track-length is the estimator when none is given.
  const std::string head =
      " \n <<< Monte Carlo Simulation >>>\n \n"
      "  Parallel mode: 3 threads x 1 process, seed 0, track-length estimator\n \n"
      "  ---  Push Enter key to start  ---\n Start time = 8: 0: 5\n \n";
  const std::string tail = " \n Start time = 8: 0: 5\n \n Finish time =15: 2: 7\n" + CLOSING;
  ASSERT_GE(run.out.size(), head.size() + tail.size());
  EXPECT_EQ(run.out.substr(0, head.size()), head);
  EXPECT_EQ(run.out.substr(run.out.size() - tail.size()), tail);
  const std::string middle =
      run.out.substr(head.size(), run.out.size() - head.size() - tail.size());
  ASSERT_FALSE(middle.empty());
  ExpectProgressLines(middle, 105);
  const std::string threeThreads = ReadFile(folder.path() / "run1.tsl2");
  // The rerun in the same folder overwrites run1.tsl2, so the comparison shows that one thread and
  // three threads give identical bytes.
  ASSERT_EQ(RunInProcess(folder, "\n\n", ParallelMode(1)).status, 0);
  // EXPECT_TRUE on the comparison prints no file contents when it fails.
  EXPECT_TRUE(ReadFile(folder.path() / "run1.tsl2") == threeThreads);
}

TEST(EngineRunTest, BatchModeNeverWaitsAndDropsBothPrompts) {
  for (const bool parallel : {false, true}) {
    SCOPED_TRACE(parallel ? "parallel" : "classic");
    TempFolder folder;
    PrepareRun(folder);
    tsl2::RunMode mode = ParallelMode(2, true);
    mode.options.parallel = parallel;
    // No input at all: a wait would fail at the end of it.
    const RunOutput run = RunInProcess(folder, "", mode);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("Push Enter"), std::string::npos) << run.out;
    // The last lines say how far the run can be trusted.
    const std::regex tail(
        " \n Finish time =15: 2: 7\n \n  -- Simulation result were saved --\n"
        "  Histories: [1-9][0-9]* simulated of [1-9][0-9]* requested[^\n]*\n"
        "  Air-kerma reference: relative standard error [0-9]+\\.[0-9]{2} %\n"
        "  Total dose \\(" +
        std::string(parallel ? "track-length" : "collision") +
        " estimator\\): median relative standard error [0-9]+\\.[0-9]{2} % over [1-9][0-9]* "
        "cells with dose\n"
        " \nStop - Program terminated.\n$");
    EXPECT_TRUE(std::regex_search(run.out, tail)) << run.out;
    // The last progress line must appear even though the prompts are dropped.
    EXPECT_NE(run.out.find("(9/9)   105/105\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "run1.tsl2"));
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "run1.err"));
  }
}

// The parallel run's result and sidecar as recorded before a change that
// meant to change nothing in them. A change of the chunking, the streams, the
// exact sums or the sidecar's writing moves them; update the constants only
// for a change of results that was meant and checked.
// Each estimator has its own files.
TEST(EngineRunTest, ParallelRunMatchesItsRecordedFiles) {
  struct Case {
    tsl2::Estimator estimator;
    std::uint64_t result;
    std::uint64_t sidecar;
  };
  // The values are 64-bit fingerprints of the whole files; on a failure the new value is printed
  // in hex, in the form these constants take.
  const Case cases[] = {
      {tsl2::Estimator::Collision, 0x1a8ee847ee832e61ull, 0x395656a186dc50beull},
      {tsl2::Estimator::TrackLength, 0xd2fd82290d3e34e3ull, 0xefdbd10291b594d1ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(tsl2::EstimatorName(c.estimator));
    TempFolder folder;
    PrepareRun(folder);
    tsl2::RunMode mode = ParallelMode(2, true);
    // The estimator is the only option that differs between the cases.
    mode.options.estimator = c.estimator;
    const RunOutput run = RunInProcess(folder, "", mode);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::uint64_t result = tsl2::testing::Fingerprint(ReadFile(folder.path() / "run1.tsl2"));
    const std::uint64_t sidecar = tsl2::testing::Fingerprint(ReadFile(folder.path() / "run1.err"));
    EXPECT_EQ(result, c.result) << std::hex << result;
    EXPECT_EQ(sidecar, c.sidecar) << std::hex << sidecar;
  }
}

TEST(EngineRunTest, ParallelModeRefusesJobsItsSumsCouldNotHoldBeforeThePrompt) {
  struct Case {
    const char* what;
    void (*change)(JobLines&);
  };
  const Case cases[] = {
      // 10^12 histories over 291 bins: every bin fits a 32-bit count, but
      // the energy could pass 2^63 units.
      {"10^12 histories",
       [](JobLines& j) {
         j.lines[7] = "1.000E+12";
         for (int i = 1; i <= 300; ++i)
           j.SpectrumLine(i) = j.SpectrumLine(i).substr(0, 8) + "1.000E+00";
       }},
      // A first filter row away from the centre: rays near it interpolate
      // towards no filtration at all, a weight of e^(50 cm x mu).
      {"weights beyond the integer range", [](JobLines& j) { j.lines[9] = "005.0  50.0000"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    JobLines job = JobLines::Small();
    c.change(job);
    PrepareRun(folder, job);
    const RunOutput run = RunInProcess(folder, "\n\n", ParallelMode(2));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("(joken.dat)"), std::string::npos) << run.err;
    // The refusal must name joken.dat and give its reason as "exact tallies".
    EXPECT_NE(run.err.find("exact tallies"), std::string::npos) << run.err;
  }
}

TEST(EngineProgramTest, BadCommandLinesEndWithStatusTwoAndWriteNothing) {
  struct Case {
    const char* arguments;
    const char* named;  // what the message must mention
  };
  // Refused: an unknown word, a bare file name, a missing, negative, non-numeric, too large or
  // repeated thread count, a seed or estimator given without --threads, a seed below zero or of
  // 2^64, a short -t, an unknown estimator name, and a --job without its file.
  const Case cases[] = {
      {"--bogus", "--bogus"},
      {"run1.tsl2", "run1.tsl2"},
      {"--threads", "--threads"},
      {"--threads -1", "--threads"},
      {"--threads two", "--threads"},
      {"--threads 5000", "--threads"},
      {"--threads 2 --threads 3", "--threads"},
      {"--seed 7", "--seed requires --threads"},
      {"--threads 2 --seed -1", "--seed"},
      {"--threads 2 --seed 18446744073709551616", "--seed"},
      {"-t 2", "-t"},
      {"--estimator collision", "--estimator requires --threads"},
      {"--threads 2 --estimator", "--estimator"},
      {"--threads 2 --estimator tracklength", "--estimator"},
      {"--job", "--job"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempFolder folder;
    PrepareRun(folder);
    const RunOutput run = RunProgram(folder, "\n\n", c.arguments);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // Standard error starts with the program's name prefix, names the bad word, points to --help,
    // and no run takes place.
    EXPECT_EQ(run.err.rfind("TSL2-calc: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.named), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

TEST(EngineProgramTest, HelpAndVersionRunNothing) {
  struct Case {
    const char* arguments;
    const char* shown;
  };
  const Case cases[] = {
      {"--help", "--threads N "},          {"--help", "--seed S "}, {"--help", "--estimator NAME"},
      {"--help", "track-length (default"}, {"-h", "--batch"},       {"--help", "--job FILE"},
      {"--version", "TSL2-calc "}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    TempFolder folder;
    PrepareRun(folder);
    const RunOutput run = RunProgram(folder, "", c.arguments);
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    // The value's name alone, not the checker's after it ("N:N").
    for (const char* noise : {"N:N", "S:UINT64", ":INT", " TEXT"}) {
      EXPECT_EQ(run.out.find(noise), std::string::npos) << noise << "\n" << run.out;
    }
    EXPECT_EQ(run.err, "");
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

TEST(EngineProgramTest, BatchRunsWithoutStandardInput) {
  // --threads 0 with a seed is accepted here, while BadCommandLinesEndWithStatusTwoAndWriteNothing
  // refuses a negative count.
  for (const char* arguments : {"--batch", "--threads 2 --batch", "--batch --threads 0 --seed 9",
                                "--threads 2 --estimator collision --batch"}) {
    SCOPED_TRACE(arguments);
    TempFolder folder;
    PrepareRun(folder);
    const RunOutput run = RunProgram(folder, "", arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    // Not a terminal: the progress lines, not the redrawn meter.
    EXPECT_EQ(run.out.find('\r'), std::string::npos);
    EXPECT_NE(run.out.find("(9/9)   105/105\n"), std::string::npos) << run.out;
    // 27 is the length of "Stop - Program terminated.\n"; an output shorter than that would make
    // substr throw std::out_of_range.
    EXPECT_EQ(run.out.substr(run.out.size() - 27), "Stop - Program terminated.\n");
    EXPECT_TRUE(std::filesystem::exists(folder.path() / "run1.tsl2"));
  }
}

}  // namespace
