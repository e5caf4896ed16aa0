/*
 * Runs the self-check of one result. It completes a half-done commit, reads the physics tables and
 * the job, and then raises a CheckInputError for a result whose header differs from the job's, for
 * a missing sidecar, or for a sidecar whose header or named hash differs from the result's. Once
 * those pass, it builds the deterministic PrimaryDoseModel and integrates it over each check
 * region. CompareRegion then sets each region's mean Monte Carlo primary dose against the model's,
 * and FormatOutcome turns the outcome into a text table.
 */
#include "self_check.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "check_error.h"
#include "engine_error.h"
#include "physics_tables.h"
#include "result_commit.h"
#include "result_file.h"
#include "result_format.h"
#include "printable_text.h"
#include "result_reader.h"
#include "run_record.h"
#include "sidecar_reader.h"
#include "source_sampling.h"

namespace tsl2::check {
namespace {

// The header lines' names in file order, used only to label differences: index i names line i + 1.
constexpr std::array<const char*, RESULT_HEADER_LINES> HEADER_FIELDS = {
    "ConditionComment", "SourceAxisDistance", "BeamWidthRotation", "BeamWidthAxial",
    "PhantomA",         "PhantomB",           "HistoryCount"};

// The header lines the engine writes for these conditions.
std::array<std::string, RESULT_HEADER_LINES> ExpectedHeader(const Conditions& c) {
  // Formats the header the engine would write and splits it back into lines. The expected lines
  // thus lose their line ends the same way the file's lines do in LeadingLines.
  return LeadingLines<RESULT_HEADER_LINES>(FormatResultHeader(ResultHeaderOf(c)));
}

// Every header line of `found` that differs from `expected`, one per line.
std::string HeaderDifferences(const std::array<std::string, RESULT_HEADER_LINES>& found,
                              const std::array<std::string, RESULT_HEADER_LINES>& expected,
                              const char* foundName, const char* expectedName) {
  std::string differences;
  for (std::size_t i = 0; i < found.size(); ++i) {
    // Equal lines are skipped, so an empty return means every line matched byte for byte.
    if (found[i] == expected[i]) continue;
    differences += "\n  line " + std::to_string(i + 1) + " (" + HEADER_FIELDS[i] +
                   "): " + foundName + " has \"" + PrintableText(found[i]) + "\", " + expectedName +
                   " \"" + PrintableText(expected[i]) + "\"";
  }
  return differences;
}

std::string TrimmedComment(const Conditions& c) {
  std::string comment = c.Comment();
  // Only trailing spaces are removed. For a comment that is all spaces, find_last_not_of gives
  // npos, npos + 1 wraps to 0, and the whole string is erased.
  comment.erase(comment.find_last_not_of(' ') + 1);
  return PrintableText(comment);
}

std::string EngineErrorText(const EngineError& error) {
  const std::string where = LocationText(error.file(), error.line(), error.field());
  // An error with no location gives an empty where, so the message then stands alone without a
  // leading colon.
  return (where.empty() ? std::string() : where + ": ") + PrintableMessage(error.what());
}

// The job of the check, where it came from (for the output), and what to
// say when the result was not made from it.
struct CheckJob {
  Conditions Job;
  std::string Source;
  std::string MismatchHint;
};

// Takes the job from the first source that exists: a --conditions file (a relative path is taken
// from folder), then the job text in the result's run record, then joken.dat of folder. Each
// source sets its own source line and mismatch hint, and any EngineError becomes a
// CheckInputError.
CheckJob FindJob(const std::filesystem::path& folder, const std::filesystem::path& resultPath,
                 const std::filesystem::path& conditionsFile) {
  CheckJob job;
  try {
    if (!conditionsFile.empty()) {
      const std::filesystem::path file =
          conditionsFile.is_absolute() ? conditionsFile : folder / conditionsFile;
      job.Job = ReadConditions(file);
      job.Source = "job: " + PrintableText(file.string()) + " (--conditions)";
      job.MismatchHint = " was not made from the job in " + PrintableText(file.string()) + ":";
    } else if (const std::optional<RunRecord> record = ReadRunRecordFor(resultPath);
               record && !record->JobText.empty()) {
      const std::string recordName = RunRecordFileFor(resultPath).filename().string();
      job.Job = ParseConditionsText(recordName + " (its job)", record->JobText);
      job.Source =
          "job: joken.dat as the run read it, from its run record " + PrintableText(recordName);
      job.MismatchHint = " does not match the job its run record holds:";
    } else {
      // Reached when there is no run record, or when its JobText is empty.
      job.Job = ReadConditions(folder / "joken.dat");
      job.Source =
          "job: joken.dat of the working folder (no run record of this result holds "
          "its job)";
      job.MismatchHint =
          " was not made from the job in joken.dat, and no run record beside it holds the job it "
          "was made from (its record is gone, or was written before records held the job): give "
          "that job with --conditions FILE. Differences:";
    }
    // Runs whichever source was used, so a job the engine's simulation check refuses is refused
    // here too.
    CheckConditionsForSimulation(job.Job);
  } catch (const EngineError& error) {
    throw CheckInputError("the job cannot be read: " + EngineErrorText(error));
  }
  return job;
}

bool HoldsPhysicsTables(const std::filesystem::path& folder) {
  std::error_code ignored;
  // All three files must be regular files. A filesystem error is ignored and counts as a missing
  // file.
  return std::filesystem::is_regular_file(folder / "ICRUSoft.dat", ignored) &&
         std::filesystem::is_regular_file(folder / "AirMUtr.dat", ignored) &&
         std::filesystem::is_regular_file(folder / "Mus.dat", ignored);
}

}  // namespace

// Walks the cells in Y, then Z, then X order, and k counts them in that order, so deterministic
// must hold one entry per cell in that same order. Each cell's absolute error (its dose times its
// relative error) is added in quadrature to the variance. The deterministic mean is normalised by
// the air-kerma reference.
RegionComparison CompareRegion(const Region& region, const std::vector<float>& monteCarlo,
                               const std::vector<float>& relativeErrors, double referenceError,
                               const std::vector<CellMoments>& deterministic,
                               double airKermaReference) {
  RegionComparison row;
  row.Cells = region;
  double sum = 0;
  double variance = 0;  // of the sum, from the cells' own errors
  double expected = 0;
  std::size_t k = 0;
  for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
    for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
      for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx, ++k) {
        const double dose = monteCarlo[GridIndex(cx, cy, cz)];
        const double error = dose * relativeErrors[GridIndex(cx, cy, cz)];
        sum += dose;
        variance += error * error;
        expected += NormalisedDose(deterministic[k].Mean, airKermaReference);
      }
    }
  }
  const double cells = region.CellCount();
  row.MonteCarlo = sum / cells;
  row.Deterministic = expected / cells;
  // The cells' primary tallies are independent (a history's primary deposit
  // lands in one cell), but all share the one reference they are divided
  // by: its error is added once, fully correlated. The cells' own errors may
  // include it already; counted again it adds only 1/cells of itself.
  const double cellsPart = sum > 0 ? variance / (sum * sum) : 0.0;
  // Worked example: a relative error of 1 % from the cells (variance / sum^2 = 1e-4) and a
  // reference error of 2 % give sqrt(1e-4 + 4e-4) ≈ 2.24 %. A sum of zero leaves only the
  // reference's term.
  row.RelativeError = std::sqrt(cellsPart + referenceError * referenceError);
  row.Limit = SIGMA_FACTOR * row.RelativeError + ALLOWED_BIAS;
  // Called last, once the means, the error and the limit are set on the row.
  JudgeRatio(row);
  return row;
}

