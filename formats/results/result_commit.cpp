#include "result_commit.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

#include "group_commit.h"
#include "result_format.h"

namespace tsl2 {
namespace {

namespace fs = std::filesystem;

fs::path Hidden(const fs::path& resultFile, const char* suffix) {
  const fs::path companion = ResultCompanionFile(resultFile, suffix);
  return companion.parent_path() / ("." + companion.filename().string());
}

// An engine's commit is a few renames: a second is plenty, and a reader must
// never wait long on an engine that was stopped in the middle of one.
constexpr auto WAIT_FOR_ENGINE = std::chrono::seconds(2);
constexpr auto POLL = std::chrono::milliseconds(20);

// Takes the lock without waiting, as the engine does: the lock file's
// descriptor, or -1 when an engine holds it or it cannot be made.
int TryLock(const fs::path& lockFile, bool& held) {
  held = false;
  const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd < 0) return -1;
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    held = errno == EWOULDBLOCK;
    ::close(fd);
    return -1;
  }
  // The engine that let it go removes the file: a lock on a file no longer
  // named so is no lock.
  struct stat locked {
  }, named{};
  if (::fstat(fd, &locked) != 0 || ::stat(lockFile.c_str(), &named) != 0 ||
      locked.st_ino != named.st_ino || locked.st_dev != named.st_dev) {
    ::close(fd);
    held = true;
    return -1;
  }
  return fd;
}

}  // namespace

fs::path ResultCommitRecordFor(const fs::path& resultFile) { return Hidden(resultFile, ".commit"); }

fs::path ResultLockFileFor(const fs::path& resultFile) { return Hidden(resultFile, ".lock"); }

void SettleResultFiles(const fs::path& resultFile) {
  try {
    const fs::path record = ResultCommitRecordFor(resultFile);
    const fs::path lockFile = ResultLockFileFor(resultFile);
    const auto deadline = std::chrono::steady_clock::now() + WAIT_FOR_ENGINE;
    for (;;) {
      struct stat info {};
      if (::lstat(record.c_str(), &info) != 0) return;
      bool held = false;
      const int fd = TryLock(lockFile, held);
      if (fd >= 0) {
        try {
          RollForward(record);
        } catch (...) {
          // Left for the next engine on this name, which reports it.
        }
        ::unlink(lockFile.c_str());
        ::close(fd);
        return;
      }
      if (!held || std::chrono::steady_clock::now() >= deadline) return;
      std::this_thread::sleep_for(POLL);
    }
  } catch (...) {
  }
}

}  // namespace tsl2
