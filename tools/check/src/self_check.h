// The primary-dose self-check of a result: its regions' Monte Carlo primary
// dose against the deterministic calculation of the same job, with the
// Monte Carlo's standard error from the result's sidecar.
#pragma once

#include <cmath>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "check_regions.h"
#include "conditions.h"
#include "primary_dose.h"
#include "run_record.h"

namespace tsl2::check {

// A region agrees when |ratio - 1| <= 3 sigma + 2 %: sigma is the Monte
// Carlo's relative standard error, 2 % what the deterministic calculation and
// the three-digit values of the file are allowed beyond it.
inline constexpr double SIGMA_FACTOR = 3.0;
inline constexpr double ALLOWED_BIAS = 0.02;

struct RegionComparison {
  Region Cells;
  double MonteCarlo = 0;     // mean relative primary dose of the result's cells
  double Deterministic = 0;  // the same from the deterministic calculation
  double Ratio = 0;          // MonteCarlo / Deterministic
  double RelativeError = 0;  // relative standard error of MonteCarlo
  double Limit = 0;          // allowed |Ratio - 1|
  bool Agrees = false;
};

// A region's verdict from its two doses and its limit: the ratio within
// the limit, or, where no primary dose is expected, only none found.
template <class Comparison>
void JudgeRatio(Comparison& row) {
  if (row.Deterministic > 0) {
    row.Ratio = row.MonteCarlo / row.Deterministic;
    row.Agrees = std::fabs(row.Ratio - 1.0) <= row.Limit;
  } else {
    row.Ratio = row.MonteCarlo > 0 ? INFINITY : 1.0;
    row.Agrees = !(row.MonteCarlo > 0);
  }
}

struct CheckOutcome {
  std::string ResultName;
  std::string JobSource;   // where the job came from, in one line
  std::string JobSummary;  // the job's conditions in one line
  std::string MadeBy;      // the program and the run that made the result, in one line
  double ReferenceError = 0;
  std::vector<RegionComparison> Regions;
  bool AllAgree = false;
};

// Runs the check for the result file (a path, relative to folder or
// absolute). The job is conditionsFile when one is given, else the one the
// result's run record holds (the run's own joken.dat, byte for byte), else
// folder's joken.dat for a result without such a record. The physics data
// are the result's folder's, else folder's. Throws CheckInputError for bad
// input: unreadable files, a result whose header does not match the job, a
// missing or mismatched sidecar.
CheckOutcome RunSelfCheck(const std::filesystem::path& folder, const std::filesystem::path& result,
                          CalculationOptions options = {},
                          const std::filesystem::path& conditionsFile = {});

// Compares one region's cells of the result and of the calculation.
RegionComparison CompareRegion(const Region& region, const std::vector<float>& monteCarlo,
                               const std::vector<float>& relativeErrors, double referenceError,
                               const std::vector<CellMoments>& deterministic,
                               double airKermaReference);

// The line that says what made a result: the program, its version and the
// run's estimator, mode, threads, ranks and start from the record beside it,
// or that no record of this result is there. The record's texts are escaped.
std::string MadeByLine(const std::optional<RunRecord>& record);

// The table printed for an outcome, one row per region and a verdict line.
std::string FormatOutcome(const CheckOutcome& outcome);

}  // namespace tsl2::check