CheckOutcome RunSelfCheck(const std::filesystem::path& folder, const std::filesystem::path& result,
                          CalculationOptions options, const std::filesystem::path& conditionsFile) {
  // A relative result path is taken from folder, just as a relative --conditions file is in
  // FindJob.
  const std::filesystem::path resultPath = result.is_absolute() ? result : folder / result;
  // A commit a killed engine left half done is completed first.
  SettleResultFiles(resultPath);
  // The engine ran beside its physics data: those of the result's folder,
  // wherever the check is started.
  const std::filesystem::path dataFolder =
      HoldsPhysicsTables(resultPath.parent_path()) ? resultPath.parent_path() : folder;
  PhysicsTables tables;
  try {
    tables = ReadPhysicsTables(dataFolder);
  } catch (const EngineError& error) {
    throw CheckInputError("the physics data cannot be read: " + EngineErrorText(error));
  }
  // The job is read after the physics data, so unreadable data is reported before any trouble with
  // the job.
  const CheckJob job = FindJob(folder, resultPath, conditionsFile);
  const Conditions& conditions = job.Job;

  const ResultPrimary dose = ReadResultPrimary(resultPath);
  // The hint names where the job came from, so the message tells which job the result failed to
  // match.
  const std::string resultMismatch = HeaderDifferences(dose.HeaderLines, ExpectedHeader(conditions),
                                                       "the result", "the job gives");
  if (!resultMismatch.empty()) {
    throw CheckInputError(PrintableText(resultPath.string()) + job.MismatchHint + resultMismatch);
  }
  const std::filesystem::path sidecarPath = SidecarPathFor(resultPath);
  // Anything under the sidecar's name, a link that leads nowhere included,
  // goes to the reader, which says what it is; only no entry at all is
  // "no sidecar".
  std::error_code ignored;
  if (!std::filesystem::exists(std::filesystem::symlink_status(sidecarPath, ignored))) {
    throw CheckInputError("no uncertainty sidecar " + PrintableText(sidecarPath.string()) +
                          " beside the result: without the Monte Carlo's standard errors "
                          "the result cannot be judged");
  }
  const Sidecar sidecar = ReadSidecar(sidecarPath);
  // The sidecar is compared with the result's own header lines, not with the job's, so its message
  // names the result.
  const std::string sidecarMismatch =
      HeaderDifferences(sidecar.HeaderLines, dose.HeaderLines, "the sidecar", "the result");
  if (!sidecarMismatch.empty()) {
    throw CheckInputError(PrintableText(sidecarPath.string()) + " does not belong to " +
                          PrintableText(resultPath.string()) + ":" + sidecarMismatch);
  }
  // The same job run twice has the same header: the sidecar names its result.
  if (!sidecar.ResultSha256.empty() && sidecar.ResultSha256 != dose.Sha256) {
    // Only the first 12 hex digits of each hash are printed. An empty ResultSha256 skips this
    // test, and such a sidecar is then accepted on its header alone.
    throw CheckInputError(PrintableText(sidecarPath.string()) + " does not belong to " +
                          PrintableText(resultPath.string()) +
                          ": it was written for another run of the same job (it names the "
                          "result whose SHA-256 begins " +
                          sidecar.ResultSha256.substr(0, 12) + ", the result beside it begins " +
                          dose.Sha256.substr(0, 12) + ")");
  }

  std::vector<Region> regions;
  try {
    // CheckRegions signals a job it cannot divide into regions with invalid_argument.
    regions = CheckRegions(conditions);
  } catch (const std::invalid_argument& error) {
    throw CheckInputError(std::string("the job cannot be checked: ") + error.what());
  }

  // Built only once every input test has passed. Its constructor computes the per-bin terms and
  // the reference, which every region then shares.
  const PrimaryDoseModel model(conditions, tables, options);
  CheckOutcome outcome;
  outcome.ResultName = result.string();
  outcome.JobSource = job.Source;
  // snprintf cuts its output at the buffer's 200 bytes, so a long comment shortens the summary
  // instead of overrunning the buffer.
  char summary[200];
  std::snprintf(
      summary, sizeof summary,
      "%s: SAD %.1f cm, beam %.1f x %.1f cm, phantom a %.1f x b %.1f cm, %.3g histories",
      TrimmedComment(conditions).c_str(), static_cast<double>(conditions.SourceAxisDistance),
      static_cast<double>(conditions.BeamWidthRotation),
      static_cast<double>(conditions.BeamWidthAxial), static_cast<double>(conditions.PhantomA),
      static_cast<double>(conditions.PhantomB), static_cast<double>(conditions.HistoryCount));
  outcome.JobSummary = summary;
  const std::optional<RunRecord> record = ReadRunRecordFor(resultPath);
  // HistoriesSimulated is optional, and the summary buffer is reused to hold the appended count.
  if (record && record->HistoriesSimulated) {
    // The count asked for is the job's; the record knows the histories run.
    std::snprintf(summary, sizeof summary, " (%.0f simulated)", *record->HistoriesSimulated);
    outcome.JobSummary += summary;
  }
  outcome.MadeBy = MadeByLine(record);
  outcome.ReferenceError = sidecar.ReferenceError;
  outcome.AllAgree = true;
  // Every region is compared, even after one differs; AllAgree stays true only if each region
  // agrees.
  for (const Region& region : regions) {
    const std::vector<CellMoments> cells = IntegrateCells(model, region);
    outcome.Regions.push_back(CompareRegion(region, dose.Primary, sidecar.Primary,
                                            sidecar.ReferenceError, cells, model.Reference().Mean));
    outcome.AllAgree = outcome.AllAgree && outcome.Regions.back().Agrees;
  }
  return outcome;
}

