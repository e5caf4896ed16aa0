#include "file_name_text.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "engine_error.h"
#include "engine_run.h"
#include "engine_test_files.h"

namespace {

using tsl2::testing::CopyPhysicsFiles;
using tsl2::testing::JobLines;
using tsl2::testing::TempFolder;
using tsl2::testing::WriteFile;

// 結果テスト.tsl2 as the front end writes it into joken.dat, and in UTF-8.
const std::string JAPANESE_CP932 = "\x8c\x8b\x89\xca\x83\x65\x83\x58\x83\x67.tsl2";
const std::string JAPANESE_UTF8 = "結果テスト.tsl2";

TEST(FileNameTextTest, DecodesCodePage932) {
  struct Case {
    const char* what;
    std::string cp932;
    std::optional<std::string> utf8;
  };
  const Case cases[] = {
      {"plain ASCII", "run1.tsl2", "run1.tsl2"},
      {"Japanese", JAPANESE_CP932, JAPANESE_UTF8},
      // In code page 932 0x5C stays a backslash and 0x81 0x60 is the wave dash's
      // full-width tilde; glibc's SHIFT_JIS would make the first a yen sign.
      {"backslash and tilde", "a\\b\x81\x60", "a\\b\xef\xbd\x9e"},
      {"half-width katakana", "\xb6\xc5", "\xef\xbd\xb6\xef\xbe\x85"},
      {"lead byte cut off at the end", "run\x8c", std::nullopt},
      {"not a code page 932 sequence", "\x85\x40", std::nullopt},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(tsl2::Cp932ToUtf8(c.cp932), c.utf8);
  }
}

TEST(FileNameTextTest, ResultFilePathIsUtf8AndRefusesBrokenNames) {
  tsl2::Conditions conditions;
  auto setName = [&](const std::string& bytes) {
    conditions.ResultFileName.fill(' ');
    for (std::size_t i = 0; i < bytes.size() && i < conditions.ResultFileName.size(); ++i)
      conditions.ResultFileName[i] = bytes[i];
  };
  setName(JAPANESE_CP932);
  EXPECT_EQ(tsl2::ResultFilePath(conditions, "/work/folder"),
            std::filesystem::path("/work/folder") / JAPANESE_UTF8);
  // 29 blanks-free bytes then the lead byte of a double-byte character: the
  // 30-byte field cuts it in two.
  setName(std::string(29, 'r') + "\x8c\x8b");
  try {
    tsl2::ResultFilePath(conditions, "/work/folder");
    FAIL() << "a cut character was accepted";
  } catch (const tsl2::EngineError& error) {
    EXPECT_EQ(error.file(), "joken.dat");
    EXPECT_EQ(error.line(), 2);
  }
  setName("");
  EXPECT_THROW(tsl2::ResultFilePath(conditions, "/work/folder"), tsl2::EngineError);
}

// A whole run: the engine reads the code page 932 name from line 2 and writes
// the result under its UTF-8 name; a name it could not write is refused
// before the first prompt.
TEST(FileNameTextTest, RunWritesTheResultUnderItsUtf8Name) {
  struct Case {
    const char* what;
    std::string line2;
    int status;
  };
  const Case cases[] = {
      {"Japanese name", JAPANESE_CP932, 0},
      {"cut character", std::string(29, 'r') + "\x8c\x8b", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    CopyPhysicsFiles(folder.path());
    JobLines job = JobLines::Small();
    job.lines.at(1) = c.line2;
    WriteFile(folder.path() / "joken.dat", job.Text());
    std::istringstream in("\n\n");
    std::ostringstream out, err;
    const int status = tsl2::RunEngine(folder.path(), in, out, err, [] {
      return tsl2::TimeOfDay{8, 0, 0};
    });
    EXPECT_EQ(status, c.status) << err.str();
    if (c.status == 0) {
      EXPECT_TRUE(std::filesystem::exists(folder.path() / JAPANESE_UTF8));
      EXPECT_FALSE(std::filesystem::exists(folder.path() / JAPANESE_CP932));
    } else {
      EXPECT_EQ(out.str(), "");  // refused before the first prompt
      EXPECT_NE(err.str().find("joken.dat, line 2"), std::string::npos) << err.str();
    }
  }
}

}  // namespace
