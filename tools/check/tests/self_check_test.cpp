/*
 * Tests the self-check end to end. `Compare` builds a four-cell region to pin down the agreement
 * rule of `CompareRegion`. `SyntheticResult` writes a job folder whose result comes from the
 * deterministic tally itself, with a predicted sidecar beside it. The `SelfCheckTest` cases run
 * `RunSelfCheck` on that folder and then disturb it: scaled regions, a disabled filtration weight,
 * a job replaced after the run, and damaged or swapped files. They assert on the `CheckOutcome`
 * rows, the text of `FormatOutcome` and the messages of `CheckInputError`.
 */
#include "self_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "base64.h"
#include "check_error.h"
#include "check_test_support.h"
#include "dose_tally.h"
#include "example_run.h"
#include "predicted_sidecar.h"
#include "result_file.h"
#include "sha256.h"

namespace tsl2::check {
namespace {

using testing::MakeJobFolder;
using testing::ReadText;
using testing::TempFolder;
using testing::WriteText;

// The result's stem is shared by the sidecar `W120kV_body.err` and the run record
// `W120kV_body.run.json` that the tests below create, damage or remove.
constexpr char RESULT[] = "W120kV_body.tsl2";

// Fills the cells cx 1 to 4 at Y 1, Z 1 with equal dose and relative error, and expects each to
// hold `deterministicDose` x 0.04 with no variance. The comparison therefore sees four independent
// cells of one size.
RegionComparison Compare(double factor, float cellError, double referenceError,
                         double deterministicDose) {
  const Region region{"test", 1, 4, 1, 1, 1, 1};
  std::vector<float> dose(GRID_CELLS, 0.0f);
  std::vector<float> errors(GRID_CELLS, 0.0f);
  for (int cx = 1; cx <= 4; ++cx) {
    // With no expected dose the tally is factor - 1, so factor 1.0 writes zero (none found) and
    // 1.5 writes 0.5. A positive expectation writes factor itself, so the ratio is factor.
    dose[GridIndex(cx, 1, 1)] = static_cast<float>(deterministicDose > 0 ? factor : factor - 1);
    errors[GridIndex(cx, 1, 1)] = cellError;
  }
  // A reference of 1 makes a normalised dose of 1 a raw tally of 8 x 0.005.
  const std::vector<CellMoments> expected(4, CellMoments{deterministicDose * 0.04, 0.0});
  return CompareRegion(region, dose, errors, referenceError, expected, 1.0);
}

// The relative error of four equal cells is sqrt(4 x (0.02 d)^2) / (4 d) = 0.01. Any reference
// error adds in quadrature: sqrt(0.01^2 + 0.01^2) = 0.01414, so the limit is 3 x 0.01414 + 0.02 =
// 0.0624, between the factors 1.062 and 1.063.
TEST(CompareRegionTest, AgreesWithinThreeSigmaPlusTwoPercent) {
  struct Case {
    double factor;          // Monte Carlo over deterministic
    float cellError;        // each of the four cells' relative error
    double referenceError;  // the reference's relative error
    double deterministic;   // the expected dose (0: none expected)
    double sigma;           // expected relative error of the region
    bool agrees;
  };
  const Case cases[] = {
      // Four independent cells of 2 % make 1 %; the limit is 5 %.
      {1.049, 0.02f, 0.0, 1.0, 0.01, true},
      {1.051, 0.02f, 0.0, 1.0, 0.01, false},
      {0.951, 0.02f, 0.0, 1.0, 0.01, true},
      {0.949, 0.02f, 0.0, 1.0, 0.01, false},
      // The reference's 1 % adds in quadrature, once: limit 6.24 %.
      {1.062, 0.02f, 0.01, 1.0, std::sqrt(2.0) * 0.01, true},
      {1.063, 0.02f, 0.01, 1.0, std::sqrt(2.0) * 0.01, false},
      // Without errors only the 2 % remain.
      {1.0199, 0.0f, 0.0, 1.0, 0.0, true},
      {1.0201, 0.0f, 0.0, 1.0, 0.0, false},
      // No primary dose expected: only none found agrees.
      {1.0, 0.02f, 0.0, 0.0, 0.0, true},
      {1.5, 0.02f, 0.0, 0.0, 0.01, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.factor) + " " +
                 ::testing::PrintToString(c.deterministic));
    const RegionComparison row = Compare(c.factor, c.cellError, c.referenceError, c.deterministic);
    // The three checks fix, in turn, how the errors combine, the limit of three sigma plus an
    // absolute 2 %, and the verdict at either side of that limit.
    EXPECT_NEAR(row.RelativeError, c.sigma, 1e-7);
    EXPECT_NEAR(row.Limit, 3 * c.sigma + 0.02, 1e-7);
    EXPECT_EQ(row.Agrees, c.agrees) << "ratio " << row.Ratio;
  }
}

// A result written by the engine's own normalisation and writer from the
// deterministic tally itself (each region's cells times a factor), with the
// predicted sidecar beside it: a job folder for the whole check in a second.
class SyntheticResult {
 public:
  // A region named in `factors` has its cells scaled; every other region keeps 1.0. The job's
  // conditions and tables are read back from the folder, so the model matches what the check
  // itself will read.
  explicit SyntheticResult(const std::map<std::string, double>& factors = {}) {
    MakeJobFolder(folder_.path(), "2.000E+07");
    const Conditions conditions = ReadConditions(folder_.path() / "joken.dat");
    const PhysicsTables tables = ReadPhysicsTables(folder_.path());
    const PrimaryDoseModel model(conditions, tables);
    auto tally = std::make_unique<DoseTally>();
    for (const Region& region : CheckRegions(conditions)) {
      const auto found = factors.find(region.Name);
      const double factor = found == factors.end() ? 1.0 : found->second;
      const std::vector<CellMoments> cells = IntegrateCells(model, region);
      // `k` walks the cells in the order `IntegrateCells` returns them, Y outermost, then Z, then
      // X. The loops must nest the same way or the cells land in the wrong places.
      std::size_t k = 0;
      for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
        for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
          for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx, ++k) {
            // Only component 1 of the tally is filled, so the scattered and total blocks stay at
            // zero.
            tally->at(1, cx, cy, cz) = cells[k].Mean * factor;
          }
        }
      }
    }
    // The reference is set before `NormaliseDose`, so the normalised doses are taken against the
    // model's own expected air kerma.
    tally->AirKermaReference = model.Reference().Mean;
    NormaliseDose(*tally);
    WriteResultFile(folder_.path() / RESULT, conditions, *tally);
    // The sidecar comes last because `WritePredictedSidecar` reads `joken.dat` from the folder and
    // names its file after the result path.
    testing::WritePredictedSidecar(folder_.path(), folder_.path() / RESULT);
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  TempFolder folder_;
};

