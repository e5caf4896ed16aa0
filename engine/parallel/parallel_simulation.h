// The parallel run: the chunks of the job shared among the MPI ranks and,
// within a rank, among its threads; each thread scoring into its own integer
// tally, the tallies summed exactly at the end. The result file is the same
// for any number of threads and ranks.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "chunk_plan.h"
#include "conditions.h"
#include "deposition_table.h"
#include "estimator.h"
#include "fixed_tally.h"
#include "mpi_session.h"
#include "physics_tables.h"
#include "progress_sink.h"
#include "source_sampling.h"
#include "square_tally.h"
#include "track_scoring.h"
#include "transport_tables.h"

namespace tsl2 {

struct ParallelSettings {
  int threads = 1;          // worker threads of this rank, at least 1
  std::uint64_t seed = 0;   // part of every chunk's stream key
  bool uncertainty = true;  // score the sums of squares (38.4 MB more per thread)
  Estimator estimator = Estimator::TrackLength;
  // Multiplies the mean recoil energy in k(E) of the track-length estimator:
  // 1 for the model's own; a test sets 0 to show that a wrong k is caught.
  double recoilScale = 1.0;
};

// The read-only part of a parallel run, shared by every thread.
struct ParallelInputs {
  ParallelInputs(const Conditions& conditions, const PhysicsTables& tables,
                 const ParallelSettings& settings);
  ParallelInputs(const ParallelInputs&) = delete;
  ParallelInputs& operator=(const ParallelInputs&) = delete;
  const Conditions& conditions;
  TransportTables transport;
  ClassicProblem problem;  // refers to transport
  ChunkPlan plan;
  // k(E) of the track-length estimator; null for the collision estimator.
  std::unique_ptr<const DepositionTable> deposition;
};

class ParallelSimulation {
 public:
  // Checks the tally range, plans the chunks and allocates one tally (and
  // one tally of squares) per thread: everything that can fail or allocate,
  // done before the first prompt. Throws EngineError when the job's sums
  // could overflow.
  ParallelSimulation(const Conditions& conditions, const PhysicsTables& tables,
                     ParallelSettings settings, RankGroup ranks);

  // Runs this rank's chunks on its threads, reporting to progress from the
  // calling thread, then sums the threads' tallies and the ranks' (onto rank
  // 0). On return, rank 0's total() holds the whole run's exact sums.
  void Run(ProgressSink& progress);

  const FixedDoseTally& total() const { return *tallies_.front(); }
  // The whole run's sums of squares (on rank 0, after Run), when scored.
  const FixedSquareTally* totalSquares() const {
    return squares_.empty() ? nullptr : squares_.front().get();
  }
  const ChunkPlan& plan() const { return inputs_->plan; }
  // How the run scores the dose (its name: EstimatorName).
  Estimator estimator() const { return settings_.estimator; }
  // The chunks of the plan that this rank runs: every size-th from its rank.
  std::int64_t RankChunkCount() const;

 private:
  std::unique_ptr<const ParallelInputs> inputs_;
  ParallelSettings settings_;
  RankGroup ranks_;
  // One per thread; with the track-length estimator and the uncertainty, the
  // rank's totals only (the threads score into their cell lines).
  std::vector<std::unique_ptr<FixedDoseTally>> tallies_;
  std::vector<std::unique_ptr<FixedSquareTally>> squares_;  // as tallies_, or none
  std::vector<std::unique_ptr<TrackLengthTally>> lines_;    // one per thread, or none
};

// Every core this process may run on (its CPU affinity), at least 1.
int UsableCores();

}  // namespace tsl2
