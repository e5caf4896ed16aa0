/*
 * Runs the classic simulation: for every projection step, and within it every energy bin, it runs
 * that pair's histories on the one generator sequence into the double tally and reports progress.
 * A separate call then normalises the tally and writes the result file.
 */
#include "simulation.h"

#include <memory>

#include "engine_error.h"
#include "engine_run.h"
#include "file_name_text.h"
#include "history_loop.h"
#include "photon_transport.h"
#include "result_file.h"
#include "source_sampling.h"
#include "transport_tables.h"

namespace tsl2 {

void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, ProgressSink& progress) {
  CheckConditionsForSimulation(conditions);
  // Prepared once; the history loop below allocates nothing.
  const auto transport = std::make_unique<const TransportTables>(PrepareTransportTables(tables));
  const BeamSource source(conditions);
  PhotonState photon;
  DoseScorer scorer(tally);  // flushed into tally on return
  std::int64_t total = 0;
  for (int bin = FIRST_ENERGY_BIN; bin <= conditions.TopEnergyBin; ++bin) {
    total += BinHistories(conditions, bin);
  }
  // Every step runs the same bins, so one sum over the bins times the step count gives the run's
  // total for the progress figures.
  total *= PROJECTION_STEPS;
  std::int64_t done = 0;
  for (int angleStep = 1; angleStep <= PROJECTION_STEPS; ++angleStep) {
    // Angle and focal spot are set once per step; the bin loop below overwrites only the bin
    // fields.
    PairStart pair;
    pair.ProjectionAngle = ProjectionAngleOf(angleStep);
    pair.focal = FocalSpotAt(pair.ProjectionAngle, conditions.SourceAxisDistance);
    for (int energyBin = FIRST_ENERGY_BIN; energyBin <= conditions.TopEnergyBin; ++energyBin) {
      progress.PairReached(angleStep, energyBin, conditions.TopEnergyBin);
      const std::int32_t histories = BinHistories(conditions, energyBin);
      if (histories < 1) continue;
      pair.EnergyBin = energyBin;
      pair.start = transport->BinCoefficients[energyBin];
      RunHistories(source, *transport, pair, histories, random, photon, tally, scorer);
      done += histories;
      progress.HistoriesDone(done, total);
    }
  }
  progress.Finished();
}

void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, std::ostream& progress) {
  ProgressLines lines(progress);
  RunSimulation(conditions, tables, random, tally, lines);
}

void WriteResult(const Conditions& conditions, DoseTally& tally,
                 const std::filesystem::path& folder) {
  const std::filesystem::path file = ResultFilePath(conditions, folder);
  // Normalises before writing, so the file carries the normalised tally rather than the raw sums.
  NormaliseDose(tally);
  WriteResultFile(file, conditions, tally);
}

}  // namespace tsl2
