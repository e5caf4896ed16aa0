/*
 * Checks a phantom job's Monte Carlo primary-dose volume against the deterministic model, region
 * by region. RunPhantomCheck reads the run, refuses CT jobs, rebuilds the model from the job and
 * its batch count, and matches the model's history count to the run record. It then picks the
 * regions and, for each, integrates the model and calls ComparePhantomRegion. FormatPhantomOutcome
 * prints the resulting table and verdict. A region whose predicted error is too large is listed
 * but left out of AllAgree, which stays false when no region is judged.
 */
#include "phantom_check.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <variant>

#include "check_error.h"
#include "phantom_run.h"
#include "printable_text.h"

namespace tsl2::check {
namespace {

// One line describing the phantom for the job summary; snprintf cuts anything past the
// 200-character buffer.
std::string PhantomText(const PhantomJob& job) {
  const PhantomSpec& p = job.Phantom;
  char text[200];
  if (p.Shape == PhantomShape::Racetrack) {
    std::snprintf(text, sizeof text, "racetrack a %g x b %g x %g cm of %s", p.ACm, p.BCm,
                  p.LengthCm, PrintableText(p.Material).c_str());
  } else {
    std::snprintf(text, sizeof text, "%s %g cm across, %g cm long, of %s",
                  p.Shape == PhantomShape::Ctdi ? "CTDI phantom" : "cylinder", p.DiameterCm,
                  p.LengthCm, PrintableText(p.Material).c_str());
  }
  std::string summary = text;
  if (!p.Inserts.empty()) {
    // Inserts are only counted, with the plural added for more than one.
    summary += ", " + std::to_string(p.Inserts.size()) + " insert";
    if (p.Inserts.size() > 1) summary += "s";
  }
  return summary;
}

}  // namespace

PhantomRegionComparison ComparePhantomRegion(const PhantomRegion& region, const VolumeGrid& grid,
                                             const std::vector<float>& primary,
                                             const RegionMoments& expected, double density,
                                             const ReferenceMoments& reference) {
  PhantomRegionComparison row;
  row.Cells = region;
  for (int a = 0; a < 3; ++a) {
    // Side 0 is a box's low face along the axis, 1 its high face.
    row.LowCm[a] = region.FaceCm(grid, a, 0);
    row.HighCm[a] = region.FaceCm(grid, a, 1);
  }
  double sum = 0;
  for (int iz = region.First[2]; iz <= region.Last[2]; ++iz) {
    for (int iy = region.First[1]; iy <= region.Last[1]; ++iy) {
      for (int ix = region.First[0]; ix <= region.Last[0]; ++ix) {
        sum += primary[grid.Index(ix, iy, iz)];
      }
    }
  }
  // A plain mean of the volume's cells, already in per cent.
  row.MonteCarlo = sum / region.CellCount();
  // Every cell of the region has the same mass per volume, so the region's
  // mean dose is its energy over its mass, as the engine divides.
  const double boxVolume = grid.CellVolumeCm3() * region.CellCount();
  // Expected energy (keV) over the box's mass, relative to the reference and times 100, so it is
  // on the volume's scale of per cent of the reference; without a positive reference mean it is 0.
  row.Deterministic =
      reference.Mean > 0 ? 100.0 * expected.Mean / (density * boxVolume) / reference.Mean : 0.0;
  // A history leaves its primary energy in one place, so the region's
  // variance is the second moment of the deposits; the reference's error,
  // shared by every region, is added in full. Both ignore the histories'
  // spread over projections and batches, which only makes the run steadier.
  const double regionPart =
      expected.Mean > 0 ? expected.Variance / (expected.Mean * expected.Mean) : 0.0;
  // Relative variance of the reference; zero when its mean is not positive.
  const double referencePart =
      reference.Mean > 0 ? reference.Variance / (reference.Mean * reference.Mean) : 0.0;
  row.RelativeError = std::sqrt(regionPart + referencePart);
  // Limit and Judged are set before JudgeRatio, which gets the whole row.
  row.Limit = SIGMA_FACTOR * row.RelativeError + PHANTOM_ALLOWED_BIAS;
  row.Judged = row.RelativeError <= LARGEST_JUDGED_ERROR;
  JudgeRatio(row);
  return row;
}

PhantomCheckOutcome RunPhantomCheck(const std::filesystem::path& jobFile,
                                    CalculationOptions options) {
  const PhantomRun run = ReadPhantomRun(jobFile);
  const PhantomJob& job = run.Inputs.job;
  const PhantomProblem& problem = run.Inputs.problem;
  if (job.Phantom.Shape == PhantomShape::Ct) {
    // Its deterministic primary would follow every voxel of every ray; the
    // tests hold a CT job to its analytic twin instead.
    throw CheckInputError(
        "the job cannot be checked: the primary-dose check takes the analytic phantoms, not a "
        "CT series");
  }
  const FloatVolume primary = ReadRunVolume(run, "primary");

  const PhantomPrimaryModel model(problem, run.Batches, options);
  // The predicted error scales with the history count, so a volume made with another plan cannot
  // be judged by this model.
  if (model.Histories() != run.Histories) {
    throw CheckInputError("the run record says " + std::to_string(run.Histories) +
                          " histories, the job's plan in " + std::to_string(run.Batches) +
                          " batches " + std::to_string(model.Histories()) +
                          ": the volume was not made by this engine's plan of the job");
  }
  std::vector<PhantomRegion> regions;
  // Regions that do not fit the phantom throw invalid_argument; it is rethrown as CheckInputError
  // so the caller treats it as bad input.
  try {
    regions = PhantomCheckRegions(problem, model);
  } catch (const std::invalid_argument& error) {
    throw CheckInputError(std::string("the job cannot be checked: ") + error.what());
  }

  PhantomCheckOutcome outcome;
  outcome.JobName = jobFile.string();
  // Zero projections stand for a continuous rotation.
  const std::string rotation = problem.projections > 0
                                   ? std::to_string(problem.projections) + " projections"
                                   : std::string("continuous rotation");
  char summary[400];
  std::snprintf(summary, sizeof summary, "%s: SAD %g cm, beam %g x %g cm, %s, %s, %lld histories",
                PrintableText(job.Result).c_str(), job.SadCm, job.BeamRotationCm, job.BeamAxialCm,
                PhantomText(job).c_str(), rotation.c_str(), static_cast<long long>(run.Histories));
  outcome.JobSummary = summary;
  outcome.MadeBy = run.MadeBy;
  const ReferenceMoments reference = model.Reference();
  // Relative standard error of the reference, zero when its mean is not positive.
  outcome.ReferenceError =
      reference.Mean > 0 ? std::sqrt(reference.Variance) / reference.Mean : 0.0;
  // Records whether any region got a verdict, so that a run with none cannot pass.
  bool judged = false;
  outcome.AllAgree = true;
  for (const PhantomRegion& region : regions) {
    const RegionMoments expected = IntegrateRegion(model, problem.grid, region);
    PhantomRegionComparison row =
        ComparePhantomRegion(region, problem.grid, primary.Values, expected,
                             model.DensityOf(region.PhantomRegionIndex), reference);
    // The shape lives in a variant, so each kind answers MediumOf through std::visit.
    const RegionMedium medium =
        std::visit([&](const auto& shape) { return shape.MediumOf(region.PhantomRegionIndex); },
                   problem.shape);
    row.Medium = problem.mediumNames[static_cast<std::size_t>(medium.material)];
    // The density is shown only when the region's medium is scaled, as " 1.05 g/cm3" for example.
    if (medium.densityScale != 1.0) {
      char density[40];
      std::snprintf(density, sizeof density, " %.3g g/cm3",
                    model.DensityOf(region.PhantomRegionIndex));
      row.Medium += density;
    }
    if (row.Judged) {
      judged = true;
      outcome.AllAgree = outcome.AllAgree && row.Agrees;
    }
    outcome.Regions.push_back(std::move(row));
  }
  // AllAgree starts true, so without this an outcome with no judged region would pass.
  outcome.AllAgree = outcome.AllAgree && judged;
  return outcome;
}

std::string FormatPhantomOutcome(const PhantomCheckOutcome& outcome) {
  std::string text = "Primary dose of the run of " + PrintableText(outcome.JobName) +
                     " against a deterministic calculation of the job\n" + outcome.JobSummary +
                     "\n";
  // The line naming the program and run is printed only when the record holds one.
  if (!outcome.MadeBy.empty()) text += outcome.MadeBy + "\n";
  char line[300];
  std::snprintf(line, sizeof line,
                "air-kerma reference: predicted relative standard error %.2f %%\n"
                "dose in per cent of the free-in-air air kerma at the rotation centre\n\n",
                outcome.ReferenceError * 100);
  text += line;
  // The ratio's ± is its predicted Monte Carlo standard error (relative, so
  // a ratio far from 1 does not hide it); the limit is the largest
  // |ratio - 1| that still agrees.
  std::snprintf(line, sizeof line,
                "%-12s %-13s %5s  %-11s %-11s %-11s  %11s  %13s  %-15s  %6s  %s\n", "region",
                "medium", "cells", "X (cm)", "Y (cm)", "Z (cm)", "Monte Carlo", "deterministic",
                "MC/det ± 1 sd", "limit", "verdict");
  text += line;
  for (const PhantomRegionComparison& r : outcome.Regions) {
    char axes[3][24];
    for (int a = 0; a < 3; ++a) {
      std::snprintf(axes[a], sizeof axes[a], "%.1f:%.1f", r.LowCm[a], r.HighCm[a]);
    }
    // Unjudged rows get no verdict, whatever their ratio.
    std::snprintf(line, sizeof line,
                  "%-12s %-13s %5d  %-11s %-11s %-11s  %11.4e  %13.4e  %6.3f ± %5.3f  %6.3f  %s\n",
                  r.Cells.Name.c_str(), PrintableText(r.Medium).c_str(), r.Cells.CellCount(),
                  axes[0], axes[1], axes[2], r.MonteCarlo, r.Deterministic, r.Ratio,
                  r.RelativeError, r.Limit,
                  !r.Judged  ? "none: too few interactions"
                  : r.Agrees ? "agrees"
                             : "DIFFERS");
    text += line;
  }
  text += "\n";
  bool judged = false;
  // Judged is found from the rows again because AllAgree is false both when no region is judged
  // and when one differs, and the two messages must be told apart.
  for (const PhantomRegionComparison& r : outcome.Regions) judged = judged || r.Judged;
  if (!judged) {
    text += "No region holds enough first interactions for a verdict: run more histories.\n";
  } else {
    text += outcome.AllAgree
                ? "Every region judged agrees: |ratio - 1| <= 3 sigma + 1 %.\n"
                : "At least one region differs by more than 3 sigma + 1 %: the run's primary dose "
                  "does not match the job.\n";
  }
  return text;
}

}  // namespace tsl2::check
