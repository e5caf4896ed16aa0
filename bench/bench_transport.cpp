// Speed of the simulation on a fixed job: the example scan (SAD 60 cm, beam
// 40 x 10 cm, a = b = 20 cm) with a 120 kV-like spectrum, on the engine's
// physics data. Prints histories per second for each run and their median,
// for the classic run and the parallel mode on 1 and 2 threads with either
// dose estimator, with the uncertainty's scoring (as the engine runs) and
// without it, then the time to estimate the uncertainty and to normalise and
// write the result file and its sidecar, and last the two estimators' figure
// of merit: FOM = 1 / (sigma^2 T), sigma the median relative standard error
// of the total dose over the cells with dose, T the run's processor time, at
// the same history count. The tallies are allocated and cleared outside the
// timing.
//
//   tsl2_bench_transport [histories per run = 5e6] [runs = 5] [data folder]
//   tsl2_bench_transport 2e7 1 --fom     # only the figure of merit
//
// Under mpirun it measures only the parallel mode, one thread per rank, the
// ranks sharing each run (rank 0 prints):
//
//   mpirun -np 2 tsl2_bench_transport 5e6 5
#include <sys/resource.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "dose_uncertainty.h"
#include "engine_error.h"
#include "estimator.h"
#include "mpi_session.h"
#include "parallel_simulation.h"
#include "physics_tables.h"
#include "result_file.h"
#include "projection_plan.h"
#include "simulation.h"
#include "source_sampling.h"
#include "square_tally.h"
#include "uncertainty_format.h"
#include "transport_fixtures.h"
#include "progress.h"

