// The uncertainty sidecar of a synthetic result (one made from the check's
// own deterministic tally, with no engine run, so no sidecar of its own):
// the standard errors the primary tally of the check's regions must have,
// predicted from the second moment of one history's deposit (a history puts
// its primary deposit in one cell at most, so a cell's tally over N histories
// has the variance N E[x^2] - N E[x]^2, the second term negligible for a
// cell), with the air-kerma reference's error added as the engine's
// estimator would. Cells outside the regions, and the scattered and total
// blocks, are written as 0: the check reads none of them.
#pragma once

#include <cmath>
#include <filesystem>

#include "check_regions.h"
#include "conditions.h"
#include "dose_grid.h"
#include "result_format.h"
#include "physics_tables.h"
#include "primary_dose.h"
#include "result_file.h"
#include "uncertainty_format.h"

namespace tsl2::check::testing {

// The predicted errors: the primary block in GridIndex order, the
// reference's error, for the job's conditions.
struct PredictedErrors {
  double ReferenceError = 0;
  std::vector<double> Primary;
};

inline PredictedErrors PredictErrors(const Conditions& conditions, const PhysicsTables& tables) {
  const PrimaryDoseModel model(conditions, tables);
  const ReferenceMoments reference = model.Reference();
  PredictedErrors errors;
  errors.ReferenceError = std::sqrt(reference.Variance) / reference.Mean;
  errors.Primary.assign(GRID_CELLS, 0.0);
  for (const Region& region : CheckRegions(conditions)) {
    const std::vector<CellMoments> cells = IntegrateCells(model, region);
    std::size_t k = 0;
    for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
      for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
        for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx, ++k) {
          const double own =
              cells[k].Mean > 0 ? cells[k].Variance / (cells[k].Mean * cells[k].Mean) : 0.0;
          errors.Primary[GridIndex(cx, cy, cz)] =
              std::sqrt(own + errors.ReferenceError * errors.ReferenceError);
        }
      }
    }
  }
  return errors;
}

// Writes the predicted sidecar beside the result file of the job in folder,
// with the format library's writer.
inline void WritePredictedSidecar(const std::filesystem::path& folder,
                                  const std::filesystem::path& result) {
  const Conditions conditions = ReadConditions(folder / "joken.dat");
  const PhysicsTables tables = ReadPhysicsTables(folder);
  const PredictedErrors errors = PredictErrors(conditions, tables);
  UncertaintyHeader header;
  header.Run = ResultHeaderOf(conditions);
  header.ReferenceError = errors.ReferenceError;
  WriteUncertaintyFile(
      UncertaintyFileFor(result), header, [&](int component, int cellY, int cellZ, double* values) {
        for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
          values[cellX - 1] = component == 1 ? errors.Primary[GridIndex(cellX, cellY, cellZ)] : 0.0;
        }
      });
}

}  // namespace tsl2::check::testing
