#include "memory_check.h"

#include <algorithm>
#include <cstdio>

#include "dose_grid.h"
#include "engine_error.h"

namespace tsl2 {
namespace {

std::string Gigabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

}  // namespace

std::uint64_t RunMemoryNeed(int threads) {
  // A thread's exact 64-bit tallies of both components and its 128-bit sums
  // of squares of three: 12.8 MB + 38.4 MB.
  constexpr std::uint64_t PER_THREAD = std::uint64_t{GRID_CELLS} * (2 * 8 + 3 * 16);
  // The rank's sum of the same, rank 0's tallies in double and the errors,
  // and room for the program itself.
  constexpr std::uint64_t PER_RANK =
      PER_THREAD + std::uint64_t{GRID_CELLS} * (2 * 8 + 3 * 8 + 3 * 8) + (std::uint64_t{64} << 20);
  return PER_RANK + PER_THREAD * static_cast<std::uint64_t>(std::max(threads, 1));
}

void CheckRunMemory(int threads, const std::optional<MemoryLimit>& limit) {
  if (!limit) return;
  const std::uint64_t need = RunMemoryNeed(threads);
  if (need <= limit->Bytes) return;
  throw EngineError(FailedOperation::Input, "",
                    "not enough memory for " + std::to_string(threads) +
                        (threads == 1 ? " thread" : " threads") + ": the run needs about " +
                        Gigabytes(need) + " (51.2 MB per thread), and this process may use " +
                        Gigabytes(limit->Bytes) + " (" + limit->Source +
                        "); give fewer threads with --threads");
}

}  // namespace tsl2
