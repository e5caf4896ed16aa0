// A stand-in for the engine's uncertainty sidecar until the engine writes
// one: the standard errors the primary tally of the check's regions must have,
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
#include "physics_tables.h"
#include "primary_dose.h"
#include "result_reader.h"
#include "sidecar_reader.h"

namespace tsl2::check::testing {

inline Sidecar PredictSidecar(const Conditions& conditions, const PhysicsTables& tables,
                              const std::array<std::string, RESULT_HEADER_LINES>& header) {
  const PrimaryDoseModel model(conditions, tables);
  const ReferenceMoments reference = model.Reference();
  Sidecar sidecar;
  sidecar.HeaderLines = header;
  sidecar.ReferenceError = std::sqrt(reference.Variance) / reference.Mean;
  sidecar.Primary.assign(GRID_CELLS, 0.0f);
  for (const Region& region : CheckRegions(conditions)) {
    const std::vector<CellMoments> cells = IntegrateCells(model, region);
    std::size_t k = 0;
    for (int cy = region.FirstCellY; cy <= region.LastCellY; ++cy) {
      for (int cz = region.FirstCellZ; cz <= region.LastCellZ; ++cz) {
        for (int cx = region.FirstCellX; cx <= region.LastCellX; ++cx, ++k) {
          const double own =
              cells[k].Mean > 0 ? cells[k].Variance / (cells[k].Mean * cells[k].Mean) : 0.0;
          sidecar.Primary[GridIndex(cx, cy, cz)] =
              static_cast<float>(std::sqrt(own + sidecar.ReferenceError * sidecar.ReferenceError));
        }
      }
    }
  }
  return sidecar;
}

// Writes the predicted sidecar beside the result file of the job in folder.
inline void WritePredictedSidecar(const std::filesystem::path& folder,
                                  const std::filesystem::path& result) {
  const Conditions conditions = ReadConditions(folder / "joken.dat");
  const PhysicsTables tables = ReadPhysicsTables(folder);
  const ResultPrimary dose = ReadResultPrimary(result);
  WriteSidecar(SidecarPathFor(result), PredictSidecar(conditions, tables, dose.HeaderLines));
}

}  // namespace tsl2::check::testing
