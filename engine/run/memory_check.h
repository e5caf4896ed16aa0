// Whether the memory a run needs is there before it is taken: a thread count
// that would need more than the process may use is refused with both
// figures, instead of the kernel ending the run without a word.
#pragma once

#include <cstdint>
#include <optional>

#include "memory_limit.h"

namespace tsl2 {

// What a run on threads worker threads per rank holds at its peak, in bytes:
// each thread's tallies and sums of squares and the rank's own.
std::uint64_t RunMemoryNeed(int threads);

// Throws EngineError (Input) naming the need and the limit when the need is
// larger; nothing when the limit is unknown.
void CheckRunMemory(int threads, const std::optional<MemoryLimit>& limit);

}  // namespace tsl2