namespace {

class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

double Seconds(std::chrono::steady_clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// Processor time of this process (s): on a machine shared with other work it
// measures the code rather than the queue for a core.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

struct Rates {
  double wall = 0;  // histories per second
  double cpu = 0;   // histories per processor second (all threads)
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// One way of running the job.
struct Mode {
  std::string label;
  std::function<void()> prepare = [] {};  // before the clock starts
  std::function<void()> simulate;
  // The part of the histories this process's processor time covers (1 /
  // ranks under MPI, whose other ranks have their own processors).
  double measuredShare = 1.0;
  std::vector<double> rates;     // histories per second
  std::vector<double> cpuRates;  // histories per processor second
};

// Runs every mode runs times, taking turns, so that a change in the load of
// a shared machine falls on all of them alike; prints each run and the
// medians.
std::vector<Rates> Measure(std::vector<Mode>& modes, long long histories, int runs, bool print) {
  for (int run = 0; run < runs; ++run) {
    for (Mode& mode : modes) {
      mode.prepare();
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = CpuSeconds();
      mode.simulate();
      const double cpu = CpuSeconds() - cpuStart;
      const double seconds = Seconds(std::chrono::steady_clock::now() - start);
      mode.rates.push_back(static_cast<double>(histories) / seconds);
      mode.cpuRates.push_back(static_cast<double>(histories) * mode.measuredShare / cpu);
      if (print) {
        std::printf(
            "%s run %d: %lld histories in %.3f s (%.3f s processor): %.3f million histories/s "
            "(%.3f per processor second)\n",
            mode.label.c_str(), run + 1, histories, seconds, cpu, mode.rates.back() / 1e6,
            mode.cpuRates.back() / 1e6);
      }
    }
  }
  std::vector<Rates> medians;
  for (const Mode& mode : modes) {
    medians.push_back({Median(mode.rates), Median(mode.cpuRates)});
    if (print) {
      std::printf("%s median: %.3f million histories/s (%.3f per processor second)\n",
                  mode.label.c_str(), medians.back().wall / 1e6, medians.back().cpu / 1e6);
    }
  }
  return medians;
}

// Peak resident memory of the process (MB) since the last ResetPeakMemory.
double PeakMemoryMB() {
  std::ifstream status("/proc/self/status");
  std::string key;
  for (double kilobytes = 0; status >> key;) {
    if (key == "VmHWM:" && status >> kilobytes) return kilobytes / 1024.0;
  }
  return 0;
}
void ResetPeakMemory() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct EstimatorFigures {
  double cpu = 0;   // processor seconds of the histories
  double wall = 0;  // seconds
  double medianError = 0;
  long long cellsWithDose = 0;
  double peakMB = 0;
};

// One parallel run of an estimator with its uncertainty, as the engine makes
// it: the sums converted and the errors estimated afterwards.
EstimatorFigures RunEstimator(const tsl2::Conditions& conditions, const tsl2::PhysicsTables& tables,
                              tsl2::Estimator estimator, int threads) {
  using namespace tsl2;
  ResetPeakMemory();
  EstimatorFigures f;
  auto raw = std::make_unique<DoseTally>();
  auto squares = std::make_unique<SquareTally>();
  NoProgress quiet;
  std::int64_t histories = 0;
  {
    ParallelSimulation simulation(conditions, tables, ParallelSettings{threads, 0, true, estimator},
                                  RankGroup());
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    simulation.Run(quiet);
    f.cpu = CpuSeconds() - cpuStart;
    f.wall = Seconds(std::chrono::steady_clock::now() - start);
    ConvertToDoseTally(simulation.total(), *raw);
    ConvertToSquareTally(*simulation.totalSquares(), *squares);
    histories = simulation.plan().totalHistories;
  }
  const DoseUncertainty u = EstimateUncertainty(*raw, *squares, histories);
  f.medianError = u.MedianTotalError;
  f.cellsWithDose = u.CellsWithDose;
  f.peakMB = PeakMemoryMB();
  return f;
}

// The figure of merit of both estimators at the same history count, runs
// times each in turn (the median processor time; the errors repeat exactly).
void CompareEstimators(const tsl2::Conditions& conditions, const tsl2::PhysicsTables& tables,
                       long long histories, int runs, int threads) {
  using tsl2::Estimator;
  const Estimator estimators[] = {Estimator::Collision, Estimator::TrackLength};
  std::vector<EstimatorFigures> figures[2];
  for (int run = 0; run < runs; ++run) {
    for (int e = 0; e < 2; ++e) {
      figures[e].push_back(RunEstimator(conditions, tables, estimators[e], threads));
      const EstimatorFigures& f = figures[e].back();
      std::printf(
          "%s estimator, %d thread%s, run %d: %.3f s processor (%.3f s), median error %.3f %% "
          "over %lld cells, peak memory %.0f MB\n",
          std::string(tsl2::EstimatorName(estimators[e])).c_str(), threads, threads == 1 ? "" : "s",
          run + 1, f.cpu, f.wall, 100 * f.medianError, f.cellsWithDose, f.peakMB);
    }
  }
  double fom[2];
  for (int e = 0; e < 2; ++e) {
    std::vector<double> cpu, wall;
    for (const EstimatorFigures& f : figures[e]) {
      cpu.push_back(f.cpu);
      wall.push_back(f.wall);
    }
    const double t = Median(cpu);
    const double sigma = figures[e].front().medianError;
    fom[e] = 1.0 / (sigma * sigma * t);
    std::printf(
        "%s estimator: %lld histories, median error %.3f %%, %.3f s processor: %.3f million "
        "histories per processor second (%.3f per second), FOM %.4g /s, peak memory %.0f MB\n",
        std::string(tsl2::EstimatorName(estimators[e])).c_str(), histories, 100 * sigma, t,
        static_cast<double>(histories) / t / 1e6,
        static_cast<double>(histories) / Median(wall) / 1e6, fom[e], figures[e].front().peakMB);
  }
  std::printf("FOM track-length / collision: %.2f (time ratio %.2f, variance ratio %.1f)\n",
              fom[1] / fom[0],
              Median([&] {
                std::vector<double> v;
                for (const auto& f : figures[1]) v.push_back(f.cpu);
                return v;
              }()) /
                  Median([&] {
                    std::vector<double> v;
                    for (const auto& f : figures[0]) v.push_back(f.cpu);
                    return v;
                  }()),
              (figures[0].front().medianError * figures[0].front().medianError) /
                  (figures[1].front().medianError * figures[1].front().medianError));
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tsl2;
  const MpiSession mpi(argc, argv);
  const RankGroup& ranks = mpi.ranks();
  const bool print = ranks.isRoot();
  float histories = 5e6f;
  int runs = 5;
  std::string dataFolderText = TSL2_DATA_DIR;
  CLI::App app{"Transport speed of the classic and parallel runs, in histories per second"};
  app.add_option("histories", histories, "histories of the bundled job per run")
      ->check(CLI::Range(1e3f, 1e10f));
  app.add_option("runs", runs, "runs of each mode; the medians are reported")
      ->check(CLI::Range(1, 1000));
  app.add_option("data-folder", dataFolderText, "folder of the physics tables");
  bool fomOnly = false;
  app.add_flag("--fom", fomOnly, "only the estimators' figure of merit (one thread)");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    return print ? app.exit(e) : 2;
  }
  const std::filesystem::path dataFolder = dataFolderText;

  PhysicsTables tables;
  try {
    tables = ReadPhysicsTables(dataFolder);
    if (print) std::printf("physics data: %s\n", dataFolder.c_str());
  } catch (const EngineError& e) {
    if (print) {
      std::printf("physics data not readable (%s): using the test fixtures' tables\n", e.what());
    }
    tables = fixtures::MakeTables();
  }
  const Conditions conditions = fixtures::MakeExampleConditions(histories);
  const long long perRun = RunHistoryCount(conditions);

  if (fomOnly) {
    if (print) CompareEstimators(conditions, tables, perRun, runs, 1);
    return 0;
  }

  NoProgress quiet;
  std::unique_ptr<ParallelSimulation> simulation;
  auto parallel = [&](Mode& mode, int threads, bool uncertainty,
                      Estimator estimator = Estimator::Collision) {
    mode.prepare = [&, threads, uncertainty, estimator] {
      simulation.reset();
      simulation = std::make_unique<ParallelSimulation>(
          conditions, tables, ParallelSettings{threads, 0, uncertainty, estimator}, ranks);
    };
    mode.simulate = [&] { simulation->Run(quiet); };
  };
  if (ranks.size() > 1) {
    std::vector<Mode> modes(2);
    for (int m = 0; m < 2; ++m) {
      modes[m].label = "parallel, " + std::to_string(ranks.size()) +
                       " MPI ranks x 1 thread, track-length" +
                       (m == 0 ? ", uncertainty" : ", no uncertainty");
      parallel(modes[m], 1, m == 0, Estimator::TrackLength);
      modes[m].measuredShare = 1.0 / ranks.size();
    }
    Measure(modes, perRun, runs, print);
    return 0;
  }

  auto tally = std::make_unique<DoseTally>();
  auto squares = std::make_unique<SquareTally>();
  NullBuffer nullBuffer;
  std::ostream progress(&nullBuffer);
  std::vector<Mode> modes(10);
  for (int m = 0; m < 2; ++m) {
    const bool uncertainty = m == 0;
    Mode& mode = modes[static_cast<std::size_t>(m)];
    mode.label = uncertainty ? "classic, uncertainty" : "classic, no uncertainty";
    mode.prepare = [&] {
      std::fill(tally->values.begin(), tally->values.end(), 0.0);
      tally->AirKermaReference = 0;
      std::fill(squares->values.begin(), squares->values.end(), 0.0);
      squares->AirKermaSquares = 0;
    };
    mode.simulate = [&, uncertainty] {
      RandomGenerator random;
      RunSimulation(conditions, tables, random, *tally, progress,
                    uncertainty ? squares.get() : nullptr);
    };
  }
  // Modes 2..9: collision, track-length; 1 thread, 2 threads; with and
  // without the uncertainty.
  for (int m = 2; m < 10; ++m) {
    const Estimator estimator = (m - 2) / 4 == 0 ? Estimator::Collision : Estimator::TrackLength;
    const int threads = (m - 2) % 4 < 2 ? 1 : 2;
    const bool uncertainty = m % 2 == 0;
    modes[static_cast<std::size_t>(m)].label = "parallel, " + std::to_string(threads) +
                                               (threads == 1 ? " thread, " : " threads, ") +
                                               std::string(EstimatorName(estimator)) +
                                               (uncertainty ? ", uncertainty" : ", no uncertainty");
    parallel(modes[static_cast<std::size_t>(m)], threads, uncertainty, estimator);
  }
  const std::vector<Rates> median = Measure(modes, perRun, runs, true);
  simulation.reset();
  std::printf(
      "uncertainty on / off, processor time: classic %.3f; collision 1 thread %.3f, 2 threads "
      "%.3f; track-length 1 thread %.3f, 2 threads %.3f\n",
      median[0].cpu / median[1].cpu, median[2].cpu / median[3].cpu, median[4].cpu / median[5].cpu,
      median[6].cpu / median[7].cpu, median[8].cpu / median[9].cpu);
  std::printf(
      "parallel collision 1 thread / classic: %.3f (processor time: %.3f); 2 threads / 1 thread: "
      "%.3f (processor time: %.3f); track-length / collision, 1 thread with the uncertainty: "
      "%.3f (processor time %.3f)\n",
      median[2].wall / median[0].wall, median[2].cpu / median[0].cpu,
      median[4].wall / median[2].wall, median[4].cpu / median[2].cpu,
      median[6].wall / median[2].wall, median[6].cpu / median[2].cpu);

  // What follows the histories: one more classic run, timed as a whole.
  const std::filesystem::path folder = std::filesystem::temp_directory_path();
  const auto start = std::chrono::steady_clock::now();
  RandomGenerator random;
  modes[0].prepare();
  RunSimulation(conditions, tables, random, *tally, progress, squares.get());
  const auto simulated = std::chrono::steady_clock::now();
  const DoseUncertainty uncertainty = EstimateUncertainty(*tally, *squares, perRun);
  const auto estimated = std::chrono::steady_clock::now();
  NormaliseDose(*tally);
  const auto normalised = std::chrono::steady_clock::now();
  const std::filesystem::path file = folder / "tsl2_bench_result.tsl2";
  WriteResultFile(file, conditions, *tally);
  const auto written = std::chrono::steady_clock::now();
  WriteUncertainty(conditions, uncertainty, file);
  const auto sidecar = std::chrono::steady_clock::now();
  std::printf(
      "one more classic run: %.3f s; estimate the uncertainty: %.3f s (reference %.2f %%, "
      "median total %.2f %% over %lld cells); normalise: %.3f s; write the result: %.3f s, "
      "the sidecar: %.3f s\n",
      Seconds(simulated - start), Seconds(estimated - simulated), 100 * uncertainty.ReferenceError,
      100 * uncertainty.MedianTotalError, static_cast<long long>(uncertainty.CellsWithDose),
      Seconds(normalised - estimated), Seconds(written - normalised), Seconds(sidecar - written));
  std::filesystem::remove(file);
  std::filesystem::remove(UncertaintyFileFor(file));

  CompareEstimators(conditions, tables, perRun, 1, 1);
  return 0;
}
