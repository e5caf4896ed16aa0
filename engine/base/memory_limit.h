// The memory this process may use, read from its control group or the
// machine: what the engine's runs are checked against before they start, and
// what the setup window compares a phantom job's grid with.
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

// The smallest limit of this process's control group and the groups above
// it (cgroup v2 memory.max, or v1 memory.limit_in_bytes) where one is set,
// else the machine's MemAvailable. root is where /proc and /sys are looked
// for (a test's own tree); nullopt when none of the files can be read.
std::optional<MemoryLimit> ReadMemoryLimit(const std::filesystem::path& root = "/");

}  // namespace tsl2
