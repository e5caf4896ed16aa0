/*
 * Runs the classic simulation and writes its results. RunSimulation checks the conditions,
 * prepares the transport tables and the problem once, then picks the scorer: a HistoryScorer that
 * also fills the squares when squares is given, the plain DoseScorer otherwise. Either way
 * RunPairs walks the projection pairs on the one generator and reports progress. The ostream
 * overload only wraps the stream in ProgressLines. WriteResult normalises and writes the result
 * file alone, while WriteResultAndUncertainty checks and locks the outputs before writing all
 * three run files.
 */
#include "simulation.h"

#include <memory>
#include <system_error>

#include "engine_error.h"
#include "console_text.h"
#include "file_name_text.h"
#include "history_loop.h"
#include "photon_transport.h"
#include "projection_plan.h"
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
              const ClassicProblem& problem, RandomGenerator& random, Scorer& scorer,
              ProgressSink& progress) {
  PhotonState photon;
  // total is the run's whole count, against which the running done is reported after each pair.
  const std::int64_t total = RunHistoryCount(conditions);
  std::int64_t done = 0;
  ForEachProjectionPair(conditions, [&](const ProjectionPair& pair) {
    // Reported before the history check, so a pair with no histories still moves the progress on.
    progress.StepBinReached(pair.AngleStep, pair.EnergyBin, conditions.TopEnergyBin);
    // Pairs whose share rounded down to zero histories run nothing.
    if (pair.histories < 1) return;
    RunHistories(problem, PairStart(pair, transport), pair.histories, random, photon, scorer);
    done += pair.histories;
    progress.HistoriesDone(done, total);
  });
  progress.Finished();
}

}  // namespace

void RunSimulation(const Conditions& conditions, const PhysicsTables& tables,
                   RandomGenerator& random, DoseTally& tally, ProgressSink& progress,
                   SquareTally* squares) {
  CheckConditionsForSimulation(conditions);
  // Prepared once; the history loop below allocates nothing.
  const auto transport = std::make_unique<const TransportTables>(PrepareTransportTables(tables));
  const ClassicProblem problem(conditions, *transport);
  // Both branches run the same loop and differ only in the scorer type RunPairs is instantiated
  // with.
  if (squares != nullptr) {
    HistoryScorer<DoseTally> scorer(tally, *squares);  // flushed into tally on return
    RunPairs(conditions, *transport, problem, random, scorer, progress);
  } else {
    DoseScorer scorer(tally);
    RunPairs(conditions, *transport, problem, random, scorer, progress);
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
  // The constructor refuses a bad result name and takes the lock. The lock is held through the
  // whole write and released when outputs goes out of scope on return.
  const RunOutputs outputs(conditions, folder);
  // Default facts: classic mode, collision estimator, seed 0, one thread and one rank, start now.
  // The empty JobText makes the record read joken.dat when it is written.
  return WriteRunFiles(outputs, conditions, tally, squares, histories, RunFacts{});
}

}  // namespace tsl2
