#include "memory_limit.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string_view>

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

}  // namespace tsl2
