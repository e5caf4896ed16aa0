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
#include <ostream>
#include <streambuf>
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

// Runs simulate() runs times and prints each run's speed and the median.
template <class Simulate>
Rates Measure(const char* label, long long histories, int runs, bool print, Simulate simulate) {
  std::vector<double> rates;
  std::vector<double> cpuRates;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    simulate();
    const double cpu = CpuSeconds() - cpuStart;
    const double seconds = Seconds(std::chrono::steady_clock::now() - start);
    rates.push_back(static_cast<double>(histories) / seconds);
    cpuRates.push_back(static_cast<double>(histories) / cpu);
    if (print) {
      std::printf(
          "%s run %d: %lld histories in %.3f s (%.3f s processor): %.3f million histories/s "
          "(%.3f per processor second)\n",
          label, run + 1, histories, seconds, cpu, rates.back() / 1e6, cpuRates.back() / 1e6);
    }
  }
  const Rates median{Median(rates), Median(cpuRates)};
  if (print) {
    std::printf("%s median: %.3f million histories/s (%.3f per processor second)\n", label,
                median.wall / 1e6, median.cpu / 1e6);
  }
  return median;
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
    char label[64];
    std::snprintf(label, sizeof label, "parallel, %d MPI ranks x 1 thread", ranks.size());
    Measure(label, perRun, runs, print, [&] { parallel(1); });
    return 0;
  }

  DoseTally tally;
  NullBuffer nullBuffer;
  std::ostream progress(&nullBuffer);
  const Rates classic = Measure("classic", perRun, runs, true, [&] {
    tally = DoseTally();
    RandomGenerator random;
    RunSimulation(conditions, tables, random, tally, progress);
  });
  const Rates one = Measure("parallel, 1 thread", perRun, runs, true, [&] { parallel(1); });
  const Rates two = Measure("parallel, 2 threads", perRun, runs, true, [&] { parallel(2); });
  std::printf(
      "parallel 1 thread / classic: %.3f (processor time: %.3f); 2 threads / 1 thread: %.3f "
      "(processor time: %.3f)\n",
      one.wall / classic.wall, one.cpu / classic.cpu, two.wall / one.wall, two.cpu / one.cpu);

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
