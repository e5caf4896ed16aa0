// The failure table of the run's files, second round, run against the built
// engine: no failed or stopped run touches the earlier result, sidecar and
// run record; no output replaces an input; no input hangs the engine or fills
// its memory; no byte from a file reaches the terminal raw; two engines never
// write one result; a thread count the memory cannot hold is refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <sstream>
#include <thread>

#include <sys/sysmacros.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "child_process.h"
#include "command_line.h"
#include "engine_run.h"
#include "engine_test_files.h"
#include "conditions.h"
#include "memory_check.h"
#include "projection_plan.h"
#include "result_format.h"
#include "result_commit.h"
#include "run_record.h"
#include "sha256.h"
#include "status_file.h"
#include "uncertainty_format.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;
using testing::ChildEnd;
using testing::JobLines;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;

// Starts the engine in folder with args; standard input from inputFd (or
// /dev/null), output and error added to out.txt and err.txt. Returns the
// child's pid.
pid_t StartEngine(const fs::path& folder, const std::vector<std::string>& args,
                  const std::function<void()>& setup = nullptr, int inputFd = -1) {
  // StartProgram runs the built engine with folder as its working directory. When inputFd is -1,
  // /dev/null is its standard input.
  return testing::StartProgram(TSL2_CALC_PATH, folder, args,
                               {"/dev/null", "out.txt", "err.txt", inputFd, true}, setup);
}

ChildEnd RunEngine(const fs::path& folder, const std::vector<std::string>& args,
                   const std::function<void()>& setup = nullptr) {
  // WaitChild blocks until the child ends and reports both its exit status and any signal that
  // ended it.
  return testing::WaitChild(StartEngine(folder, args, setup));
}

// The job's spectrum name, test.csv, exists as a file, so cases that name it as an output have
// something real to protect.
void PrepareJob(const fs::path& folder, JobLines job = JobLines::Small()) {
  testing::CopyPhysicsFiles(folder);
  WriteFile(folder / "joken.dat", job.Text());
  WriteFile(folder / "test.csv", "the job's spectrum file\r\n");
}

// The earlier run's three files, byte for byte.
struct EarlierFiles {
  // Compared byte for byte, so any rewrite that changes even one byte fails ExpectKeptIn.
  std::string result, sidecar, record;
  static EarlierFiles Of(const fs::path& folder) {
    return {ReadFile(folder / "run1.tsl2"), ReadFile(folder / "run1.err"),
            ReadFile(folder / "run1.run.json")};
  }
  void ExpectKeptIn(const fs::path& folder) const {
    EXPECT_TRUE(ReadFile(folder / "run1.tsl2") == result) << "the result changed";
    EXPECT_TRUE(ReadFile(folder / "run1.err") == sidecar) << "the sidecar changed";
    EXPECT_TRUE(ReadFile(folder / "run1.run.json") == record) << "the run record changed";
  }
};

// Names in folder that no run should leave: temporary files and locks.
std::vector<std::string> LeftOvers(const fs::path& folder) {
  // A name counts when it starts with ".partial-" (rfind at 0 is a prefix test) or contains
  // ".lock" or ".commit" anywhere.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".partial-", 0) == 0 || name.find(".lock") != std::string::npos ||
        name.find(".commit") != std::string::npos) {
      names.push_back(name);
    }
  }
  return names;
}

// One batch run must yield a result of exactly RESULT_FILE_BYTES. It must also yield a sidecar
// that names the result's SHA-256 and a record that names the hashes of the result, the sidecar,
// ICRUSoft.dat and joken.dat.
TEST(RunFiles, ARunWritesThreeFilesThatNameEachOther) {
  TempFolder folder;
  PrepareJob(folder.path());
  const ChildEnd end = RunEngine(folder.path(), {"--batch"});
  ASSERT_EQ(end.status, 0) << ReadFile(folder.path() / "err.txt");
  const std::string result = ReadFile(folder.path() / "run1.tsl2");
  const std::string sidecar = ReadFile(folder.path() / "run1.err");
  const std::string record = ReadFile(folder.path() / "run1.run.json");
  EXPECT_EQ(result.size(), static_cast<std::size_t>(RESULT_FILE_BYTES));
  EXPECT_NE(sidecar.find("result-sha256 = " + Sha256Hex(result)), std::string::npos);
  for (const std::string& expected :
       {std::string("\"format\": \"tessalin-run-record\""),
        "\"sha256\": \"" + Sha256Hex(result) + "\"", "\"sha256\": \"" + Sha256Hex(sidecar) + "\"",
        std::string("\"mode\": \"classic\""), std::string("\"estimator\": \"collision\""),
        "\"ICRUSoft.dat\": \"" + Sha256Hex(ReadFile(folder.path() / "ICRUSoft.dat")) + "\"",
        "\"sha256\": \"" + Sha256Hex(ReadFile(folder.path() / "joken.dat")) + "\""}) {
    EXPECT_NE(record.find(expected), std::string::npos) << expected << "\n" << record;
  }
  // A successful run also removes its lock and its temporary files.
  EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});

  // The record carries the job byte for byte, and both history counts, so
  // that the result can be checked after joken.dat has become another job.
  const std::string job = ReadFile(folder.path() / "joken.dat");
  // ReadRunRecordFor finds the record from the result's path, so the pairing of names is checked
  // along with the content.
  const std::optional<RunRecord> parsed = ReadRunRecordFor(folder.path() / "run1.tsl2");
  ASSERT_TRUE(parsed);
  EXPECT_TRUE(parsed->JobText == job);
  EXPECT_EQ(parsed->JobSha256, Sha256Hex(job));
  EXPECT_DOUBLE_EQ(parsed->Histories, ParseConditionsText("joken.dat", job).HistoryCount);
  ASSERT_TRUE(parsed->HistoriesSimulated);
  // HistoriesSimulated is compared with RunHistoryCount, not with the requested HistoryCount,
  // because the record keeps both figures.
  EXPECT_DOUBLE_EQ(*parsed->HistoriesSimulated,
                   static_cast<double>(RunHistoryCount(ParseConditionsText("joken.dat", job))));
}

