// Times the viewer: reading a full result file, loading and drawing every
// view through the window's own code, and redrawing for another plane; then
// the same with the result's uncertainty sidecar beside it.
//   viewer_bench [--write <file.tsl2>]
// With --write it only writes the synthetic result file and exits.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "example_run.h"
#include "result_file.h"
#include "result_format.h"
#include "synthetic_result.h"
#include "tessalin_app.h"
#include "uncertainty_format.h"
#include "viewer_window.h"

namespace {

tsl2::ResultHeader SyntheticHeader() {
  tsl2::ResultHeader header = tsl2::testing::ExampleResultHeader();
  // The 30 bytes of the conditions file's line, as the engine writes them.
  header.ConditionComment = "spectrum_120kV.csv";
  header.ConditionComment.resize(tsl2::RESULT_COMMENT_WIDTH, ' ');
  return header;
}

// A result file of the synthetic dose, as the engine would write it.
std::string SyntheticResultText() {
  return tsl2::FormatResultFile(
      SyntheticHeader(), [](int component, int cellY, int cellZ, double* values) {
        for (int cellX = 1; cellX <= tsl2::CELLS_X; ++cellX)
          values[cellX - 1] = tessalin::bench::SyntheticDose(component, cellX, cellY, cellZ);
      });
}

bool WriteText(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok;
}

using Clock = std::chrono::steady_clock;

// Milliseconds of processor time used by the whole process (every thread).
double ProcessorMs() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return now.tv_sec * 1e3 + now.tv_nsec / 1e6;
}

// Medians of the wall-clock time and of the processor time: on a machine
// busy with other work the first grows, the second much less.
struct Timing {
  double Wall, Processor;  // ms
};

template <typename F>
Timing MedianMs(int runs, F&& work) {
  std::vector<double> walls, processors;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    const double processorStart = ProcessorMs();
    work(i);
    processors.push_back(ProcessorMs() - processorStart);
    walls.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(walls.begin(), walls.end());
  std::sort(processors.begin(), processors.end());
  return {walls[walls.size() / 2], processors[processors.size() / 2]};
}

}  // namespace

int main(int argc, char* argv[]) {
  using namespace tessalin;
  const std::string text = SyntheticResultText();
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    if (!WriteText(argv[2], text)) {
      std::fprintf(stderr, "cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }

  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QTemporaryDir dir;
  const QString path = dir.filePath("bench.tsl2");
  if (!dir.isValid() || !WriteText(path.toStdString(), text)) {
    std::fprintf(stderr, "cannot write the benchmark's result file\n");
    return 1;
  }
  QDir::setCurrent(dir.path());

  const Timing readMs = MedianMs(7, [&](int) {
    ResultHeader header;
    ReadResultFile(path.toStdString(), header);
  });
  TessalinApp tessalin(dir.path());
  Form2& viewer = tessalin.ViewerWindow();
  viewer.setAttribute(Qt::WA_DontShowOnScreen);
  viewer.show();
  const Timing loadMs = MedianMs(7, [&](int) { viewer.LoadResult("bench.tsl2"); });
  const Timing planeMs = MedianMs(40, [&](int i) { viewer.ShowPlane(40 - i); });

  // The same result with its uncertainty sidecar beside it.
  const std::string sidecar = (dir.path() + "/bench.err").toStdString();
  tsl2::UncertaintyHeader header;
  header.Run = SyntheticHeader();
  header.ReferenceError = 0.0021;
  tsl2::WriteUncertaintyFile(sidecar, header, [](int c, int iy, int iz, double* values) {
    for (int ix = 1; ix <= 200; ++ix) values[ix - 1] = bench::SyntheticError(c, ix, iy, iz);
  });
  const Timing readErrorsMs = MedianMs(7, [&](int) {
    auto errors = std::make_unique<ViewerDose>();
    tsl2::UncertaintyHeader read;
    tsl2::ReadUncertaintyFile(sidecar, read, [&](int c, int iy, int iz) {
      return &(*errors)(c == tsl2::UNCERTAINTY_TOTAL ? 0 : c, 1, iy, iz);
    });
  });
  const Timing loadWithErrorsMs = MedianMs(7, [&](int) { viewer.LoadResult("bench.tsl2"); });
  if (viewer.Uncertainty() == nullptr) {
    std::fprintf(stderr, "the benchmark's sidecar was not taken\n");
    return 1;
  }
  viewer.ShowErrorMapsOf(true);
  const Timing errorPlaneMs = MedianMs(40, [&](int i) { viewer.ShowPlane(40 - i); });

  const auto line = [](const char* what, const Timing& t, int runs) {
    std::printf("%-36s %7.1f ms (processor %6.1f ms; medians of %d)\n", what, t.Wall, t.Processor,
                runs);
  };
  std::printf("result file: %zu bytes\n", text.size());
  line("read and parse:", readMs, 7);
  line("load and draw every view (OK):", loadMs, 7);
  line("plane change (axial maps, profile):", planeMs, 40);
  std::printf("uncertainty file: %ld bytes\n", tsl2::UNCERTAINTY_FILE_BYTES);
  line("read and parse the uncertainty:", readErrorsMs, 7);
  line("load and draw with uncertainty:", loadWithErrorsMs, 7);
  line("plane change, error maps shown:", errorPlaneMs, 40);
  return 0;
}
