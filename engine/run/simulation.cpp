#include "simulation.h"

#include <memory>
#include <system_error>

#include "engine_error.h"
#include "console_text.h"
#include "file_name_text.h"
#include "history_loop.h"
#include "photon_transport.h"
#include "result_file.h"
#include "run_files.h"
#include "source_sampling.h"
#include "transport_tables.h"
#include "uncertainty_format.h"

namespace tsl2 {

namespace {

// The projection loop on one generator sequence, scoring through scorer
// (with or without the squares).
template <class Scorer>
void RunPairs(const Conditions& conditions, const TransportTables& transport,
              const BeamSource& source, RandomGenerator& random, DoseTally& tally, Scorer& scorer,
              ProgressSink& progress) {
  PhotonState photon;
  const std::int64_t total = RunHistoryCount(conditions);
  std::int64_t done = 0;
  for (int angleStep = 1; angleStep <= PROJECTION_STEPS; ++angleStep) {
    StepBinStart pair;
    pair.ProjectionAngle = ProjectionAngleOf(angleStep);
    pair.focal = FocalSpotAt(pair.ProjectionAngle, conditions.SourceAxisDistance);
    for (int energyBin = FIRST_ENERGY_BIN; energyBin <= conditions.TopEnergyBin; ++energyBin) {
      progress.StepBinReached(angleStep, energyBin, conditions.TopEnergyBin);
      const std::int32_t histories = BinHistories(conditions, energyBin);
      if (histories < 1) continue;
      pair.EnergyBin = energyBin;
      pair.start = transport.BinCoefficients[energyBin];
      RunHistories(source, transport, pair, histories, random, photon, tally, scorer);
      done += histories;
      progress.HistoriesDone(done, total);
    }
  }
  progress.Finished();
}

}  // namespace

std::int64_t RunHistoryCount(const Conditions& conditions) {
  std::int64_t total = 0;
  for (int bin = FIRST_ENERGY_BIN; bin <= conditions.TopEnergyBin; ++bin) {
    total += BinHistories(conditions, bin);
  }
  return total * PROJECTION_STEPS;
}

void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, ProgressSink& progress,
                   SquareTally* squares) {
  CheckConditionsForSimulation(conditions);
  // Prepared once; the history loop below allocates nothing.
  const auto transport = std::make_unique<const TransportTables>(PrepareTransportTables(tables));
  const BeamSource source(conditions);
  if (squares != nullptr) {
    HistoryScorer<DoseTally> scorer(tally, *squares);  // flushed into tally on return
    RunPairs(conditions, *transport, source, random, tally, scorer, progress);
  } else {
    DoseScorer scorer(tally);
    RunPairs(conditions, *transport, source, random, tally, scorer, progress);
  }
}

void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, std::ostream& progress,
                   SquareTally* squares) {
  ProgressLines lines(progress);
  RunSimulation(conditions, tables, random, tally, lines, squares);
}

void WriteResult(const Conditions& conditions, DoseTally& tally,
                 const std::filesystem::path& folder) {
  const std::filesystem::path file = ResultFilePath(conditions, folder);
  NormaliseDose(tally);
  WriteResultFile(file, conditions, tally);
}

DoseUncertainty WriteResultAndUncertainty(const Conditions& conditions, DoseTally& tally,
                                          const SquareTally& squares, std::int64_t histories,
                                          const std::filesystem::path& folder) {
  const RunOutputs outputs(conditions, folder);
  return WriteRunFiles(outputs, conditions, tally, squares, histories, RunFacts{});
}

}  // namespace tsl2
