/*
 * Checks the spectrum table's CRLF text writer against its reader. SmallTable is formatted, parts
 * of its layout are checked, and it is parsed back value for value. A hand-made text then shows
 * which field forms the reader accepts. Last, each kind of refused input must raise a
 * SpectrumFileError naming its problem, line, field and file.
 */
#include "spectrum_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace tsl2;

// Three directions whose fluence is zero below bin 40 and 1/(i + j) above it, so each direction's
// values differ. The last bin's row checks 0.00334448, 0.00333333 and 0.00332226, which are 1/299,
// 1/300 and 1/301.
SpectrumTable SmallTable() {
  SpectrumTable table;
  table.Comment = "W120kV, body";
  table.Position = {0, 2.5, 12.25};
  table.FanAngle = {0, 2.386, 11.53};
  table.Filtration = {9.36, 10.5, 30.125};
  table.Fluence.assign(3, {});
  for (int j = 0; j < 3; ++j)
    for (int i = 0; i < ENERGY_BINS; ++i) table.Fluence[j][i] = i < 40 ? 0 : 1.0 / (i + j);
  return table;
}

TEST(SpectrumFormat, WriterLayoutAndReaderRoundTrip) {
  const SpectrumTable table = SmallTable();
  const std::string text = FormatSpectrumText(table);
  // The second line is 2 for these three positions; the reader test below uses 0 with a single
  // position. Position is written with at least one decimal, and Filtration with three.
  EXPECT_EQ(text.substr(0, text.find("FanAngle")),
            "W120kV, body\r\n2\r\nPosition(cm),0.0,2.5,12.25\r\n");
  EXPECT_NE(text.find("\r\nFiltration(mmAl),9.360,10.500,30.125\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n150.0,0.00334448,0.00333333,0.00332226\r\n"), std::string::npos);
  const SpectrumTable read = ParseSpectrumText(text, "s.csv");
  EXPECT_EQ(read.Comment, table.Comment);
  EXPECT_EQ(read.Position, table.Position);
  EXPECT_EQ(read.Filtration, table.Filtration);
  ASSERT_EQ(read.Fluence.size(), 3u);
  // Exact equality: the value read is the 8-digit text as printed, not 1/301.
  EXPECT_EQ(read.Fluence[2][ENERGY_BINS - 1], 0.00332226);
  EXPECT_EQ(read.FieldsLeftOver, 0u);
}

// The reader's field rules: quotes, tabs, blank lines, trailing commas.
TEST(SpectrumFormat, ReaderTakesFieldsRegardlessOfLines) {
  // The quoted "Position, cm" is one field despite its comma. The tab, the trailing space, the
  // blank line and the trailing comma after 2.0 add no fields.
  std::string text = "comment\r\n0\r\n\"Position, cm\",\t5.0 \r\n\r\nFanAngle,1\r\nF,2.0,\r\n";
  for (int k = 1; k <= ENERGY_BINS; ++k) text += std::to_string(0.5 * k) + ",\"" + "1\"\r\n";
  text += "extra\r\n";
  const SpectrumTable read = ParseSpectrumText(text, "s.csv");
  EXPECT_EQ(read.Position, std::vector<double>{5.0});
  EXPECT_EQ(read.Filtration, std::vector<double>{2.0});
  EXPECT_EQ(read.Fluence[0][0], 1.0);
  // The one field after the last energy row, "extra", is counted rather than refused.
  EXPECT_EQ(read.FieldsLeftOver, 1u);
}

TEST(SpectrumFormat, ErrorsCarryProblemLineAndField) {
  const std::string good = FormatSpectrumText(SmallTable());
  struct Case {
    const char* what;
    std::string text;
    SpectrumProblem problem;
    long line;
    const char* field;
  };
  std::string notNumber = good;
  notNumber.replace(notNumber.find("9.360"), 5, "9,x60");
  std::string central = good;
  // What no spectrum tool can have made: refused where it stands, not plotted.
  const auto changed = [](void (*change)(SpectrumTable&)) {
    SpectrumTable table = SmallTable();
    change(table);
    return FormatSpectrumText(table);
  };
  const Case cases[] = {
      {"negative fluence", changed([](SpectrumTable& t) { t.Fluence[1][119] = -0.01; }),
       SpectrumProblem::Impossible, 125, "Fluence"},
      {"negative filtration", changed([](SpectrumTable& t) { t.Filtration[2] = -1; }),
       SpectrumProblem::Impossible, 5, "Filtration"},
      {"positions backwards", changed([](SpectrumTable& t) {
         t.Position = {0, 12.25, 2.5};
       }),
       SpectrumProblem::Impossible, 3, "Position"},
      {"first position before the centre", changed([](SpectrumTable& t) { t.Position[0] = -1; }),
       SpectrumProblem::Impossible, 3, "Position"},
      {"empty", "", SpectrumProblem::Empty, 0, ""},
      {"ends early", good.substr(0, good.find("\r\n150.0")), SpectrumProblem::EndsEarly, 304,
       "an energy"},
      {"not a number", notNumber, SpectrumProblem::NotANumber, 5, "Filtration"},
      {"N too large", "c\r\n26\r\n", SpectrumProblem::DirectionCount, 2, "N"},
      {"N not whole", "c\r\n1.5\r\n", SpectrumProblem::DirectionCount, 2, "N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      ParseSpectrumText(c.text, "s.csv");
      ADD_FAILURE() << "no error";
    } catch (const SpectrumFileError& error) {
      EXPECT_EQ(error.problem(), c.problem);
      EXPECT_EQ(error.line(), c.line);
      EXPECT_EQ(error.field(), c.field);
      EXPECT_EQ(error.file(), "s.csv");
    }
  }
  // Direction 0, at position 0, all zero: the reader wants a positive fluence there.
  SpectrumTable dark = SmallTable();
  for (auto& value : dark.Fluence[0]) value = 0;
  try {
    ParseSpectrumText(FormatSpectrumText(dark), "s.csv");
    ADD_FAILURE() << "no error";
  } catch (const SpectrumFileError& error) {
    EXPECT_EQ(error.problem(), SpectrumProblem::NoPositiveCentral);
  }
}

}  // namespace
