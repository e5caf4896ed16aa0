#include "stop_signals.h"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "signal_safe_write.h"

namespace tsl2 {
namespace {

constexpr int SLOTS = 16;
constexpr std::size_t PATH_BYTES = 4096;

// Written by the program's threads, read by the handler: a slot's path is
// complete before its flag says so, and the flag drops before it is reused.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 holds a path
  char path[PATH_BYTES];
};
Slot g_slots[SLOTS];

std::atomic<const char*> g_program{"program"};
std::atomic<int> g_deferrals{0};
std::atomic<int> g_pendingSignal{0};

static_assert(std::atomic<int>::is_always_lock_free);

[[noreturn]] void StopNow(int signal) {
  for (Slot& slot : g_slots) {
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  WriteToStandardError("\n");
  WriteToStandardError(g_program.load());
  WriteToStandardError(signal == SIGINT ? ": stopped by SIGINT (interrupt)\n"
                                        : ": stopped by SIGTERM\n");
  // Ends by the signal itself, so the parent sees which one.
  std::signal(signal, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnStopSignal(int signal) {
  if (g_deferrals.load() > 0) {
    g_pendingSignal.store(signal);
    return;
  }
  StopNow(signal);
}

}  // namespace

void InstallStopHandler(const char* program) {
  g_program.store(program);
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

StopCleanup::StopCleanup(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_BYTES) return;
  for (int i = 0; i < SLOTS; ++i) {
    int expected = 0;
    if (g_slots[i].state.compare_exchange_strong(expected, 1)) {
      std::memcpy(g_slots[i].path, text.c_str(), text.size() + 1);
      g_slots[i].state.store(2);
      slot_ = i;
      return;
    }
  }
}

StopCleanup& StopCleanup::operator=(StopCleanup&& other) noexcept {
  if (this != &other) {
    Release();
    slot_ = other.slot_;
    other.slot_ = -1;
  }
  return *this;
}

void StopCleanup::Release() {
  if (slot_ < 0) return;
  g_slots[slot_].state.store(1);
  g_slots[slot_].state.store(0);
  slot_ = -1;
}

StopDeferral::StopDeferral() { g_deferrals.fetch_add(1); }

StopDeferral::~StopDeferral() {
  if (g_deferrals.fetch_sub(1) == 1) {
    const int signal = g_pendingSignal.exchange(0);
    if (signal != 0) StopNow(signal);
  }
}

}  // namespace tsl2
