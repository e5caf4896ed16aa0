// The innermost loop, shared by the classic run (one generator sequence, double
// sums) and the parallel one (a Philox stream per chunk, integer sums), with
// any scorer of scorer_protocol.h: a number of histories of one (projection
// step, energy bin) pair.
#pragma once

#include <cassert>
#include <cstdint>

#include "dose_scoring.h"
#include "history_scoring.h"
#include "photon_transport.h"
#include "projection_plan.h"
#include "scorer_protocol.h"
#include "source_sampling.h"
#include "transport_tables.h"

namespace tsl2 {

// What every history of one (projection step, energy bin) pair shares.
struct StepBinStart {
  float ProjectionAngle = 0;  // rad
  FocalSpot focal;
  int EnergyBin = 10;
  FlightCoefficients start;  // at the bin's energy
};

// The start shared by the histories of a pair of the plan that runs some.
inline StepBinStart PairStart(const ProjectionPair& pair, const TransportTables& tables) {
  StepBinStart start;
  start.ProjectionAngle = pair.ProjectionAngle;
  start.focal = pair.focal;
  start.EnergyBin = pair.EnergyBin;
  start.start = tables.BinCoefficients[static_cast<std::size_t>(pair.EnergyBin)];
  return start;
}

// The squares of a history that deposited in more cells than its scorer's
// list holds, scored exactly by running its transport again from its start
// (the photon as it entered and the generator's position then): each replay
// gathers the complete sums of the next cells in cell-number order, until
// every cell is done. The replays draw the same numbers as the first run, so
// the generator ends where that run left it. Rare and slow on purpose: it
// costs the common path nothing but a copy of the photon.
template <class Scorer, class Uniforms>
[[gnu::noinline, gnu::cold]] void ScoreSquaresByReplay(const ClassicProblem& problem,
                                                       const StepBinStart& pair,
                                                       const PhotonState& entered,
                                                       std::uint64_t position, Uniforms& random,
                                                       Scorer& scorer) {
  [[maybe_unused]] const std::uint64_t end = random.Position();
  std::int64_t bound = -1;
  for (;;) {
    random.Rewind(position);
    PhotonState photon = entered;
    typename Scorer::Replay cells(bound);
    TransportPhoton(photon, problem.tables, problem.geometry, random, cells, pair.start);
    assert(random.Position() == end);
    cells.FoldInto(scorer);
    if (!cells.more()) return;
    bound = cells.highest();
  }
}

// Runs histories one after another: each starts at the source (two draws,
// the air-kerma contribution into the scorer's reference tally) and, when its
// ray enters the phantom, is transported between the scorer's BeginHistory
// and EndHistory. Allocates nothing.
template <class Uniforms, HistoryScoring Scorer>
void RunHistories(const ClassicProblem& problem, const StepBinStart& pair, std::int32_t histories,
                  Uniforms& random, PhotonState& photon, Scorer& scorer) {
  const TransportTables& tables = problem.tables;
  for (std::int32_t history = 0; history < histories; ++history) {
    const HistoryStart h =
        StartHistory(problem.source, problem.geometry, tables, pair.ProjectionAngle, pair.focal,
                     pair.EnergyBin, random, photon, scorer.reference());
    if (h.addedAirKerma) scorer.AddReferenceSquare(h.AirKermaAmount);
    if (!h.entered) continue;
    scorer.BeginHistory();
    if constexpr (ReplaysOverflowingHistories<Scorer>) {
      const PhotonState entered = photon;
      const std::uint64_t position = random.Position();
      TransportPhoton(photon, tables, problem.geometry, random, scorer, pair.start);
      if (!scorer.EndHistory()) {
        ScoreSquaresByReplay(problem, pair, entered, position, random, scorer);
      }
    } else {
      TransportPhoton(photon, tables, problem.geometry, random, scorer, pair.start);
      scorer.EndHistory();
    }
  }
}

}  // namespace tsl2
