/*
 * Reads a whole file into memory under a byte limit. The open cannot block, and the descriptor is
 * then checked to be a regular file no larger than the limit. Reading runs until end of file or
 * until the file passes the limit. A Descriptor closes the file on every path out, including each
 * throw.
 */
#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_error.h"

namespace tsl2 {
namespace {

// Owns one descriptor and closes it when destroyed. A negative value, such as a failed open, is
// never closed, and copies are forbidden so the descriptor is closed only once.
class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Plainer wording for three common open errors; any other error uses strerror's text.
std::string OpenFailure(int error) {
  switch (error) {
    case ENOENT:
      return "the file does not exist";
    case ELOOP:
      return "a loop of symbolic links";
    case EISDIR:
      return "a folder, not a file";
    default:
      return std::strerror(error);
  }
}

}  // namespace

std::string ReadBoundedFile(const std::filesystem::path& file, std::uintmax_t maxBytes) {
  const std::string name = file.string();
  // O_NONBLOCK: the open of a FIFO without a writer returns at once; the
  // regular-file check below then refuses it.
  Descriptor fd(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) throw FileError(FailedOperation::Open, name, OpenFailure(errno));
  struct stat status {};
  if (::fstat(fd.get(), &status) != 0) {
    throw FileError(FailedOperation::Open, name, std::strerror(errno));
  }
  if (S_ISDIR(status.st_mode)) {
    throw FileError(FailedOperation::Open, name, "a folder, not a file");
  }
  if (!S_ISREG(status.st_mode)) {
    throw FileError(FailedOperation::Open, name,
                    "not a regular file (a device, a named pipe or a socket is not read)");
  }
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) {
    throw FileError(FailedOperation::Open, name,
                    "the file is too large (" + std::to_string(status.st_size) +
                        " bytes, at most " + std::to_string(maxBytes) + " for this file)");
  }
  std::string text;
  // The buffer starts at the size fstat saw; the final resize trims it if the file shrank
  // meanwhile.
  text.resize(static_cast<std::size_t>(status.st_size));
  std::size_t got = 0;
  // One byte beyond the size seen: a file that grows while it is read is
  // refused rather than read without end.
  while (true) {
    if (got == text.size()) {
      // With maxBytes 100 and a 100-byte file, the full buffer grows to 101 and the next read
      // returns 0. If a 101st byte arrives, the next pass finds 101 > 100 and throws.
      if (text.size() > maxBytes) {
        throw FileError(FailedOperation::Read, name, "the file grows while it is read");
      }
      text.resize(text.size() + 1);
    }
    const ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
    if (n < 0) {
      // A read interrupted by a signal is simply tried again.
      if (errno == EINTR) continue;
      throw FileError(FailedOperation::Read, name, std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

}  // namespace tsl2
