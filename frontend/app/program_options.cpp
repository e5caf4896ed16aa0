/*
 * Handles the command-line requests that need no window: help, version and --check-setup.
 * --check-setup picks the working folder as a normal start would, reports it and returns an exit
 * status. InformationArgument is the one scan behind both IsInformationRequest and
 * PrintInformation, so the two agree on which argument was found. RunCheckSetup builds a
 * QCoreApplication, asks ChooseWorkingFolder and FindEngine for their answers, and passes both to
 * SetupReport for the text and to SetupStatus for the exit code. All output goes to stdout as
 * UTF-8.
 */
#include "program_options.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>
#include <cstdio>
#include <cstring>

#include "platform.h"
#include "tessalin_version.h"

namespace tessalin {

namespace {

// The first --help, -h or --version anywhere on the line (after --render
// too), or 0. The export has help of its own and reads its line itself.
int InformationArgument(int argc, char* argv[]) {
  // Only the first argument is tested for --export, and such a line is left alone even when --help
  // follows, so that the export's own help is reached.
  if (argc >= 2 && std::strcmp(argv[1], "--export") == 0) return 0;
  // The scan starts at 1 to skip the program name, and the first match wins: "--version --help"
  // gives the version, and "--help --version" gives the help.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0 ||
        std::strcmp(argv[i], "--version") == 0) {
      return i;
    }
  }
  // 0 can mean "none" because index 0 is the program name and can never be a match.
  return 0;
}

}  // namespace

bool IsInformationRequest(int argc, char* argv[]) { return InformationArgument(argc, argv) > 0; }

int PrintInformation(int argc, char* argv[]) {
  const int asked = InformationArgument(argc, argv);
  // With no information argument (asked is 0), argv is not compared and the help text is chosen,
  // so a caller that skips IsInformationRequest still prints the help.
  const QString text = asked > 0 && std::strcmp(argv[asked], "--version") == 0
                           ? QStringLiteral("Tessalin " TESSALIN_VERSION "\n")
                           : HelpText();
  // The temporary QByteArray from toUtf8 lives to the end of the full expression, so constData
  // stays valid while fputs runs, and the non-ASCII text goes out as UTF-8.
  std::fputs(text.toUtf8().constData(), stdout);
  // Always 0: asking for help or the version counts as success.
  return 0;
}

bool IsCheckSetupRequest(int argc, char* argv[]) {
  // Unlike the information arguments, --check-setup counts only when it is the first argument.
  return argc >= 2 && std::strcmp(argv[1], "--check-setup") == 0;
}

