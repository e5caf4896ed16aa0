// What every program's readers and messages rely on: a bounded read that no
// special file can hang or fill, one escaping of file bytes for messages,
// the SHA-256 that pairs a result with its companions, and the run record
// that is used only beside its own result.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>

#include "bounded_file.h"
#include "file_error.h"
#include "printable_text.h"
#include "run_record.h"
#include "safe_file.h"
#include "scratch_folder.h"
#include "sha256.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

class Folder : public testing::ScratchFolder {
 public:
  Folder() : ScratchFolder("tsl2_safety") {}
};

void Write(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary) << text;
}

TEST(BoundedFile, SpecialAndHugeFilesAreRefusedAtOnce) {
  Folder folder;
  const fs::path fifo = folder.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const fs::path sparse = folder.path() / "sparse";
  {
    const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);  // 2 GB of nothing
    ::close(fd);
  }
  const fs::path loop = folder.path() / "loop";
  fs::create_symlink("loop", loop);
  Write(folder.path() / "small", "12345");
  // The problem, for callers that word their own message; an open failure
  // has none.
  const struct {
    fs::path file;
    const char* reason;
    ReadProblem problem;
  } cases[] = {
      {fifo, "not a regular file", ReadProblem::NotRegular},
      {"/dev/zero", "not a regular file", ReadProblem::NotRegular},
      {"/dev/urandom", "not a regular file", ReadProblem::NotRegular},
      {sparse, "too large", ReadProblem::TooLarge},
      {folder.path(), "a folder", ReadProblem::Folder},
      {loop, "loop of symbolic links", ReadProblem::Other},
      {folder.path() / "missing", "does not exist", ReadProblem::Other},
      {folder.path() / "small", "too large", ReadProblem::TooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    const auto start = std::chrono::steady_clock::now();
    try {
      ReadBoundedFile(c.file, 4, "the file is too large");
      ADD_FAILURE() << "read";
    } catch (const FileError& error) {
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_EQ(error.readProblem(), c.problem) << error.what();
    }
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  }
  EXPECT_EQ(ReadBoundedFile(folder.path() / "small", 5, "too large"), "12345");
}

TEST(PrintableText, NoByteThatDrivesATerminalPassesRaw) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain W120kV.csv", "plain W120kV.csv"},
      {"\x1b]0;title\x07\x1b[2J", "\\x1b]0;title\\x07\\x1b[2J"},
      {std::string("a\0b", 3), "a\\x00b"},
      {"back\bspace\rcr\x7f", "back\\x08space\\rcr\\x7f"},
      {"\xc2\x9b"
       "31m",
       "\\u009b31m"},                                            // C1 control sequence introducer
      {"\xe7\xb7\x9a\xe9\x87\x8f", "\xe7\xb7\x9a\xe9\x87\x8f"},  // Japanese in UTF-8 passes
      {"\x90\xfc\x97\xca", "\\x90\\xfc\\x97\\xca"},              // Shift_JIS bytes are not UTF-8
      {"\xc0\xaf", "\\xc0\\xaf"},                                // an overlong '/'
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                       // a surrogate
      {"cut \xe7\xb7", "cut \\xe7\\xb7"},
      {"a\\b", "a\\\\b"},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.out;
  // A message already escaped is left as it is; one with raw bytes is not.
  EXPECT_EQ(PrintableMessage("'\\x1b' is not a number\nline two"),
            "'\\x1b' is not a number\nline two");
  EXPECT_EQ(PrintableMessage("name \x1b[2J"), "name \\x1b[2J");
}

TEST(Sha256, KnownDigests) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 pieces;
  pieces.Add("a");
  pieces.Add("bc");
  EXPECT_EQ(pieces.Hex(), Sha256Hex("abc"));
  EXPECT_TRUE(IsSha256Hex(Sha256Hex("x")));
  EXPECT_FALSE(IsSha256Hex(std::string(64, 'G')));
}

TEST(SafeFileWriter, AReplacedFileKeepsItsPermissions) {
  Folder folder;
  const fs::path file = folder.path() / "private.tsl2";
  Write(file, "earlier");
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
  SafeFileWriter out(file);
  ASSERT_TRUE(out.Write("new"));
  ASSERT_TRUE(out.Commit()) << out.Failure().reason;
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  // A symbolic link in the target's place is replaced, not written through.
  Write(folder.path() / "other", "kept");
  fs::create_symlink("other", folder.path() / "link.png");
  SafeFileWriter link(folder.path() / "link.png");
  ASSERT_TRUE(link.Write("picture"));
  ASSERT_TRUE(link.Commit());
  EXPECT_FALSE(fs::is_symlink(folder.path() / "link.png"));
  std::ifstream kept(folder.path() / "other");
  std::string text;
  kept >> text;
  EXPECT_EQ(text, "kept");
}

}  // namespace
}  // namespace tsl2
