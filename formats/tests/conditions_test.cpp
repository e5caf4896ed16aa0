/*
 * Checks how the job file joken.dat becomes a Conditions: fixed-width text fields, the filtration
 * table with its added rows, free-form numeric lines, the normalised spectrum and the quantities
 * derived from it. Most tests start from JobLines::Small(), a valid job, change one or a few
 * lines, and read the result back through ReadJob. Failures are checked for the file, the 1-based
 * line and the field they name. Other tests cover the non-throwing problem search, its throwing
 * wrapper, a writer-to-reader round trip and a missing file.
 */
#include "conditions.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <string>

#include "engine_test_files.h"
#include "file_error.h"

namespace {

using tsl2::Conditions;
using tsl2::testing::JobLines;
using tsl2::testing::TempFolder;
using tsl2::testing::WriteFile;

// Every call overwrites the same joken.dat, so one folder serves several reads in a test; the name
// matters because failures are expected to report "joken.dat".
Conditions ReadJob(const TempFolder& folder, const std::string& text) {
  WriteFile(folder.path() / "joken.dat", text);
  return tsl2::ReadConditions(folder.path() / "joken.dat");
}

// The bundled job sits three folders above DataDir. Its comment keeps 30 bytes (15 characters and
// 15 blanks), while ResultName drops the padding.
TEST(ConditionsTest, ReadsTheBundledExampleJob) {
  const Conditions c =
      tsl2::ReadConditions(tsl2::testing::DataDir() / ".." / ".." / ".." / "example" / "joken.dat");
  EXPECT_EQ(c.Comment(), "W120kV_body.csv               ");
  EXPECT_EQ(c.ResultName(), "W120kV_body.tsl2");
  EXPECT_EQ(c.SourceAxisDistance, 60.0f);
  EXPECT_EQ(c.BeamWidthRotation, 40.0f);
  EXPECT_EQ(c.BeamWidthAxial, 10.0f);
  EXPECT_EQ(c.PhantomA, 20.0f);
  EXPECT_EQ(c.PhantomB, 20.0f);
  EXPECT_EQ(c.HistoryCount, 2.0e7f);
  // A count of 20 reads rows 1 to 21 from the file; row 22 is added 5 cm past row 21 with the same
  // thickness, which the next three checks show.
  EXPECT_EQ(c.FilterRowCount, 20);
  EXPECT_EQ(c.FilterPosition[21], 20.0f);
  EXPECT_EQ(c.FilterPosition[22], 25.0f);
  EXPECT_EQ(c.FilterThickness[22], c.FilterThickness[21]);
  EXPECT_EQ(c.TopEnergyBin, 241);
  // Derived quantities, computed in single precision.
  EXPECT_EQ(c.HalfPhantomA, 10.0f);
  EXPECT_EQ(c.HalfPhantomB, 10.0f);
  EXPECT_EQ(c.HalfBeamRotation, 20.0f);
  EXPECT_EQ(c.HalfBeamAxial, 5.0f);
  // FanAngle is 2·atan(HalfBeamRotation / SourceAxisDistance) = 2·atan(20/60); ConeHalfAngle uses
  // HalfBeamAxial instead, atan(5/60).
  EXPECT_EQ(c.FanAngle, 2.0f * std::atan(20.0f / 60.0f));
  EXPECT_EQ(c.ConeHalfAngle, std::atan(5.0f / 60.0f));
  EXPECT_EQ(c.PhantomHalfLength, 20.0f);
  float sum = 0;
  // Bins 1 to 300 hold the weights, scaled so they add up to 1.
  for (int i = 1; i <= 300; ++i) sum += c.Spectrum[i];
  EXPECT_NEAR(sum, 1.0f, 1e-5f);
}

TEST(ConditionsTest, FiltrationTableGetsRowZeroAndTheAppendedRow) {
  TempFolder folder;
  JobLines job = JobLines::Small();
  job.lines[8] = "001";
  job.lines[9] = "000.0  00.2000";
  job.lines[10] = "010.0  00.3500";
  const Conditions c = ReadJob(folder, job.Text());
  const float expected[4][2] = {{0, 0}, {0, 0.2f}, {10, 0.35f}, {15, 0.35f}};
  for (int r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(c.FilterPosition[r], expected[r][0]);
    EXPECT_EQ(c.FilterThickness[r], expected[r][1]);
  }
  // Without decimal points the fields imply one and four decimals.
  job.lines[10] = "  125   2000";
  const Conditions implied = ReadJob(folder, job.Text());
  EXPECT_EQ(implied.FilterPosition[2], 12.5f);
  EXPECT_EQ(implied.FilterThickness[2], 0.2f);
}

TEST(ConditionsTest, TextLinesAreCutOrPaddedToThirtyBytes) {
  TempFolder folder;
  JobLines job = JobLines::Small();
  // This name is exactly 30 bytes, so the added "x" is cut off.
  job.lines[0] = "a_spectrum_file_name_of_31.csv";  // 30 bytes
  job.lines[0] += "x";
  // 26 + 5 = 31 bytes, so the cut leaves ".tsl" without its final "2".
  job.lines[1] = std::string(26, 'r') + ".tsl2";
  Conditions c = ReadJob(folder, job.Text());
  EXPECT_EQ(c.Comment(), "a_spectrum_file_name_of_31.csv");
  EXPECT_EQ(c.ResultName(), std::string(26, 'r') + ".tsl");
  job.lines[1] = "short name.tsl2   ";
  c = ReadJob(folder, job.Text("\n"));  // LF-only lines read the same
  EXPECT_EQ(c.ResultName(), "short name.tsl2");
  // The stored field keeps 30 bytes: 15 characters padded with 15 blanks.
  EXPECT_EQ(std::string(c.ResultFileName.begin(), c.ResultFileName.end()),
            "short name.tsl2               ");
}

TEST(ConditionsTest, HistoryCountAndFreeFormLines) {
  TempFolder folder;
  JobLines job = JobLines::Small();
  job.lines[2] = "  60, 99";      // first value taken, rest ignored
  job.lines[7] = " 9.000E+08  ";  // the history count alone, blanks around it
  job.lines[8] = "  15  ";        // an integer with blanks around it
  // Small() has two table rows, so 14 more make the 16 rows that a count of 15 needs.
  job.lines.insert(job.lines.begin() + 9, 14, "000.0  00.9000");
  const Conditions c = ReadJob(folder, job.Text());
  EXPECT_EQ(c.SourceAxisDistance, 60.0f);
  EXPECT_EQ(c.HistoryCount, 900000000.0f);
  EXPECT_EQ(c.FilterRowCount, 15);
}

TEST(ConditionsTest, TopEnergyBinAndNormalisation) {
  TempFolder folder;
  const struct {
    int first, last, top;
  } cases[] = {{20, 240, 241}, {10, 300, 301}, {1, 1, 2}, {150, 150, 151}};
  for (const auto& range : cases) {
    SCOPED_TRACE(range.first);
    JobLines job = JobLines::Small();
    for (int i = 1; i <= 300; ++i) {
      const bool in = i >= range.first && i <= range.last;
      char line[32];
      // Line i reads as energy 0.5·i and weight 0.25 + 0.001·i inside the range, else 0; i = 20
      // gives "0010.0  2.700E-01".
      std::snprintf(line, sizeof line, "%06.1f  %.3E", 0.5 * i, in ? 0.25 + 0.001 * i : 0.0);
      job.SpectrumLine(i) = line;
    }
    const Conditions c = ReadJob(folder, job.Text());
    // TopEnergyBin is one past the last nonzero bin, so a spectrum with bin 1 alone gives 2.
    EXPECT_EQ(c.TopEnergyBin, range.top);
    float sum = 0;
    for (int i = 1; i <= 300; ++i) {
      if (i < range.first || i > range.last) {
        EXPECT_EQ(c.Spectrum[i], 0.0f) << i;
      }
      sum += c.Spectrum[i];
    }
    EXPECT_NEAR(sum, 1.0f, 1e-5f);
    // Bin 301 lies beyond the file's 300 bins and stays zero.
    EXPECT_EQ(c.Spectrum[301], 0.0f);
  }
}

TEST(ConditionsTest, ZeroSumAndZeroDistanceRaiseTheTrappedExceptions) {
  // The traps are off in this process, so the flags show what would trap.
  Conditions c;
  c.SourceAxisDistance = 60;
  std::feclearexcept(FE_ALL_EXCEPT);
  // With every weight zero, the normalisation divides 0 by 0 and sets FE_INVALID.
  tsl2::DeriveQuantities(c);  // 300 zero weights: 0 / 0
  EXPECT_TRUE(std::fetestexcept(FE_INVALID));
  Conditions d;
  d.Spectrum[50] = 1;
  d.BeamWidthRotation = 40;
  d.SourceAxisDistance = 0;
  std::feclearexcept(FE_ALL_EXCEPT);
  // A half width of 20 divided by a distance of 0 sets FE_DIVBYZERO.
  tsl2::DeriveQuantities(d);
  EXPECT_TRUE(std::fetestexcept(FE_DIVBYZERO));
  Conditions e;
  e.Spectrum[50] = 1;
  e.SourceAxisDistance = 60;
  std::feclearexcept(FE_ALL_EXCEPT);
  tsl2::DeriveQuantities(e);
  EXPECT_FALSE(std::fetestexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW));
  // Leaves the flags clear for whatever runs after this test.
  std::feclearexcept(FE_ALL_EXCEPT);
}

