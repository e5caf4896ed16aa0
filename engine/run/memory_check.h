// Whether the memory a run needs is there before it is taken: a thread count
// that would need more than the process may use is refused with both
// figures, instead of the kernel ending the run without a word.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tsl2 {

struct MemoryLimit {
  std::uint64_t Bytes = 0;
  std::string Source;  // what set it, for the message
};

// The memory this process may use: the smallest limit of its control group
// and the groups above it (cgroup v2 memory.max, or v1
// memory.limit_in_bytes) where one is set, else the machine's MemAvailable.
// root is where /proc and /sys are looked for (a test's own tree); nullopt
// when none of the files can be read.
std::optional<MemoryLimit> ReadMemoryLimit(const std::filesystem::path& root = "/");

// What a run on threads worker threads per rank holds at its peak, in bytes:
// each thread's tallies and sums of squares and the rank's own.
std::uint64_t RunMemoryNeed(int threads);

// Throws EngineError (Input) naming the need and the limit when the need is
// larger; nothing when the limit is unknown.
void CheckRunMemory(int threads, const std::optional<MemoryLimit>& limit);

}  // namespace tsl2
