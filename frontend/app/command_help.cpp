/*
 * Answers the short help question before anything else runs. IsHelpRequest looks only at the first
 * argument, comparing it exactly with "--help" or "-h". UsageText returns a fixed string that
 * callers can print as it is.
 */
#include "command_help.h"

#include <cstring>

namespace tessalin {

bool IsHelpRequest(int argc, char* argv[]) {
  // argc >= 2 guards argv[1]: with no arguments, argv[1] is the terminating null pointer, which
  // strcmp must not receive.
  return argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

const char* UsageText() {
  // The adjacent literals join into one string with static storage, so the returned pointer stays
  // valid for the whole program and needs no freeing.
  return "Tessalin: the front end of the TSL2-calc dose simulation.\n"
         "\n"
         "usage:\n"
         "  Tessalin                      the windows: set up a run, follow it, view results\n"
         "                                (run it in the working folder; needs a display)\n"
         "  Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [options]\n"
         "                                one volume or table, no display needed\n"
         "                                (Tessalin --export --help lists the options)\n"
         "  Tessalin --render RESULT.tsl2 OUT.png [--uncertainty]\n"
         "                                a picture of the dose maps, no display needed\n"
         "  Tessalin --help               this text\n"
         "\n"
         "environment:\n"
         "  TESSALIN_TERMINAL         the terminal that runs TSL2-calc (-T title -e command)\n"
         "  TESSALIN_ENGINE_ARGS      more words for TSL2-calc's command line\n"
         "  TESSALIN_ENGINE_LAUNCHER  words put in front of TSL2-calc (e.g. mpirun -np 4)\n";
}

}  // namespace tessalin
