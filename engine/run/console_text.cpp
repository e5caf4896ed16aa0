/*
 * Builds the engine's shared console text as strings: failure reports, rank marking, time and
 * progress lines, and the batch mode's closing lines. Only CheckConsole acts on a stream, turning
 * a failed one into an EngineError. ErrorReport gets a number and a verb from OperationText, and
 * RankReport then marks the finished report for ranks other than 0.
 */
#include "console_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "fixed_format.h"
#include "printable_text.h"
#include "projection_plan.h"

namespace tsl2 {

namespace {

// Gives each failed operation its report verb and sets number for the report's header. Input
// shares the verb "read" with Read but not its number. A value outside the listed enumerators
// falls through to number 1 and the generic word.
const char* OperationText(FailedOperation operation, int& number) {
  switch (operation) {
    case FailedOperation::Open:
      number = 2;
      return "open";
    case FailedOperation::Read:
      number = 100;
      return "read";
    case FailedOperation::Write:
      number = 101;
      return "write";
    case FailedOperation::Close:
      number = 103;
      return "close";
    case FailedOperation::Input:
      number = 104;
      return "read";
    case FailedOperation::FloatingPoint:
      number = 200;
      return "floating-point operation";
    case FailedOperation::Sampling:
      number = 210;
      return "sampling";
  }
  number = 1;
  return "operation";
}

}  // namespace

std::string UncertaintyLines(const DoseUncertainty& uncertainty, Estimator estimator) {
  char lines[300];
  const std::string_view name = EstimatorName(estimator);
  // The name is printed with %.*s and its size, since a string_view need not end in a null.
  // Fractions become per cent, so 0.0123 prints as 1.23 %.
  std::snprintf(lines, sizeof lines,
                "  Air-kerma reference: relative standard error %.2f %%\n"
                "  Total dose (%.*s estimator): median relative standard error %.2f %% over "
                "%lld cells with dose\n",
                100.0 * uncertainty.ReferenceError, static_cast<int>(name.size()), name.data(),
                100.0 * uncertainty.MedianTotalError,
                static_cast<long long>(uncertainty.CellsWithDose));
  return lines;
}

std::string HistoryCountLine(double requested, std::int64_t simulated) {
  char line[200];
  // The note is added unless the simulated count, as a double, equals the request: 1000000
  // requested and 999990 simulated adds it.
  std::snprintf(
      line, sizeof line, "  Histories: %lld simulated of %.0f requested%s\n",
      static_cast<long long>(simulated), requested,
      static_cast<double>(simulated) == requested ? "" : " (each energy bin's share rounded down)");
  return line;
}

void CheckConsole(const std::ostream& out) {
  if (out) return;
  // errno is taken before building the message can change it. Only the listed write errors are
  // quoted through strerror; any other value gives the bare sentence.
  const int error = errno;
  const bool known = error == EPIPE || error == ENOSPC || error == EIO || error == EBADF ||
                     error == EFBIG || error == EDQUOT;
  throw EngineError(FailedOperation::Write, "standard output",
                    known ? std::string(std::strerror(error)) + ": the console takes no more lines"
                          : std::string("the console takes no more lines"));
}

std::string TimeLine(const char* label, const TimeOfDay& time) {
  using fixed_format::FormatI;
  return std::string(label) + FormatI(time.Hour, 2) + ":" + FormatI(time.Minute, 2) + ":" +
         FormatI(time.Second, 2);
}

std::string ProgressLine(int angleStep, int energyBin, int topEnergyBin) {
  using fixed_format::FormatI;
  return "(" + FormatI(angleStep, 1) + "/" + FormatI(PROJECTION_STEPS, 1) + ")   " +
         FormatI(energyBin, 3) + "/" + FormatI(topEnergyBin, 3);
}

std::string RankReport(const std::string& report, int rank) {
  if (rank == 0) return report;
  const std::string prefix = "MPI rank " + std::to_string(rank) + ": ";
  std::string marked;
  std::size_t begin = 0;
  while (begin < report.size()) {
    std::size_t end = report.find('\n', begin);
    end = end == std::string::npos ? report.size() : end + 1;
    // Every line except a lone line feed gets the prefix, including a last line without a feed.
    // For rank 2, "\nRun-time error..." keeps its empty first line bare.
    if (end - begin > 1 || report[begin] != '\n') marked += prefix;
    marked.append(report, begin, end - begin);
    begin = end;
  }
  return marked;
}

std::string ErrorReport(const EngineError& error) {
  int number = 0;
  const char* operation = OperationText(error.operation(), number);
  // Names and reasons may quote a file's bytes: never raw to the terminal.
  const std::string where = LocationText(error.file(), error.line());
  // The leading line feed makes the report's empty first line. The location follows in parentheses
  // only when LocationText gives one.
  std::string report = "\nRun-time error " + std::to_string(number) + ": " + operation + " failed";
  if (!where.empty()) report += " (" + where + ")";
  report += "\n- " + PrintableMessage(error.what()) + "\n";
  return report;
}

}  // namespace tsl2
