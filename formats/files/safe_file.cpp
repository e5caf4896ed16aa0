#include "safe_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "file_error.h"

namespace tsl2 {
namespace {

// A name nobody else is likely to pick at the same moment; O_EXCL settles
// the rare clash.
std::string TemporaryName(const std::filesystem::path& target) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = std::chrono::steady_clock::now().time_since_epoch().count();
  const unsigned long long mix = static_cast<unsigned long long>(ticks) * 2654435761u ^
                                 (static_cast<unsigned long long>(::getpid()) << 20) ^
                                 counter.fetch_add(1);
  char suffix[24];
  std::snprintf(suffix, sizeof suffix, ".%08llx", mix & 0xffffffffull);
  return std::string(SAFE_WRITE_PREFIX) + target.filename().string() + suffix;
}

void SyncFolder(const std::filesystem::path& folder) {
  // Best effort: some file systems refuse fsync on a folder, and the data
  // itself is already safe by then.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// The rename would put a regular file where a device, a folder, a named
// pipe or a socket is: never, whoever runs the program (as root a device
// node would simply be replaced).
bool ReplaceableTarget(const std::filesystem::path& target) {
  struct stat there {};
  if (::lstat(target.c_str(), &there) != 0) return true;
  return S_ISREG(there.st_mode) || S_ISLNK(there.st_mode);
}

constexpr char NOT_REPLACEABLE[] =
    "not a regular file (a device, a folder, a named pipe or a socket is never replaced)";

}  // namespace

SafeFileWriter::SafeFileWriter(std::filesystem::path target) : target_(std::move(target)) {
  if (!ReplaceableTarget(target_)) {
    failure_ = {true, NOT_REPLACEABLE};
    return;
  }
  const std::filesystem::path folder = target_.parent_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate = folder / TemporaryName(target_);
    // Known to the stop handler before it exists: a signal between the
    // create and the registration would leave it behind.
    StopCleanup cleanup(candidate);
    // 0666 under the umask: the same permissions a plain create would give.
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      const int error = errno;
      cleanup.Release();  // the name may be someone else's
      if (error == EEXIST) continue;
      failure_ = {true, std::strerror(error)};
      return;
    }
    file_ = ::fdopen(fd, "wb");
    if (file_ == nullptr) {
      const int error = errno;
      ::close(fd);
      ::unlink(candidate.c_str());
      failure_ = {true, std::strerror(error)};
      return;
    }
    temporary_ = candidate;
    cleanup_ = std::move(cleanup);
    return;
  }
  failure_ = {true, "no free name for a temporary file in the folder"};
}

SafeFileWriter::~SafeFileWriter() {
  if (!committed_) Discard();
}

void SafeFileWriter::Fail(int error, const char* step) {
  if (failure_.reason.empty()) {
    failure_.atOpen = false;
    failure_.reason = error != 0 ? std::string(std::strerror(error)) : std::string(step);
  }
  Discard();
}

void SafeFileWriter::Discard() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
  }
  if (!temporary_.empty()) {
    ::unlink(temporary_.c_str());
    temporary_.clear();
  }
  cleanup_.Release();
}

bool SafeFileWriter::Write(const char* data, std::size_t size) {
  if (file_ == nullptr) return false;
  errno = 0;
  if (std::fwrite(data, 1, size, file_) != size) {
    Fail(errno, "the write failed");
    return false;
  }
  return true;
}

bool SafeFileWriter::Commit() { return Finish() && Publish(); }

bool SafeFileWriter::Finish() {
  if (file_ == nullptr) return finished_ && !committed_;
  // A full disk or a size limit may show only when the buffer is flushed,
  // the data synced or the file closed.
  errno = 0;
  if (std::fflush(file_) != 0 || std::ferror(file_)) {
    Fail(errno, "the write failed");
    return false;
  }
  // Rewriting a file must not widen (or narrow) who may read it.
  struct stat earlier {};
  if (::lstat(target_.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)) {
    ::fchmod(::fileno(file_), earlier.st_mode & 07777);
  }
  if (::fsync(::fileno(file_)) != 0 && errno != EINVAL && errno != EROFS) {
    Fail(errno, "the data could not be synced to the disk");
    return false;
  }
  errno = 0;
  const int closed = std::fclose(file_);
  file_ = nullptr;
  if (closed != 0) {
    Fail(errno, "the file could not be closed");
    return false;
  }
  finished_ = true;
  return true;
}

bool SafeFileWriter::Publish() {
  if (!finished_ || committed_ || temporary_.empty()) return false;
  if (!ReplaceableTarget(target_)) {  // made since the start
    failure_ = {false, NOT_REPLACEABLE};
    Discard();
    return false;
  }
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) {
    Fail(errno, "the file could not be renamed to its name");
    return false;
  }
  temporary_.clear();
  cleanup_.Release();
  committed_ = true;
  SyncFolder(target_.parent_path());
  return true;
}

std::filesystem::path SafeFileWriter::HandOver() {
  std::filesystem::path temporary = temporary_;
  if (finished_ && !committed_) {
    temporary_.clear();
    cleanup_.Release();
    committed_ = true;
  }
  return temporary;
}

void SafeFileWriter::ThrowIfFailed() const {
  if (!Ok()) ThrowFailure();
}

void SafeFileWriter::WriteOrThrow(const char* data, std::size_t size) {
  if (!Write(data, size)) ThrowFailure();
}

void SafeFileWriter::CommitOrThrow() {
  if (!Commit()) ThrowFailure();
}

void SafeFileWriter::FinishOrThrow() {
  if (!Finish()) ThrowFailure();
}

void SafeFileWriter::PublishOrThrow() {
  if (!Publish()) ThrowFailure();
}

void SafeFileWriter::ThrowFailure() const {
  throw FileError(failure_.atOpen ? FailedOperation::Open : FailedOperation::Write,
                  target_.string(), failure_.reason);
}

}  // namespace tsl2
