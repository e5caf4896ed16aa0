// How far each cell's normalised dose can be trusted: the relative standard
// error of every cell's primary, scattered and total dose and of the
// air-kerma reference, estimated from the run's sums and sums of squares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "conditions.h"
#include "dose_tally.h"
#include "safe_file.h"
#include "square_tally.h"

namespace tsl2 {

// Relative standard error of a sum of histories independent contributions
// (sum, and sum of their squares); 0 for a zero sum. The unbiased estimate of
// one contribution's variance, (squares - sum^2 / n) / (n - 1), times n,
// over sum^2.
double RelativeErrorOfSum(double sum, double squares, double histories);

struct DoseUncertainty {
  double ReferenceError = 0;  // relative standard error of AirKermaReference
  // Relative standard error of the normalised dose: SQUARE_COMPONENTS per
  // cell (primary, scattered, total), cells in CellNumber order; 0 where the
  // component got no dose.
  std::vector<double> errors;
  // The median of the total dose's errors over the cells with dose, and
  // how many cells got dose.
  double MedianTotalError = 0;
  std::int64_t CellsWithDose = 0;

  double at(int component, int cellX, int cellY, int cellZ) const {
    return errors[SquareTally::Index(CellNumber(cellX, cellY, cellZ), component)];
  }
};

// The estimate from the raw sums (before NormaliseDose) and the squares of a
// run of histories histories.
DoseUncertainty EstimateUncertainty(const DoseTally& raw, const SquareTally& squares,
                                    std::int64_t histories);

// Writes the sidecar of the result file resultFile (NAME.err beside
// NAME.tsl2). Throws EngineError naming the file when it cannot be written.
void WriteUncertainty(const Conditions& conditions, const DoseUncertainty& uncertainty,
                      const std::filesystem::path& resultFile);

// The sidecar into a writer that the caller puts in place with the result,
// naming the result by the SHA-256 of its bytes and the run's estimator.
// Returns the SHA-256 of the sidecar's bytes.
std::string WriteUncertainty(SafeFileWriter& out, const Conditions& conditions,
                             const DoseUncertainty& uncertainty, const std::string& resultSha256,
                             const std::string& estimator);

}  // namespace tsl2