TEST(SelfCheckTest, AResultOfTheJobItselfAgreesEverywhere) {
  // No run record is written, so the table must report the unknown maker. The relative error must
  // stay between 0.2 % and 5 %, which shows the sidecar's errors reached the comparison.
  const SyntheticResult job;
  const CheckOutcome outcome = RunSelfCheck(job.path(), RESULT);
  ASSERT_EQ(outcome.Regions.size(), 4u);
  EXPECT_TRUE(outcome.AllAgree);
  for (const RegionComparison& row : outcome.Regions) {
    SCOPED_TRACE(row.Cells.Name);
    // Only the three digits of the file's values stand between them.
    EXPECT_NEAR(row.Ratio, 1.0, 5e-4);
    EXPECT_GT(row.RelativeError, 0.002);
    EXPECT_LT(row.RelativeError, 0.05);
  }
  const std::string table = FormatOutcome(outcome);
  for (const char* name : {"centre", "mid-radius", "sub-surface", "off-plane",
                           "Every region agrees", "made by: unknown (no run record"}) {
    EXPECT_NE(table.find(name), std::string::npos) << name;
  }
}

// `Ranks` = 1 selects "1 rank". An empty `GitRevision` drops the parenthesised revision, so the
// version is followed directly by ", track-length". The ESC byte must appear only as the four
// characters \x1b.
TEST(SelfCheckTest, TheRecordNamesTheProgramAndTheRun) {
  RunRecord record = tsl2::testing::ExampleRunRecord();
  record.Ranks = 1;  // the singular
  EXPECT_EQ(MadeByLine(record),
            "made by: TSL2-calc 0.1.0 (9234650), track-length estimator, parallel run, "
            "4 threads x 1 rank, started 2026-12-13T07:05:00+09:00, 3 min 20 s");
  // A record's text cannot drive the terminal.
  record.GitRevision = "";
  record.ProgramVersion = "1\x1b[2J";
  const std::string line = MadeByLine(record);
  EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_NE(line.find("TSL2-calc 1\\x1b[2J, track-length"), std::string::npos) << line;
}

