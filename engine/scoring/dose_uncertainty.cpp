#include "dose_uncertainty.h"

#include <algorithm>
#include <cmath>

#include "median.h"
#include "result_file.h"
#include "uncertainty_format.h"

namespace tsl2 {

// The histories are drawn in strata (fixed counts per projection step and
// energy bin), while this treats them as one sample. The stratified variance
// is smaller by the spread of the strata's mean contributions, which is of
// the order of the chance that one history contributes at all: below 10^-3
// for a 1 mm cell and 1/400 for the reference window, so the estimate errs
// by less than that, on the safe side.
double RelativeErrorOfSum(double sum, double squares, double histories) {
  if (sum == 0.0 || histories < 2.0) return 0.0;
  // squares / sum^2 >= 1 / n exactly (Cauchy-Schwarz); rounding may put it
  // a hair below, and the square root must not see a negative number.
  const double excess = std::max(0.0, squares / (sum * sum) - 1.0 / histories);
  return std::sqrt(excess * histories / (histories - 1.0));
}

DoseUncertainty EstimateUncertainty(const DoseTally& raw, const SquareTally& squares,
                                    std::int64_t histories) {
  const double n = static_cast<double>(histories);
  DoseUncertainty u;
  u.ReferenceError = RelativeErrorOfSum(raw.AirKermaReference, squares.AirKermaSquares, n);
  // The normalised dose is a ratio, cell sum over reference sum, so its
  // relative variance is the sum of theirs less twice their relative
  // covariance. The covariance is left out. It is positive only through the
  // histories that pass the reference window and then deposit in the cell:
  // at most twice the reference's relative variance times the share of the
  // cell's dose they give, while the cell, far smaller than the window, gets
  // deposits from a small part of them, so its own relative variance is
  // hundreds of times the reference's wherever that share is large (the
  // central ray). Elsewhere the covariance is about -1 / n, negligible. So
  // leaving it out overstates a few cells' errors by under 1 % and
  // understates none measurably.
  const double reference2 = u.ReferenceError * u.ReferenceError;
  u.errors.assign(SQUARE_COMPONENTS * GRID_CELLS, 0.0);
  std::vector<double> totals;
  totals.reserve(GRID_CELLS);
  for (std::uint32_t cell = 0; cell < GRID_CELLS; ++cell) {
    const double primary = raw.values[2 * std::size_t{cell}];
    const double scattered = raw.values[2 * std::size_t{cell} + 1];
    const double sums[SQUARE_COMPONENTS] = {primary, scattered, primary + scattered};
    for (int c = 1; c <= SQUARE_COMPONENTS; ++c) {
      const double sum = sums[c - 1];
      if (sum == 0.0) continue;
      const std::size_t i = SquareTally::Index(cell, c);
      const double own = RelativeErrorOfSum(sum, squares.values[i], n);
      u.errors[i] = std::sqrt(own * own + reference2);
    }
    if (sums[2] != 0.0) totals.push_back(u.errors[SquareTally::Index(cell, 3)]);
  }
  u.CellsWithDose = static_cast<std::int64_t>(totals.size());
  if (!totals.empty()) u.MedianTotalError = MedianOf(totals);
  return u;
}

void WriteUncertainty(const Conditions& conditions, const DoseUncertainty& uncertainty,
                      const std::filesystem::path& resultFile) {
  UncertaintyHeader header;
  header.Run = ResultHeaderOf(conditions);
  header.ReferenceError = uncertainty.ReferenceError;
  WriteUncertaintyFile(UncertaintyFileFor(resultFile), header,
                       [&](int component, int cellY, int cellZ, double* values) {
                         for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
                           values[cellX - 1] = uncertainty.at(component, cellX, cellY, cellZ);
                         }
                       });
}

std::string WriteUncertainty(SafeFileWriter& out, const Conditions& conditions,
                             const DoseUncertainty& uncertainty, const std::string& resultSha256,
                             const std::string& estimator) {
  UncertaintyHeader header;
  header.Run = ResultHeaderOf(conditions);
  header.ReferenceError = uncertainty.ReferenceError;
  header.ResultSha256 = resultSha256;
  header.Estimator = estimator;
  return WriteUncertaintyFile(
      out, header, [&](int component, int cellY, int cellZ, double* values) {
        for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
          values[cellX - 1] = uncertainty.at(component, cellX, cellY, cellZ);
        }
      });
}

}  // namespace tsl2