// Both cases run after a successful run, so the earlier result, sidecar and record exist and must
// survive.
TEST(RunFiles, AFailedRerunLeavesTheEarlierFilesExactlyAsTheyWere) {
  TempFolder folder;
  PrepareJob(folder.path());
  ASSERT_EQ(RunEngine(folder.path(), {"--batch"}).status, 0);
  const EarlierFiles earlier = EarlierFiles::Of(folder.path());
  const struct {
    const char* what;
    rlim_t limit;
  } cases[] = {
      {"a file-size limit while writing the result", rlim_t{5} << 20},
      // The 14.4 MB result fits, the 21.6 MB sidecar does not.
      {"a file-size limit while writing the sidecar", rlim_t{18} << 20},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // err.txt is removed so that the check finds only this run's message.
    fs::remove(folder.path() / "err.txt");
    // As "ulimit -f" leaves it: SIGXFSZ at its default, which the engine
    // ignores to report the failed write.
    const ChildEnd end = RunEngine(folder.path(), {"--threads", "2", "--batch"},
                                   [&] { testing::LimitFileSize(c.limit, false); });
    // The run ends with status 1 and no signal. A process killed by SIGXFSZ would show the signal
    // instead.
    EXPECT_EQ(end.signal, 0);
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(ReadFile(folder.path() / "err.txt").find("File too large"), std::string::npos)
        << ReadFile(folder.path() / "err.txt");
    earlier.ExpectKeptIn(folder.path());
    EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
  }
}

// For both SIGTERM and SIGINT, the signal must land during the final write. The engine must then
// end within 2 s, killed by that same signal, with its earlier files intact and no temporary file
// left.
TEST(RunFiles, SigtermDuringTheFinalWriteLeavesNothingBehind) {
  TempFolder folder;
  PrepareJob(folder.path());
  ASSERT_EQ(RunEngine(folder.path(), {"--batch"}).status, 0);
  const EarlierFiles earlier = EarlierFiles::Of(folder.path());
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal);
    fs::remove(folder.path() / "err.txt");
    const pid_t pid = StartEngine(folder.path(), {"--batch"});
    // Waits for the first temporary file of the final write.
    bool writing = false;
    // The loop polls every 200 µs for up to 60 s. A file starting with ".partial-" marks that the
    // final write has begun.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!writing && std::chrono::steady_clock::now() < give_up) {
      for (const auto& entry : fs::directory_iterator(folder.path())) {
        writing = writing || entry.path().filename().string().rfind(".partial-", 0) == 0;
      }
      if (!writing) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    ASSERT_TRUE(writing) << "the run never wrote";
    const auto sent = std::chrono::steady_clock::now();
    ::kill(pid, signal);
    const ChildEnd end = testing::WaitChild(pid);
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(2));
    EXPECT_EQ(end.signal, signal);
    EXPECT_NE(ReadFile(folder.path() / "err.txt").find("TSL2-calc: stopped by SIG"),
              std::string::npos)
        << ReadFile(folder.path() / "err.txt");
    earlier.ExpectKeptIn(folder.path());
    EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
  }
}

// The first engine runs without --batch and reads its prompts from a pipe the test holds. It
// therefore stays at its first prompt, holding .run1.lock, until the write end closes.
TEST(RunFiles, TheSecondRunOnOneResultRefusesToStartWhileTheFirstRuns) {
  TempFolder folder;
  PrepareJob(folder.path());
  int input[2];
  // Close-on-exec: no engine but the first may hold the pipe open.
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  // The first waits at its first prompt, holding the result.
  const pid_t first = StartEngine(folder.path(), {}, nullptr, input[0]);
  ::close(input[0]);
  const fs::path lock = folder.path() / ".run1.lock";
  // The test waits up to 2000 × 5 ms, 10 s, for the prompt to appear in out.txt.
  for (int i = 0;
       i < 2000 && ReadFile(folder.path() / "out.txt").find("Push Enter") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(lock));
  // The second engine must refuse, name the first one's pid and write no result.
  const ChildEnd second = RunEngine(folder.path(), {"--batch"});
  EXPECT_EQ(second.status, 1);
  const std::string err = ReadFile(folder.path() / "err.txt");
  EXPECT_NE(err.find("another TSL2-calc is running on this result in this folder (process " +
                     std::to_string(first)),
            std::string::npos)
      << err;
  EXPECT_FALSE(fs::exists(folder.path() / "run1.tsl2"));
  // However the first ends (here: its input closed at the prompt), the lock
  // goes with it.
  ::close(input[1]);
  EXPECT_EQ(testing::WaitChild(first).status, 1);
  EXPECT_FALSE(fs::exists(lock));
  EXPECT_EQ(RunEngine(folder.path(), {"--batch"}).status, 0);
  // A first run killed outright leaves its lock file, not its lock.
  WriteFile(lock, "process 1 on elsewhere\n");
  EXPECT_EQ(RunEngine(folder.path(), {"--batch"}).status, 0);
  EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
}

