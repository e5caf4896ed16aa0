#include "bounded_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_error.h"

namespace tsl2 {
namespace {

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::string ReadBoundedFile(const std::filesystem::path& file, std::size_t maxBytes,
                            const std::string& tooLargeReason) {
  const auto fail = [&file](const std::string& reason, ReadProblem problem = ReadProblem::Other) {
    return FileError(FailedOperation::Read, file.string(), reason, 0, {}, problem);
  };
  errno = 0;
  // Without O_NONBLOCK the open itself waits for a writer of a named pipe.
  const Descriptor in(::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (in.Get() < 0) {
    // A loop of links is named as such: "missing" would send the user
    // looking for a file that is there.
    throw FileError(FailedOperation::Open, file.string(),
                    errno == ENOENT  ? "the file does not exist"
                    : errno == ELOOP ? "a loop of symbolic links, not a file"
                    : errno != 0     ? std::strerror(errno)
                                     : "the file cannot be opened");
  }
  // Checked on what was opened, so that nothing can be swapped in between.
  struct stat status {};
  if (::fstat(in.Get(), &status) != 0) throw fail("the file cannot be read");
  if (S_ISDIR(status.st_mode)) throw fail("a folder, not a file", ReadProblem::Folder);
  if (!S_ISREG(status.st_mode))
    throw fail("not a regular file (a device or a named pipe is not read)",
               ReadProblem::NotRegular);
  if (static_cast<unsigned long long>(status.st_size) > maxBytes)
    throw fail(tooLargeReason, ReadProblem::TooLarge);
  const int flags = ::fcntl(in.Get(), F_GETFL);
  if (flags < 0 || ::fcntl(in.Get(), F_SETFL, flags & ~O_NONBLOCK) != 0)
    throw fail("the file cannot be read");
  std::string text;
  text.reserve(static_cast<std::size_t>(status.st_size));
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.Get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw fail("the file cannot be read");
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // The file may grow while it is read.
    if (text.size() > maxBytes) throw fail(tooLargeReason, ReadProblem::TooLarge);
  }
  return text;
}

}  // namespace tsl2
