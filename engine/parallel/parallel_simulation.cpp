#include "parallel_simulation.h"

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <variant>

#include "history_loop.h"
#include "philox_uniforms.h"
#include "tally_range.h"

namespace tsl2 {

ParallelInputs::ParallelInputs(const Conditions& c, const PhysicsTables& tables,
                               const ParallelSettings& settings)
    : conditions(c),
      transport(PrepareTransportTables(tables)),
      problem(c, transport),
      plan(PlanChunks(c)) {
  if (settings.estimator == Estimator::TrackLength) {
    deposition = std::make_unique<const DepositionTable>(
        PrepareDepositionTable(transport, settings.recoilScale));
  }
}

int UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count > 0) return count;
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? static_cast<int>(hardware) : 1;
}

ParallelSimulation::ParallelSimulation(const Conditions& conditions, const PhysicsTables& tables,
                                       ParallelSettings settings, RankGroup ranks)
    : settings_(settings), ranks_(ranks) {
  CheckConditionsForSimulation(conditions);
  CheckFixedTallyRange(conditions, tables);
  inputs_ = std::make_unique<ParallelInputs>(conditions, tables, settings_);
  if (settings_.threads < 1) settings_.threads = 1;
  if (settings_.estimator == Estimator::TrackLength && settings_.uncertainty) {
    tallies_.push_back(std::make_unique<FixedDoseTally>());
    squares_.push_back(std::make_unique<FixedSquareTally>());
    for (int t = 0; t < settings_.threads; ++t) {
      lines_.push_back(std::make_unique<TrackLengthTally>());
    }
    return;
  }
  for (int t = 0; t < settings_.threads; ++t) {
    tallies_.push_back(std::make_unique<FixedDoseTally>());
    if (settings_.uncertainty) squares_.push_back(std::make_unique<FixedSquareTally>());
  }
}

std::int64_t ParallelSimulation::RankChunkCount() const {
  const std::int64_t chunks = inputs_->plan.chunkCount;
  const std::int64_t rank = ranks_.rank();
  const std::int64_t size = ranks_.size();
  return rank < chunks ? (chunks - rank + size - 1) / size : 0;
}

namespace {

// What the threads of a rank share while they run: the next chunk to take,
// the chunks still running per (step, bin) pair, the histories done, and the
// wake-up of the console thread.
struct SharedWork {
  explicit SharedWork(std::size_t pairs) : remaining(pairs) {}
  std::atomic<std::int64_t> nextChunk{0};
  std::vector<std::atomic<std::int32_t>> remaining;
  std::atomic<std::int64_t> done{0};
  std::atomic<int> workersRunning{0};
  std::mutex mutex;
  std::condition_variable wake;
  bool progressDue = false;  // a chunk has ended since the console thread last looked
  // The first failure of a worker (a sampling loop that found no outcome),
  // rethrown on the console thread once every worker has stopped: an
  // exception must never leave a thread.
  std::exception_ptr failure;

  // Lets every worker stop after its current chunk.
  void StopTaking() { nextChunk.store(std::int64_t{1} << 62, std::memory_order_relaxed); }

  void Wake() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      progressDue = true;
    }
    wake.notify_one();
  }
};

// One thread's loop: takes the rank's chunks one at a time until none is
// left, each on its own stream, running its histories with runHistories
// (pair, histories, generator, photon), which scores into the thread's own
// tallies.
template <class Histories>
void RunChunks(const ParallelInputs& in, std::uint64_t seed, const RankGroup& ranks,
               std::int64_t rankChunks, SharedWork& work, Histories&& runHistories) {
  PhotonState photon;
  PhiloxUniforms random(StreamKey{});
  for (;;) {
    const std::int64_t i = work.nextChunk.fetch_add(1, std::memory_order_relaxed);
    if (i >= rankChunks) break;
    const Chunk chunk = in.plan.ChunkAt(ranks.rank() + i * ranks.size());
    const StepBin& s = in.plan.stepBins[static_cast<std::size_t>(chunk.stepBin)];
    random.Restart({seed, s.AngleStep, s.EnergyBin, chunk.number});
    runHistories(PairStart(s, in.transport), chunk.histories, random, photon);
    work.done.fetch_add(chunk.histories, std::memory_order_relaxed);
    if (work.remaining[static_cast<std::size_t>(chunk.stepBin)].fetch_sub(
            1, std::memory_order_acq_rel) == 1) {
      work.Wake();
    }
  }
}

