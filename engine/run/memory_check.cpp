#include "memory_check.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "dose_grid.h"
#include "engine_error.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

// Limits at or beyond this are "no limit" (cgroup v1 writes a page-rounded
// 2^63 - 1).
constexpr std::uint64_t NO_LIMIT = std::uint64_t{1} << 60;

std::optional<std::string> FirstLine(const fs::path& file) {
  std::ifstream in(file);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::uint64_t> Number(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n')) text.remove_suffix(1);
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The smallest limit set in file name of group and every group above it,
// under the hierarchy's mount point.
std::optional<std::uint64_t> SmallestLimit(const fs::path& mount, fs::path group,
                                           const char* name) {
  std::optional<std::uint64_t> smallest;
  // A group path that the mount does not show (another cgroup namespace)
  // leaves the mount's own files.
  while (true) {
    const fs::path relative = group.relative_path();
    if (auto line = FirstLine(mount / relative / name)) {
      if (auto value = Number(*line); value && *value < NO_LIMIT) {
        smallest = std::min(smallest.value_or(*value), *value);
      }
    }
    if (relative.empty()) break;
    group = group.parent_path();
  }
  return smallest;
}

std::string Gigabytes(std::uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f GB", bytes / 1e9);
  return text;
}

}  // namespace

std::optional<MemoryLimit> ReadMemoryLimit(const fs::path& root) {
  std::ifstream groups(root / "proc/self/cgroup");
  std::string line;
  while (groups && std::getline(groups, line)) {
    // "0::/path" (v2) or "N:controller,controller:/path" (v1).
    const std::size_t first = line.find(':');
    const std::size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const fs::path group = line.substr(second + 1);
    if (controllers.empty()) {
      if (auto limit = SmallestLimit(root / "sys/fs/cgroup", group, "memory.max")) {
        return MemoryLimit{*limit, "the memory.max of its control group"};
      }
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      if (auto limit =
              SmallestLimit(root / "sys/fs/cgroup/memory", group, "memory.limit_in_bytes")) {
        return MemoryLimit{*limit, "the memory.limit_in_bytes of its control group"};
      }
    }
  }
  std::ifstream meminfo(root / "proc/meminfo");
  while (meminfo && std::getline(meminfo, line)) {
    if (line.rfind("MemAvailable:", 0) != 0) continue;
    std::istringstream fields(line.substr(13));
    std::uint64_t kilobytes = 0;
    if (fields >> kilobytes) return MemoryLimit{kilobytes * 1024, "the machine's available memory"};
  }
  return std::nullopt;
}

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
