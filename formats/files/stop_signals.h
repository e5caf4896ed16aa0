// What a program leaves behind when SIGINT or SIGTERM stops it: nothing but
// the files it had put in place. Files in the making (a safe write's
// temporary file, a lock file) are registered here and removed by the signal
// handler before the program ends by the signal, with one line on standard
// error saying that it was stopped.
#pragma once

#include <cstddef>
#include <filesystem>

namespace tsl2 {

// Installs the handler for SIGINT, SIGTERM and SIGHUP (the terminal that
// ran the program was closed). program names the program in
// the line it writes ("TSL2-calc: stopped by SIGTERM"); kept by pointer, so a
// literal. The exit is by the signal itself, so the status says which one.
void InstallStopHandler(const char* program);

// A path for the handler to remove; the slot is freed by the token's
// destruction (or Release()). Registers nothing when every slot is taken,
// which only costs the clean-up. Safe to use without the handler.
class StopCleanup {
 public:
  StopCleanup() = default;
  explicit StopCleanup(const std::filesystem::path& path);
  ~StopCleanup() { Release(); }
  StopCleanup(StopCleanup&& other) noexcept : slot_(other.slot_) { other.slot_ = -1; }
  StopCleanup& operator=(StopCleanup&& other) noexcept;
  StopCleanup(const StopCleanup&) = delete;
  StopCleanup& operator=(const StopCleanup&) = delete;
  void Release();

 private:
  int slot_ = -1;
};

// The status file (the engine's --status-file) that the handler gives its
// last word: "failed" with the exit status 128 + signal and a message
// naming the signal, or, once NoteResultsSaved() has been called, "finished"
// with that status and a message saying that the results were saved before
// the stop. The text is written to temporary (same folder) and renamed
// over path, with calls that are safe in a handler. The counts are the
// last the program gave. Paths longer than a few kilobytes are not kept.
void SetStopStatusFile(const std::filesystem::path& path, const std::filesystem::path& temporary);
void ClearStopStatusFile();
void SetStopStatusProgress(long long done, long long total, long long elapsedTenths);
// The program's results are in place: a stop from now on says that it came
// after them, on standard error and in the status file.
void NoteResultsSaved();
// The text the handler writes (for tests); signal is SIGINT, SIGTERM or
// SIGHUP. Writes at most size - 1 bytes and a NUL; returns the length.
std::size_t StopStatusText(int signal, char* text, std::size_t size);

// While one exists, a stop is held back and acted on when the last one ends:
// the few renames that put a run's files in place are not split by a signal.
class StopDeferral {
 public:
  StopDeferral();
  ~StopDeferral();
  StopDeferral(const StopDeferral&) = delete;
  StopDeferral& operator=(const StopDeferral&) = delete;
};

}  // namespace tsl2
