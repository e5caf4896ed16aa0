/*
 * RenderPhantomPicture reads the record and picture paths and any options, refuses a bad option,
 * an unknown picture extension or a picture that would overwrite one of the result's files, and
 * only then builds a PhantomViewer off screen. It opens the record, moves to the --at point,
 * chooses the uncertainty map and applies the kerma, in that order. It draws the profile along X
 * through the current cell, lets pending layout run, and grabs the window for the saver. The only
 * shared state is the viewer itself, whose methods each redraw what they change.
 */
#include "phantom_render.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QComboBox>
#include <filesystem>

#include "air_kerma.h"
#include "output_guard.h"
#include "phantom_export_command.h"
#include "phantom_result.h"
#include "phantom_slices.h"
#include "phantom_viewer.h"

namespace tessalin {

int RenderPhantomPicture(const QStringList& argv, QString& error, const PictureFormatOf& formatOf,
                         const PictureSaver& save) {
  // Index 1 is the record and index 2 the picture, so fewer than three entries leave one of them
  // out.
  if (argv.size() < 3) {
    error = QStringLiteral(
        "結果と画像ファイルを指定してください（Tessalin --render NAME.run.json OUT.png）");
    return 1;
  }
  const QString record = argv[1];
  const QString picture = argv[2];
  std::optional<std::array<double, 3>> at;
  std::optional<KermaScale> kerma;
  bool uncertainty = false;
  for (int i = 3; i < argv.size(); ++i) {
    const QString& option = argv[i];
    // A second --uncertainty fails this test and is refused below as an extra argument.
    if (option == "--uncertainty" && !uncertainty) {
      uncertainty = true;
    } else if ((option == "--at" || option == "--air-kerma") && i + 1 < argv.size()) {
      const std::string value = argv[++i].toStdString();
      if (option == "--at") {
        at = ParsePositionMm(value);
        if (!at) {
          error = QStringLiteral("--at：「%1」は X,Y,Z（mm、例 0,0,-150）ではありません")
                      .arg(QString::fromStdString(value));
          return 1;
        }
      } else {
        const std::optional<double> k = ParseAirKerma(value);
        if (!k) {
          error = QStringLiteral("--air-kerma：「%1」は正の数値（mGy）ではありません")
                      .arg(QString::fromStdString(value));
          return 1;
        }
        // The kerma from the command line carries no source text, so the strip shows no bracketed
        // source.
        kerma = KermaScale{*k, 0, ""};
      }
    } else {
      error = QStringLiteral("知らないオプションか余分な引数があります：") + option;
      return 1;
    }
  }
  // The format is decided from the name alone, before any file is read.
  const char* format = formatOf(picture);
  if (format == nullptr) {
    error = picture + QStringLiteral(
                          "：拡張子が Tessalin の書く画像の形式（.png、.jpg、.jpeg、.bmp）では"
                          "ありません");
    return 1;
  }
  std::vector<std::filesystem::path> inputs;
  for (const std::string& f : PhantomResultFiles(QFile::encodeName(record).toStdString())) {
    inputs.emplace_back(f);
  }
  // The picture may not share a path with any file the result is read from, because writing it
  // would destroy its own data.
  if (const auto replaced = tsl2::ReplacedInput(QFile::encodeName(picture).toStdString(), inputs)) {
    error = picture + QStringLiteral(
                          "：画像が %1（画像のもとになるファイル）を置き換えてしまいます。"
                          "別の名前にしてください")
                          .arg(QString::fromStdString(replaced->string()));
    return 1;
  }
  PhantomViewer viewer;
  // The attribute lets show() lay out and size the widgets without a window appearing; the fixed
  // size sets the picture's pixels.
  viewer.setAttribute(Qt::WA_DontShowOnScreen);
  viewer.resize(1400, 860);
  viewer.show();
  const QString refused = viewer.Open(record);
  if (!refused.isEmpty()) {
    // Open returns an empty text on success; simplified() folds its multi-line message into one
    // line.
    error = refused.simplified();
    return 1;
  }
  if (at) {
    const PhantomResult& result = *viewer.Result();
    // Every axis is checked against the grid first, so a point outside it is refused and its axis
    // named, rather than handed to MoveTo.
    for (int a = 0; a < 3; ++a) {
      if (!CellIndexAt(result.Grid, a, (*at)[static_cast<std::size_t>(a)])) {
        error = QStringLiteral("--at：%1 は結果のグリッドの外です").arg(QChar("XYZ"[a]));
        return 1;
      }
    }
    viewer.MoveTo(*at);
  }
  // Index 1 is the uncertainty map; the combo box's change signal redraws the slices and bar.
  if (uncertainty) viewer.MapChoice->setCurrentIndex(1);
  // Called even without --air-kerma: nullopt replaces any kerma that Open read from the kept file,
  // so such a picture is in per cent.
  viewer.SetKermaScale(kerma);
  // The profile across the phantom through the point, as the export's
  // --view profile.
  const PhantomResult& result = *viewer.Result();
  // The line is redrawn here because MoveTo may have changed the current cell since Open drew the
  // default one.
  const std::array<double, 2> x = GridEdgesMm(result.Grid, 0);
  const double z = result.Grid.CentreMm(2, viewer.CurrentCell()[2]);
  viewer.DrawProfileLine(SliceOrientation::Axial, x[0], z, x[1], z);
  // The texts set since the window was shown take their room first: the
  // layout's request waits in the event queue.
  QApplication::processEvents();
  // grab() renders the whole window, side column included, into the image handed to the saver.
  const QString why = save(viewer.grab().toImage(), picture, format);
  if (!why.isEmpty()) {
    error = picture + QStringLiteral("：画像を書き込めません 詳細：") + why;
    return 1;
  }
  return 0;
}

}  // namespace tessalin
