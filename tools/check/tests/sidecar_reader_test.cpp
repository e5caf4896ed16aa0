#include "sidecar_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "check_error.h"
#include "check_test_support.h"

namespace tsl2::check {
namespace {

using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

Sidecar PatternSidecar() {
  Sidecar s;
  s.HeaderLines = {
      "W120kV_body.csv               ", " 60.0", " 40.0", " 10.0", " 20.0", " 20.0", " .20E+08"};
  s.ReferenceError = 0.00321;
  for (std::vector<float>* block : {&s.Primary, &s.Scattered, &s.Total}) {
    block->assign(GRID_CELLS, 0.0f);
  }
  // Distinct values on different lines for every nesting order of the axes.
  s.Primary[GridIndex(1, 1, 1)] = 0.0123f;
  s.Primary[GridIndex(200, 40, 100)] = 0.456f;
  s.Primary[GridIndex(7, 2, 3)] = 0.0789f;
  s.Scattered[GridIndex(3, 2, 7)] = 0.25f;
  s.Total[GridIndex(2, 7, 3)] = 0.125f;
  return s;
}

TEST(SidecarTest, NameReplacesTheResultsExtension) {
  EXPECT_EQ(SidecarPathFor("run1.tsl2"), "run1.err");
  EXPECT_EQ(SidecarPathFor("/a/b/W120kV_body.tsl2"), "/a/b/W120kV_body.err");
}

TEST(SidecarTest, WrittenFileHasTheFixedLayoutAndReadsBack) {
  TempFolder folder;
  const auto file = folder.path() / "run1.err";
  const Sidecar written = PatternSidecar();
  WriteSidecar(file, written);
  const std::string text = ReadText(file);
  // 7 header lines, the reference line and 12000 rows of 1800 characters.
  std::size_t headerBytes = 0;
  for (const std::string& line : written.HeaderLines) headerBytes += line.size() + 2;
  EXPECT_EQ(text.size(), headerBytes + 11 + 12000u * 1802u);
  EXPECT_NE(text.find("\r\n .321E-02\r\n .123E-01"), std::string::npos);

  const Sidecar read = ReadSidecar(file);
  EXPECT_EQ(read.HeaderLines, written.HeaderLines);
  EXPECT_FLOAT_EQ(read.ReferenceError, 0.00321);
  EXPECT_FLOAT_EQ(read.Primary[GridIndex(1, 1, 1)], 0.0123f);
  EXPECT_FLOAT_EQ(read.Primary[GridIndex(200, 40, 100)], 0.456f);
  EXPECT_FLOAT_EQ(read.Primary[GridIndex(7, 2, 3)], 0.0789f);
  EXPECT_FLOAT_EQ(read.Primary[GridIndex(3, 2, 7)], 0.0f);
  EXPECT_FLOAT_EQ(read.Scattered[GridIndex(3, 2, 7)], 0.25f);
  EXPECT_FLOAT_EQ(read.Total[GridIndex(2, 7, 3)], 0.125f);
}

TEST(SidecarTest, RefusesDamagedFilesNamingTheLine) {
  TempFolder folder;
  const auto good = folder.path() / "good.err";
  WriteSidecar(good, PatternSidecar());
  const std::string text = ReadText(good);
  const std::size_t row9 = text.find("\r\n", text.find(".321E-02")) + 2;  // first row, line 9
  struct Case {
    const char* what;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"cut after its primary block", text.substr(0, text.find("\r\n", row9 + 4000 * 1802 - 10)),
       "ends after line 4008"},
      {"a short row", std::string(text).replace(row9, 9, ""), "line 9: an error row of 1791"},
      {"a field that is no number", std::string(text).replace(row9 + 9, 9, " .12xE-01"),
       "line 9: value 2"},
      {"a negative error", std::string(text).replace(row9, 9, "-.100E-01"), "is negative"},
      {"a reference error that is no number",
       std::string(text).replace(text.find(" .321E-02"), 9, "  unknown"), "line 8: value 1"},
      {"a line too many", text + text.substr(row9, 1802), "line 12009: more lines"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto file = folder.path() / "bad.err";
    WriteText(file, c.text);
    try {
      ReadSidecar(file);
      ADD_FAILURE() << "accepted";
    } catch (const CheckInputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_NE(std::string(error.what()).find("bad.err"), std::string::npos) << error.what();
    }
  }
  EXPECT_THROW(ReadSidecar(folder.path() / "missing.err"), CheckInputError);
}

}  // namespace
}  // namespace tsl2::check
