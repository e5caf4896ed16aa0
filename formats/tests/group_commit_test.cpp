// Files that change together: whatever point a commit was stopped at, the
// roll-forward (by the next run or by a reader) ends with all the new files
// in place and nothing else changed; a record that is not one of ours
// changes nothing; no writer replaces something that is not a regular file.
#include "group_commit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "file_error.h"
#include "result_commit.h"
#include "safe_file.h"
#include "scratch_folder.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

class Folder : public testing::ScratchFolder {
 public:
  Folder() : ScratchFolder("tsl2_commit") {}
};

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

std::string Read(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

const std::vector<std::string> TARGETS = {"r1.err", "r1.tsl2", "r1.run.json"};

// A commit of the three files as a killed writer leaves it: the earlier
// files, the new ones under temporary names, the record, and the first
// `renamed` of the renames done.
void KilledCommit(const Folder& folder, int renamed) {
  std::vector<CommitPair> pairs;
  for (const std::string& target : TARGETS) {
    Write(folder / target, "old " + target);
    const std::string temporary = ".partial-" + target + ".0123abcd";
    Write(folder / temporary, "new " + target);
    pairs.push_back({temporary, target});
  }
  Write(folder / ".r1.commit", FormatCommitRecord(pairs));
  for (int i = 0; i < renamed; ++i) {
    fs::rename(folder / pairs[static_cast<std::size_t>(i)].Temporary,
               folder / pairs[static_cast<std::size_t>(i)].Target);
  }
}

TEST(GroupCommit, RollForwardCompletesACommitWhereverItWasStopped) {
  for (int renamed = 0; renamed <= 3; ++renamed) {
    SCOPED_TRACE(std::to_string(renamed) + " of 3 renames done");
    Folder folder;
    KilledCommit(folder, renamed);
    EXPECT_TRUE(RollForward(folder / ".r1.commit"));
    for (const std::string& target : TARGETS) EXPECT_EQ(Read(folder / target), "new " + target);
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"r1.err", "r1.run.json", "r1.tsl2"}));
    // Done is done: a second look finds nothing to do.
    EXPECT_FALSE(RollForward(folder / ".r1.commit"));
  }
}

TEST(GroupCommit, ARecordThatIsNotOneOfOursChangesNothing) {
  const std::string temporary = ".partial-r1.tsl2.0123abcd";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"another header", "tessalin-commit 2\n" + temporary + "\tr1.tsl2\nend\n"},
      {"no end line (cut short)", "tessalin-commit 1\n" + temporary + "\tr1.tsl2\n"},
      {"text after the end", "tessalin-commit 1\n" + temporary + "\tr1.tsl2\nend\nmore\n"},
      {"a target in another folder", "tessalin-commit 1\n" + temporary + "\t../r1.tsl2\nend\n"},
      {"a temporary of another target", "tessalin-commit 1\n" + temporary + "\tr2.tsl2\nend\n"},
      {"a temporary that is not a writer's",
       "tessalin-commit 1\n.partial-r1.tsl2.xyz\tr1.tsl2\nend\n"},
      {"a broken escape", "tessalin-commit 1\n" + temporary + "\tr1%2.tsl2\nend\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Folder folder;
    Write(folder / "r1.tsl2", "old");
    Write(folder / temporary, "new");
    Write(folder / ".r1.commit", c.text);
    EXPECT_FALSE(RollForward(folder / ".r1.commit"));
    EXPECT_EQ(Read(folder / "r1.tsl2"), "old");
    EXPECT_EQ(Read(folder / temporary), "new");
  }
}

TEST(GroupCommit, NamesWithBlanksAndControlBytesSurviveTheRecord) {
  const std::vector<CommitPair> pairs = {
      {".partial-a b%\t\x1b.tsl2.0123abcd", "a b%\t\x1b.tsl2"},
      {".partial-\xe7\xb5\x90\xe6\x9e\x9c.err.ffffffff", "\xe7\xb5\x90\xe6\x9e\x9c.err"}};
  const std::string text = FormatCommitRecord(pairs);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4);
  const auto read = ParseCommitRecord(text);
  ASSERT_TRUE(read);
  ASSERT_EQ(read->size(), 2u);
  EXPECT_EQ((*read)[0].Target, pairs[0].Target);
  EXPECT_EQ((*read)[1].Temporary, pairs[1].Temporary);
}

