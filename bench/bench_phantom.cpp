// Speed of phantom jobs: histories per processor second of the simulation
// alone (the problem is built and the cells measured outside the timing), so
// that a busy machine still gives comparable figures, on one thread,
// for the example racetrack as a phantom job, a homogeneous PMMA cylinder of
// 32 cm and the 32 cm CTDI phantom with its five air holes, each on its own
// grid, with either estimator. Compare the racetrack with tsl2_bench_transport's
// parallel run on one thread, and the CTDI phantom with the cylinder: the holes cost
// what their boundaries cost, never a lookup per cell.
//
//   tsl2_bench_phantom [histories per run = 2e6] [runs = 3] [case [estimator]]
//
// case: only the cases whose name holds it ("racetrack", "CTDI", ...);
// estimator: only that one ("collision" or "track-length").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "phantom_job_run.h"
#include "phantom_simulation.h"

namespace {

namespace fs = std::filesystem;

struct Case {
  const char* name;
  const char* phantom;
  const char* cells;
  const char* extra;
};

}  // namespace

int main(int argc, char** argv) {
  const double histories = argc > 1 ? std::atof(argv[1]) : 2e6;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string only = argc > 3 ? argv[3] : "";
  const std::string onlyEstimator = argc > 4 ? argv[4] : "";
  const fs::path folder = fs::temp_directory_path() / "tsl2_bench_phantom";
  fs::create_directories(folder);
  const Case cases[] = {
      {"racetrack a = b = 20 cm, 36 projections",
       R"({"shape": "racetrack", "a_cm": 20, "b_cm": 20, "length_cm": 40})", "[1, 5, 1]",
       R"("beam_cm": [40, 10], "projections": 36,)"},
      {"the same racetrack on 4 x 5 x 4 mm cells",
       R"({"shape": "racetrack", "a_cm": 20, "b_cm": 20, "length_cm": 40})", "[4, 5, 4]",
       R"("beam_cm": [40, 10], "projections": 36,)"},
      {"PMMA cylinder 32 cm, no holes",
       R"({"shape": "cylinder", "diameter_cm": 32, "length_cm": 15, "material": "pmma"})",
       "[2, 5, 2]", R"("beam_cm": [50, 1],)"},
      {"CTDI phantom 32 cm, five air holes", R"({"shape": "ctdi", "diameter_cm": 32})", "[2, 5, 2]",
       R"("beam_cm": [50, 1],)"},
  };
  for (const Case& c : cases) {
    if (std::string(c.name).find(only) == std::string::npos) continue;
    const fs::path job = folder / "bench.json";
    std::ofstream(job) << R"({"result": "bench", "spectrum": ")" << TSL2_SPECTRUM
                       << R"(", "sad_cm": 60, )" << c.extra << R"( "histories": )" << histories
                       << R"(, "phantom": )" << c.phantom << R"(, "grid": {"cell_mm": )" << c.cells
                       << "}}";
    tsl2::PhantomJobInputs inputs =
        tsl2::ReadPhantomJobInputs(job, tsl2::DataFolders{TSL2_DATA_DIR, {}});
    tsl2::PrepareTrackLength(inputs.problem);
    for (const tsl2::Estimator estimator :
         {tsl2::Estimator::Collision, tsl2::Estimator::TrackLength}) {
      if (!onlyEstimator.empty() && tsl2::EstimatorName(estimator) != onlyEstimator) continue;
      // A run's cost outside its histories (clearing, the batches' folds over
      // every cell) from a run of one history a chunk; subtracted, the rate
      // is what a run of hundreds of millions of histories sees.
      auto processorSeconds = [&](double n, std::uint64_t seed) {
        tsl2::PhantomProblem& problem = inputs.problem;
        problem.histories = n;
        tsl2::PhantomSettings settings;
        settings.seed = seed;
        settings.estimator = estimator;
        const std::clock_t start = std::clock();
        const tsl2::PhantomSums sums = tsl2::RunPhantomSimulation(problem, settings, {});
        return std::pair{static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC,
                         static_cast<double>(sums.histories)};
      };
      const double fixed = processorSeconds(720, 99).first;
      std::vector<double> speeds;
      std::vector<double> marginal;
      for (int r = 0; r < runs; ++r) {
        const auto [seconds, n] = processorSeconds(histories, static_cast<std::uint64_t>(r));
        speeds.push_back(n / seconds / 1e6);
        marginal.push_back(n / std::max(seconds - fixed, 1e-9) / 1e6);
      }
      std::sort(speeds.begin(), speeds.end());
      std::sort(marginal.begin(), marginal.end());
      std::printf(
          "%-42s %-12s %6.3f M histories per processor second, %6.3f without the %.2f s "
          "a run costs outside its histories (median of %d)\n",
          c.name, std::string(tsl2::EstimatorName(estimator)).c_str(), speeds[speeds.size() / 2],
          marginal[marginal.size() / 2], fixed, runs);
    }
  }
  fs::remove_all(folder);
  return 0;
}