// Each result name must be refused before any simulation, with the existing file at the clashing
// path left byte for byte as it was.
TEST(RunFiles, NoResultNameReplacesAnotherFile) {
  const struct {
    const char* what;
    const char* name;      // line 2 of joken.dat
    const char* existing;  // a file already there, which must stay as it is
    const char* message;
  } cases[] = {
      {"the job's spectrum file", "test.csv", "test.csv", "ends in .csv"},
      {"the job's spectrum file without an extension", "W120kV", "W120kV", "spectrum file"},
      {"another result's sidecar", "OTHER.err", "OTHER.err", "ends in .err"},
      {"a stored air kerma", "OTHER.airkerma", "OTHER.airkerma", "ends in .airkerma"},
      {"a run record", "OTHER.run.json", "OTHER.run.json", "ends in .json"},
      {"an export", "plane1.CSV", "plane1.CSV", "ends in .csv"},
      {"a result beside one that differs in case only", "run1.TSL2", "run1.tsl2",
       "has the same sidecar run1.err"},
      {"a result beside one without the extension", "run1", "run1.tsl2",
       "has the same sidecar run1.err"},
      {"a physics table through a link", "link.tsl2", "Mus.dat", "would replace Mus.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    JobLines job = JobLines::Small();
    job.lines[1] = c.name;
    if (std::string(c.name) == "W120kV") job.lines[0] = "W120kV";  // line 1 names the spectrum
    PrepareJob(folder.path(), job);
    const fs::path existing = folder.path() / c.existing;
    if (!fs::exists(existing)) {
      // A result's size is what marks a file as a result.
      WriteFile(existing, std::string(static_cast<std::size_t>(RESULT_FILE_BYTES), '1'));
    }
    // The link is created after the existing file, so link.tsl2 points at the real Mus.dat.
    if (std::string(c.name) == "link.tsl2") fs::create_symlink("Mus.dat", folder.path() / c.name);
    const std::string before = ReadFile(existing);
    const ChildEnd end = RunEngine(folder.path(), {"--batch"});
    EXPECT_EQ(end.status, 1);
    const std::string err = ReadFile(folder.path() / "err.txt");
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    // Refused before the run: nothing simulated, nothing written.
    EXPECT_EQ(ReadFile(folder.path() / "out.txt").find("Start time"), std::string::npos);
    EXPECT_TRUE(ReadFile(existing) == before);
    EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
  }
}

// For each name, a status file at an input's or output's path must be refused with status 1, and
// the file must keep its bytes. run1.tsl2 and run1.err do not exist in a fresh folder, so they are
// written first.
TEST(RunFiles, TheStatusFileNeverTakesAnInputsPlace) {
  for (const char* name : {"joken.dat", "Mus.dat", "run1.tsl2", "run1.err"}) {
    SCOPED_TRACE(name);
    TempFolder folder;
    PrepareJob(folder.path());
    if (!fs::exists(folder.path() / name)) WriteFile(folder.path() / name, "earlier");
    const std::string before = ReadFile(folder.path() / name);
    const ChildEnd end = RunEngine(folder.path(), {"--batch", "--status-file", name});
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(ReadFile(folder.path() / "err.txt").find("--status-file"), std::string::npos);
    EXPECT_TRUE(ReadFile(folder.path() / name) == before);
  }
}

// The status file is the engine's own: whatever else is at its path stays,
// the engine that runs included, and a device node is never made a file.
TEST(RunFiles, TheStatusFileReplacesNothingButAnEarlierStatusFile) {
  // Each path holds a different kind of thing. Only the earlier status file may be replaced; every
  // other case must be refused with a message naming its kind.
  const struct {
    const char* what;
    const char* name;
    const char* message;  // empty: accepted
  } cases[] = {
      {"the engine in the working folder", "TSL2-calc", "running program"},
      {"a user's notes", "notes", "not a status file"},
      {"an empty file", "empty", "not a status file"},
      {"a named pipe", "pipe", "named pipe"},
      {"a device node", "device", "a device"},
      {"a folder", "folder", "a folder"},
      {"a symbolic link to a status file", "link", "symbolic link"},
      {"an earlier status file", "earlier.status", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareJob(folder.path());
    const fs::path path = folder.path() / c.name;
    const std::string name = c.name;
    // The engine is copied into the folder and the copy is what runs, so the name TSL2-calc is the
    // running program itself.
    fs::copy_file(TSL2_CALC_PATH, folder.path() / "TSL2-calc");
    WriteFile(folder.path() / "notes", "my notes\n");
    WriteFile(folder.path() / "empty", "");
    WriteFile(folder.path() / "earlier.status", "state = finished\ndone = 1\ntotal = 1\n");
    ASSERT_EQ(::mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    fs::create_directory(folder.path() / "folder");
    fs::create_symlink("earlier.status", folder.path() / "link");
    // When mknod fails, for lack of permission, the device case is skipped and the other cases
    // still run.
    if (name == "device" && ::mknod(path.c_str(), S_IFCHR | 0600, ::makedev(1, 3)) != 0) {
      continue;  // only where this test may make a device node of its own
    }
    struct stat before {};
    // lstat looks at the link itself rather than its target, so a replaced link would show up as a
    // changed mode or inode.
    ASSERT_EQ(::lstat(path.c_str(), &before), 0);
    // Only regular files are read. Opening the named pipe for reading would block with no writer.
    const std::string content = S_ISREG(before.st_mode) ? ReadFile(path) : std::string();
    const ChildEnd end = testing::WaitChild(testing::StartProgram(
        folder.path() / "TSL2-calc", folder.path(), {"--batch", "--status-file", c.name},
        {"/dev/null", "out.txt", "err.txt", -1, true}));
    const std::string err = ReadFile(folder.path() / "err.txt");
    // An empty message marks the accepted case. The earlier status file must now begin with this
    // run's finished state.
    if (*c.message == '\0') {
      EXPECT_EQ(end.status, 0) << err;
      EXPECT_EQ(ReadFile(path).rfind("state = finished\n", 0), 0u);
      continue;
    }
    EXPECT_EQ(end.status, 1);
    EXPECT_NE(err.find("--status-file"), std::string::npos) << err;
    EXPECT_NE(err.find(c.message), std::string::npos) << err;
    struct stat after {};
    ASSERT_EQ(::lstat(path.c_str(), &after), 0);
    // An unchanged mode and inode show the entry was neither replaced nor recreated under the same
    // name.
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    if (S_ISREG(before.st_mode)) {
      EXPECT_TRUE(ReadFile(path) == content);
    }
  }
}

// Every end the process sees is written to the status file: a stop by a
// signal too, with the status a shell would give.
TEST(RunFiles, AStopBySignalIsTheStatusFilesLastWord) {
  // The stop is sent only once run.status reads "state = running", after up to 60 s of 5 ms polls,
  // so the signal falls inside the run.
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    TempFolder folder;
    JobLines job = JobLines::Small();
    job.lines[7] = "2.000E+07";  // long enough to be stopped while it runs
    PrepareJob(folder.path(), job);
    const pid_t pid = StartEngine(folder.path(), {"--batch", "--status-file", "run.status"});
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ReadFile(folder.path() / "run.status").rfind("state = running", 0) != 0 &&
           std::chrono::steady_clock::now() < give_up) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ::kill(pid, signal);
    const ChildEnd end = testing::WaitChild(pid);
    ASSERT_EQ(end.signal, signal) << ReadFile(folder.path() / "err.txt");
    const std::string status = ReadFile(folder.path() / "run.status");
    EXPECT_EQ(status.rfind("state = failed\n", 0), 0u) << status;
    // The shell's status for a signal is 128 plus its number, so SIGTERM, number 15, gives 143.
    EXPECT_NE(status.find("\nstatus = " + std::to_string(128 + signal) + "\n"), std::string::npos)
        << status;
    EXPECT_NE(status.find("message = TSL2-calc: stopped by SIG"), std::string::npos) << status;
    EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
  }
}

// A status file in a missing folder costs one warning line and nothing more. The run still ends
// with 0 and writes its result.
TEST(RunFiles, AStatusFileThatCannotBeWrittenIsReportedAndTheRunGoesOn) {
  TempFolder folder;
  PrepareJob(folder.path());
  const ChildEnd end = RunEngine(folder.path(), {"--batch", "--status-file", "gone/run.status"});
  const std::string err = ReadFile(folder.path() / "err.txt");
  EXPECT_EQ(end.status, 0) << err;
  EXPECT_NE(err.find("gone/run.status cannot be written"), std::string::npos) << err;
  // Exactly one newline in err.txt means the warning appeared once, not at every status update.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "said more than once: " << err;
  EXPECT_TRUE(fs::exists(folder.path() / "run1.tsl2"));
  // An earlier run's status file that cannot be replaced (here: a full
  // disk, as a file-size limit gives it) is removed, not left to be read as
  // this run's.
  WriteFile(folder.path() / "run.status", "state = finished\ndone = 1\ntotal = 1\nstatus = 0\n");
  std::ostringstream warnings;
  // The check runs in a child under a file-size limit of 1, so the status file cannot be
  // rewritten. The child exits with 0 if the earlier file was removed and the removal reported, 1
  // if the file is still there, and 2 if the warning is missing.
  const ChildEnd child = testing::RunWithFileSizeLimit(1, [&] {
    StatusFile status(folder.path() / "run.status", warnings);
    status.Ended(0, "");
    if (fs::exists(folder.path() / "run.status")) return 1;
    return warnings.str().find("the earlier status file there was removed") != std::string::npos
               ? 0
               : 2;
  });
  EXPECT_EQ(child.status, 0);
}

// What the record says the run was made from is what it read: an edit of
// joken.dat while the run waits or runs changes nothing in it.
TEST(RunFiles, TheRunRecordHashesTheJobAsItWasRead) {
  TempFolder folder;
  PrepareJob(folder.path());
  const std::string read = ReadFile(folder.path() / "joken.dat");
  int input[2];
  ASSERT_EQ(::pipe2(input, O_CLOEXEC), 0);
  // Started without --batch, the engine reads the job and then waits at a prompt. The job file can
  // then be replaced before the run goes on.
  const pid_t pid = StartEngine(folder.path(), {}, nullptr, input[0]);
  ::close(input[0]);
  for (int i = 0;
       i < 2000 && ReadFile(folder.path() / "out.txt").find("Push Enter") == std::string::npos;
       ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  JobLines next = JobLines::Small();
  next.lines[0] = "the next job's spectrum.csv";
  WriteFile(folder.path() / "joken.dat", next.Text());
  // Two newlines answer the prompts so the run can proceed. Closing the pipe afterwards ensures it
  // never waits for more input.
  ASSERT_EQ(::write(input[1], "\n\n", 2), 2);
  ::close(input[1]);
  ASSERT_EQ(testing::WaitChild(pid).status, 0) << ReadFile(folder.path() / "err.txt");
  const std::string record = ReadFile(folder.path() / "run1.run.json");
  // The record must carry the hash of the bytes read at the start, and no trace of the replacement
  // job.
  EXPECT_NE(record.find("\"sha256\": \"" + Sha256Hex(read) + "\""), std::string::npos) << record;
  EXPECT_EQ(record.find(Sha256Hex(next.Text())), std::string::npos) << record;
}

// Nine runs cover each of three inputs as each of three special kinds. Every run must end with
// status 1 within 5 s, and the message must name both the input and the reason.
TEST(RunFiles, SpecialAndHugeInputsEndTheRunWithinSeconds) {
  const struct {
    const char* kind;
    void (*make)(const fs::path&);
    const char* message;
  } kinds[] = {
      {"a named pipe", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); },
       "not a regular file"},
      {"/dev/zero", [](const fs::path& f) { fs::create_symlink("/dev/zero", f); },
       "not a regular file"},
      {"a 2 GB sparse file",
       [](const fs::path& f) {
         const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT, 0600);
         ASSERT_GE(fd, 0);
         // 2 << 30 is 2147483648 bytes. ftruncate sets that length without writing data, so the
         // file is large but takes no disk space.
         ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
         ::close(fd);
       },
       "too large"},
  };
  for (const char* input : {"joken.dat", "ICRUSoft.dat", "Mus.dat"}) {
    for (const auto& kind : kinds) {
      SCOPED_TRACE(std::string(input) + " as " + kind.kind);
      TempFolder folder;
      PrepareJob(folder.path());
      fs::remove(folder.path() / input);
      kind.make(folder.path() / input);
      const auto start = std::chrono::steady_clock::now();
      const ChildEnd end = RunEngine(folder.path(), {"--batch"});
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      EXPECT_EQ(end.status, 1);
      const std::string err = ReadFile(folder.path() / "err.txt");
      EXPECT_NE(err.find(input), std::string::npos) << err;
      EXPECT_NE(err.find(kind.message), std::string::npos) << err;
    }
  }
}

