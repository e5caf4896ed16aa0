// What a program leaves behind when SIGINT or SIGTERM stops it: nothing but
// the files it had put in place. Files in the making (a safe write's
// temporary file, a lock file) are registered here and removed by the signal
// handler before the program ends by the signal, with one line on standard
// error saying that it was stopped.
#pragma once

#include <filesystem>

namespace tsl2 {

// Installs the handler for SIGINT and SIGTERM. program names the program in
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
