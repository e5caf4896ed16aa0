/*
 * Provides the local time of day and sets process-wide signal behaviour. EnableFloatingPointTraps
 * points SIGFPE at ReportTrap before unmasking the traps, so a trapped operation prints a kind and
 * a reason and exits. IgnoreOutputSignals leaves broken pipes and file-size limits to show up as
 * failed writes.
 */
#include "platform.h"

#include <unistd.h>

#include <cfenv>
#include <csignal>
#include <ctime>

#include "signal_safe_write.h"

namespace tsl2 {

TimeOfDay ReadLocalClock() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // The reentrant localtime_r fills a local struct instead of returning shared static storage.
  localtime_r(&now, &local);
  return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec};
}

namespace {

// Runs on the trapping instruction itself, so only async-signal-safe calls:
// write() and _exit(). Standard output needs no flush here because the run
// writes its console unit-buffered.
void ReportTrap(int, siginfo_t* info, void*) {
  const char* kind = "unknown floating-point exception";
  const char* reason = "- an arithmetic operation failed";
  // The signal's code picks the message; any code not listed here keeps the generic text set
  // above.
  switch (info->si_code) {
    case FPE_FLTDIV:
      kind = "division by zero";
      reason = "- a real number was divided by zero";
      break;
    case FPE_FLTINV:
      kind = "invalid operation";
      reason =
          "- an operation without a defined result, such as 0 / 0 or a function outside its domain";
      break;
    case FPE_FLTOVF:
      kind = "overflow";
      reason = "- a result too large for its real type";
      break;
    case FPE_INTDIV:
      kind = "integer division by zero";
      reason = "- an integer was divided by zero";
      break;
    case FPE_INTOVF:
      kind = "integer overflow";
      reason = "- an integer result too large for its type";
      break;
    default:
      break;
  }
  WriteToStandardError("\nRun-time error 200: floating-point error (");
  WriteToStandardError(kind);
  WriteToStandardError(")\n");
  WriteToStandardError(reason);
  WriteToStandardError("\n");
  // _exit skips atexit handlers and stream flushing, neither of which is async-signal-safe.
  _exit(1);
}

}  // namespace

void EnableFloatingPointTraps() {
  struct sigaction action {};
  action.sa_sigaction = ReportTrap;
  action.sa_flags = SA_SIGINFO;
  sigemptyset(&action.sa_mask);
  // The handler is installed before the traps are unmasked below, so no trap can arrive without
  // it.
  sigaction(SIGFPE, &action, nullptr);
  std::feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW);
}

void IgnoreOutputSignals() {
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace tsl2
