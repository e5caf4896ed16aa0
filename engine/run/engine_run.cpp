#include "engine_run.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <streambuf>
#include <sstream>
#include <string>

#include "conditions.h"
#include "dose_tally.h"
#include "file_name_text.h"
#include "fixed_format.h"
#include "fixed_tally.h"
#include "parallel_simulation.h"
#include "phantom_job_run.h"
#include "physics_tables.h"
#include "memory_check.h"
#include "output_guard.h"
#include "progress.h"
#include "random_generator.h"
#include "run_files.h"
#include "simulation.h"
#include "source_sampling.h"
#include "square_tally.h"
#include "status_file.h"

namespace tsl2 {

namespace {

// Every console line ends in a line feed only: the console is not a file.
constexpr char BLANK_LINE[] = " \n";

void WaitForEnter(std::istream& in, std::ostream& out) {
  out.flush();
  CheckConsole(out);
  std::string ignored;
  if (!std::getline(in, ignored)) {
    throw EngineError(FailedOperation::Input, "standard input",
                      "end of input while waiting for the Enter key");
  }
}

// Restores the caller's stream flags however the run ends.
class UnitBuffered {
 public:
  explicit UnitBuffered(std::ostream& out) : out_(out), flags_(out.flags()) {
    out_.setf(std::ios::unitbuf);
  }
  ~UnitBuffered() {
    out_.flush();
    out_.flags(flags_);
  }
  UnitBuffered(const UnitBuffered&) = delete;
  UnitBuffered& operator=(const UnitBuffered&) = delete;