TEST(SelfCheckTest, ARegionMovedBeyondItsLimitDiffers) {
  // Centre at 0.99 stays inside its limit and sub-surface at 1.08 falls outside, so exactly one
  // row differs. The result is given here as a full path rather than a bare file name.
  const SyntheticResult job({{"sub-surface", 1.08}, {"centre", 0.99}});
  const CheckOutcome outcome = RunSelfCheck(job.path(), job.path() / RESULT);
  EXPECT_FALSE(outcome.AllAgree);
  for (const RegionComparison& row : outcome.Regions) {
    SCOPED_TRACE(row.Cells.Name);
    EXPECT_EQ(row.Agrees, row.Cells.Name != "sub-surface") << row.Ratio << " limit " << row.Limit;
  }
  EXPECT_NE(FormatOutcome(outcome).find("DIFFERS"), std::string::npos);
}

TEST(SelfCheckTest, TheCalculationWithoutTheFiltrationWeightDiffers) {
  const SyntheticResult job;
  CalculationOptions fault;
  // With the filtration weight left out of the deterministic calculation, the check against a
  // result made with it must not agree everywhere.
  fault.FiltrationWeight = false;
  EXPECT_FALSE(RunSelfCheck(job.path(), RESULT, fault).AllAgree);
}

// The run record beside the result as the engine writes it, holding job
// as the run's joken.dat.
void WriteRecordWithJob(const std::filesystem::path& folder, const std::string& job) {
  // The record ties itself to the result by the SHA-256 of its text. It carries the job both as a
  // digest and as base64, so the check can recover the exact text the run read. The 2e7 histories
  // and the 19998432 simulated both reach the table.
  const std::string text =
      std::string(R"({"format": "tessalin-run-record", "format_version": 1, "result": )") +
      R"({"file": "W120kV_body.tsl2", "sha256": ")" + Sha256Hex(ReadText(folder / RESULT)) +
      R"("}, "program": {"name": "TSL2-calc", "version": "0.1.0"}, )" +
      R"("start_time": "2026-12-13T07:05:00+09:00", "end_time": "2026-12-13T07:06:00+09:00", )" +
      R"("wall_seconds": 60, "cpu_seconds": 60, "histories": 2e7, )" +
      R"("histories_simulated": 19998432, "seed": 0, "threads": 1, "ranks": 1, )" +
      R"("mode": "classic", "estimator": "collision", "host": "h", )" +
      R"("median_relative_error_total": 0.01, "job": {"file": "joken.dat", "sha256": ")" +
      Sha256Hex(job) + R"(", "text_base64": ")" + Base64Encode(job) + R"("}})";
  WriteText(folder / "W120kV_body.run.json", text);
}

