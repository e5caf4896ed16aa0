// Tables the transport cannot use are refused when they are read, with the
// file, the line and the field; and a rejection loop that can never accept
// stops the run with a report instead of hanging it.
#include "physics_checks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engine_error.h"
#include "engine_test_files.h"
#include "photon_transport.h"
#include "transport_fixtures.h"
#include "transport_tables.h"

namespace tsl2 {
namespace {

using testing::Lines;
using testing::ReadFile;
using testing::TempFolder;
using testing::WriteFile;
using testing::WriteLines;

// The fixture ICRUSoft.dat has 15 energy rows (lines 3 to 17) and the 45
// scattering rows on lines 18 to 62; l[n - 1] is line n.
constexpr int SOFT_ROWS = 15;
constexpr int FORM_LINE_1 = 3 + SOFT_ROWS;  // line of scattering row 1

// Columns are 1-based and inclusive: first 23 with 12 characters writes columns 23 to 34, padding
// a short line with spaces first.
void SetColumns(std::string& line, std::size_t first, const std::string& text) {
  if (line.size() < first - 1 + text.size()) line.resize(first - 1 + text.size(), ' ');
  line.replace(first - 1, text.size(), text);
}

// Each case edits one file in a fresh copy of the physics files and expects the read to fail,
// naming that file, the 1-based line and text about the field.
TEST(PhysicsChecks, TablesTheTransportCannotUseAreRefusedWithFileLineAndField) {
  struct Case {
    const char* what;
    const char* file;
    void (*change)(std::vector<std::string>&);
    long line;
    const char* field;
  };
  const Case cases[] = {
      // Made the run stick at its first progress lines.
      {"the last S negative", "ICRUSoft.dat",
       [](auto& l) { SetColumns(l[FORM_LINE_1 + 44 - 1], 23, "-1.00000E+01"); }, FORM_LINE_1 + 44,
       "IncoherentS (columns 23 to 34) is -10"},
      {"every x set to 100", "ICRUSoft.dat",
       [](auto& l) {
         // x then stops increasing at row 2, so that row's line is the one reported.
         for (int r = 0; r < 45; ++r) SetColumns(l[FORM_LINE_1 - 1 + r], 1, " 1.000E+02");
       },
       FORM_LINE_1 + 1, "FormX (columns 1 to 10) is 100: x must increase"},
      // Made the run write negative doses and exit 0.
      {"every air coefficient -1", "AirMUtr.dat",
       [](auto& l) {
         // Every line of the file is spoiled, and the first is reported.
         for (auto& line : l) SetColumns(line, 10, " -1.0000E+00");
       },
       1, "AirMuTr (columns 10 to 21) is -1"},
      {"a zero coefficient", "ICRUSoft.dat", [](auto& l) { SetColumns(l[8], 10, " 0.000E+00"); }, 9,
       "SoftCoef1 (columns 10 to 19) is 0"},
      {"a negative photoelectric coefficient", "ICRUSoft.dat",
       [](auto& l) { SetColumns(l[5], 30, "-3.599E+01"); }, 6, "SoftCoef3"},
      {"energies out of order", "ICRUSoft.dat", [](auto& l) { std::swap(l[5], l[6]); }, 7,
       "SoftEnergy (columns 1 to 9) is 8: energies must increase"},
      {"first energy above 5 keV", "ICRUSoft.dat",
       [](auto& l) {
         l.erase(l.begin() + 2, l.begin() + 5);  // rows of 1, 2 and 5 keV
         l[0] = "12";
       },
       3, "at or below 5 keV"},
      {"last energy at 150 keV", "ICRUSoft.dat",
       [](auto& l) {
         l.erase(l.begin() + 16);  // the 200 keV row
         l[0] = "14";
       },
       16, "above 150 keV"},
      {"cumulative coherent decreasing", "ICRUSoft.dat",
       [](auto& l) { SetColumns(l[FORM_LINE_1 + 9 - 1], 11, " 1.00000E-01"); }, FORM_LINE_1 + 9,
       "CoherentCumulative (columns 11 to 22) is 0.1: a cumulative distribution cannot decrease"},
      {"cumulative coherent all zero", "ICRUSoft.dat",
       [](auto& l) {
         for (int r = 0; r < 45; ++r) SetColumns(l[FORM_LINE_1 - 1 + r], 11, " 0.00000E+00");
       },
       FORM_LINE_1 + 44, "total of the cumulative distribution must be positive"},
      {"x short of 10", "ICRUSoft.dat",
       [](auto& l) {
         // x still increases through rows 44 and 45 but ends at 9.9.
         SetColumns(l[FORM_LINE_1 + 43 - 1], 1, " 9.800E+00");
         SetColumns(l[FORM_LINE_1 + 44 - 1], 1, " 9.900E+00");
       },
       FORM_LINE_1 + 44, "is 9.9: the last row must reach x = 10"},
      {"S above its last value", "ICRUSoft.dat",
       [](auto& l) { SetColumns(l[FORM_LINE_1 + 20 - 1], 23, " 2.00000E+01"); }, FORM_LINE_1 + 20,
       "the last row must hold the largest S"},
      {"a zero filter coefficient", "Mus.dat",
       [](auto& l) { SetColumns(l[149], 24, "  0.00000E+00"); }, 150,
       "FilterMu (columns 24 to 36) is 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder folder;
    testing::CopyPhysicsFiles(folder.path());
    auto lines = Lines(folder.path() / c.file);
    c.change(lines);
    WriteLines(folder.path() / c.file, lines);
    try {
      ReadPhysicsTables(folder.path());
      // Reached only if the read accepted the spoiled file.
      ADD_FAILURE() << "read without error";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.operation(), FailedOperation::Read);
      EXPECT_EQ(error.file(), c.file);
      EXPECT_EQ(error.line(), c.line);
      EXPECT_NE(std::string(error.what()).find(c.field), std::string::npos) << error.what();
    }
  }
}

TEST(PhysicsChecks, TheDeliveredAndTheFixtureTablesPass) {
  EXPECT_NO_THROW(ReadPhysicsTables(testing::DataDir()));
  EXPECT_NO_THROW(
      ReadPhysicsTables(std::filesystem::path(TSL2_TEST_DATA_DIR) / ".." / ".." / ".." / "data"));
  // The fixture tables built in memory must pass the same checks without being read from files.
  EXPECT_NO_THROW(CheckPhysicsTables(fixtures::MakeTables()));
}

// Always the same number: the flight loop never sees a positive one.
struct ZeroUniforms {
  float NextUniform() { return 0.0f; }
};

TEST(RejectionLimit, LoopsThatCanNeverAcceptEndWithAReport) {
  // Prepared once; each case spoils its own copy of them.
  const TransportTables sound = PrepareTransportTables(fixtures::MakeTables());
  RandomGenerator random;
  struct Case {
    const char* what;
    void (*spoil)(TransportTables&);
    int sampler;  // 0 incoherent, 1 coherent
    const char* message;
  };
  const Case cases[] = {
      {"S maximum below zero", [](TransportTables& t) { t.IncoherentSMax = -1.0f; }, 0,
       "incoherent scattering at 20 keV rejected 1000000 trials in a row"},
      {"every x beyond any angle",
       [](TransportTables& t) {
         // At 20 keV the largest x is 20 / 12.4 = 1.61, so after adding 100 no row is ever within
         // reach.
         for (float& x : t.FormX) x += 100.0f;
       },
       1, "coherent scattering at 20 keV rejected 1000000 trials in a row"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto tables = std::make_unique<TransportTables>(sound);
    c.spoil(*tables);
    try {
      if (c.sampler == 0) {
        SampleIncoherent(*tables, 20.0f, random);
      } else {
        SampleCoherent(*tables, 20.0f, random);
      }
      ADD_FAILURE() << "no error";
    } catch (const EngineError& error) {
      EXPECT_EQ(error.operation(), FailedOperation::Sampling);
      EXPECT_EQ(error.file(), "ICRUSoft.dat");
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
    }
  }
  // The sound tables accept within a few trials, far from the limit.
  EXPECT_NO_THROW(SampleIncoherent(sound, 20.0f, random));
  EXPECT_NO_THROW(SampleCoherent(sound, 20.0f, random));
}

TEST(RejectionLimit, FreeFlightOfOnlyZerosEndsWithAReport) {
  const TransportTables tables = PrepareTransportTables(fixtures::MakeTables());
  const Conditions conditions = fixtures::MakeExampleConditions(1000);
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(conditions);
  auto tally = std::make_unique<DoseTally>();
  PhotonState photon;
  photon.PhotonEnergy = 60.0f;
  photon.DirCosZ = 0.6f;
  photon.DirSinZ = 0.8f;
  ZeroUniforms zeros;
  try {
    // Every flight draw is zero, and zeros are redrawn, so the flight can never start; the run
    // must stop with a report that mentions only zeros.
    TransportPhoton(photon, tables, geometry, zeros, *tally);
    ADD_FAILURE() << "no error";
  } catch (const EngineError& error) {
    EXPECT_EQ(error.operation(), FailedOperation::Sampling);
    EXPECT_NE(std::string(error.what()).find("only zeros"), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace tsl2