// Adds every thread's tally into the first, freeing each once it is added.
// Exact sums: the order of the additions cannot matter.
template <class Tally>
Tally& SumIntoFirst(std::vector<std::unique_ptr<Tally>>& tallies) {
  Tally& total = *tallies.front();
  for (std::size_t t = 1; t < tallies.size(); ++t) {
    total.Add(*tallies[t]);
    tallies[t].reset();
  }
  return total;
}

// A thread's sums, one kind per estimator and uncertainty, chosen once for
// the thread, each making the scorer that scores into it: for the collision
// estimator its tally (and squares); for the track-length estimator its cell
// lines (with the rank's carry for the squares), or its tally alone without
// the uncertainty. The scorers are made in place: they flush when they go.
struct CollisionSums {
  FixedDoseTally* tally;
  FixedDoseScorer Scorer(const ParallelInputs&) const { return FixedDoseScorer(*tally); }
};
struct CollisionSquareSums {
  FixedDoseTally* tally;
  FixedSquareTally* squares;
  HistoryScorer<FixedDoseTally> Scorer(const ParallelInputs&) const {
    return HistoryScorer<FixedDoseTally>(*tally, *squares);
  }
};
struct TrackLengthSums {
  FixedDoseTally* tally;
  TrackLengthDoseScorer Scorer(const ParallelInputs& in) const {
    return TrackLengthDoseScorer(*in.deposition, *tally);
  }
};
struct TrackLengthSquareSums {
  TrackLengthTally* lines;
  SquareCarry* carry;
  TrackLengthScorer Scorer(const ParallelInputs& in) const {
    return TrackLengthScorer(*in.deposition, *lines, *carry);
  }
};
using ThreadSums =
    std::variant<CollisionSums, CollisionSquareSums, TrackLengthSums, TrackLengthSquareSums>;

// One thread. A failure (a sampling loop that found no outcome) stops every
// worker and is kept for the console thread: an exception must never leave a
// thread.
void RunWorker(const ParallelInputs& in, std::uint64_t seed, const RankGroup& ranks,
               std::int64_t rankChunks, SharedWork& work, ThreadSums sums) {
  try {
    std::visit(
        [&](const auto& threadSums) {
          auto scorer = threadSums.Scorer(in);
          RunChunks(in, seed, ranks, rankChunks, work,
                    [&](const StepBinStart& pair, std::int32_t histories, PhiloxUniforms& random,
                        PhotonState& photon) {
                      RunHistories(in.problem, pair, histories, random, photon, scorer);
                    });
        },
        sums);
  } catch (...) {
    {
      const std::lock_guard<std::mutex> lock(work.mutex);
      if (!work.failure) work.failure = std::current_exception();
    }
    work.StopTaking();
  }
  work.workersRunning.fetch_sub(1, std::memory_order_acq_rel);
  work.Wake();
}

}  // namespace