TEST(RunFiles, EscapeSequencesFromInputsComeOutEscaped) {
  const std::string title = "\x1b]0;owned\x07\x1b[2J";
  const struct {
    const char* what;
    void (*change)(const fs::path&, const std::string&);
  } cases[] = {
      {"a joken.dat field",
       [](const fs::path& f, const std::string& t) {
         JobLines job = JobLines::Small();
         job.lines[2] = t + "60";
         WriteFile(f / "joken.dat", job.Text());
       }},
      {"a physics table field",
       [](const fs::path& f, const std::string& t) {
         std::string text = ReadFile(f / "Mus.dat");
         // The sequence overwrites the first bytes of Mus.dat, so it lands inside the first line's
         // fields.
         text.replace(0, t.size(), t);
         WriteFile(f / "Mus.dat", text);
       }},
      {"the result name",
       [](const fs::path& f, const std::string& t) {
         JobLines job = JobLines::Small();
         // Only the first nine bytes of the sequence are used, wrapped so that the name still ends
         // in .tsl2.
         job.lines[1] = "r" + t.substr(0, 9) + ".tsl2";
         WriteFile(f / "joken.dat", job.Text());
       }},
      {"a C1 control in the result name",
       [](const fs::path& f, const std::string&) {
         JobLines job = JobLines::Small();
         job.lines[1] =
             "r\xc2\x9b"
             "2J.err";
         WriteFile(f / "joken.dat", job.Text());
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    PrepareJob(folder.path());
    c.change(folder.path(), title);
    const ChildEnd end = RunEngine(folder.path(), {"--batch"});
    EXPECT_EQ(end.status, 1);
    const std::string err = ReadFile(folder.path() / "err.txt");
    EXPECT_EQ(err.find('\x1b'), std::string::npos) << err;
    EXPECT_EQ(err.find('\x07'), std::string::npos) << err;
    EXPECT_EQ(err.find("\xc2\x9b"), std::string::npos) << err;
    EXPECT_TRUE(err.find("\\x1b") != std::string::npos || err.find("\\u009b") != std::string::npos)
        << err;
  }
}

// The moments between the renames that put a run's files in place, reached
// by the system-call tracer: it stops the engine at the n-th rename.
class CommitFaults : public ::testing::Test {
 protected:
  // When no later candidate exists, the last existing path of the two is kept. The probe traces
  // /bin/true, and a nonzero end skips the tests, because strace can be installed yet unable to
  // trace here.
  void SetUp() override {
    for (const char* candidate : {"/usr/bin/strace", "/bin/strace"}) {
      if (fs::exists(candidate)) strace_ = candidate;
    }
    if (strace_.empty()) GTEST_SKIP() << "strace is not installed (scripts/setup.sh installs it)";
    TempFolder probe;
    const ChildEnd end = testing::WaitChild(
        testing::StartProgram(strace_, probe.path(), {"-f", "-qq", "-o", "/dev/null", "/bin/true"},
                              {"/dev/null", "out.txt", "err.txt", -1, true}));
    if (end.status != 0) {
      GTEST_SKIP() << "strace cannot trace here (no ptrace permission?): "
                   << ReadFile(probe.path() / "err.txt");
    }
  }

  // The engine under the tracer, which delivers signal at the when-th rename.
  ChildEnd RunTraced(const fs::path& folder, int signal, int when, int seed) {
    // Any signal other than SIGKILL is sent as SIGTERM. when is one-based and counts only rename
    // calls, since only renames are traced.
    const std::string inject = std::string("inject=rename:signal=") +
                               (signal == SIGKILL ? "SIGKILL" : "SIGTERM") +
                               ":when=" + std::to_string(when);
    return testing::WaitChild(testing::StartProgram(
        strace_, folder,
        {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e", inject, TSL2_CALC_PATH,
         "--threads", "2", "--batch", "--seed", std::to_string(seed)},
        {"/dev/null", "out.txt", "err.txt", -1, true}));
  }

  std::string strace_;
};

// The result, sidecar and record in the folder belong together: the sidecar
// and the record name this result, the record this sidecar.
void ExpectOneRun(const fs::path& folder) {
  // The hashes tie the three files together. A result, sidecar or record left from different runs
  // fails at least one of the three checks.
  const std::string result = ReadFile(folder / "run1.tsl2");
  const std::string sidecar = ReadFile(folder / "run1.err");
  const std::string record = ReadFile(folder / "run1.run.json");
  EXPECT_NE(sidecar.find("result-sha256 = " + Sha256Hex(result)), std::string::npos)
      << "the sidecar is another run's";
  EXPECT_NE(record.find("\"sha256\": \"" + Sha256Hex(result) + "\""), std::string::npos)
      << "the record names another result";
  EXPECT_NE(record.find("\"sha256\": \"" + Sha256Hex(sidecar) + "\""), std::string::npos)
      << "the record names another sidecar";
}

// Each kill point is tried twice. In one pass SettleResultFiles is called directly; in the other,
// the next engine start settles the files.
TEST_F(CommitFaults, AKillBetweenTheRenamesLeavesTheEarlierRunOrTheNewOneWhole) {
  // The renames: the commit record's own, then the sidecar, the result and
  // the record. Settled by a reader, and by the next engine on the name.
  for (const bool byReader : {true, false}) {
    for (int when = 1; when <= 4; ++when) {
      SCOPED_TRACE((byReader ? "a reader, killed at rename " : "the next run, killed at rename ") +
                   std::to_string(when));
      TempFolder folder;
      PrepareJob(folder.path());
      ASSERT_EQ(RunEngine(folder.path(), {"--threads", "2", "--batch", "--seed", "1"}).status, 0);
      const EarlierFiles earlier = EarlierFiles::Of(folder.path());
      // Seed 2 differs from the earlier run's seed 1, so a new result can be told apart from the
      // earlier one by its bytes.
      const ChildEnd killed = RunTraced(folder.path(), SIGKILL, when, 2);
      ASSERT_EQ(killed.signal, SIGKILL) << ReadFile(folder.path() / "err.txt");
      if (byReader) {
        SettleResultFiles(folder.path() / "run1.tsl2");
      } else {
        // Stopped at its first prompt (no input): it has settled the earlier
        // run's files by then, and writes none of its own.
        EXPECT_EQ(RunEngine(folder.path(), {}).status, 1);
        EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{})
            << "the next run left the killed run's temporary files";
      }
      ExpectOneRun(folder.path());
      const bool old = ReadFile(folder.path() / "run1.tsl2") == earlier.result;
      // A kill at rename 1 comes before the commit record exists, so the earlier run must stand.
      // From rename 2 on, the commit record is in place and settling must complete the new run.
      if (when == 1) {
        EXPECT_TRUE(old) << "the commit was not made, yet the result changed";
        earlier.ExpectKeptIn(folder.path());
      } else {
        EXPECT_FALSE(old) << "the commit was made, yet the earlier result stayed";
      }
      // Settling must also remove the commit record.
      EXPECT_FALSE(fs::exists(folder.path() / ".run1.commit"));
    }
  }
}

// A SIGTERM at any of the four renames must not cut the commit short. The new files must be
// complete and reported as saved, and only then does the engine end by SIGTERM.
TEST_F(CommitFaults, ASigtermDuringTheRenamesComesAfterTheSavedLine) {
  for (int when = 1; when <= 4; ++when) {
    SCOPED_TRACE("SIGTERM at rename " + std::to_string(when));
    TempFolder folder;
    PrepareJob(folder.path());
    ASSERT_EQ(RunEngine(folder.path(), {"--threads", "2", "--batch", "--seed", "1"}).status, 0);
    const EarlierFiles earlier = EarlierFiles::Of(folder.path());
    const ChildEnd end = RunTraced(folder.path(), SIGTERM, when, 2);
    EXPECT_EQ(end.signal, SIGTERM);
    EXPECT_NE(ReadFile(folder.path() / "out.txt").find("Simulation result were saved"),
              std::string::npos)
        << "stopped after the files were replaced, without saying they were saved";
    EXPECT_NE(ReadFile(folder.path() / "err.txt")
                  .find("TSL2-calc: stopped by SIGTERM, after the results were saved"),
              std::string::npos)
        << ReadFile(folder.path() / "err.txt");
    EXPECT_FALSE(ReadFile(folder.path() / "run1.tsl2") == earlier.result);
    ExpectOneRun(folder.path());
    EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
  }
}

// A phantom job's volumes, CTDI figures and record change together too.
TEST_F(CommitFaults, APhantomJobKilledBetweenItsRenamesIsCompletedByTheNextStart) {
  TempFolder folder;
  // Every .dat file in the project's data folder is copied, so the phantom job finds all the
  // tables it reads.
  for (const auto& entry : fs::directory_iterator(TSL2_PROJECT_DIR "/data")) {
    if (entry.path().extension() == ".dat")
      fs::copy_file(entry.path(), folder.path() / entry.path().filename());
  }
  const nlohmann::json job = {{"result", "ctdi"},
                              {"spectrum", TSL2_PROJECT_DIR "/example/spectra/W120kV_body.csv"},
                              {"sad_cm", 60.0},
                              {"beam_cm", {50.0, 1.0}},
                              {"histories", 1e5},
                              {"phantom", {{"shape", "ctdi"}, {"diameter_cm", 16}}},
                              {"grid", {{"cell_mm", {4, 10, 4}}}}};
  WriteFile(folder.path() / "ctdi.json", job.dump(2));
  ASSERT_EQ(RunEngine(folder.path(), {"--job", "ctdi.json", "--batch", "--seed", "1"}).status, 0)
      << ReadFile(folder.path() / "err.txt");
  const std::string earlier = ReadFile(folder.path() / "ctdi.run.json");
  // The record's rename, then four of the seven files.
  const ChildEnd killed = testing::WaitChild(
      testing::StartProgram(strace_, folder.path(),
                            {"-f", "-qq", "-o", "/dev/null", "-e", "trace=rename", "-e",
                             "inject=rename:signal=SIGKILL:when=5", TSL2_CALC_PATH, "--job",
                             "ctdi.json", "--batch", "--seed", "2"},
                            {"/dev/null", "out.txt", "err.txt", -1, true}));
  ASSERT_EQ(killed.signal, SIGKILL);
  // This start has no --batch and no input, so it settles the killed run's files and then stops at
  // its prompt with status 1.
  EXPECT_EQ(RunEngine(folder.path(), {"--job", "ctdi.json"}).status, 1);  // stopped at its prompt
  const std::string record = ReadFile(folder.path() / "ctdi.run.json");
  EXPECT_FALSE(record == earlier);
  // Every file listed in the new record must hash to its entry. This shows the settled files and
  // the record come from one run.
  const nlohmann::json files = nlohmann::json::parse(record).at("files");
  EXPECT_EQ(files.size(), 6u);  // the volumes and the CTDI figures
  for (const auto& file : files) {
    const std::string name = file.at("file");
    EXPECT_EQ(Sha256Hex(ReadFile(folder.path() / name)), file.at("sha256")) << name;
  }
  EXPECT_EQ(LeftOvers(folder.path()), std::vector<std::string>{});
}

// 3 << 30 is 3221225472 bytes, shown as 3.2 GB, so the message counts GB in units of 10^9. With no
// known limit (nullopt), any thread count is accepted.
TEST(MemoryCheck, ThreadsTheMemoryCannotHoldAreRefusedWithBothFigures) {
  EXPECT_GT(RunMemoryNeed(200), std::uint64_t{10} * 1000 * 1000 * 1000);
  EXPECT_NO_THROW(CheckRunMemory(200, std::nullopt));
  EXPECT_NO_THROW(CheckRunMemory(8, MemoryLimit{std::uint64_t{3} << 30, "test"}));
  try {
    CheckRunMemory(200, MemoryLimit{std::uint64_t{3} << 30, "the memory.max of its control group"});
    ADD_FAILURE() << "200 threads in 3 GB accepted";
  } catch (const EngineError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("needs about 10.4 GB"), std::string::npos) << text;
    EXPECT_NE(text.find("may use 3.2 GB (the memory.max of its control group)"), std::string::npos)
        << text;
  }
  // Through the run: refused before the prompt, nothing allocated.
  TempFolder folder;
  PrepareJob(folder.path());
  // tsl2::RunEngine is the in-process entry point, not the test helper of the same name. The
  // memoryLimit hook replaces the system's figure with 3 GiB.
  RunMode mode;
  mode.options.parallel = true;
  mode.options.threads = 200;
  mode.options.batch = true;
  mode.memoryLimit = [] { return MemoryLimit{std::uint64_t{3} << 30, "a test's limit"}; };
  std::istringstream in;
  std::ostringstream out, err;
  EXPECT_EQ(tsl2::RunEngine(folder.path(), in, out, err, mode), 1);
  EXPECT_NE(err.str().find("not enough memory for 200 threads"), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("Start time"), std::string::npos);
}

