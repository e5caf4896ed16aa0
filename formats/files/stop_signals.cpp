/*
 * Stops the program on SIGINT, SIGTERM or SIGHUP. The handler unlinks every registered path,
 * writes the status file through a temporary file and a rename, prints one line on standard error
 * and then ends by the signal itself. StopCleanup claims slots in a fixed table by
 * compare-exchange, and only a slot in state 2 is one the handler will unlink. StopDeferral keeps
 * a count: while it is above zero the handler only records the signal, and the last destructor
 * acts on it. The progress and saved-flag setters feed atomics that StopStatusText reads when the
 * handler runs.
 */
#include "stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

#include "signal_safe_write.h"

namespace tsl2 {
namespace {

// At most 16 paths are registered at once; a further StopCleanup registers nothing.
constexpr int SLOTS = 16;
constexpr std::size_t PATH_BYTES = 4096;

// Written by the program's threads, read by the handler: a slot's path is
// complete before its flag says so, and the flag drops before it is reused.
struct Slot {
  std::atomic<int> state{0};  // 0 free, 1 being filled or emptied, 2 holds a path
  char path[PATH_BYTES];
};
Slot g_slots[SLOTS];

// Only the pointer is stored, so the text it points to must outlive the handler.
std::atomic<const char*> g_program{"program"};
std::atomic<int> g_deferrals{0};
// Only the latest held-back signal is kept; an earlier one is overwritten.
std::atomic<int> g_pendingSignal{0};

// The handler loads these atomics, and the standard defines that use in a signal handler only for
// lock-free atomics.
static_assert(std::atomic<int>::is_always_lock_free);
static_assert(std::atomic<long long>::is_always_lock_free);

// The status file's last word (see SetStopStatusFile).
char g_statusPath[PATH_BYTES];
char g_statusTemporary[PATH_BYTES];
// While false the handler skips the status file, so it never reads paths that are half copied.
std::atomic<bool> g_statusSet{false};
std::atomic<bool> g_statusSaved{false};
std::atomic<long long> g_statusDone{0};
std::atomic<long long> g_statusTotal{0};
std::atomic<long long> g_statusTenths{0};

// Appends text within the buffer, async-signal-safe.
struct Appender {
  char* text;
  std::size_t size;
  std::size_t length = 0;
  // Copies until size - 1 bytes are used and drops the rest. For example, with size 4 holding
  // "ab", adding "cd" leaves "abc".
  void Add(const char* part) {
    while (*part != '\0' && length + 1 < size) text[length++] = *part++;
    text[length] = '\0';
  }
  void Add(long long value) {
    // Holds the 19 digits of 9223372036854775808, a sign and a NUL.
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    // The negation is done in unsigned arithmetic, so LLONG_MIN wraps to 2^63 instead of
    // overflowing.
    unsigned long long magnitude = negative ? 0ull - static_cast<unsigned long long>(value)
                                            : static_cast<unsigned long long>(value);
    // A do-while writes "0" for zero. Digits come out least significant first and are reversed
    // below, so -42 gives "24-" and then "-42".
    do {
      digits[n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits[n++] = '-';
    char ordered[24];
    for (int i = 0; i < n; ++i) ordered[i] = digits[n - 1 - i];
    ordered[n] = '\0';
    Add(ordered);
  }
};

const char* SignalWords(int signal) {
  if (signal == SIGINT) return "SIGINT (interrupt)";
  if (signal == SIGHUP) return "SIGHUP (its terminal was closed)";
  // Any other signal is also reported as SIGTERM.
  return "SIGTERM";
}

void WriteStopStatus(int signal) {
  if (!g_statusSet.load()) return;
  char text[512];
  const std::size_t length = StopStatusText(signal, text, sizeof text);
  const int fd =
      ::open(g_statusTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return;
  const bool whole = ::write(fd, text, length) == static_cast<ssize_t>(length);
  ::close(fd);
  // The rename replaces the status file in one step, so a reader sees either the old text or the
  // whole new text. After a short write or a failed rename the temporary file is removed and the
  // previous status file stays.
  if (!whole || ::rename(g_statusTemporary, g_statusPath) != 0) ::unlink(g_statusTemporary);
}

[[noreturn]] void StopNow(int signal) {
  for (Slot& slot : g_slots) {
    // A slot in state 1 is skipped because its path may be incomplete.
    if (slot.state.load() == 2) ::unlink(slot.path);
  }
  WriteStopStatus(signal);
  WriteToStandardError("\n");
  WriteToStandardError(g_program.load());
  WriteToStandardError(": stopped by ");
  WriteToStandardError(SignalWords(signal));
  WriteToStandardError(g_statusSaved.load() ? ", after the results were saved\n" : "\n");
  // Ends by the signal itself, so the parent sees which one.
  std::signal(signal, SIG_DFL);
  // The signal is blocked while its handler runs, so it must be unblocked for raise to deliver it
  // under SIG_DFL. _exit is reached only if that does not end the process.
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
  // Blocking the other stop signals keeps a second stop from interrupting this clean-up partway.
  sigaddset(&action.sa_mask, SIGINT);
  sigaddset(&action.sa_mask, SIGTERM);
  sigaddset(&action.sa_mask, SIGHUP);
  // When a deferred signal's handler returns, an interrupted system call restarts instead of
  // failing with EINTR.
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
}

std::size_t StopStatusText(int signal, char* text, std::size_t size) {
  Appender out{text, size};
  const bool saved = g_statusSaved.load();
  out.Add(saved ? "state = finished\ndone = " : "state = failed\ndone = ");
  out.Add(g_statusDone.load());
  out.Add("\ntotal = ");
  out.Add(g_statusTotal.load());
  const long long tenths = g_statusTenths.load();
  out.Add("\nelapsed = ");
  // Elapsed time is printed from tenths of a second: 123 gives "12.3". The status line is 128 +
  // signal, so SIGTERM's 15 gives 143.
  out.Add(tenths / 10);
  out.Add(".");
  out.Add(tenths % 10);
  out.Add("\nstatus = ");
  out.Add(128 + signal);
  out.Add("\nmessage = ");
  out.Add(g_program.load());
  out.Add(": stopped by ");
  out.Add(SignalWords(signal));
  if (saved) out.Add(", after the results were saved");
  out.Add("\n");
  return out.length;
}

void SetStopStatusFile(const std::filesystem::path& path, const std::filesystem::path& temporary) {
  // The flag is cleared first, so a signal during the copy skips the status file. A path that is
  // too long leaves it cleared, which also drops the earlier setting.
  g_statusSet.store(false);
  const std::string& a = path.native();
  const std::string& b = temporary.native();
  if (a.size() >= PATH_BYTES || b.size() >= PATH_BYTES) return;
  std::memcpy(g_statusPath, a.c_str(), a.size() + 1);
  std::memcpy(g_statusTemporary, b.c_str(), b.size() + 1);
  g_statusSet.store(true);
}

void ClearStopStatusFile() { g_statusSet.store(false); }

void SetStopStatusProgress(long long done, long long total, long long elapsedTenths) {
  g_statusDone.store(done);
  g_statusTotal.store(total);
  g_statusTenths.store(elapsedTenths);
}

void NoteResultsSaved() { g_statusSaved.store(true); }

StopCleanup::StopCleanup(const std::filesystem::path& path) {
  const std::string& text = path.native();
  if (text.size() >= PATH_BYTES) return;
  for (int i = 0; i < SLOTS; ++i) {
    int expected = 0;
    // Moving the state from 0 to 1 gives the slot to this caller alone. State 2 is stored only
    // after the path is complete.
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
  // Once the state leaves 2 the handler no longer unlinks the path; at 0 another StopCleanup may
  // claim the slot and overwrite it.
  g_slots[slot_].state.store(1);
  g_slots[slot_].state.store(0);
  slot_ = -1;
}

StopDeferral::StopDeferral() { g_deferrals.fetch_add(1); }

StopDeferral::~StopDeferral() {
  // fetch_sub returns the count before the decrement, so 1 means this was the last deferral.
  // exchange clears the pending signal so it is acted on once.
  if (g_deferrals.fetch_sub(1) == 1) {
    const int signal = g_pendingSignal.exchange(0);
    if (signal != 0) StopNow(signal);
  }
}

}  // namespace tsl2