void ParallelSimulation::Run(ProgressSink& progress) {
  const ParallelInputs& in = *inputs_;
  const ChunkPlan& plan = in.plan;
  const std::int64_t rankChunks = RankChunkCount();

  SharedWork work(plan.stepBins.size());
  std::int64_t rankHistories = 0;
  for (std::int64_t i = 0; i < rankChunks; ++i) {
    const Chunk chunk = plan.ChunkAt(ranks_.rank() + i * ranks_.size());
    work.remaining[static_cast<std::size_t>(chunk.stepBin)].fetch_add(1);
    rankHistories += chunk.histories;
  }

  // The console thread reports the pairs in loop order as they complete;
  // a rank that sees only its share scales its count to the whole run.
  std::size_t reported = 0;
  auto report = [&] {
    while (reported < plan.stepBins.size() &&
           work.remaining[reported].load(std::memory_order_acquire) == 0) {
      const StepBin& s = plan.stepBins[reported];
      progress.StepBinReached(s.AngleStep, s.EnergyBin, in.conditions.TopEnergyBin);
      ++reported;
    }
    const std::int64_t done = work.done.load(std::memory_order_relaxed);
    const std::int64_t shown =
        rankHistories > 0 && rankHistories != plan.totalHistories
            ? static_cast<std::int64_t>(static_cast<double>(done) *
                                        static_cast<double>(plan.totalHistories) /
                                        static_cast<double>(rankHistories))
            : done;
    progress.HistoriesDone(shown, plan.totalHistories);
  };

  std::vector<std::thread> threads;
  threads.reserve(static_cast<std::size_t>(settings_.threads));
  work.workersRunning = settings_.threads;
  std::unique_ptr<SquareCarry> carry;
  if (!lines_.empty()) carry = std::make_unique<SquareCarry>(*squares_.front());
  for (int t = 0; t < settings_.threads; ++t) {
    const auto thread = static_cast<std::size_t>(t);
    ThreadSums sums;
    if (!lines_.empty()) {
      sums = TrackLengthSquareSums{lines_[thread].get(), carry.get()};
    } else if (in.deposition != nullptr) {
      sums = TrackLengthSums{tallies_[thread].get()};
    } else if (!squares_.empty()) {
      sums = CollisionSquareSums{tallies_[thread].get(), squares_[thread].get()};
    } else {
      sums = CollisionSums{tallies_[thread].get()};
    }
    try {
      threads.emplace_back(RunWorker, std::cref(in), settings_.seed, std::cref(ranks_), rankChunks,
                           std::ref(work), sums);
    } catch (const std::system_error& error) {
      // The system refused a thread (a process or memory limit): the ones
      // already running must be stopped and joined, since a joinable thread
      // left to its destructor ends the program without a report.
      work.StopTaking();
      for (std::thread& started : threads) started.join();
      throw std::runtime_error("cannot start worker thread " + std::to_string(t + 1) + " of " +
                               std::to_string(settings_.threads) + ": " + error.what());
    }
  }
  // A console that fails (a closed pipe) stops the workers; the failure is
  // rethrown once they have all been joined.
  std::exception_ptr consoleFailure;
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(work.mutex);
      work.wake.wait_for(lock, std::chrono::milliseconds(100), [&] { return work.progressDue; });
      work.progressDue = false;
    }
    if (!consoleFailure) {
      try {
        report();
      } catch (...) {
        consoleFailure = std::current_exception();
        work.StopTaking();
      }
    }
    if (work.workersRunning.load(std::memory_order_acquire) == 0) break;
  }
  for (std::thread& thread : threads) thread.join();
  if (work.failure) std::rethrow_exception(work.failure);
  if (consoleFailure) std::rethrow_exception(consoleFailure);
  report();
  progress.Finished();

  // The cell lines of the track-length estimator: each thread's into the
  // rank's totals, freed once added.
  for (std::unique_ptr<TrackLengthTally>& lines : lines_) {
    lines->AddInto(*tallies_.front(), *squares_.front());
    lines.reset();
  }
  lines_.clear();
  FixedDoseTally& total = SumIntoFirst(tallies_);
  ranks_.SumToRoot(total.values.data(), total.values.size());
  ranks_.SumToRoot(&total.AirKermaReference, 1);
  if (!squares_.empty()) {
    FixedSquareTally& squares = SumIntoFirst(squares_);
    ranks_.SumToRoot(squares.values.data(), squares.values.size());
    ranks_.SumToRoot(&squares.AirKermaSquares, 1);
  }
}

}  // namespace tsl2