// A new setup writes the next job into joken.dat at once, even one that is
// then cancelled: the result is checked against the job its record holds,
// and the job file stays an option.
TEST(SelfCheckTest, TheJobOfTheRunRecordOutlivesTheNextSetup) {
  const SyntheticResult job;
  const std::string ran = ReadText(job.path() / "joken.dat");
  std::string next = ran;
  // Only the first "020.0" changes, so `next` differs from `ran` in PhantomA alone.
  next.replace(next.find("020.0"), 5, "018.0");  // PhantomA
  WriteRecordWithJob(job.path(), ran);
  WriteText(job.path() / "joken.dat", next);

  // This agrees although `joken.dat` now holds `next`, because the check takes the job from the
  // record.
  const CheckOutcome outcome = RunSelfCheck(job.path(), RESULT);
  EXPECT_TRUE(outcome.AllAgree);
  const std::string table = FormatOutcome(outcome);
  EXPECT_NE(table.find("job: joken.dat as the run read it, from its run record "
                       "W120kV_body.run.json"),
            std::string::npos)
      << table;
  // Both history counts, the job's and the record's.
  EXPECT_NE(table.find("2e+07 histories (19998432 simulated)"), std::string::npos) << table;

  // Returns the refusal message, or "accepted" when no `CheckInputError` is thrown. A non-empty
  // `conditions` names the job file in place of the default.
  const auto refusal = [&](const std::filesystem::path& conditions) {
    try {
      RunSelfCheck(job.path(), RESULT, {}, conditions);
    } catch (const CheckInputError& error) {
      return std::string(error.what());
    }
    return std::string("accepted");
  };
  // Naming the changed `joken.dat` explicitly is refused and names the differing field. A copy of
  // the job as run is accepted under another name.
  EXPECT_NE(refusal("joken.dat").find("was not made from the job in"), std::string::npos);
  EXPECT_NE(refusal("joken.dat").find("(PhantomA)"), std::string::npos);
  WriteText(job.path() / "ran.dat", ran);
  EXPECT_EQ(refusal("ran.dat"), "accepted");

  // Without a record that holds the job, joken.dat it is, and the refusal
  // says how to name the right one.
  std::filesystem::remove(job.path() / "W120kV_body.run.json");
  // Once the record is removed, the default job file is used, it no longer matches, and the
  // message points to `--conditions`.
  EXPECT_NE(refusal({}).find("give that job with --conditions FILE"), std::string::npos)
      << refusal({});
}

// The doses as the viewer shows them, in per cent of the air kerma.
TEST(SelfCheckTest, TheTableGivesTheDosesInPerCent) {
  const SyntheticResult job;
  const CheckOutcome outcome = RunSelfCheck(job.path(), RESULT);
  const std::string table = FormatOutcome(outcome);
  EXPECT_NE(table.find("Monte Carlo (%)"), std::string::npos) << table;
  EXPECT_NE(table.find("deterministic (%)"), std::string::npos) << table;
  EXPECT_NE(table.find("% of the air kerma"), std::string::npos) << table;
  for (const RegionComparison& row : outcome.Regions) {
    char percent[32];
    // The same "%.4g" formatting of 100 x `MonteCarlo` must appear in the table, which ties each
    // row's value to its printed form.
    std::snprintf(percent, sizeof percent, "%.4g", 100 * row.MonteCarlo);
    EXPECT_NE(table.find(percent), std::string::npos) << percent << "\n" << table;
    // A dose of the primary photons, a few to some tens of per cent.
    EXPECT_GT(100 * row.MonteCarlo, 0.1);
    EXPECT_LT(100 * row.MonteCarlo, 200);
  }
}