 private:
  std::ostream& out_;
  std::ios::fmtflags flags_;
};

// A rank that failed where rank 0 failed too: rank 0's report says it all.
struct QuietFailure {};

// Runs step on every rank, then lets the ranks learn whether all of them
// managed: a rank that failed rethrows its failure (quietly when rank 0 also
// failed), one that did not fails when another rank did.
template <class Step>
void OnEveryRank(const RankGroup& ranks, Step step) {
  std::exception_ptr failure;
  try {
    step();
  } catch (...) {
    failure = std::current_exception();
  }
  const RankGroup::Agreement agreement = ranks.Agree(failure == nullptr);
  if (failure) {
    if (ranks.isRoot() || agreement.rootOk) std::rethrow_exception(failure);
    throw QuietFailure{};
  }
  if (!agreement.everyRankOk) {
    if (!ranks.isRoot()) throw QuietFailure{};
    throw EngineError(FailedOperation::Input, "", "another MPI rank failed (see its report)");
  }
}

// How far a run got, for the ranks' parting: pastAgreement once the ranks no
// longer agree on each step (a failure from then on is this rank's alone, while the
// others may wait in the reduction), simulated once the tallies are summed.
struct RunProgress {
  bool pastAgreement = false;
  bool simulated = false;
};

void Run(const std::filesystem::path& folder, std::istream& in, std::ostream& out,
         StatusFile* status, const RunMode& mode, const ClockReader& clock, RunProgress& reached) {
  const EngineOptions& options = mode.options;
  const RankGroup& ranks = mode.ranks;
  // The run's state, owned here. The tallies are allocated before the first
  // prompt so that nothing is allocated while histories run.
  std::unique_ptr<RandomGenerator> random;
  std::unique_ptr<PhysicsTables> tables;
  std::unique_ptr<Conditions> conditions;
  std::unique_ptr<DoseTally> tally;
  std::unique_ptr<SquareTally> squares;
  std::unique_ptr<ParallelSimulation> parallel;
  std::unique_ptr<RunOutputs> outputs;
  FileHashes physicsHashes;
  std::string jobText;  // joken.dat as read, for the run record
  OnEveryRank(ranks, [&] {
    random = std::make_unique<RandomGenerator>();
    tables = std::make_unique<PhysicsTables>(ReadPhysicsTables(folder, &physicsHashes));
    conditions = std::make_unique<Conditions>(ReadConditions(folder / "joken.dat", &jobText));
    // A job the transport cannot run is refused now, not after the user has
    // pressed Enter.
    CheckConditionsForSimulation(*conditions);
    ResultFilePath(*conditions, folder);  // a name the file system cannot take, too
    // The result's name against the other files, and the lock that keeps a
    // second engine off this result while this one runs.
    if (ranks.isRoot()) outputs = std::make_unique<RunOutputs>(*conditions, folder);
    // Before the per-thread state is taken: a thread count the memory cannot
    // hold is refused here, not ended by the kernel without a word.
    if (options.parallel) CheckRunMemory(options.threads, mode.memoryLimit());
    if (options.parallel) {
      parallel = std::make_unique<ParallelSimulation>(
          *conditions, *tables,
          ParallelSettings{options.threads, options.seed, true, options.estimator}, ranks);
    }
    if (ranks.isRoot()) {
      tally = std::make_unique<DoseTally>();
      squares = std::make_unique<SquareTally>();
    }
  });

  out << BLANK_LINE << " <<< Monte Carlo Simulation >>>\n" << BLANK_LINE;
  if (options.parallel) {
    out << "  Parallel mode: " << options.threads << (options.threads == 1 ? " thread" : " threads")
        << " x " << ranks.size() << (ranks.size() == 1 ? " process" : " MPI ranks") << ", seed "
        << options.seed << ", " << EstimatorName(options.estimator) << " estimator\n"
        << BLANK_LINE;
  }
  if (!options.batch) {
    out << "  ---  Push Enter key to start  ---\n";
    OnEveryRank(ranks, [&] {
      if (ranks.isRoot()) WaitForEnter(in, out);
    });
  }
  reached.pastAgreement = true;
  if (status != nullptr) status->HistoriesRequested(conditions->HistoryCount);

  RunFacts facts;
  facts.Mode = options.parallel ? "parallel" : "classic";
  // The classic run scores at collisions; the parallel mode as it is told.
  facts.Estimator =
      std::string(EstimatorName(options.parallel ? options.estimator : Estimator::Collision));
  facts.Seed = options.parallel ? options.seed : 0;
  facts.Threads = options.parallel ? options.threads : 1;
  facts.Ranks = ranks.size();
  facts.JobSha256 = conditions->SourceSha256;
  facts.PhysicsSha256 = physicsHashes;
  facts.JobText = std::move(jobText);
  const TimeOfDay start = clock();
  out << TimeLine(" Start time =", start) << '\n' << BLANK_LINE;
  CheckConsole(out);

  ProgressLines lines(out);
  ProgressMeter meter(out);
  NoProgress silent;
  // Rank 0 talks; the batch mode redraws one line on a terminal.
  ProgressSink* progress = &lines;
  if (!ranks.isRoot()) {
    progress = &silent;
  } else if (options.batch && mode.outputIsTerminal) {
    progress = &meter;
  }
  if (status != nullptr) {
    status->ForwardTo(*progress);
    progress = status;
  }
  if (options.parallel) {
    parallel->Run(*progress);
    reached.simulated = true;
    if (!ranks.isRoot()) return;
    ConvertToDoseTally(parallel->total(), *tally);
    // The engine always runs with the uncertainty; a run without its sums
    // must not write a sidecar from zeros.
    const FixedSquareTally* sums = parallel->totalSquares();
    if (sums == nullptr) throw std::logic_error("the parallel run kept no sums of squares");
    ConvertToSquareTally(*sums, *squares);
    parallel.reset();
  } else {
    RunSimulation(*conditions, *tables, *random, *tally, *progress, squares.get());
    reached.simulated = true;
  }

  out << BLANK_LINE << TimeLine(" Start time =", start) << '\n' << BLANK_LINE;
  const TimeOfDay finish = clock();
  out << TimeLine(" Finish time =", finish) << '\n';
  CheckConsole(out);

  // A stop from the commit on is acted on once the console says the files
  // are saved: never "stopped" after the files were replaced.
  std::optional<StopDeferral> holdStops;
  const DoseUncertainty uncertainty = WriteRunFiles(
      *outputs, *conditions, *tally, *squares, RunHistoryCount(*conditions), facts, &holdStops);

  out << BLANK_LINE << "  -- Simulation result were saved --\n";
  NoteResultsSaved();
  holdStops.reset();
  if (options.batch) {
    out << HistoryCountLine(conditions->HistoryCount, RunHistoryCount(*conditions));
  }
  // How far the result can be trusted is said in both modes: at the console
  // the user reads it before the last Enter closes the window.
  out << UncertaintyLines(uncertainty, options.parallel ? options.estimator : Estimator::Collision);
  if (!options.batch) {
    out << "  ---  Push Enter key to finish  ---\n" << BLANK_LINE;
    WaitForEnter(in, out);
  } else {
    out << BLANK_LINE;
  }
  out << "Stop - Program terminated.\n";
  out.flush();
  CheckConsole(out);
}

}  // namespace

namespace {

// The status file's place in folder. Written at once, so checked at once:
// never in the place of an input or of a file the run writes.
std::filesystem::path StatusFilePlace(const std::filesystem::path& folder,
                                      const std::string& statusFile, const std::string& jobFile) {
  const std::filesystem::path path = folder / statusFile;
  std::vector<std::filesystem::path> inputs = {folder / "joken.dat", folder / "ICRUSoft.dat",
                                               folder / "AirMUtr.dat", folder / "Mus.dat"};
  if (!jobFile.empty()) inputs.push_back(folder / jobFile);
  std::string extension = path.extension().string();
  for (char& ch : extension) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const auto& refused = RefusedResultExtensions();
  if (extension == ".tsl2" ||
      std::find(refused.begin(), refused.end(), extension) != refused.end()) {
    throw EngineError(FailedOperation::Open, path.string(),
                      "--status-file: the status file would take the name of one of the "
                      "programs' other files; give it a name of its own, such as run.status");
  }
  CheckStatusFilePath(path, inputs);
  return path;
}

// The value of --status-file on a command line that could not be read as a
// whole, or empty: the program following the run then learns why it ended
// instead of seeing its window close without a word.
std::string StatusFileNamed(int argc, const char* const* argv) {
  const std::string option = "--status-file";
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == option && i + 1 < argc) return argv[i + 1];
    if (argument.rfind(option + "=", 0) == 0) return argument.substr(option.size() + 1);
  }
  return {};
}

}  // namespace

