// Tessalin's own command line besides the export and the picture:
//   Tessalin                 the start window
//   Tessalin --check-setup   choose and fill the working folder as a start
//                            from the menu does, report it, its data and the
//                            engine, and quit (no window, no display)
//   Tessalin --help | --version
#pragma once

#include <QString>

#include "working_folder.h"

namespace tessalin {

// "--help", "-h" or "--version" as the first argument.
bool IsInformationRequest(int argc, char* argv[]);

// Writes the help text or the version to standard output; returns 0.
int PrintInformation(int argc, char* argv[]);

// "--check-setup" as the first argument.
bool IsCheckSetupRequest(int argc, char* argv[]);

// The help text (also the source of the manual page).
QString HelpText();

// The lines --check-setup prints: the working folder and what this start did
// to it, whether it holds the physics data, the installed data used and the
// engine found (engine empty when none).
QString SetupReport(const WorkingFolderChoice& choice, const QString& engine);

// 0 when a run can start (the physics data in the working folder, the engine
// found), 1 otherwise.
int SetupStatus(const WorkingFolderChoice& choice, const QString& engine);

// --check-setup: prints SetupReport for the current and home folders and
// returns SetupStatus.
int RunCheckSetup(int argc, char* argv[]);

}  // namespace tessalin
