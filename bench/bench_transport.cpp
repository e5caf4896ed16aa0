// Speed of the simulation on a fixed job: the example scan (SAD 60 cm, beam
// 40 x 10 cm, a = b = 20 cm) with a 120 kV-like spectrum, on the engine's
// physics data. Prints histories per second for each run and their median,
// for the classic run and the parallel mode on 1 and 2 threads, then the time
// to normalise and write the result file.
//
//   tsl2_bench_transport [histories per run = 5e6] [runs = 5] [data folder]
//
// Under mpirun it measures only the parallel mode, one thread per rank, the
// ranks sharing each run (rank 0 prints):
//
//   mpirun -np 2 tsl2_bench_transport 5e6 5
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine_error.h"
#include "mpi_session.h"
#include "parallel_simulation.h"
#include "physics_tables.h"
#include "result_file.h"
#include "simulation.h"
#include "source_sampling.h"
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

}  // namespace

int main(int argc, char** argv) {
  using namespace tsl2;
  const MpiSession mpi(argc, argv);
  const RankGroup& ranks = mpi.ranks();
  const bool print = ranks.isRoot();
  const float histories = argc > 1 ? std::strtof(argv[1], nullptr) : 5e6f;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::filesystem::path dataFolder = argc > 3 ? argv[3] : TSL2_DATA_DIR;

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
  long long perRun = 0;
  for (int bin = FIRST_ENERGY_BIN; bin <= conditions.TopEnergyBin; ++bin) {
    perRun += BinHistories(conditions, bin);
  }
  perRun *= PROJECTION_STEPS;

  NoProgress quiet;
  auto parallel = [&](int threads) {
    ParallelSimulation simulation(conditions, tables, ParallelSettings{threads, 0}, ranks);
    simulation.Run(quiet);
  };
  if (ranks.size() > 1) {
    std::vector<Mode> modes(1);
    modes[0].label = "parallel, " + std::to_string(ranks.size()) + " MPI ranks x 1 thread";
    modes[0].simulate = [&] { parallel(1); };
    modes[0].measuredShare = 1.0 / ranks.size();
    Measure(modes, perRun, runs, print);
    return 0;
  }

  DoseTally tally;
  NullBuffer nullBuffer;
  std::ostream progress(&nullBuffer);
  std::vector<Mode> modes(3);
  modes[0].label = "classic";
  modes[0].simulate = [&] {
    tally = DoseTally();
    RandomGenerator random;
    RunSimulation(conditions, tables, random, tally, progress);
  };
  modes[1].label = "parallel, 1 thread";
  modes[1].simulate = [&] { parallel(1); };
  modes[2].label = "parallel, 2 threads";
  modes[2].simulate = [&] { parallel(2); };
  const std::vector<Rates> median = Measure(modes, perRun, runs, true);
  std::printf(
      "parallel 1 thread / classic: %.3f (processor time: %.3f); 2 threads / 1 thread: %.3f "
      "(processor time: %.3f)\n",
      median[1].wall / median[0].wall, median[1].cpu / median[0].cpu,
      median[2].wall / median[1].wall, median[2].cpu / median[1].cpu);

  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / "tsl2_bench_result.tsl2";
  const auto start = std::chrono::steady_clock::now();
  NormaliseDose(tally);
  const auto normalised = std::chrono::steady_clock::now();
  WriteResultFile(file, conditions, tally);
  const auto written = std::chrono::steady_clock::now();
  std::printf("normalise: %.3f s, write %s: %.3f s\n", Seconds(normalised - start), file.c_str(),
              Seconds(written - normalised));
  std::filesystem::remove(file);
  return 0;
}
