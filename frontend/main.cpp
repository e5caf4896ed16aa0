// Tessalin: the front end's entry point.
#include <QApplication>
#include <QDir>
#include <QtGlobal>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "export_command.h"
#include "render_picture.h"
#include "stop_signals.h"
#include "tessalin_app.h"

namespace {

constexpr char USAGE[] =
    "usage: Tessalin                 the windows: start, setup and viewer, in the working folder\n"
    "       Tessalin --export RESULT.tsl2 OUT.nrrd|OUT.csv [options]\n"
    "                                one export without a window (--export --help lists the "
    "options)\n"
    "       Tessalin --render RESULT.tsl2 OUT.png|OUT.jpg|OUT.bmp [--plane N] [--uncertainty]\n"
    "                                a picture of the dose maps without a window\n"
    "       Tessalin --help          this text\n";

bool AsksForHelp(int argc, char* argv[]) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  // Stopped by SIGINT or SIGTERM: no temporary file of a write left behind.
  tsl2::InstallStopHandler("Tessalin");
  // One logical pixel must stay one screen pixel: the layouts are in pixels.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_FONT_DPI", "96");
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  const bool exportRequest = tessalin::IsExportRequest(argc, argv);
  // The usage, anywhere, without a window (the export has its own).
  if (!exportRequest && AsksForHelp(argc, argv)) {
    std::fputs(USAGE, stdout);
    return 0;
  }
  if (exportRequest || tessalin::IsRenderRequest(argc, argv)) {
    // A file-size limit reaches the writes as a failure that is reported,
    // as in the engine, instead of killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
  }
  // The export needs no application object and no display at all.
  if (exportRequest) return tessalin::RunExport(argc, argv);
  // The headless picture makes its own application object and opens no window.
  if (tessalin::IsRenderRequest(argc, argv)) return tessalin::RunRender(argc, argv);
  QApplication application(argc, argv);
  application.setStyle(QStringLiteral("Fusion"));
  // The program ends only through its own exits, never because the last
  // visible window went away for a moment.
  application.setQuitOnLastWindowClosed(false);

  tessalin::TessalinApp tessalin(QDir::currentPath());
  tessalin.Run();
  return application.exec();
}