int RunEngine(const std::filesystem::path& folder, std::istream& in, std::ostream& out,
              std::ostream& err, const ClockReader& clock) {
  return RunEngine(folder, in, out, err, RunMode{}, clock);
}

int RunEngine(const std::filesystem::path& folder, std::istream& in, std::ostream& out,
              std::ostream& err, const RunMode& mode, const ClockReader& clock) {
  UnitBuffered unitBuffered(out);
  const RankGroup& ranks = mode.ranks;
  RunProgress reached;
  int status = 1;
  std::string report;
  std::optional<StatusFile> statusFile;
  try {
    if (ranks.isRoot() && !mode.options.statusFile.empty()) {
      statusFile.emplace(StatusFilePlace(folder, mode.options.statusFile, mode.options.jobFile),
                         err);
    }
    if (!mode.options.jobFile.empty()) {
      PhantomRunOptions phantom;
      phantom.threads = mode.options.threads;
      phantom.seed = mode.options.seed;
      phantom.batch = mode.options.batch;
      phantom.estimator = mode.options.estimator;
      phantom.ranks = ranks;
      // A rank that fails once all have read the job leaves the others in a
      // reduction: the whole job is then ended (see below).
      phantom.agreed = [&reached] { reached.pastAgreement = true; };
      phantom.memoryLimit = mode.memoryLimit;
      RunPhantomJob(folder / mode.options.jobFile, in, out, statusFile ? &*statusFile : nullptr,
                    phantom, clock);
      reached.simulated = true;
    } else {
      Run(folder, in, out, statusFile ? &*statusFile : nullptr, mode, clock, reached);
    }
    status = 0;
  } catch (const QuietFailure&) {
  } catch (const EngineError& error) {
    report = ErrorReport(error);
  } catch (const std::bad_alloc&) {
    report =
        "\nRun-time error 203: memory allocation failed\n- not enough memory for the run's "
        "tables\n";
  } catch (const std::exception& error) {
    report = "\nRun-time error 1: operation failed\n- " + std::string(error.what()) + "\n";
  }
  if (!report.empty()) {
    out.flush();
    // Every rank may report: the others' lines say whose they are.
    err << RankReport(report, ranks.rank()) << std::flush;
  }
  if (statusFile) statusFile->Ended(status, report);
  if (status != 0 && reached.pastAgreement && !reached.simulated) {
    // The other ranks are running or already wait in the reduction that
    // this rank will never join: end the whole job rather than leave them
    // waiting for ever.
    ranks.AbortAll(status);
  }
  // Past the summing of the tallies the other ranks wait for rank 0 to finish
  // (asleep, while its user reads the last prompt).
  if (reached.simulated) ranks.WaitForAll();
  return status;
}

