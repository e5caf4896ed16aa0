/*
 * Turns TSL2-calc's arguments into EngineOptions and an exit decision, using CLI11 with custom
 * validators. ParseCommandLine works in stages, each of which can end the run with status 2. First
 * it scans for options given no value, then CLI11 parses and runs its validators. Next come the
 * cross-option rules: --seed and --estimator need --threads or --job. Only then is the thread
 * count converted and the estimator name mapped. Help and version output also end here, with
 * status 0, and run stays false.
 */
#include "command_line.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <string>
#include <system_error>

#ifndef TSL2_VERSION
// Used when the build does not define a version.
#define TSL2_VERSION "0"
#endif

namespace tsl2 {

namespace {
// More is a typing error, not a machine: 1024 threads already need 52 GB.
constexpr int MAX_THREADS = 1024;

// Decimal digits only: CLI11 on its own reads "010" as octal and "0x10" as
// hex.
const CLI::Validator DECIMAL_THREADS(
    [](const std::string& text) {
      int value = 0;
      const char* end = text.data() + text.size();
      // from_chars reports result_out_of_range for digit strings too long for an int, so a huge
      // count is refused rather than wrapped.
      const auto [stop, error] = std::from_chars(text.data(), end, value);
      // Only plain digits pass: "-1", "+8", " 8" and "" are refused, as is "2000", which exceeds
      // the limit, while "0" (every core) and "1024" pass.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
          error != std::errc() || stop != end || value > MAX_THREADS) {
        return "not a whole number of threads from 0 to " + std::to_string(MAX_THREADS) + ": " +
               text;
      }
      // An empty string is CLI11's way of accepting a value.
      return std::string();
    },
    // No description: CLI11 would show it after the value's name in --help
    // ("N:N").
    "");

// An option whose value is missing: "--threads=" or "--threads --batch".
// CLI11 would take the next option as the value and word it as a range.
std::string MissingValue(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    for (const char* option : {"--threads", "--seed"}) {
      const std::string name = option;
      const bool emptyAssigned = argument == name + "=";
      // "--seed" as the last argument counts as missing too, as does "--seed --batch". A following
      // argument that starts with a single dash is not caught here.
      const bool followedByOption =
          argument == name && (i + 1 >= argc || std::string(argv[i + 1]).rfind("--", 0) == 0);
      if (emptyAssigned || followedByOption) {
        // The message gives an example value for each option: 8 for --threads and 7 for --seed.
        return "TSL2-calc: " + name + " needs a value (a whole number, as in " + name +
               (name == "--threads" ? " 8" : " 7") + ")\nRun TSL2-calc --help for the options.\n";
      }
    }
  }
  // An empty result means every option that needs a value has one.
  return {};
}

// Digits only, and within 64 bits: the conversion to an unsigned type would
// otherwise take "-1" as 2^64 - 1 and wrap a number too large.
const CLI::Validator UNSIGNED_NUMBER(
    [](const std::string& text) {
      std::uint64_t value = 0;
      const char* end = text.data() + text.size();
      const auto [stop, error] = std::from_chars(text.data(), end, value);
      // Digits only, so "-1" is refused before any conversion. "18446744073709551616", one past
      // the largest value, fails inside from_chars as out of range.
      if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
          error != std::errc() || stop != end) {
        return std::string("not a whole number from 0 to 18446744073709551615: ") + text;
      }
      return std::string();
    },
    "");
}  // namespace

