// Tessalin: the front end's entry point.
#include <QApplication>
#include <QDir>
#include <QtGlobal>
#include <csignal>

#include "export_command.h"
#include "platform.h"
#include "program_options.h"
#include "render_picture.h"
#include "start_window.h"
#include "stop_signals.h"
#include "tessalin_app.h"
#include "working_folder.h"

int main(int argc, char* argv[]) {
  // Stopped by SIGINT or SIGTERM: no temporary file of a write left behind.
  tsl2::InstallStopHandler("Tessalin");
  // One logical pixel must stay one screen pixel: the layouts are in pixels.
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_FONT_DPI", "96");
  qunsetenv("QT_SCALE_FACTOR");
  qunsetenv("QT_SCREEN_SCALE_FACTORS");
  // Help and version need no display either.
  if (tessalin::IsInformationRequest(argc, argv)) return tessalin::PrintInformation(argc, argv);
  const bool exportRequest = tessalin::IsExportRequest(argc, argv);
  if (exportRequest || tessalin::IsRenderRequest(argc, argv)) {
    // A file-size limit reaches the writes as a failure that is reported,
    // as in the engine, instead of killing the program mid-file.
    std::signal(SIGXFSZ, SIG_IGN);
  }
  // The export needs no application object and no display at all.
  if (exportRequest) return tessalin::RunExport(argc, argv);
  // The headless picture makes its own application object and opens no window.
  if (tessalin::IsRenderRequest(argc, argv)) return tessalin::RunRender(argc, argv);
  // What a start from the menu would find, without a window or a display.
  if (tessalin::IsCheckSetupRequest(argc, argv)) return tessalin::RunCheckSetup(argc, argv);
  QApplication application(argc, argv);
  tessalin::KeepNumbersInCLocale();
  application.setStyle(QStringLiteral("Fusion"));
  // The program ends only through its own exits, never because the last
  // visible window went away for a moment.
  application.setQuitOnLastWindowClosed(false);

  const tessalin::WorkingFolderChoice folder = tessalin::ChooseWorkingFolder(
      QDir::currentPath(), QDir::homePath(), tessalin::FindInstalledData());
  // The file lists and the engine start in the current folder.
  QDir::setCurrent(folder.Folder);
  tessalin::TessalinApp tessalin(folder.Folder);
  tessalin.SetWorkingFolderState(tessalin::WorkingFolderLine(folder),
                                 tessalin::WorkingFolderAdvice(folder));
  tessalin.Run();
  return application.exec();
}