// ReadMemoryLimit takes a root folder and reads proc and sys below it, so each case builds a fake
// tree with only the files it lists.
TEST(MemoryCheck, LimitFromTheControlGroupElseTheAvailableMemory) {
  const struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"cgroup v2, the job's own limit",
       {{"proc/self/cgroup", "0::/job/step\n"},
        {"sys/fs/cgroup/job/step/memory.max", "3221225472\n"},
        {"sys/fs/cgroup/job/memory.max", "max\n"},
        {"proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 64000000 kB\n"}},
       std::uint64_t{3221225472}},
      {"cgroup v2, a smaller limit above",
       {{"proc/self/cgroup", "0::/job/step\n"},
        {"sys/fs/cgroup/job/step/memory.max", "max\n"},
        {"sys/fs/cgroup/job/memory.max", "1073741824\n"}},
       std::uint64_t{1073741824}},
      {"cgroup v1",
       {{"proc/self/cgroup", "5:cpuacct,cpu:/x\n4:memory:/slurm/job1\n"},
        {"sys/fs/cgroup/memory/slurm/job1/memory.limit_in_bytes", "2147483648\n"}},
       std::uint64_t{2147483648}},
      {"cgroup v1 without a limit, then the available memory",
       {{"proc/self/cgroup", "4:memory:/\n"},
        {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
        {"proc/meminfo", "MemTotal: 100 kB\nMemAvailable: 2000 kB\n"}},
       std::uint64_t{2000} * 1024},
      {"nothing readable", {}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder root;
    for (const auto& [name, text] : c.files) {
      fs::create_directories((root.path() / name).parent_path());
      WriteFile(root.path() / name, text);
    }
    const auto limit = ReadMemoryLimit(root.path());
    ASSERT_EQ(limit.has_value(), c.bytes.has_value());
    if (limit) {
      EXPECT_EQ(limit->Bytes, *c.bytes);
    }
  }
}