QString HelpText() {
  return QStringLiteral(
      "Usage: Tessalin [--check-setup]\n"
      "  or:  Tessalin --render RESULT.tsl2 OUT.png|OUT.jpg|OUT.bmp [--plane N] [--uncertainty]\n"
      "                [--unit percent|mGy]\n"
      "                [--air-kerma K | --ctdivol MGY --ctdi-phantom 16|32 [--pitch P]]\n"
      "  or:  Tessalin --export RESULT.tsl2 OUT.(nrrd|csv) [options]\n"
      "  or:  Tessalin --render NAME.run.json OUT.png [--at X,Y,Z] [--uncertainty]\n"
      "                [--air-kerma K]\n"
      "  or:  Tessalin --export NAME.run.json OUT.(nrrd|csv) [options]\n"
      "  or:  Tessalin --help | --version\n"
      "\n"
      "The front end of the CT dose calculation: the start window, the setup of a run\n"
      "of the engine TSL2-calc, and the viewer of its results (NAME.tsl2).\n"
      "\n"
      "Started in a folder that holds the physics data files ICRUSoft.dat,\n"
      "AirMUtr.dat and Mus.dat, Tessalin works there. Started anywhere else (from the\n"
      "desktop menu, say), it works in ~/Tessalin: the first start makes that folder\n"
      "and copies into it the physics data, the phantom materials' files, the example\n"
      "job and the example spectra from the installed share/tessalin; later starts use\n"
      "it as it is, copying only a data file that has gone (and the examples, until\n"
      "one start has copied them all). The start window names the working folder.\n"
      "The engine is looked for in the working folder, beside Tessalin, then on the\n"
      "PATH.\n"
      "\n"
      "Options:\n"
      "  --check-setup    choose the working folder as a start does (made and filled\n"
      "                   as above), print it, its physics data, where the installed\n"
      "                   data were looked for and the engine found, with what to do\n"
      "                   when something is missing, and quit without a window (no\n"
      "                   display needed): status 0 when a run can start, 1 when not\n"
      "  --render         write a picture of a result's maps and print its name; with\n"
      "                   --uncertainty the relative error from the sidecar NAME.err;\n"
      "                   its legend and profile in mGy with --air-kerma K, with\n"
      "                   --ctdivol as for --export, or from the kerma kept beside\n"
      "                   the result (NAME.airkerma); --unit percent keeps them in\n"
      "                   per cent\n"
      "  --plane N        the axial plane of the picture, 1 to 40 (default 1): the\n"
      "                   cells from Y = 5(N-1) to 5N mm along the body axis, the\n"
      "                   viewer's \"0 - 5\" for 1\n"
      "  --export         write a result's dose as a NRRD volume or a CSV table\n"
      "                   (Tessalin --export --help lists its options); in mGy from\n"
      "                   the console's CTDIvol with --ctdivol MGY --ctdi-phantom 16|32\n"
      "                   [--pitch P], through a CTDI result of the same beam in the\n"
      "                   result's folder\n"
      "  NAME.run.json    a phantom job's result, named by its run record: --render\n"
      "                   draws its three slices through the largest dose (or through\n"
      "                   --at X,Y,Z in mm) and a profile along X; --export takes\n"
      "                   --component, --uncertainty, --unit and --air-kerma K (mGy) as\n"
      "                   for a result, and for a CSV --view axial|coronal|sagittal|\n"
      "                   profile (along X) through --at X,Y,Z (default: the largest\n"
      "                   dose)\n"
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
  // Joins the searched folders into one line, comma-separated and in the platform's separators.
  const auto places = [](const QStringList& list) {
    QStringList shown;
    for (const QString& place : list) shown << QDir::toNativeSeparators(place);
    return shown.join(QStringLiteral(", "));
  };
  out << "working folder: " << QDir::toNativeSeparators(choice.Folder);
  // The parenthesis appears only for the user's folder: Created chooses "made now" when this start
  // made it, otherwise it already existed.
  if (choice.UserFolder) out << (choice.Created ? " (made now)" : " (the user's folder)");
  out << "\n";
  if (!choice.Copied.isEmpty())
    out << "copied: " << choice.Copied.join(QStringLiteral(" ")) << "\n";
  // Problem holds the first failure ChooseWorkingFolder met (a folder it could not make, or a copy
  // that failed); CopyIfAbsent never overwrites an earlier one.
  if (!choice.Problem.isEmpty()) out << "problem: " << choice.Problem << "\n";
  out << "physics data: ";
  if (choice.PhysicsReady()) {
    out << "present\n";
  } else {
    QStringList faults;
    // Missing names are gathered into one entry and each unusable file gets its own, all joined by
    // semicolons; e.g. Mus.dat absent and AirMUtr.dat a link to /x give "missing Mus.dat;
    // AirMUtr.dat is a link to /x, not a file".
    if (!choice.MissingPhysics.isEmpty())
      faults << QStringLiteral("missing ") + choice.MissingPhysics.join(QStringLiteral(" "));
    for (const UnusableFile& file : choice.UnusablePhysics) {
      faults << (file.LinkTarget.isEmpty() ? file.Name + QStringLiteral(" is not a plain file")
                                           : file.Name + QStringLiteral(" is a link to ") +
                                                 QDir::toNativeSeparators(file.LinkTarget) +
                                                 QStringLiteral(", not a file"));
    }
    out << faults.join(QStringLiteral("; ")) << "\n";
  }
  // Installed data is reported only for the user's folder, because only there does a start copy
  // from it.
  if (choice.UserFolder) {
    out << "installed data: "
        << (choice.InstalledData.isEmpty()
                ? QStringLiteral("not found (looked in ") + places(choice.SearchedPlaces) + ")"
                : QDir::toNativeSeparators(choice.InstalledData))
        << "\n";
  }
  // The places named are computed from the same folder that FindEngine was given, so the report
  // lists where the search went.
  out << "engine: "
      << (engine.isEmpty() ? QStringLiteral("not found (looked in ") +
                                 EngineSearchPlaces(choice.Folder).join(QStringLiteral(", ")) + ")"
                           : engine)
      << "\n";
  // When installed data was found, removing the entry is enough: CopyIfAbsent skips any existing
  // name, link included, so the entry alone blocks the copy at the next start.
  if (!choice.UnusablePhysics.isEmpty()) {
    out << "to do: remove what is not a file"
        << (choice.UserFolder && !choice.InstalledData.isEmpty()
                ? ", and start again: the installed files are copied in its place"
                : " and put the physics data file itself there")
        << "\n";
  }
  if (!choice.MissingPhysics.isEmpty()) {
    // Reinstalling is suggested only when the user's folder found no installed data to copy from;
    // otherwise the one step is putting the files in place.
    if (choice.UserFolder && choice.InstalledData.isEmpty()) {
      out << "to do: reinstall the package (sudo apt install --reinstall tessalin), or put "
          << choice.MissingPhysics.join(QStringLiteral(", ")) << " into "
          << QDir::toNativeSeparators(choice.Folder)
          << ", or start Tessalin in a folder that holds them\n";
    } else {
      out << "to do: put " << choice.MissingPhysics.join(QStringLiteral(", ")) << " into "
          << QDir::toNativeSeparators(choice.Folder) << "\n";
    }
  }
  if (engine.isEmpty()) {
    out << "to do: put " << ENGINE_PROGRAM << " on the PATH, beside Tessalin or into the "
        << "working folder\n";
  }
  return report;
}

int SetupStatus(const WorkingFolderChoice& choice, const QString& engine) {
  // Both conditions are needed: physics data ready but no engine gives 1, and so does an engine
  // with physics data missing.
  return choice.PhysicsReady() && !engine.isEmpty() ? 0 : 1;
}

int RunCheckSetup(int argc, char* argv[]) {
  // No window and no display: only the folders and the engine are looked at.
  QCoreApplication application(argc, argv);
  const WorkingFolderChoice folder =
      ChooseWorkingFolder(QDir::currentPath(), QDir::homePath(), FindInstalledData());
  // The engine is searched from the chosen folder, which may be the user's folder rather than the
  // current one.
  const QString engine = FindEngine(folder.Folder);
  std::fputs(SetupReport(folder, engine).toUtf8().constData(), stdout);
  return SetupStatus(folder, engine);
}

}  // namespace tessalin
