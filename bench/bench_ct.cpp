// Speed of a CT job against the homogeneous cylinder it stands for:
// histories per processor second of the simulation alone, one thread,
// track-length estimator, on the same 2 x 2 x 2.5 mm grid. The CT is a
// 512 x 512 x 100 series of 0.977 mm pixels and 2.5 mm slices holding a
// 32 cm soft-tissue cylinder in air, built in memory (no DICOM files: the
// reader is not what is timed). The aim is at least half the cylinder's
// speed. A boundary is only where the medium changes, so the same CT with
// a scanner's noise (every voxel of the body its own density, 1 % apart,
// as +-10 HU make them) is timed too: there every voxel crossed is a
// boundary.
//
//   tsl2_bench_ct [histories per run = 2e5] [runs = 3]
#include <algorithm>
#include <cmath>
#include <cstdint>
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
#include "voxel_shape.h"

namespace {

namespace fs = std::filesystem;

// Histories per processor second of a run, with and without the cost a run
// has outside its histories (clearing and folding the grid each batch),
// measured on a run of one history a chunk as tsl2_bench_phantom does.
struct Speeds {
  double whole = 0;
  double marginal = 0;
};

Speeds Speed(tsl2::PhantomProblem& problem, double histories, int runs) {
  // Processor time: one thread, so the machine's other work does not count.
  auto processorSeconds = [&](double n, std::uint64_t seed) {
    problem.histories = n;
    tsl2::PhantomSettings settings;
    settings.seed = seed;
    settings.estimator = tsl2::Estimator::TrackLength;
    const std::clock_t start = std::clock();
    const tsl2::PhantomSums sums = tsl2::RunPhantomSimulation(problem, settings, {});
    return std::pair{static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC,
                     static_cast<double>(sums.histories)};
  };
  const double fixed = processorSeconds(720, 99).first;
  std::vector<double> whole;
  std::vector<double> marginal;
  for (int r = 0; r < runs; ++r) {
    const auto [seconds, n] = processorSeconds(histories, static_cast<std::uint64_t>(r));
    whole.push_back(n / seconds / 1e6);
    marginal.push_back(n / std::max(seconds - fixed, 1e-9) / 1e6);
  }
  std::sort(whole.begin(), whole.end());
  std::sort(marginal.begin(), marginal.end());
  return {whole[whole.size() / 2], marginal[marginal.size() / 2]};
}

}  // namespace

int main(int argc, char** argv) {
  const double histories = argc > 1 ? std::atof(argv[1]) : 2e5;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path folder = fs::temp_directory_path() / "tsl2_bench_ct";
  fs::create_directories(folder);
  // The cylinder, 25 cm long as the series, on the series' grid; a hair of air at its edge
  // brings air into the run's media for the CT's room.
  const fs::path job = folder / "bench.json";
  std::ofstream(job) << R"({"result": "bench", "spectrum": ")" << TSL2_SPECTRUM
                     << R"(", "sad_cm": 60, "beam_cm": [50, 4], "histories": )" << histories
                     << R"(, "phantom": {"shape": "cylinder", "diameter_cm": 32, "length_cm": 25,
                       "material": "soft_tissue", "inserts": [{"x_cm": 15.9, "z_cm": 0,
                       "diameter_cm": 0.1, "length_cm": 25, "material": "air"}]},
                       "grid": {"cell_mm": [2, 2.5, 2], "extent_cm": [50, 25, 50]}})";
  tsl2::PhantomJobInputs inputs =
      tsl2::ReadPhantomJobInputs(job, tsl2::DataFolders{TSL2_DATA_DIR, {}});
  tsl2::PrepareTrackLength(inputs.problem);
  const Speeds cylinder = Speed(inputs.problem, histories, runs);

  constexpr int PIXELS = 512;
  constexpr int SLICES = 100;
  constexpr double PIXEL_CM = 50.0 / PIXELS;
  constexpr double SLICE_CM = 0.25;
  tsl2::VoxelShape ct;
  ct.Place({PIXELS, SLICES, PIXELS}, {PIXEL_CM, SLICE_CM, PIXEL_CM},
           {-25.0, -SLICES * SLICE_CM / 2, -25.0});
  ct.voxels.resize(static_cast<std::size_t>(PIXELS) * PIXELS * SLICES);
  for (int z = 0; z < PIXELS; ++z) {
    for (int y = 0; y < SLICES; ++y) {
      for (int x = 0; x < PIXELS; ++x) {
        const double cx = ct.low[0] + (x + 0.5) * PIXEL_CM;
        const double cz = ct.low[2] + (z + 0.5) * PIXEL_CM;
        const bool body = std::hypot(cx, cz) <= 16.0;
        ct.voxels[static_cast<std::size_t>(x) +
                  static_cast<std::size_t>(PIXELS) *
                      (static_cast<std::size_t>(y) + static_cast<std::size_t>(SLICES) * z)] = {
            1.0f, static_cast<std::uint8_t>(body ? 0 : 1)};
      }
    }
  }
  ct.SurveyBricks();
  inputs.problem.shape = ct;
  const Speeds voxels = Speed(inputs.problem, histories, runs);
  // The noise: density scales of 0.98 to 1.02 in five steps, from a fixed
  // hash of the voxel's number, so every run sees the same CT.
  for (std::size_t i = 0; i < ct.voxels.size(); ++i) {
    if (ct.voxels[i].material != 0) continue;
    const std::uint64_t h = (i + 1) * 0x9E3779B97F4A7C15ull;
    ct.voxels[i].densityScale = 0.98f + 0.01f * static_cast<float>((h >> 33) % 5);
  }
  ct.SurveyBricks();
  inputs.problem.shape = std::move(ct);
  const Speeds noisy = Speed(inputs.problem, histories, runs);
  auto line = [&](const char* name, const Speeds& s) {
    std::printf(
        "%-37s %6.3f M histories per processor second (%3.0f %%), %6.3f without a run's fixed "
        "cost (%3.0f %%)\n",
        name, s.whole, 100.0 * s.whole / cylinder.whole, s.marginal,
        100.0 * s.marginal / cylinder.marginal);
  };
  std::printf("median of %d runs of %g histories, in per cent of the cylinder's\n", runs,
              histories);
  line("soft-tissue cylinder 32 cm", cylinder);
  line("the same as a 512 x 512 x 100 CT", voxels);
  line("the CT with noise in its densities", noisy);
  fs::remove_all(folder);
  return 0;
}