// The two literals join at compile time, so the text needs no storage of its own.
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
  // The count is read as text so that the validator sees the digits as typed; it becomes an int
  // only after parsing succeeds.
  std::string threadsText;
  CLI::Option* threads =
      app.add_option("--threads", threadsText,
                     "Parallel mode on N threads per process (0: every core it may use). The "
                     "result file is the same for any N and any number of MPI ranks.")
          ->type_name("N")
          ->check(DECIMAL_THREADS);
  CLI::Option* seed =
      app.add_option(
             "--seed", options.seed,
             "Seed of the parallel mode's random streams (default 0); another seed gives an "
             "independent run.")
          ->type_name("S")
          ->check(UNSIGNED_NUMBER);
  // Starts from the name of the default estimator, so the variable holds a valid name even when
  // the option is absent.
  std::string estimator(EstimatorName(options.estimator));
  CLI::Option* estimatorOption =
      app.add_option(
             "--estimator", estimator,
             "How the parallel mode and phantom jobs score the dose: track-length (default: every "
             "flight adds its expected deposit to each cell it crosses, for smaller "
             "errors in the same running time) or collision (the deposits at the "
             "interaction points, as the classic run scores them). Both have the same "
             "expected value in every cell.")
          ->type_name("NAME")
          ->check(CLI::IsMember({std::string(EstimatorName(Estimator::TrackLength)),
                                 std::string(EstimatorName(Estimator::Collision))}));
  app.add_flag("--batch", options.batch,
               "No waits for Enter; standard input is not read. On a terminal, one progress line "
               "with the speed and the time left.");
  app.add_option("--status-file", options.statusFile,
                 "Keep the run's state (waiting, running with the histories done, finished or "
                 "failed with the exit status and the reason) in FILE, for a program that follows "
                 "the run. FILE must be new or an earlier status file.")
      ->type_name("FILE");
  CLI::Option* job =
      app.add_option("--job", options.jobFile,
                     "Run the phantom job of FILE (NAME.json: the spectrum file, the beam, a "
                     "racetrack, cylinder or CTDI phantom with its inserts, the scan and the dose "
                     "grid) instead of joken.dat; writes NAME_*.nrrd, NAME.run.json and, for a "
                     "CTDI phantom, NAME.ctdi.json beside it. Runs on --threads (default: every "
                     "core).")
          ->type_name("FILE");
  app.footer(
      "Under mpirun (or srun) the ranks share the parallel mode's work and rank 0 writes the "
      "result:\n  mpirun -np 4 TSL2-calc --threads 8 --batch");
  app.failure_message([](const CLI::App*, const CLI::Error& e) {
    return std::string("TSL2-calc: ") + e.what() + "\nRun TSL2-calc --help for the options.\n";
  });

  // This runs before CLI11's parse, which would take the following option as the value and report
  // a misleading error.
  if (const std::string missing = MissingValue(argc, argv); !missing.empty()) {
    err << missing << std::flush;
    parsed.exitStatus = 2;
    return parsed;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit writes the help or version text to out, or the error to err. It returns Success
    // only for help and version.
    const int status = app.exit(e, out, err);
    // Every CLI11 failure code is folded into 2, the single status for a bad command line.
    parsed.exitStatus = status == static_cast<int>(CLI::ExitCodes::Success) ? 0 : 2;
    return parsed;
  }
  // The seed and the estimator choose among the parallel mode's and the
  // phantom jobs' ways; the classic run has one way only.
  for (const CLI::Option* option : {seed, estimatorOption}) {
    // A phantom job also counts, since it runs the parallel way even without --threads.
    if (option->count() > 0 && threads->count() == 0 && job->count() == 0) {
      err << "TSL2-calc: " << option->get_name() << " requires --threads\nRun TSL2-calc --help "
          << "for the options.\n"
          << std::flush;
      parsed.exitStatus = 2;
      return parsed;
    }
  }
  options.parallel = threads->count() > 0;
  // The validator has already limited the text to digits with a value up to 1024, so stoi gets an
  // in-range decimal.
  if (options.parallel) options.threads = std::stoi(threadsText);  // checked decimal above
  // The IsMember check has already accepted only the two estimator names, so the lookup is
  // dereferenced without a test.
  if (estimatorOption->count() > 0) options.estimator = *EstimatorNamed(estimator);
  parsed.run = true;
  return parsed;
}

}  // namespace tsl2
