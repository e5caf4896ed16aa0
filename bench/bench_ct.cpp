// Speed of a CT job against the homogeneous cylinder it stands for:
// histories per second of the simulation alone, one thread, track-length
// estimator, on the same 2 x 2 x 2.5 mm grid. The CT is a 512 x 512 x 100
// series of 0.977 mm pixels and 2.5 mm slices holding a 32 cm soft-tissue
// cylinder in air, built in memory (no DICOM files: the reader is not what
// is timed). The voxels cost a boundary per voxel crossed and their own
// medium; the aim is at least half the cylinder's speed.
//
//   tsl2_bench_ct [histories per run = 2e5] [runs = 3]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "phantom_job_run.h"
#include "phantom_simulation.h"
#include "voxel_shape.h"

namespace {

namespace fs = std::filesystem;

double Speed(const tsl2::PhantomProblem& problem, int runs) {
  std::vector<double> speeds;
  for (int r = 0; r < runs; ++r) {
    tsl2::PhantomSettings settings;
    settings.seed = static_cast<std::uint64_t>(r);
    settings.estimator = tsl2::Estimator::TrackLength;
    const auto start = std::chrono::steady_clock::now();
    const tsl2::PhantomSums sums = tsl2::RunPhantomSimulation(problem, settings, {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    speeds.push_back(static_cast<double>(sums.histories) / seconds / 1e6);
  }
  std::sort(speeds.begin(), speeds.end());
  return speeds[speeds.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const double histories = argc > 1 ? std::atof(argv[1]) : 2e5;
  const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
  const fs::path folder = fs::temp_directory_path() / "tsl2_bench_ct";
  fs::create_directories(folder);
  // The cylinder, 25 cm long as the series; a hair of air at its edge
  // brings air into the run's media for the CT's room.
  const fs::path job = folder / "bench.json";
  std::ofstream(job) << R"({"result": "bench", "spectrum": ")" << TSL2_SPECTRUM
                     << R"(", "sad_cm": 60, "beam_cm": [50, 4], "histories": )" << histories
                     << R"(, "phantom": {"shape": "cylinder", "diameter_cm": 32, "length_cm": 25,
                       "material": "soft_tissue", "inserts": [{"x_cm": 15.9, "z_cm": 0,
                       "diameter_cm": 0.1, "length_cm": 25, "material": "air"}]},
                       "grid": {"cell_mm": [2, 2.5, 2]}})";
  tsl2::PhantomJobInputs inputs =
      tsl2::ReadPhantomJobInputs(job, tsl2::DataFolders{TSL2_DATA_DIR, {}});
  tsl2::PrepareTrackLength(inputs.problem);
  const double cylinder = Speed(inputs.problem, runs);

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
  inputs.problem.shape = std::move(ct);
  const double voxels = Speed(inputs.problem, runs);
  std::printf("soft-tissue cylinder 32 cm          %6.3f M histories/s (median of %d)\n", cylinder,
              runs);
  std::printf("the same as a 512 x 512 x 100 CT    %6.3f M histories/s (%.0f %% of it)\n", voxels,
              100.0 * voxels / cylinder);
  fs::remove_all(folder);
  return 0;
}
