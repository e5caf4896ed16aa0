// tessalin-check: reruns the primary dose of a result, or of a phantom job's
// run, deterministically and compares it region by region. Exit status 0 when every region agrees,
// 1 when one differs, 2 for bad input.
#include <cstring>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "check_error.h"
#include "file_error.h"
#include "phantom_check.h"
#include "printable_text.h"
#include "self_check.h"
#include "structure_dose.h"
#include "tessalin_version.h"

namespace {

// Printed to stdout on --help, and to stderr after a blank line following each usage error; the
// exit statuses it lists are the ones main returns.
constexpr char USAGE[] =
    "Usage: tessalin-check [--without-filtration-weight] [--conditions FILE] RESULT.tsl2\n"
    "  or:  tessalin-check [--without-filtration-weight] --job NAME.json\n"
    "  or:  tessalin-check --structures NAME.run.json LABELS.nrrd\n"
    "  or:  tessalin-check --help | --version\n"
    "\n"
    "Checks a result of TSL2-calc, with its uncertainty sidecar RESULT.err beside\n"
    "it: computes the primary dose of its job without random numbers and compares\n"
    "it with the result in four regions, the doses in per cent of the air kerma at\n"
    "the rotation centre. The job is the one the run record RESULT.run.json beside\n"
    "the result holds (the run's joken.dat as it was read, so a later setup does\n"
    "not matter), else joken.dat of the current folder; the physics data files are\n"
    "the result's folder's, else the current folder's. The record also names the\n"
    "program and the run that made the result.\n"
    "\n"
    "With --job, checks the run of a phantom job instead: the primary dose volume\n"
    "NAME_primary.nrrd and the run record NAME.run.json that TSL2-calc --job wrote\n"
    "beside the job file, in regions at the centre, half-way out, under the\n"
    "surface, off the plane of the source, and in and beside each insert. The\n"
    "data files are found as the engine finds them.\n"
    "\n"
    "With --structures, prints the dose per structure of a CT job's run as CSV:\n"
    "each label of the label map (on the run's dose grid) with its voxels,\n"
    "volume, mass, mean dose (energy over mass) and its standard error (from the\n"
    "cells' errors), and the doses to 2 % and 98 % of its volume, from the\n"
    "volumes the run record lists (in mGy too when the run was calibrated).\n"
    "\n"
    "  --job NAME.json              check the run of this phantom job\n"
    "  --structures RUN LABELS      the dose per structure of a CT job's run\n"
    "  --conditions FILE            the conditions file (joken.dat) the result was\n"
    "                               made from, in place of the one its record holds\n"
    "  --without-filtration-weight  leave the bow-tie/filtration weight out of the\n"
    "                               calculation: a deliberate fault, to see the\n"
    "                               check fail\n"
    "  --help                       show this text\n"
    "  --version                    show the program's version\n"
    "\n"
    "Exit status: 0 every region agrees, 1 a region differs by more than\n"
    "3 sigma + 2 % (a phantom job's run: 3 sigma + 1 %), 2 bad input.\n";

}  // namespace

int main(int argc, char** argv) {
  // Left at its defaults unless --without-filtration-weight turns FiltrationWeight off; the same
  // options go to both the classic and the phantom check.
  tsl2::check::CalculationOptions options;
  std::string result;
  std::string job;  // a phantom job's file, checked instead of a classic result
  std::string conditionsFile;
  // Arguments are taken left to right, and --help or --version returns 0 at once, so anything
  // after them is never looked at, even a bad argument.
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (argument == "--help" || argument == "-h") {
      std::cout << USAGE;
      return 0;
    }
    if (argument == "--version") {
      std::cout << "tessalin-check " TESSALIN_VERSION "\n";
      return 0;
    }
    // Must be the first argument with exactly two operands, so argc is 4: "tessalin-check
    // --structures r.run.json l.nrrd" prints the CSV, while "tessalin-check r.tsl2 --structures a
    // b" gives status 2.
    if (argument == "--structures") {
      if (argc != 4 || i != 1) {
        std::cerr << "tessalin-check: --structures takes a run record and a label map, and "
                     "nothing else\n\n"
                  << USAGE;
        return 2;
      }
      // Returns from inside the loop, so --structures never mixes with the check modes below.
      try {
        std::cout << tsl2::StructureTableOfRun(argv[2], argv[3]);
        return 0;
      } catch (const tsl2::FileError& error) {
        std::cerr << "tessalin-check: " << tsl2::PrintableText(error.file()) << ": "
                  << tsl2::OneLineMessage(error.what()) << "\n";
        return 2;
      } catch (const std::exception& error) {
        std::cerr << "tessalin-check: " << tsl2::OneLineMessage(error.what()) << "\n";
        return 2;
      }
    }
    // Repeating this flag has no further effect.
    if (argument == "--without-filtration-weight") {
      options.FiltrationWeight = false;
    } else if (argument == "--job" && i + 1 < argc && job.empty()) {
      job = argv[++i];
    } else if (argument == "--conditions" && i + 1 < argc && conditionsFile.empty()) {
      conditionsFile = argv[++i];
    } else if (argument.starts_with("-") || !result.empty()) {
      std::cerr << "tessalin-check: unexpected argument \"" << tsl2::PrintableText(argument)
                << "\"\n\n"
                << USAGE;
      return 2;
    } else {
      result = argument;
    }
  }
  // --conditions only serves the classic check, so giving it with --job is refused.
  if (!conditionsFile.empty() && !job.empty()) {
    std::cerr << "tessalin-check: --conditions names a classic job, --job a phantom job: give "
                 "one of them\n\n"
              << USAGE;
    return 2;
  }
  // True both when neither was named and when both were, as in "--job a.json r.tsl2"; either way
  // the status is 2.
  if (result.empty() == job.empty()) {
    std::cerr << "tessalin-check: name one result file or one phantom job (--job) to check\n\n"
              << USAGE;
    return 2;
  }
  try {
    // The phantom check's outcome maps AllAgree to 0, otherwise 1.
    if (!job.empty()) {
      const tsl2::check::PhantomCheckOutcome outcome = tsl2::check::RunPhantomCheck(job, options);
      std::cout << tsl2::check::FormatPhantomOutcome(outcome);
      return outcome.AllAgree ? 0 : 1;
    }
    const tsl2::check::CheckOutcome outcome =
        tsl2::check::RunSelfCheck(std::filesystem::current_path(), result, options, conditionsFile);
    std::cout << tsl2::check::FormatOutcome(outcome);
    return outcome.AllAgree ? 0 : 1;
  } catch (const tsl2::check::CheckInputError& error) {
    std::cerr << "tessalin-check: " << tsl2::OneLineMessage(error.what()) << "\n";
  } catch (const std::exception& error) {
    std::cerr << "tessalin-check: " << tsl2::OneLineMessage(error.what()) << "\n";
  }
  // Reached only after one of the exceptions above was caught.
  return 2;
}
