// "Tessalin --help": the program's usage, printed before anything needs a
// display, so that it works on a console without one.
#pragma once

namespace tessalin {

// Whether the first argument asks for the usage ("--help" or "-h").
bool IsHelpRequest(int argc, char* argv[]);

// The usage text, ending in a line end.
const char* UsageText();

}  // namespace tessalin