TEST(SelfCheckTest, RefusesInputThatCannotBeJudged) {
  const SyntheticResult job;
  const std::string jobText = ReadText(job.path() / "joken.dat");
  const std::string sidecarText = ReadText(job.path() / "W120kV_body.err");
  const std::string resultText = ReadText(job.path() / RESULT);
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> damage;
    const char* message;
  };
  // Each case damages a fresh copy of the folder. The check must refuse it with a message
  // containing the given text and no raw ESC byte.
  const Case cases[] = {
      {"no sidecar", [](const auto& f) { std::filesystem::remove(f / "W120kV_body.err"); },
       "no uncertainty sidecar"},
      {"a result of another phantom",
       [&](const auto& f) {
         std::string text = jobText;
         text.replace(text.find("020.0"), 5, "018.0");  // line 6, PhantomA
         WriteText(f / "joken.dat", text);
       },
       "line 5 (PhantomA): the result has \" 20.0\", the job gives \" 18.0\""},
      {"a result of another history count",
       [&](const auto& f) {
         std::string text = jobText;
         text.replace(text.find("2.000E+07"), 9, "4.000E+07");
         WriteText(f / "joken.dat", text);
       },
       "(HistoryCount)"},
      {"a sidecar of another run",
       [&](const auto& f) {
         std::string text = sidecarText;
         // The header's history count changes while the result stays the same, so the sidecar no
         // longer matches its result.
         text.replace(text.find(" .20E+08"), 8, " .40E+08");
         WriteText(f / "W120kV_body.err", text);
       },
       "does not belong to"},
      {"a truncated sidecar",
       [&](const auto& f) { WriteText(f / "W120kV_body.err", sidecarText.substr(0, 1000000)); },
       "W120kV_body.err, line 563 (relative error of the primary dose): the file is cut short"},
      {"a truncated result",
       [&](const auto& f) { WriteText(f / RESULT, resultText.substr(0, resultText.size() / 2)); },
       "line 4007 (a dose value): the file ends"},
      {"no result", [](const auto& f) { std::filesystem::remove(f / RESULT); }, "does not exist"},
      // Two runs of one job have the same header; the pairing line tells them
      // apart.
      {"a sidecar of another run of the same job",
       [&](const auto& f) {
         // The header is untouched, but the appended pairing line gives a result-sha256 of 64 'e'
         // characters in place of the result's own digest.
         WriteText(f / "W120kV_body.err", sidecarText + "result-sha256 = " + std::string(64, 'e') +
                                              "\r\nestimator = collision\r\n");
       },
       "written for another run of the same job"},
      {"a sidecar that is a named pipe",
       [](const auto& f) {
         std::filesystem::remove(f / "W120kV_body.err");
         // The check must refuse a FIFO by its type, since opening one with no writer would block.
         ASSERT_EQ(::mkfifo((f / "W120kV_body.err").c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a result that is a named pipe",
       [](const auto& f) {
         std::filesystem::remove(f / RESULT);
         ASSERT_EQ(::mkfifo((f / RESULT).c_str(), 0600), 0);
       },
       "not a regular file"},
      {"a sidecar that is a folder",
       [](const auto& f) {
         std::filesystem::remove(f / "W120kV_body.err");
         std::filesystem::create_directory(f / "W120kV_body.err");
       },
       "a folder, not a file"},
      {"a sidecar that is a loop of links",
       [](const auto& f) {
         std::filesystem::remove(f / "W120kV_body.err");
         // A link to itself fails to resolve with a loop error, never reaching a file.
         std::filesystem::create_symlink("W120kV_body.err", f / "W120kV_body.err");
       },
       "loop of symbolic links"},
      {"a sidecar that is /dev/zero",
       [](const auto& f) {
         std::filesystem::remove(f / "W120kV_body.err");
         // A character device passes an existence check, and reading it would never end, so it
         // must be refused as not a regular file.
         std::filesystem::create_symlink("/dev/zero", f / "W120kV_body.err");
       },
       "not a regular file"},
      {"an escape sequence in the sidecar's first line",
       [&](const auto& f) {
         std::string text = sidecarText;
         text.replace(0, 4, "\x1b]0;");
         WriteText(f / "W120kV_body.err", text);
       },
       "has \"\\x1b]0;"},
      {"no joken.dat", [](const auto& f) { std::filesystem::remove(f / "joken.dat"); },
       "the job cannot be read"},
      {"no physics data", [](const auto& f) { std::filesystem::remove(f / "Mus.dat"); }, "Mus.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder copy;
    // Copying recursively keeps the synthetic folder intact for the following cases.
    std::filesystem::copy(job.path(), copy.path(), std::filesystem::copy_options::recursive);
    c.damage(copy.path());
    try {
      RunSelfCheck(copy.path(), RESULT);
      // Reaching this line means the damaged input was accepted.
      ADD_FAILURE() << "accepted";
    } catch (const CheckInputError& error) {
      EXPECT_NE(std::string(error.what()).find(c.message), std::string::npos) << error.what();
      EXPECT_EQ(std::string(error.what()).find('\x1b'), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tsl2::check
