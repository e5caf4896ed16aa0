#include "command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <system_error>

#ifndef TSL2_VERSION
#define TSL2_VERSION "0"
#endif

namespace tsl2 {

namespace {
constexpr int MAX_THREADS = 4096;  // more is a typing error, not a machine

// Digits only, and within 64 bits: the conversion to an unsigned type would
// otherwise take "-1" as 2^64 - 1 and wrap a number too large.
const CLI::Validator UNSIGNED_NUMBER(
    [](const std::string& text) {
      std::uint64_t value = 0;
      const char* end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, value);
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
          error != std::errc() || stop != end) {
        return std::string("not a whole number from 0 to 18446744073709551615: ") + text;
      }
      return std::string();
    },
    "UINT64");
}  // namespace

const char* VersionText() { return "TSL2-calc " TSL2_VERSION; }

ParsedCommandLine ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                   std::ostream& err) {
  ParsedCommandLine parsed;
  EngineOptions& options = parsed.options;

  CLI::App app(
      "TSL2-calc: Monte Carlo simulation of the dose in a soft-tissue phantom during a CT scan.\n"
      "Reads joken.dat, ICRUSoft.dat, AirMUtr.dat and Mus.dat in the working folder and writes\n"
      "the result file named in joken.dat. Without options: the classic run (one random\n"
      "sequence, the same file every time), with a wait for Enter before and after.",
      "TSL2-calc");
  app.set_version_flag("--version", VersionText());
  CLI::Option* threads =
      app.add_option("--threads", options.threads,
                     "Parallel mode on N threads per process (0: every core it may use). The "
                     "result file is the same for any N and any number of MPI ranks.")
          ->type_name("N")
          ->check(CLI::Range(0, MAX_THREADS));
  app.add_option("--seed", options.seed,
                 "Seed of the parallel mode's random streams (default 0); another seed gives an "
                 "independent run.")
      ->type_name("S")
      ->check(UNSIGNED_NUMBER)
      ->needs(threads);
  std::string estimator(EstimatorName(options.estimator));
  CLI::Option* estimatorOption =
      app.add_option("--estimator", estimator,
                     "How the parallel mode scores the dose: track-length (default: every "
                     "flight adds its expected deposit to each cell it crosses, for smaller "
                     "errors in the same running time) or collision (the deposits at the "
                     "interaction points, as the classic run scores them). Both have the same "
                     "expected value in every cell.")
          ->type_name("NAME")
          ->check(CLI::IsMember({std::string(EstimatorName(Estimator::TrackLength)),
                                 std::string(EstimatorName(Estimator::Collision))}))
          ->needs(threads);
  app.add_flag("--batch", options.batch,
               "No waits for Enter; standard input is not read. On a terminal, one progress line "
               "with the speed and the time left.");
  app.add_option("--status-file", options.statusFile,
                 "Keep the run's state (waiting, running with the histories done, finished or "
                 "failed with the exit status and the reason) in FILE, for a program that follows "
                 "the run.")
      ->type_name("FILE");
  app.footer(
      "Under mpirun (or srun) the ranks share the parallel mode's work and rank 0 writes the "
      "result:\n  mpirun -np 4 TSL2-calc --threads 8 --batch");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("TSL2-calc: ") + e.what() + "\nRun TSL2-calc --help for the options.\n";
  });

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e, out, err);
    parsed.exitStatus = status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
    return parsed;
  }
  options.parallel = threads->count() > 0;
  if (estimatorOption->count() > 0) options.estimator = *EstimatorNamed(estimator);
  parsed.run = true;
  return parsed;
}

}  // namespace tsl2
