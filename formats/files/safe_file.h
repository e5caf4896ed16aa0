// Writing a file whole or not at all: the text goes to a temporary file in
// the target's own folder, which is flushed, synced to the disk and then
// renamed over the target. A target that is there and is not a regular file
// (a device, a folder, a named pipe) is refused at the start: no writer
// replaces one. A failure at any step removes the temporary file
// and leaves whatever the target held before untouched, so a full disk or a
// file-size limit can never turn an earlier result into a fragment.
#pragma once

#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "stop_signals.h"

namespace tsl2 {

// Why a safe write failed: the step (Open for creating the temporary file,
// Write for everything after) and the system's reason.
struct SafeWriteFailure {
  bool atOpen = false;
  std::string reason;
};

class SafeFileWriter {
 public:
  // Creates the temporary file beside target. On failure Ok() is false and
  // Failure() says why; every later call is then a no-op.
  explicit SafeFileWriter(std::filesystem::path target);
  // Removes the temporary file unless Commit() succeeded.
  ~SafeFileWriter();
  SafeFileWriter(const SafeFileWriter&) = delete;
  SafeFileWriter& operator=(const SafeFileWriter&) = delete;

  // Appends bytes; returns false (and keeps the reason) when the write fails.
  bool Write(const char* data, std::size_t size);
  bool Write(std::string_view text) { return Write(text.data(), text.size()); }

  // Flushes, syncs, closes and renames the temporary file over the target,
  // then syncs the folder so that the new name survives a power cut. Returns
  // false on any failure, after which the temporary file is gone. A target
  // that is a symbolic link is replaced, not written through; a regular
  // target's permission bits pass to the new file.
  bool Commit();

  // Commit() in its two steps, for files that are put in place together:
  // Finish() flushes, syncs and closes the temporary file (the data is then
  // on disk, the target untouched); Publish() renames it over the target.
  bool Finish();
  bool Publish();

  // After Finish(): gives the temporary file up to the caller (a commit
  // record that puts several files in place together): from then on
  // neither this writer nor a stop removes it. Returns its path.
  std::filesystem::path HandOver();

  // The same two steps for a writer that reports by exception: FileError
  // naming the target, Open when the temporary file could not be created,
  // Write for every later step, with the system's reason.
  void ThrowIfFailed() const;
  void WriteOrThrow(const char* data, std::size_t size);
  void CommitOrThrow();
  void FinishOrThrow();
  void PublishOrThrow();

  bool Ok() const { return failure_.reason.empty(); }
  const SafeWriteFailure& Failure() const { return failure_; }
  const std::filesystem::path& Target() const { return target_; }
  // The temporary file's path while it exists (for tests).
  const std::filesystem::path& TemporaryPath() const { return temporary_; }

 private:
  void Fail(int error, const char* step);
  void Discard();
  [[noreturn]] void ThrowFailure() const;

  std::filesystem::path target_;
  std::filesystem::path temporary_;
  std::FILE* file_ = nullptr;
  bool finished_ = false;
  bool committed_ = false;
  StopCleanup cleanup_;  // the temporary file, should a signal stop the program
  SafeWriteFailure failure_;
};

// The temporary names a SafeFileWriter uses for target start with this text
// followed by target's file name; they never end in the target's extension,
// so a folder listing by extension does not show them.
inline constexpr std::string_view SAFE_WRITE_PREFIX = ".partial-";

}  // namespace tsl2