TEST(GroupCommit, CommitTogetherPutsEveryFileInPlaceAndLeavesNothingElse) {
  Folder folder;
  Write(folder / "r1.tsl2", "old result");
  std::vector<std::unique_ptr<SafeFileWriter>> writers;
  std::vector<SafeFileWriter*> all;
  for (const std::string& target : TARGETS) {
    writers.push_back(std::make_unique<SafeFileWriter>(folder / target));
    writers.back()->Write("new " + target);
    ASSERT_TRUE(writers.back()->Finish());
    all.push_back(writers.back().get());
  }
  CommitTogether(folder / ".r1.commit", all);
  writers.clear();  // a writer whose file was handed over removes nothing
  for (const std::string& target : TARGETS) EXPECT_EQ(Read(folder / target), "new " + target);
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"r1.err", "r1.run.json", "r1.tsl2"}));
}

TEST(GroupCommit, ARecordThatCannotBeWrittenChangesNothing) {
  Folder folder;
  Write(folder / "r1.tsl2", "old result");
  fs::create_directory(folder / ".r1.commit");  // the record's name is taken
  {
    SafeFileWriter writer(folder / "r1.tsl2");
    writer.Write("new result");
    ASSERT_TRUE(writer.Finish());
    EXPECT_THROW(CommitTogether(folder / ".r1.commit", {&writer}), FileError);
  }
  EXPECT_EQ(Read(folder / "r1.tsl2"), "old result");
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{".r1.commit", "r1.tsl2"}));
}

// A reader completes a killed engine's commit under the result's lock, and
// leaves a live engine's commit to that engine.
TEST(GroupCommit, ReadersSettleACommitThatNoEngineHolds) {
  Folder folder;
  KilledCommit(folder, 1);
  const fs::path lockFile = ResultLockFileFor(folder / "r1.tsl2");
  EXPECT_EQ(lockFile.filename(), ".r1.lock");
  EXPECT_EQ(ResultCommitRecordFor(folder / "r1.tsl2").filename(), ".r1.commit");
  {
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto start = std::chrono::steady_clock::now();
    SettleResultFiles(folder / "r1.tsl2");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(Read(folder / "r1.tsl2"), "old r1.tsl2") << "a live engine's commit was taken over";
    ::close(held);
  }
  fs::remove(lockFile);  // as the engine leaves it when it ends
  SettleResultFiles(folder / "r1.tsl2");
  for (const std::string& target : TARGETS) EXPECT_EQ(Read(folder / target), "new " + target);
  EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"r1.err", "r1.run.json", "r1.tsl2"}));
}

// No writer of ours turns a device node, a named pipe or a folder into a
// regular file, whoever runs it.
TEST(GroupCommit, NothingButARegularFileIsEverReplaced) {
  Folder folder;
  ASSERT_EQ(::mkfifo((folder / "pipe.csv").c_str(), 0600), 0);
  fs::create_directory(folder / "folder.png");
  std::vector<std::string> targets = {"pipe.csv", "folder.png"};
  // A device node of our own (the null device's numbers) where we may make one.
  if (::mknod((folder / "device.csv").c_str(), S_IFCHR | 0600, ::makedev(1, 3)) == 0) {
    targets.push_back("device.csv");
  }
  for (const std::string& target : targets) {
    SCOPED_TRACE(target);
    struct stat before {};
    ASSERT_EQ(::lstat((folder / target).c_str(), &before), 0);
    SafeFileWriter writer(folder / target);
    EXPECT_FALSE(writer.Ok());
    EXPECT_NE(writer.Failure().reason.find("not a regular file"), std::string::npos);
    EXPECT_FALSE(writer.Commit());
    // Nor through a commit record.
    const std::string temporary = ".partial-" + target + ".0123abcd";
    Write(folder / temporary, "text");
    Write(folder / ".c.commit", FormatCommitRecord({{temporary, target}}));
    EXPECT_THROW(RollForward(folder / ".c.commit"), FileError);
    struct stat after {};
    ASSERT_EQ(::lstat((folder / target).c_str(), &after), 0);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    fs::remove(folder / temporary);
    fs::remove(folder / ".c.commit");
  }
}

}  // namespace
}  // namespace tsl2
