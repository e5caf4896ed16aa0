#include "result_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test_files.h"
#include "example_run.h"
#include "file_error.h"

namespace {

using namespace tsl2;
using tsl2::testing::CrLfLines;

// Values that differ from cell to cell; k / 1000 reads back exactly.
double Pattern(int c, int x, int y, int z) {
  return ((c * 5 + x * 7 + y * 29 + z * 13) % 999 + 1) / 1000.0;
}

// A b below 1 cm, whose field drops the leading zero ("   .5").
ResultHeader ExampleHeader() {
  ResultHeader header = tsl2::testing::ExampleResultHeader();
  header.PhantomB = 0.5;
  return header;
}

TEST(ResultFormat, HeaderLinesAndSizes) {
  const std::string text = FormatResultFile(ExampleHeader(), [](int, int, int, double* v) {
    for (int i = 0; i < CELLS_X; ++i) v[i] = 0;
  });
  EXPECT_EQ(text.size(), 14416077u);
  EXPECT_EQ(static_cast<long>(text.size()), RESULT_FILE_BYTES);
  const auto lines = CrLfLines(text);
  ASSERT_EQ(lines.size(), 8007u);
  EXPECT_EQ(lines[0], "               W120kV_body.csv");
  EXPECT_EQ(lines[1], " 60.0");
  EXPECT_EQ(lines[5], "   .5");
  EXPECT_EQ(lines[6], " .90E+09");
  EXPECT_EQ(lines[7].substr(0, 18), " .000E+00 .000E+00");
}

// Each cell lands on a line that another nesting of the loops (component,
// CellY, CellZ in any order, or CellX not innermost) would not give it.
TEST(ResultFormat, PlacesEachCellOnItsLineAndColumn) {
  struct Case {
    int component, cellX, cellY, cellZ;
    long line;  // 0-based line of the file
  };
  const Case cases[] = {
      {1, 1, 1, 1, 7},           {1, 200, 1, 2, 8},  // CellZ next to CellX: one line further
      {1, 5, 2, 1, 107},                             // CellY after a full run of CellZ
      {2, 7, 3, 5, 4211},                            // 7 + 4000 + 2 x 100 + 4
      {2, 200, 40, 100, 8006},                       // last value of the file
      {1, 150, 40, 1, 7 + 3900},                     // CellY last, CellZ first
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.component << " " << c.cellX << " " << c.cellY << " " << c.cellZ);
    const std::string text =
        FormatResultFile(ExampleHeader(), [&](int component, int cellY, int cellZ, double* v) {
          for (int i = 0; i < CELLS_X; ++i) v[i] = 0;
          if (component == c.component && cellY == c.cellY && cellZ == c.cellZ)
            v[c.cellX - 1] = 0.5;
        });
    const auto lines = CrLfLines(text);
    long found = -1;
    std::size_t column = 0;
    for (std::size_t i = RESULT_HEADER_LINES; i < lines.size(); ++i) {
      const std::size_t at = lines[i].find(".500E+00");
      if (at != std::string::npos) {
        EXPECT_EQ(found, -1) << "the value appears twice";
        found = static_cast<long>(i);
        column = at;
      }
    }
    EXPECT_EQ(found, c.line);
    EXPECT_EQ(found, ResultLineOf(c.component, c.cellY, c.cellZ));
    EXPECT_EQ(column, static_cast<std::size_t>((c.cellX - 1) * RESULT_VALUE_WIDTH + 1));
  }
}

TEST(ResultFormat, ReaderGivesBackWhatTheWriterWrote) {
  const std::string text = FormatResultFile(ExampleHeader(), [](int c, int y, int z, double* v) {
    for (int x = 1; x <= CELLS_X; ++x) v[x - 1] = Pattern(c, x, y, z);
  });
  ResultHeader header;
  const std::size_t start = ParseResultFileHeader(text, "r.tsl2", header);
  EXPECT_EQ(header.ConditionComment, "               W120kV_body.csv");
  EXPECT_EQ(header.PhantomB, 0.5);
  EXPECT_EQ(header.HistoryCount, 9e8);
  std::vector<double> values(std::size_t{2} * CELLS_Y * CELLS_Z * CELLS_X, -1);
  ParseResultValues(text, start, "r.tsl2", [&](int c, int y, int z) {
    return &values[((std::size_t(c - 1) * CELLS_Y + std::size_t(y - 1)) * CELLS_Z +
                    std::size_t(z - 1)) *
                   CELLS_X];
  });
  int wrong = 0;
  for (int c = 1; c <= 2; ++c)
    for (int y = 1; y <= CELLS_Y; ++y)
      for (int z = 1; z <= CELLS_Z; ++z)
        for (int x = 1; x <= CELLS_X; ++x)
          wrong += values[((std::size_t(c - 1) * CELLS_Y + std::size_t(y - 1)) * CELLS_Z +
                           std::size_t(z - 1)) *
                              CELLS_X +
                          std::size_t(x - 1)] != Pattern(c, x, y, z);
  EXPECT_EQ(wrong, 0);
}

TEST(ResultFormat, ReadErrorsNameLineAndField) {
  struct Case {
    std::string text;
    long line;
    std::string field;
    std::string reason;
    ReadProblem problem;
    std::string fieldText;  // the bytes that stood where the number was due
  };
  const Case cases[] = {
      {"name", 1, "ConditionComment", "the file ends within its first line", ReadProblem::EndsEarly,
       ""},
      {"name\r\n 60.0\r\n 40.0\r\n", 4, "BeamWidthAxial",
       "the file ends where BeamWidthAxial is due", ReadProblem::EndsEarly, ""},
      {"name\r\n 60.0\r\n 40.0\r\n 10.0\r\n abc\r\n", 5, "PhantomA", "\"abc\" is not a number",
       ReadProblem::NotANumber, "abc"},
      // The kind comes with the error, not from the words of the reason: a
      // value that holds a quote and "ends" is still not a number.
      {"name\r\n 60.0\r\n 4\"ends\r\n", 3, "BeamWidthRotation", "\"4\"ends\" is not a number",
       ReadProblem::NotANumber, "4\"ends"},
      // Control bytes are escaped in the reason, given as they are in text().
      {std::string("name\r\n\x1b[2J\r\n", 12), 2, "SourceAxisDistance",
       "\"\\x1b[2J\" is not a number", ReadProblem::NotANumber, "\x1b[2J"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      ResultHeader header;
      ParseResultFileHeader(c.text, "bad.tsl2", header);
      ADD_FAILURE() << "no error";
    } catch (const FileError& error) {
      EXPECT_EQ(error.file(), "bad.tsl2");
      EXPECT_EQ(error.line(), c.line);
      EXPECT_EQ(error.field(), c.field);
      EXPECT_EQ(std::string(error.what()), c.reason);
      EXPECT_EQ(error.readProblem(), c.problem);
      EXPECT_EQ(error.text(), c.fieldText);
    }
  }
}

}  // namespace