namespace {

// Discards everything: the console of ranks other than 0.
class NullBuffer : public std::streambuf {
 protected:
  int overflow(int c) override { return c; }
};

}  // namespace

int RunEngineCommand(int argc, const char* const* argv, const RankGroup& ranks, std::istream& in,
                     std::ostream& out, std::ostream& err) {
  NullBuffer nullBuffer;
  std::ostream discard(&nullBuffer);
  std::ostream& console = ranks.isRoot() ? out : discard;
  std::ostream& errors = ranks.isRoot() ? err : discard;

  std::ostringstream parseErrors;
  const ParsedCommandLine parsed = ParseCommandLine(argc, argv, console, parseErrors);
  errors << parseErrors.str() << std::flush;
  if (!parsed.run) {
    const std::string statusFile = StatusFileNamed(argc, argv);
    if (parsed.exitStatus != 0 && ranks.isRoot() && !statusFile.empty()) {
      // The message's first line says what is wrong; the pointer to --help
      // is for the console.
      const std::string message = parseErrors.str();
      try {
        StatusFile(StatusFilePlace(".", statusFile, {}), err)
            .Ended(parsed.exitStatus, message.substr(0, message.find('\n')));
      } catch (const EngineError&) {
        // A place refused for the status file is no place for its last word.
      }
    }
    return parsed.exitStatus;
  }
  RunMode mode;
  mode.options = parsed.options;
  mode.ranks = ranks;
  if (!mode.options.parallel && ranks.size() > 1) {
    errors << "TSL2-calc: the classic run is one random sequence and cannot be shared among "
              "MPI ranks; add --threads N\nRun TSL2-calc --help for the options.\n"
           << std::flush;
    return 2;
  }
  // A phantom job runs on every core unless told otherwise.
  if (!mode.options.jobFile.empty() && !mode.options.parallel) mode.options.threads = 0;
  if ((mode.options.parallel || !mode.options.jobFile.empty()) && mode.options.threads == 0) {
    mode.options.threads = UsableCores();
  }
  // An MPI launcher gives its ranks a pseudo-terminal even when its own
  // output goes to a file (a cluster job's log), so under a launcher the
  // console gets the progress lines.
  mode.outputIsTerminal =
      &out == &std::cout && !ranks.underLauncher() && ::isatty(STDOUT_FILENO) == 1;
  // Ranks other than 0 report their own failures only (see OnEveryRank).
  return RunEngine(".", in, console, err, mode);
}

}  // namespace tsl2
