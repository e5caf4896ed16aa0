#include "uncertainty_format.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine_test_files.h"
#include "example_run.h"
#include "file_error.h"

namespace {

using namespace tsl2;
using tsl2::testing::CrLfLines;
using tsl2::testing::ExampleResultHeader;

// Errors that differ from cell to cell and component to component; k / 1000
// reads back exactly.
double Pattern(int c, int x, int y, int z) {
  // Gives values from 0.001 to 0.999, never zero: for c = x = y = z = 1, 101 + 7 + 29 + 13 = 150,
  // so 151 / 1000 = 0.151.
  return ((c * 101 + x * 7 + y * 29 + z * 13) % 999 + 1) / 1000.0;
}

// The row callback the writer calls once per component, CellY and CellZ; CellX is 1-based, so its
// value goes to index x - 1.
void PatternRows(int c, int y, int z, double* values) {
  for (int x = 1; x <= CELLS_X; ++x) values[x - 1] = Pattern(c, x, y, z);
}

UncertaintyHeader ExampleSidecarHeader() {
  // The result header, a reference error of 0.0123, a 64-character hash of 'c's and the estimator
  // "collision".
  return {ExampleResultHeader(), 0.0123, std::string(64, 'c'), "collision"};
}

// The errors as read, component 1..3 by CellX, CellY, CellZ (1-based).
struct Grid {
  // Starts every cell at -1, which is no relative error, so a cell the parser never fills fails
  // the comparisons.
  std::vector<double> values =
      std::vector<double>(std::size_t{UNCERTAINTY_COMPONENTS} * CELLS_Y * CELLS_Z * CELLS_X, -1);
  // Component varies slowest, then CellY, then CellZ, and each row holds CELLS_X contiguous
  // values; (1, 1, 1) is index 0.
  double* Row(int c, int y, int z) {
    return &values[((std::size_t(c - 1) * CELLS_Y + std::size_t(y - 1)) * CELLS_Z +
                    std::size_t(z - 1)) *
                   CELLS_X];
  }
  double operator()(int c, int x, int y, int z) { return Row(c, y, z)[x - 1]; }
  ResultRowTarget Target() {
    // The lambda keeps this, so the Grid must stay in place while the parser runs.
    return [this](int c, int y, int z) { return Row(c, y, z); };
  }
};

const std::string& ExampleText() {
  // Static, so the file of over 21 MB is formatted once for all the tests.
  static const std::string text = FormatUncertaintyFile(ExampleSidecarHeader(), PatternRows);
  return text;
}

TEST(UncertaintyFormat, HeaderIsTheResultsThenTheReferenceError) {
  const std::string& text = ExampleText();
  EXPECT_EQ(static_cast<long>(text.size()), UNCERTAINTY_FILE_BYTES);
  // The 105 bytes are the two pairing lines: "result-sha256 = " plus 64 digits plus CRLF makes 82,
  // and "estimator = collision" plus CRLF makes 23.
  EXPECT_EQ(text.size(), 21624088u + 105u);
  const auto lines = CrLfLines(text);
  ASSERT_EQ(static_cast<long>(lines.size()), UNCERTAINTY_FILE_LINES + 2);
  // 7 header lines, the reference line and 3 x 4000 rows make 12008 lines, and the pairing lines
  // make 12010.
  ASSERT_EQ(lines.size(), 12010u);
  // The two lines that pair it with its result close it.
  EXPECT_EQ(lines[12008], "result-sha256 = " + std::string(64, 'c'));
  EXPECT_EQ(lines[12009], "estimator = collision");
  // Lines 1-7 are the result file's own header, byte for byte.
  const std::string resultHeader = FormatResultHeader(ExampleResultHeader());
  EXPECT_EQ(text.substr(0, resultHeader.size()), resultHeader);
  EXPECT_EQ(lines[6], " .90E+09");
  EXPECT_EQ(lines[7], " .123E-01");
  // Samples every 997th row line; each row is 200 nine-character fields.
  for (std::size_t i = 8; i < lines.size(); i += 997) EXPECT_EQ(lines[i].size(), 1800u);
}

// Each cell lands where the result file's layout puts it, with the total as a
// third block; the cells are chosen so that another nesting of the loops
// would put them on other lines.
TEST(UncertaintyFormat, PlacesEachCellOnItsLineAndColumn) {
  const auto lines = CrLfLines(ExampleText());
  struct Cell {
    int c, x, y, z;
    long line;  // 1-based
  };
  // A cell's 1-based line is 9 + (c - 1) x 4000 + (y - 1) x 100 + (z - 1), and its field starts at
  // column (x - 1) x 9. Cell{2, 7, 3, 2} is 4009 + 200 + 1.
  for (const Cell cell : {Cell{1, 1, 1, 1, 9}, Cell{1, 200, 40, 100, 4008}, Cell{2, 1, 1, 1, 4009},
                          Cell{2, 7, 3, 2, 4009 + 200 + 1}, Cell{3, 1, 1, 1, 8009},
                          Cell{3, 13, 2, 5, 8009 + 100 + 4}, Cell{3, 200, 40, 100, 12008}}) {
    SCOPED_TRACE(::testing::Message() << "component " << cell.c << ", cell " << cell.x << " "
                                      << cell.y << " " << cell.z);
    const std::string& line = lines[std::size_t(cell.line - 1)];
    const double written =
        std::strtod(line.substr(std::size_t(cell.x - 1) * 9, 9).c_str(), nullptr);
    EXPECT_EQ(written, Pattern(cell.c, cell.x, cell.y, cell.z));
  }
}

TEST(UncertaintyFormat, ReadsBackWhatItWrote) {
  Grid grid;
  UncertaintyHeader header;
  ParseUncertaintyFile(ExampleText(), "run.err", header, grid.Target());
  // The comment comes back padded with leading spaces to its fixed width.
  EXPECT_EQ(header.Run.ConditionComment, "               W120kV_body.csv");
  EXPECT_EQ(header.Run.PhantomB, 20);
  EXPECT_EQ(header.Run.HistoryCount, 9e8);
  EXPECT_EQ(header.ReferenceError, 0.0123);
  for (int c = 1; c <= UNCERTAINTY_COMPONENTS; ++c) {
    for (int y = 1; y <= CELLS_Y; ++y) {
      for (int z = 1; z <= CELLS_Z; ++z) {
        for (int x = 1; x <= CELLS_X; ++x) {
          // FAIL stops at the first wrong cell rather than reporting up to 2.4 million.
          if (grid(c, x, y, z) != Pattern(c, x, y, z)) {
            FAIL() << "cell " << c << " " << x << " " << y << " " << z << " reads "
                   << grid(c, x, y, z);
          }
        }
      }
    }
  }
}

// The fast field reader gives the double nearest the decimal text, as the
// general reader does, over every exponent the field can hold, and a hand-
// edited field in another fixed-column form still reads.
TEST(UncertaintyFormat, FieldsReadAsTheirDecimalText) {
  const auto value = [](int c, int x, int y, int z) {
    // A three-digit mantissa times a power of ten that moves with x, z and c, so the row fields
    // span many exponents.
    const int mantissa = 100 + (x * 37 + y * 11 + z * 7 + c) % 900;
    return mantissa * std::pow(10.0, -((x + z) % 99) - 3 + c);
  };
  std::string text =
      FormatUncertaintyFile(ExampleSidecarHeader(), [&](int c, int y, int z, double* v) {
        for (int x = 1; x <= CELLS_X; ++x) v[x - 1] = value(c, x, y, z);
      });
  const std::size_t firstRow = FormatResultHeader(ExampleResultHeader()).size() + 11;
  text.replace(firstRow, 9, "  1.5E-2 ");  // CellX 1 of the first primary row
  Grid grid;
  UncertaintyHeader header;
  ParseUncertaintyFile(text, "run.err", header, grid.Target());
  // A field not in the writer's form is expected to read as the float nearest 1.5e-2 widened to
  // double, while the writer's fields must equal strtod's double.
  EXPECT_EQ(grid(1, 1, 1, 1), static_cast<double>(1.5e-2f));
  const auto lines = CrLfLines(text);
  long checked = 0;
  for (int c = 1; c <= UNCERTAINTY_COMPONENTS; ++c) {
    for (int z = 1; z <= CELLS_Z; z += 3) {
      // A 0-based line index for CellY 5 (offset 4 x 100) and the given CellZ in component c's
      // block.
      const std::string& line = lines[std::size_t(8 + (c - 1) * 4000 + 4 * 100 + (z - 1))];
      // Skips the field replaced above.
      for (int x = c == 1 && z == 1 ? 2 : 1; x <= CELLS_X; ++x) {
        const double decimal = std::strtod(line.substr(std::size_t(x - 1) * 9, 9).c_str(), nullptr);
        ASSERT_EQ(grid(c, x, 5, z), decimal) << line.substr(std::size_t(x - 1) * 9, 9);
        ++checked;
      }
    }
  }
  // 3 components x 34 CellZ values x 200 fields, less the replaced one, make 20399.
  EXPECT_GT(checked, 20000);
}

// One refused file: reason need only be part of the message, and problem is Other unless set.
struct BadCase {
  const char* name;
  std::string text;
  long line;
  std::string field;
  std::string reason;                        // part of it
  ReadProblem problem = ReadProblem::Other;  // what a caller words its message from
};

std::vector<BadCase> BadCases() {
  const std::string& good = ExampleText();
  const std::size_t header = FormatResultHeader(ExampleResultHeader()).size();
  const std::size_t rows = header + 11;  // start of line 9
  // Each row line is 1800 characters and CRLF, 1802 bytes.
  const auto rowStart = [&](long line) { return rows + std::size_t(line - 9) * 1802; };
  const std::size_t rowsEnd = rowStart(UNCERTAINTY_FILE_LINES + 1);
  const auto replaced = [&](std::size_t at, const std::string& with) {
    std::string text = good;
    text.replace(at, with.size(), with);
    return text;
  };
  return {
      {"empty", "", 1, "ConditionComment", "ends within its first line", ReadProblem::EndsEarly},
      {"header only", good.substr(0, header), 8, "ReferenceError", "file ends",
       ReadProblem::EndsEarly},
      {"cut within line 8", good.substr(0, header + 4), 8, "ReferenceError", "4 characters"},
      {"cut after the primary block", good.substr(0, rowStart(4009)), 4009,
       "relative error of the scattered dose", "the scattered row of CellY 1, CellZ 1",
       ReadProblem::EndsEarly},
      {"cut within a total row", good.substr(0, rowStart(9000) + 900), 9000,
       "relative error of the total dose", "cut short: it ends after 900 of the 1800 characters",
       ReadProblem::EndsEarly},
      {"a row one field short", replaced(rowStart(30), std::string(1791, ' ') + "\r\n"), 30,
       "relative error of the primary dose", "the line has 1791 characters where the primary row"},
      {"last line missing", good.substr(0, rowStart(12008)), 12008,
       "relative error of the total dose", "the total row of CellY 40, CellZ 100 is due",
       ReadProblem::EndsEarly},
      {"text in a field", replaced(rowStart(4100) + 9 * 4, "   abc   "), 4100,
       "relative error of the scattered dose", "\"   abc   \" is not a number (CellX 5",
       ReadProblem::NotANumber},
      {"negative error", replaced(rowStart(20) + 9, "-.100E-01"), 20,
       "relative error of the primary dose", "not a relative error"},
      {"asterisks", replaced(rowStart(11000), "*********"), 11000,
       "relative error of the total dose", "not a number", ReadProblem::NotANumber},
      {"more on line 8", replaced(header + 9, " .5"), 8, "ReferenceError",
       "more than the reference"},
      {"a fourth block begun", good.substr(0, rowsEnd) + good.substr(rowStart(9), 1802), 12009,
       "result-sha256", "text follows the last row"},
      {"a SHA-256 one digit short",
       good.substr(0, rowsEnd) + "result-sha256 = " + std::string(63, 'c') +
           "\r\nestimator = collision\r\n",
       12009, "result-sha256", "is not a SHA-256"},
      {"an escape sequence for the estimator",
       good.substr(0, rowsEnd) + "result-sha256 = " + std::string(64, 'c') +
           "\r\nestimator = \x1b]0;x\x07\r\n",
       12010, "estimator", "\"\\x1b]0;x\\x07\" is not an estimator's name"},
      {"the estimator's line missing",
       good.substr(0, rowsEnd) + "result-sha256 = " + std::string(64, 'c') + "\r\n", 12010,
       "estimator", "the file ends where", ReadProblem::EndsEarly},
      {"text after the estimator", good + "more\r\n", 12011, "", "text follows the estimator"},
  };
}

TEST(UncertaintyFormat, RefusesTruncatedAndMalformedFilesNamingLineAndField) {
  for (const BadCase& bad : BadCases()) {
    SCOPED_TRACE(bad.name);
    Grid grid;
    UncertaintyHeader header;
    // A marker value: any partial read that wrote into the header would change it.
    header.ReferenceError = 7;
    try {
      ParseUncertaintyFile(bad.text, "run.err", header, grid.Target());
      ADD_FAILURE() << "no error reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), FailedOperation::Read);
      EXPECT_EQ(error.file(), "run.err");
      EXPECT_EQ(error.line(), bad.line) << error.what();
      EXPECT_EQ(error.field(), bad.field) << error.what();
      EXPECT_NE(std::string(error.what()).find(bad.reason), std::string::npos) << error.what();
      EXPECT_EQ(error.readProblem(), bad.problem) << error.what();
      if (bad.problem == ReadProblem::NotANumber) {
        // text() holds the offending field's nine bytes for the caller's message.
        EXPECT_EQ(error.text().size(), 9u);  // the field's bytes, for the message
      }
    }
    EXPECT_EQ(header.ReferenceError, 7);  // a refused file leaves the caller's header alone
  }
}

TEST(UncertaintyFormat, RefusesTheSidecarOfAnotherRun) {
  const UncertaintyHeader sidecar = ExampleSidecarHeader();
  // Each case changes one result header field, and the error must name that field and its header
  // line, as an Input failure rather than a Read.
  EXPECT_NO_THROW(CheckUncertaintyMatchesResult(sidecar, ExampleResultHeader(), "run.err"));
  struct Case {
    const char* field;
    long line;
    void (*change)(ResultHeader&);
  };
  const Case cases[] = {
      {"ConditionComment", 1, [](ResultHeader& h) { h.ConditionComment = "W80kV.csv"; }},
      {"SourceAxisDistance", 2, [](ResultHeader& h) { h.SourceAxisDistance = 54.1; }},
      {"BeamWidthAxial", 4, [](ResultHeader& h) { h.BeamWidthAxial = 2; }},
      {"PhantomB", 6, [](ResultHeader& h) { h.PhantomB = 10; }},
      {"HistoryCount", 7, [](ResultHeader& h) { h.HistoryCount = 2e6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    ResultHeader result = ExampleResultHeader();
    c.change(result);
    try {
      CheckUncertaintyMatchesResult(sidecar, result, "run.err");
      ADD_FAILURE() << "no error reported";
    } catch (const FileError& error) {
      EXPECT_EQ(error.operation(), FailedOperation::Input);
      EXPECT_EQ(error.field(), c.field);
      EXPECT_EQ(error.line(), c.line);
      EXPECT_NE(std::string(error.what()).find("does not match"), std::string::npos);
    }
  }
}

// Two runs of the same job have the same header: the SHA-256 of the result
// tells them apart. A sidecar written before it existed reads as before.
TEST(UncertaintyFormat, PairsWithTheOneResultItNames) {
  const UncertaintyHeader sidecar = ExampleSidecarHeader();
  const std::string own(64, 'c'), other(64, 'd');
  EXPECT_NO_THROW(CheckUncertaintyPairsWithResult(sidecar, ExampleResultHeader(), own, "run.err"));
  try {
    // The same header with another hash is refused on the pairing line's field.
    CheckUncertaintyPairsWithResult(sidecar, ExampleResultHeader(), other, "run.err");
    ADD_FAILURE() << "the sidecar of another run was taken";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), FailedOperation::Input);
    EXPECT_EQ(error.field(), UNCERTAINTY_SHA256_FIELD);
    EXPECT_EQ(error.line(), UNCERTAINTY_PAIRING_LINE);
    EXPECT_NE(std::string(error.what()).find("another run"), std::string::npos);
  }
  // Read back from the text, the pairing lines come with it.
  Grid grid;
  UncertaintyHeader read;
  ParseUncertaintyFile(ExampleText(), "run.err", read, grid.Target());
  EXPECT_EQ(read.ResultSha256, own);
  EXPECT_EQ(read.Estimator, "collision");
  // The same file without them: an older sidecar, checked by its header.
  const std::string older = ExampleText().substr(0, UNCERTAINTY_ROWS_END_BYTES);
  UncertaintyHeader old;
  ParseUncertaintyFile(older, "run.err", old, grid.Target());
  EXPECT_TRUE(old.ResultSha256.empty());
  EXPECT_NO_THROW(CheckUncertaintyPairsWithResult(old, old.Run, other, "run.err"));
}

TEST(UncertaintyFormat, SidecarNameBesideTheResult) {
  const struct {
    const char* result;
    const char* sidecar;
  } cases[] = {{"run.tsl2", "run.err"},
               {"dir/RUN.TSL2", "dir/RUN.err"},
               {"a.b.tsl2", "a.b.err"},
               {"noext", "noext.err"},
               {"x.dat", "x.dat.err"}};
  for (const auto& c : cases) {
    // The case shows .tsl2 (in either case) replaced by .err, and any other or missing extension
    // kept with .err appended.
    EXPECT_EQ(UncertaintyFileFor(c.result).generic_string(), c.sidecar) << c.result;
  }
}

TEST(UncertaintyFormat, WritesAndReadsFiles) {
  // The folder name takes gtest's random seed.
  const auto dir =
      std::filesystem::temp_directory_path() /
      ("tsl2_uncertainty_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "run.err";
  // Replaces a longer file entirely.
  {
    std::FILE* f = std::fopen(file.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    // 30 million bytes, more than UNCERTAINTY_FILE_BYTES, so the size check shows the writer
    // truncates the old file.
    const std::string junk(30000000, 'x');
    std::fwrite(junk.data(), 1, junk.size(), f);
    std::fclose(f);
  }
  WriteUncertaintyFile(file, ExampleSidecarHeader(), PatternRows);
  EXPECT_EQ(static_cast<long>(std::filesystem::file_size(file)), UNCERTAINTY_FILE_BYTES);
  Grid grid;
  UncertaintyHeader header;
  ReadUncertaintyFile(file, header, grid.Target());
  EXPECT_EQ(header.ReferenceError, 0.0123);
  EXPECT_EQ(grid(3, 200, 40, 100), Pattern(3, 200, 40, 100));
  try {
    // A missing file fails on Open, not Read.
    ReadUncertaintyFile(dir / "gone.err", header, grid.Target());
    ADD_FAILURE() << "no error reported";
  } catch (const FileError& error) {
    EXPECT_EQ(error.operation(), FailedOperation::Open);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
