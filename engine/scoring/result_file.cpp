#include "result_file.h"

#include "engine_error.h"
#include "volume_grid.h"

namespace tsl2 {
namespace {

// cm^3, 0.005: the single nearest the grid's cell volume, as it always was.
constexpr float CELL_VOLUME = static_cast<float>(OCTANT_GRID.cellMm[0] * OCTANT_GRID.cellMm[1] *
                                                 OCTANT_GRID.cellMm[2] * 1e-3);
static_assert(CELL_VOLUME == 0.005f);

// The tally's rows in the order the writer asks for them.
ResultRowSource RowsOf(const DoseTally& tally) {
  return [&tally](int component, int cellY, int cellZ, double* values) {
    for (int cellX = 1; cellX <= CELLS_X; ++cellX) {
      values[cellX - 1] = tally.values[DoseTally::Index(component, cellX, cellY, cellZ)];
    }
  };
}

}  // namespace

void NormaliseDose(DoseTally& tally) {
  if (tally.AirKermaReference == 0.0) {
    throw EngineError(FailedOperation::FloatingPoint, "",
                      "division by zero in the dose normalisation: no history passed the "
                      "air-kerma reference window, so AirKermaReference is 0");
  }
  // The sums are kept in double for the run; each division takes the double
  // and stores its quotient as a single, as a single-precision tally would.
  const double reference8 = tally.AirKermaReference * 8.0;
  for (double& value : tally.values) {
    const float perVolume = static_cast<float>(value / static_cast<double>(CELL_VOLUME));
    value = static_cast<float>(static_cast<double>(perVolume) / reference8);
  }
}

ResultHeader ResultHeaderOf(const Conditions& conditions) {
  ResultHeader header;
  header.ConditionComment = conditions.Comment();
  header.SourceAxisDistance = conditions.SourceAxisDistance;
  header.BeamWidthRotation = conditions.BeamWidthRotation;
  header.BeamWidthAxial = conditions.BeamWidthAxial;
  header.PhantomA = conditions.PhantomA;
  header.PhantomB = conditions.PhantomB;
  header.HistoryCount = conditions.HistoryCount;
  return header;
}

void WriteResultFile(const std::filesystem::path& file, const Conditions& conditions,
                     const DoseTally& tally) {
  WriteResultFile(file, ResultHeaderOf(conditions), RowsOf(tally));
}

std::string WriteResultFile(SafeFileWriter& out, const Conditions& conditions,
                            const DoseTally& tally) {
  return WriteResultFile(out, ResultHeaderOf(conditions), RowsOf(tally));
}

}  // namespace tsl2
