/*
 * Checks that ReadSidecar parses a file written by the format library's writer, and that it
 * rejects bad input. The first test writes a known header and value pattern, then checks the
 * header text, the reference error and each of the three grids at chosen cells through GridIndex.
 * It also checks that SidecarPathFor maps a .tsl2 path to its .err sidecar. The second test halves
 * a valid file and also reads a missing one, and expects CheckInputError both times.
 */
#include "sidecar_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "check_error.h"
#include "check_test_support.h"
#include "uncertainty_format.h"

namespace tsl2::check {
namespace {

using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// A sidecar written by the format library's writer, with distinct values on
// different lines for every nesting order of the axes.
void WritePatternSidecar(const std::filesystem::path& file) {
  UncertaintyHeader header;
  header.Run.ConditionComment = "W120kV_body.csv               ";  // 30 bytes, as read
  header.Run.SourceAxisDistance = 60;
  header.Run.BeamWidthRotation = 40;
  header.Run.BeamWidthAxial = 10;
  header.Run.PhantomA = 20;
  header.Run.PhantomB = 20;
  header.Run.HistoryCount = 2e7;
  header.ReferenceError = 0.00321;
  WriteUncertaintyFile(file, header, [](int component, int cellY, int cellZ, double* values) {
    for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
      // Component 1, 2 or 3 adds 0.001, 0.002 or 0.003. The weights 7, 3 and 1 make swapped
      // coordinates differ: cell (7,2,3) gives 58 and (3,7,2) gives 44.
      values[cellX - 1] = 0.001 * component + 0.0001 * ((cellX * 7 + cellY * 3 + cellZ) % 97);
    }
  });
}

TEST(SidecarTest, TheLibrarysBlocksLandInTheirCells) {
  TempFolder folder;
  const auto file = folder.path() / "run1.err";
  WritePatternSidecar(file);
  const Sidecar sidecar = ReadSidecar(file);
  EXPECT_EQ(sidecar.HeaderLines[0], "W120kV_body.csv               ");
  EXPECT_EQ(sidecar.HeaderLines[6], " .20E+08");
  EXPECT_FLOAT_EQ(sidecar.ReferenceError, 0.00321);
  struct Cell {
    int x, y, z;
  };
  // The cells are both grid corners plus one pair with permuted coordinates, which would expose a
  // wrong axis nesting.
  for (const Cell& c : {Cell{1, 1, 1}, Cell{200, 40, 100}, Cell{7, 2, 3}, Cell{3, 7, 2}}) {
    // Packs the coordinates into one traceable number, for example (7,2,3) gives 70203.
    SCOPED_TRACE(c.x * 10000 + c.y * 100 + c.z);
    const double pattern = 0.0001 * ((c.x * 7 + c.y * 3 + c.z) % 97);
    const std::size_t i = GridIndex(c.x, c.y, c.z);
    EXPECT_NEAR(sidecar.Primary[i], 0.001 + pattern, 1e-6);
    EXPECT_NEAR(sidecar.Scattered[i], 0.002 + pattern, 1e-6);
    EXPECT_NEAR(sidecar.Total[i], 0.003 + pattern, 1e-6);
  }
  EXPECT_EQ(SidecarPathFor(folder.path() / "run1.tsl2"), file);
}

TEST(SidecarTest, ADamagedFileIsRefusedNamingFileAndLine) {
  TempFolder folder;
  const auto file = folder.path() / "run1.err";
  WritePatternSidecar(file);
  const std::string text = ReadText(file);
  // Cutting the text in half ends the file partway through, so the reader must fail at a line it
  // can name.
  WriteText(file, text.substr(0, text.size() / 2));
  try {
    ReadSidecar(file);
    ADD_FAILURE() << "accepted";
  } catch (const CheckInputError& error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("run1.err, line "), std::string::npos) << message;
  }
  EXPECT_THROW(ReadSidecar(folder.path() / "missing.err"), CheckInputError);
}

}  // namespace
}  // namespace tsl2::check