TEST(ConditionsTest, FailuresNameTheLine) {
  struct Case {
    const char* what;
    void (*change)(JobLines&);
    long line;
    const char* reason;
    const char* field;
  };
  const Case cases[] = {
      {"empty file", [](JobLines& j) { j.lines.clear(); }, 1, "end of file", ""},
      {"ends before the last spectrum line", [](JobLines& j) { j.lines.pop_back(); }, 311,
       "end of file", ""},
      {"count not an integer", [](JobLines& j) { j.lines[8] = "1.0"; }, 9,
       "'1.0' is not an integer", "FilterRowCount"},
      {"count above 25", [](JobLines& j) { j.lines[8] = "026"; }, 9, "outside 0 to 25",
       "FilterRowCount"},
      {"negative count", [](JobLines& j) { j.lines[8] = "-1"; }, 9, "outside 0 to 25",
       "FilterRowCount"},
      {"distance not a number", [](JobLines& j) { j.lines[2] = "sixty"; }, 3,
       "'sixty' is not a number", "SourceAxisDistance"},
      {"table field not a number", [](JobLines& j) { j.lines[10] = "010.0  0x.3500"; }, 11,
       "columns 6 to 14", "FilterThickness"},
      {"spectrum weight not a number", [](JobLines& j) { j.SpectrumLine(7) = "0003.5  abc"; }, 18,
       "'abc'", "Spectrum"},
      {"value too large for a single", [](JobLines& j) { j.lines[7] = "1.0E+39"; }, 8, "too large",
       "HistoryCount"},
      {"blank result name", [](JobLines& j) { j.lines[1] = "   "; }, 2, "no result file name",
       "ResultFileName"},
      {"NUL in the comment", [](JobLines& j) { j.lines[0] = std::string("spec\0trum.csv", 13); }, 1,
       "NUL byte", "ConditionComment"},
      // The history count is one number alone: digit groups, a second number
      // or a unit would otherwise run the first group or number.
      {"digit-group commas", [](JobLines& j) { j.lines[7] = "900,000,000"; }, 8,
       "one number and nothing else", "HistoryCount"},
      {"digit-group blank", [](JobLines& j) { j.lines[7] = "200 000"; }, 8,
       "one number and nothing else", "HistoryCount"},
      {"two numbers", [](JobLines& j) { j.lines[7] = "2e5 9e8"; }, 8, "one number and nothing else",
       "HistoryCount"},
      {"a unit", [](JobLines& j) { j.lines[7] = "200000 histories"; }, 8,
       "one number and nothing else", "HistoryCount"},
      // What no scan can have.
      {"negative spectrum weight", [](JobLines& j) { j.SpectrumLine(120) = "0060.0  -1.000E-02"; },
       131, "weight -0.01 of energy bin 120 is negative", "Spectrum"},
      {"negative filtration", [](JobLines& j) { j.lines[10] = "010.0 -01.8000"; }, 11,
       "filtration -1.8 cm is negative", "FilterThickness"},
      {"positions backwards",
       [](JobLines& j) {
         j.lines[8] = "002";
         j.lines.insert(j.lines.begin() + 11, "005.0  02.0000");
       },
       12, "lies before the previous row's 10 cm", "FilterPosition"},
      {"first position before the centre", [](JobLines& j) { j.lines[9] = "-01.0  00.9000"; }, 10,
       "lies before the central ray's 0 cm", "FilterPosition"},
  };
  TempFolder folder;
  // A fresh JobLines for each case makes every failure come from its own change alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    JobLines job = JobLines::Small();
    c.change(job);
    try {
      ReadJob(folder, job.Text());
      ADD_FAILURE() << "read without error";
    } catch (const tsl2::FileError& error) {
      EXPECT_EQ(error.operation(), tsl2::FailedOperation::Read);
      EXPECT_EQ(error.file(), "joken.dat");
      EXPECT_EQ(error.line(), c.line);
      // The reason is matched as a substring, so the message may carry more text around it.
      EXPECT_NE(std::string(error.what()).find(c.reason), std::string::npos) << error.what();
      EXPECT_EQ(error.field(), c.field);
    }
  }
}

