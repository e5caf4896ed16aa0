// The primary-dose check of a phantom job's run: the primary dose volume the
// run wrote beside the job (NAME_primary.nrrd) against the deterministic
// calculation of the same job, region by region, with the Monte Carlo's
// standard error predicted by the calculation's second moment.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "phantom_regions.h"
#include "primary_dose.h"
#include "self_check.h"

namespace tsl2::check {

// A region agrees when |ratio - 1| <= 3 sigma + 1 %: the deterministic
// calculation follows the engine's sampling exactly, and the volume holds
// floats, so only the integration's own error is allowed beyond the noise.
inline constexpr double PHANTOM_ALLOWED_BIAS = 0.01;
// A region whose predicted error is larger holds too few first interactions
// (a hole of air) for their sum to be near normal: it gets no verdict.
inline constexpr double LARGEST_JUDGED_ERROR = 0.2;

struct PhantomRegionComparison {
  PhantomRegion Cells;
  double LowCm[3] = {0, 0, 0};   // the box's faces
  double HighCm[3] = {0, 0, 0};  //
  std::string Medium;            // the medium's name, with its density when scaled
  double MonteCarlo = 0;         // mean primary dose of the volume's cells (per cent)
  double Deterministic = 0;      // the same from the calculation
  double Ratio = 0;              // MonteCarlo / Deterministic
  double RelativeError = 0;      // predicted relative standard error of MonteCarlo
  double Limit = 0;              // allowed |Ratio - 1|
  bool Judged = false;           // RelativeError is small enough for a verdict
  bool Agrees = false;
};

struct PhantomCheckOutcome {
  std::string JobName;
  std::string JobSummary;  // the job in one line
  std::string MadeBy;      // the program and the run that made the volumes, in one line
  double ReferenceError = 0;
  std::vector<PhantomRegionComparison> Regions;
  bool AllAgree = false;  // every judged region agrees, and there is one
};

// Checks the run of the job file: reads the job as the engine does (data
// files from the job's folder, then the installed ones), the run record and
// the primary volume beside it. Throws CheckInputError for bad input: a job
// that cannot be read, no record of its run or one made from another job
// file, a volume that is missing, not the record's or not on the job's
// grid, a phantom with no room for the check's regions.
PhantomCheckOutcome RunPhantomCheck(const std::filesystem::path& jobFile,
                                    CalculationOptions options = {});

// The comparison of one region: the volume's values (per cent, grid order)
// against the calculation's expected energy (keV) in it and the reference.
PhantomRegionComparison ComparePhantomRegion(const PhantomRegion& region, const VolumeGrid& grid,
                                             const std::vector<float>& primary,
                                             const RegionMoments& expected, double density,
                                             const ReferenceMoments& reference);

// The table printed for an outcome, one row per region and a verdict line.
std::string FormatPhantomOutcome(const PhantomCheckOutcome& outcome);

}  // namespace tsl2::check