// Accepted cases must set the thread count. Refused cases must not run, must exit with 2, and must
// print a message naming the fault.
TEST(EngineCommandLine, NumbersAreDecimalAndAMissingValueIsNamed) {
  const struct {
    std::vector<const char*> args;
    int threads;          // when accepted
    const char* message;  // when refused
  } cases[] = {
      {{"--threads", "010"}, 10, nullptr},
      {{"--threads", "0x10"}, 0, "not a whole number of threads"},
      {{"--threads", "1e3"}, 0, "not a whole number of threads"},
      {{"--threads", "5000"}, 0, "from 0 to 1024"},
      {{"--threads=", "--batch"}, 0, "--threads needs a value"},
      {{"--threads", "--batch"}, 0, "--threads needs a value"},
      {{"--threads", "2", "--seed="}, 0, "--seed needs a value"},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"TSL2-calc"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    // The trace label holds the first two arguments, enough to tell the cases apart.
    SCOPED_TRACE(c.args[0] + std::string(" ") + (c.args.size() > 1 ? c.args[1] : ""));
    std::ostringstream out, err;
    const ParsedCommandLine parsed =
        ParseCommandLine(static_cast<int>(argv.size()), argv.data(), out, err);
    if (c.message == nullptr) {
      EXPECT_TRUE(parsed.run) << err.str();
      EXPECT_EQ(parsed.options.threads, c.threads);
    } else {
      EXPECT_FALSE(parsed.run);
      EXPECT_EQ(parsed.exitStatus, 2);
      EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
  }
}

}  // namespace
}  // namespace tsl2