// The job checks report the first problem with its field, without throwing;
// the engine's wrapper throws it as an input failure.
TEST(ConditionsTest, ProblemsNameTheirField) {
  TempFolder folder;
  const Conditions good = ReadJob(folder, JobLines::Small().Text());
  // The good job passes both the search and its throwing wrapper, so each case below fails only
  // through its own change.
  EXPECT_FALSE(tsl2::FindConditionsProblem(good).has_value());
  EXPECT_NO_THROW(tsl2::CheckConditionsForSimulation(good));

  struct Case {
    const char* what;
    void (*change)(Conditions&);
    const char* field;
    const char* reason;
  };
  const Case cases[] = {
      {"focal spot inside", [](Conditions& c) { c.SourceAxisDistance = 15; }, "SourceAxisDistance",
       "the focal spot lies inside the phantom"},
      {"too many histories per bin", [](Conditions& c) { c.HistoryCount = 1e12f; }, "HistoryCount",
       "more than a 32-bit count holds"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A copy of the good job, so each case changes one field only.
    Conditions bad = good;
    c.change(bad);
    const auto problem = tsl2::FindConditionsProblem(bad);
    ASSERT_TRUE(problem.has_value());
    EXPECT_EQ(problem->Field, c.field);
    EXPECT_NE(problem->Reason.find(c.reason), std::string::npos) << problem->Reason;
    try {
      tsl2::CheckConditionsForSimulation(bad);
      ADD_FAILURE() << "no exception";
    } catch (const tsl2::FileError& error) {
      EXPECT_EQ(error.operation(), tsl2::FailedOperation::Input);
      EXPECT_EQ(error.file(), "joken.dat");
      EXPECT_EQ(error.field(), c.field);
      // The wrapper's message is the problem's reason word for word, with Input in place of Read.
      EXPECT_EQ(std::string(error.what()), problem->Reason);
    }
  }
}

// What the writer formats, the reader reads back at the field's precision.
TEST(ConditionsTest, WriterAndReaderAgree) {
  tsl2::ConditionsRecord record;
  record.Comment = "W120kV_body.csv";
  record.ResultFileName = "run.tsl2";
  record.SourceAxisDistance = 60;
  record.BeamWidthRotation = 40;
  record.BeamWidthAxial = 10;
  record.PhantomA = 20;
  record.PhantomB = 12.5;
  record.HistoryCount = 2e7;
  // Three positions for a row count of 2: record index i becomes table row i + 1, which the checks
  // on rows 2 and 3 below rely on.
  record.FilterPosition = {0, 2.5, 105.5};
  record.FilterThickness = {0.936, 1.2345, 4.163};
  for (int k = 1; k <= tsl2::ENERGY_BINS; ++k) record.Spectrum[k] = k <= 240 ? 0.001 * k : 0;
  const std::string text = tsl2::FormatConditionsText(record);
  // Table rows are written with CRLF endings, the position to one decimal and the thickness
  // zero-padded to four decimals.
  EXPECT_NE(text.find("\r\n105.5  04.1630\r\n"), std::string::npos);
  TempFolder folder;
  const Conditions c = ReadJob(folder, text);
  EXPECT_EQ(c.ResultName(), "run.tsl2");
  EXPECT_EQ(c.PhantomB, 12.5f);
  EXPECT_EQ(c.HistoryCount, 2e7f);
  EXPECT_EQ(c.FilterRowCount, 2);
  EXPECT_EQ(c.FilterPosition[3], 105.5f);
  EXPECT_EQ(c.FilterThickness[2], 1.2345f);
  // Bins 1 to 240 are nonzero, so the top bin is 241.
  EXPECT_EQ(c.TopEnergyBin, 241);
  // The same text parsed from memory, with no file, gives the same table and no problem.
  const Conditions inMemory = tsl2::ParseConditionsText("joken.dat", text);
  EXPECT_EQ(inMemory.FilterThickness[2], 1.2345f);
  EXPECT_FALSE(tsl2::FindConditionsProblem(inMemory).has_value());
}

TEST(ConditionsTest, MissingFileFailsAtTheFirstReadAndIsNotCreated) {
  TempFolder folder;
  try {
    tsl2::ReadConditions(folder.path() / "joken.dat");
    ADD_FAILURE() << "read without error";
  } catch (const tsl2::FileError& error) {
    EXPECT_EQ(error.operation(), tsl2::FailedOperation::Read);
    EXPECT_EQ(error.line(), 1);
  }
  // The failed read leaves no file behind.
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "joken.dat"));
}

}  // namespace
