#include "program_options.h"

#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "tessalin_version.h"

namespace tessalin {

namespace {

// The first --help, -h or --version anywhere on the line (after --render
// too), or 0. The export has help of its own and reads its line itself.
int InformationArgument(int argc, char* argv[]) {
  if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) return 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
        std::strcmp(argv[i], "--version") == 0) {
      return i;
    }
  }
  return 0;
}

}  // namespace

bool IsInformationRequest(int argc, char* argv[]) { return InformationArgument(argc, argv) > 0; }

int PrintInformation(int argc, char* argv[]) {
  const int asked = InformationArgument(argc, argv);
  const QString text = asked > 0 && std::strcmp(argv[asked], "--version") == 0
                           ? QStringLiteral("Tessalin " TESSALIN_VERSION "\n")
                           : HelpText();
  std::fputs(text.toUtf8().constData(), stdout);
  return 0;
}

bool IsCheckSetupRequest(int argc, char* argv[]) {
  return argc >= 2 && std::strcmp(argv[1], "--check-setup") == 0;
}

QString HelpText() {
  return QStringLiteral(
      "Usage: Tessalin [--check-setup]\n"
      "  or:  Tessalin --render RESULT.tsl2 OUT.png|OUT.jpg|OUT.bmp [--plane N] [--uncertainty]\n"
      "  or:  Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [options]\n"
      "  or:  Tessalin --help | --version\n"
      "\n"
      "The front end of the CT dose calculation: the start window, the setup of a run\n"
      "of the engine TSL2-calc, and the viewer of its results (NAME.tsl2).\n"
      "\n"
      "Started in a folder that holds the physics data files ICRUSoft.dat,\n"
      "AirMUtr.dat and Mus.dat, Tessalin works there. Started anywhere else (from the\n"
      "desktop menu, say), it works in ~/Tessalin: the first start makes that folder\n"
      "and copies into it the physics data, the example job and the example spectra\n"
      "from the installed share/tessalin; later starts use it as it is, copying only a\n"
      "physics data file that has gone. The start window names the working folder.\n"
      "The engine is looked for in the working folder, beside Tessalin, then on the\n"
      "PATH.\n"
      "\n"
      "Options:\n"
      "  --check-setup    start as usual (the working folder made and filled, the\n"
      "                   start window shown), print the working folder, its physics\n"
      "                   data and the engine found, and quit: status 0 when a run\n"
      "                   can start, 1 when not\n"
      "  --render         write a picture of a result's maps; with --uncertainty the\n"
      "                   relative error from the sidecar NAME.err\n"
      "  --export         write a result's dose as a NRRD volume or a CSV table\n"
      "                   (Tessalin --export --help lists its options)\n"
      "  -h, --help       show this text\n"
      "  --version        show the program's version\n"
      "\n"
      "Environment:\n"
      "  TESSALIN_TERMINAL         the terminal program for the engine (taking\n"
      "                            -T TITLE -e COMMAND); default x-terminal-emulator,\n"
      "                            else xterm\n"
      "  TESSALIN_ENGINE_ARGS      words added to the engine's command line\n"
      "  TESSALIN_ENGINE_LAUNCHER  words put in front of the engine (mpirun -np 4)\n");
}

QString SetupReport(const WorkingFolderChoice& choice, const QString& engine) {
  QString report;
  QTextStream out(&report);
  out << "working folder: " << QDir::toNativeSeparators(choice.Folder);
  if (choice.UserFolder) out << (choice.Created ? " (made now)" : " (the user's folder)");
  out << "\n";
  if (!choice.Copied.isEmpty())
    out << "copied: " << choice.Copied.join(QStringLiteral(" ")) << "\n";
  if (!choice.Problem.isEmpty()) out << "problem: " << choice.Problem << "\n";
  out << "physics data: "
      << (choice.MissingPhysics.isEmpty()
              ? QStringLiteral("present")
              : QStringLiteral("missing ") + choice.MissingPhysics.join(QStringLiteral(" ")))
      << "\n";
  if (choice.UserFolder) {
    out << "installed data: "
        << (choice.InstalledData.isEmpty() ? QStringLiteral("not found")
                                           : QDir::toNativeSeparators(choice.InstalledData))
        << "\n";
  }
  out << "engine: " << (engine.isEmpty() ? QStringLiteral("not found") : engine) << "\n";
  return report;
}

int SetupStatus(const WorkingFolderChoice& choice, const QString& engine) {
  return choice.MissingPhysics.isEmpty() && !engine.isEmpty() ? 0 : 1;
}

}  // namespace tessalin