std::string MadeByLine(const std::optional<RunRecord>& record) {
  // Without a record, the line says the maker is unknown rather than being left out.
  if (!record) return "made by: unknown (no run record of this result beside it)";
  std::string line = "made by: " + PrintableText(record->ProgramName) + " " +
                     PrintableText(record->ProgramVersion);
  if (!record->GitRevision.empty()) line += " (" + PrintableText(record->GitRevision) + ")";
  char run[160];
  // Threads and ranks take their plural ending only when their count is not 1. The revision is
  // added only when the record has one.
  std::snprintf(run, sizeof run, ", %s estimator, %s run, %d thread%s x %d rank%s, ",
                PrintableText(record->Estimator).c_str(), PrintableText(record->Mode).c_str(),
                record->Threads, record->Threads == 1 ? "" : "s", record->Ranks,
                record->Ranks == 1 ? "" : "s");
  line += run;
  line += "started " + PrintableText(record->StartTime) + ", " + FormatRunTime(record->WallSeconds);
  return line;
}

std::string FormatOutcome(const CheckOutcome& outcome) {
  std::string text = "Primary dose of " + PrintableText(outcome.ResultName) +
                     " against a deterministic calculation of the job\n" + outcome.JobSummary +
                     "\n";
  // The job-source and made-by lines are left out when they are empty.
  if (!outcome.JobSource.empty()) text += outcome.JobSource + "\n";
  if (!outcome.MadeBy.empty()) text += outcome.MadeBy + "\n";
  char line[256];
  std::snprintf(line, sizeof line, "air-kerma reference: relative standard error %.2f %%\n\n",
                outcome.ReferenceError * 100);
  text += line;
  // The ratio's ± is its Monte Carlo standard error; the limit is the
  // largest |ratio - 1| that still agrees.
  // The doses as the viewer shows them: per cent of the air kerma at the
  // rotation centre without the phantom.
  text += "primary dose in % of the air kerma at the rotation centre (free in air)\n";
  std::snprintf(line, sizeof line, "%-12s %5s  %-9s %-9s %-9s  %15s  %17s  %-15s  %6s  %s\n",
                "region", "cells", "X (cm)", "Y (cm)", "Z (cm)", "Monte Carlo (%)",
                "deterministic (%)", "MC/det ± 1 sd", "limit", "verdict");
  text += line;
  for (const RegionComparison& r : outcome.Regions) {
    const Region& c = r.Cells;
    char x[16];
    char y[16];
    char z[16];
    // The ranges show cell edges in cm: X and Z cells are 0.1 cm wide and Y cells 0.5 cm, numbered
    // from 1. X cells 1 to 5, for example, print as 0.0-0.5.
    std::snprintf(x, sizeof x, "%.1f-%.1f", (c.FirstCellX - 1) * 0.1, c.LastCellX * 0.1);
    std::snprintf(y, sizeof y, "%.1f-%.1f", (c.FirstCellY - 1) * 0.5, c.LastCellY * 0.5);
    std::snprintf(z, sizeof z, "%.1f-%.1f", (c.FirstCellZ - 1) * 0.1, c.LastCellZ * 0.1);
    // Doses print as per cent. The ± term is the relative error times the ratio, which is the
    // ratio's absolute standard error.
    std::snprintf(line, sizeof line,
                  "%-12s %5d  %-9s %-9s %-9s  %15.4g  %17.4g  %6.3f ± %5.3f  %6.3f  %s\n",
                  c.Name.c_str(), c.CellCount(), x, y, z, 100 * r.MonteCarlo, 100 * r.Deterministic,
                  r.Ratio, r.RelativeError * r.Ratio, r.Limit, r.Agrees ? "agrees" : "DIFFERS");
    text += line;
  }
  text += "\n";
  // The verdict is judged from AllAgree alone: a single differing region marks the whole result as
  // not matching its job.
  text += outcome.AllAgree
              ? "Every region agrees: |ratio - 1| <= 3 sigma + 2 %.\n"
              : "At least one region differs by more than 3 sigma + 2 %: the result's primary "
                "dose does not match the job.\n";
  return text;
}

}  // namespace tsl2::check
