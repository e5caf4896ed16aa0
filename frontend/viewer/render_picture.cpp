#include "render_picture.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QtGlobal>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "air_kerma.h"
#include "appearance.h"
#include "ctdi_calibration.h"
#include "platform.h"
#include "message_box.h"
#include "output_guard.h"
#include "phantom_render.h"
#include "phantom_result.h"
#include "printable_text.h"
#include "result_file.h"
#include "run_conditions.h"
#include "run_record.h"
#include "safe_file.h"
#include "text_codec.h"
#include "uncertainty_format.h"
#include "viewer_messages.h"
#include "viewer_window.h"
#include "window_moves.h"

namespace tessalin {
namespace {

// The picture's viewer never leaves for another window: it only needs the
// folder that names are looked up in.
class NoMoves : public WindowMoves {
 public:
  explicit NoMoves(QString workingFolder) : workingFolder_(std::move(workingFolder)) {}
  QString WorkingFolder() const override { return workingFolder_; }
  void OpenSetup() override {}
  void OpenViewer() override {}
  void ShowIllustration() override {}
  void ReturnToStart(QWidget*) override {}
  void ViewerClosed() override {}
  void EndProgram() override {}

 private:
  QString workingFolder_;
};

struct RenderArguments {
  QString ResultFile;
  QString Picture;
  int AxialPlane = 1;
  bool Uncertainty = false;
  std::optional<double> AirKerma;  // mGy, from --air-kerma
  std::optional<double> CtdiVol;   // mGy, from --ctdivol
  int CtdiPhantom = 0;             // cm, from --ctdi-phantom
  double Pitch = 1;                // from --pitch
  QString Unit;                    // "percent", "mGy" or none, from --unit
};

bool ParseArguments(const QStringList& argv, RenderArguments& arguments, QString& error) {
  const QString usage = QStringLiteral(
      "Tessalin --render RESULT.tsl2 OUT.png [--plane N] [--uncertainty] [--unit percent|mGy] "
      "[--air-kerma K | --ctdivol MGY --ctdi-phantom 16|32 [--pitch P]]");
  if (argv.size() < 3 || argv[0] != "--render") {
    error = QStringLiteral("結果ファイルと画像ファイルを指定してください（%1）").arg(usage);
    return false;
  }
  arguments.ResultFile = argv[1];
  arguments.Picture = argv[2];
  bool planeGiven = false;
  // The kerma's options as the export reads them, in its words.
  QStringList given;
  QString ctdiPhantom, pitch;
  for (qsizetype i = 3; i < argv.size(); ++i) {
    if (argv[i] == "--uncertainty" && !arguments.Uncertainty) {
      arguments.Uncertainty = true;
      continue;
    }
    const bool valued = argv[i] == "--plane" || argv[i] == "--air-kerma" ||
                        argv[i] == "--ctdivol" || argv[i] == "--ctdi-phantom" ||
                        argv[i] == "--pitch" || argv[i] == "--unit";
    if (valued && (argv[i] == "--plane" ? !planeGiven : !given.contains(argv[i])) &&
        i + 1 == argv.size()) {
      error = argv[i] == "--plane"
                  ? QStringLiteral("--plane：面の番号がありません（%1）").arg(usage)
                  : QStringLiteral("%1：値がありません（%2）").arg(argv[i], usage);
      return false;
    }
    if (valued && argv[i] != "--plane" && !given.contains(argv[i])) {
      const QString option = argv[i];
      const QString value = argv[++i];
      given << option;
      if (option == "--air-kerma") {
        arguments.AirKerma = ParseAirKerma(value.toStdString());
        if (!arguments.AirKerma) {
          error = QStringLiteral("--air-kerma：「%1」は正の数値（mGy）ではありません").arg(value);
          return false;
        }
      } else if (option == "--ctdivol") {
        arguments.CtdiVol = ParseCtdiVol(value.toStdString());
        if (!arguments.CtdiVol) {
          error = QStringLiteral("--ctdivol：「%1」は正の数値（mGy）ではありません").arg(value);
          return false;
        }
      } else if (option == "--ctdi-phantom") {
        ctdiPhantom = value;
      } else if (option == "--unit") {
        if (value != "percent" && value != "mGy") {
          error = QStringLiteral("--unit：「%1」は percent か mGy ではありません").arg(value);
          return false;
        }
        arguments.Unit = value;
      } else {
        pitch = value;
      }
      continue;
    }
    if (argv[i] != "--plane" || planeGiven) {
      error = QStringLiteral("知らないオプションか余分な引数「%1」があります（%2）")
                  .arg(argv[i], usage);
      return false;
    }
    planeGiven = true;
    const QString& number = argv[++i];
    const std::string text = number.toStdString();
    int plane = 0;
    const auto [stop, ec] = std::from_chars(text.data(), text.data() + text.size(), plane);
    if (ec != std::errc() || stop != text.data() + text.size() || plane < 1 ||
        plane > ViewerDose::CELLS_Y) {
      error = QStringLiteral("--plane：「%1」は 1〜40 の面の番号ではありません").arg(number);
      return false;
    }
    arguments.AxialPlane = plane;
  }
  if (arguments.Unit == "percent" && (arguments.AirKerma || arguments.CtdiVol)) {
    error =
        arguments.AirKerma
            ? QStringLiteral("--air-kerma：% の線量に空気カーマは使いません（mGy には --unit mGy）")
            : QStringLiteral("--ctdivol：% の線量に CTDIvol は使いません（mGy には --unit mGy）");
    return false;
  }
  if (arguments.CtdiVol) {
    if (arguments.AirKerma) {
      error = QStringLiteral(
          "--ctdivol：空気カーマは --air-kerma か --ctdivol のどちらか一つで指定してください");
      return false;
    }
    const std::optional<int> phantom = ParseCtdiPhantom(ctdiPhantom.toStdString());
    if (!phantom) {
      error =
          !given.contains("--ctdi-phantom")
              ? QStringLiteral(
                    "--ctdi-phantom：CTDIvol の CTDI ファントム（16 か 32 cm）を指定してください")
              : QStringLiteral("--ctdi-phantom：「%1」は 16 か 32 ではありません").arg(ctdiPhantom);
      return false;
    }
    arguments.CtdiPhantom = *phantom;
    if (given.contains("--pitch")) {
      const std::optional<double> p = ParsePitch(pitch.toStdString());
      if (!p) {
        error =
            QStringLiteral("--pitch：「%1」は 0 より大きく 10 以下の数値ではありません").arg(pitch);
        return false;
      }
      arguments.Pitch = *p;
    }
  } else if (given.contains("--ctdi-phantom") || given.contains("--pitch")) {
    error = QStringLiteral("%1：--ctdivol と一緒に使います")
                .arg(given.contains("--ctdi-phantom") ? "--ctdi-phantom" : "--pitch");
    return false;
  }
  return true;
}

// The views of the picture, placed as they stand in the viewer window.
// The uncertainty's picture adds its median line, which lies within these.
const char* const PICTURE_CONTROLS[] = {
    "Picture1", "Picture2", "Picture3", "Picture6",         "Picture7", "LegendUnit",    "Label24",
    "Picture5", "Label29",  "Text4",    "MedianErrorLabel", "Label30",  "KermaErrorNote"};

// The run's conditions from the result's header and, when it is this
// result's, the run record: one line under the maps, so that the picture
// says what it shows wherever it is put.
QString ConditionsLine(const QString& resultFile) {
  const std::string path = QFile::encodeName(resultFile).toStdString();
  ResultHeader header;
  try {
    header = ReadResultHeader(path);
  } catch (const ResultFileError&) {
    return {};  // the viewer has just read it; a file changed since shows no line
  }
  return RunConditionsLine(header, FromCp932(header.ConditionComment), tsl2::ReadRunRecordFor(path),
                           QFileInfo(resultFile).lastModified());
}

QImage Compose(const Form2& viewer, bool uncertainty, const QString& conditions) {
  QRect bounds;
  for (const char* name : PICTURE_CONTROLS) {
    if (const auto* control = viewer.findChild<QWidget*>(name)) bounds |= control->geometry();
  }
  bounds.adjust(-8, -8, 8, 8);
  const QFont font = GothicFont(10);
  const QFontMetrics metrics(font);
  // A long line (a long spectrum name, the median's cells) wraps rather than
  // losing its end.
  const QRect room(0, 0, bounds.width() - 16, 10 * metrics.height());
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  const int lineHeight =
      conditions.isEmpty() ? 0 : metrics.boundingRect(room, flags, conditions).height() + 8;
  QImage picture(bounds.width(), bounds.height() + lineHeight, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter painter(&picture);
  if (lineHeight > 0) {
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QRect line(8, bounds.height(), bounds.width() - 16, lineHeight - 4);
    painter.drawText(line, flags, conditions);
  }
  for (const char* name : PICTURE_CONTROLS) {
    auto* control = viewer.findChild<QWidget*>(name);
    if (control == nullptr) continue;
    if (!uncertainty && std::strcmp(name, "MedianErrorLabel") == 0) continue;
    // The note on the kerma's error is there only when the viewer shows it.
    if (std::strcmp(name, "KermaErrorNote") == 0 && control->isHidden()) continue;
    control->render(&painter, control->geometry().topLeft() - bounds.topLeft(), QRegion(),
                    QWidget::DrawChildren);
  }
  return picture;
}

// The format a picture's extension names, or nullptr for one Tessalin does
// not write: the bytes always match the name.
const char* PictureFormat(const QString& picture) {
  const QString suffix = QFileInfo(picture).suffix().toLower();
  if (suffix == "png") return "PNG";
  if (suffix == "jpg" || suffix == "jpeg") return "JPG";
  if (suffix == "bmp") return "BMP";
  return nullptr;
}

// The picture through the safe writer: a temporary file renamed into place,
// a symbolic link in its place replaced rather than written through, the
// earlier picture kept on any failure. Empty on success, else why.
QString SavePicture(const QImage& image, const QString& picture, const char* format) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, format)) return QStringLiteral("画像の形式に変換できません");
  tsl2::SafeFileWriter writer(QFile::encodeName(picture).toStdString());
  if (!writer.Write(bytes.constData(), static_cast<std::size_t>(bytes.size())) ||
      !writer.Commit()) {
    return QString::fromStdString(writer.Failure().reason);
  }
  return {};
}

}  // namespace

bool IsRenderRequest(int argc, char* argv[]) {
  return argc >= 2 && std::strcmp(argv[1], "--render") == 0;
}

int RunRender(int argc, char* argv[]) {
  // No window is shown: without a platform named, draw off screen, so that
  // the picture needs no display. One logical pixel per pixel, as on screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The off-screen platform's notes ("XDG_RUNTIME_DIR not set", "does not
  // support propagateSizeHints") are about windows that are never shown:
  // the command's one line of error stays the only thing on standard error.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& text) {
    if (type == QtCriticalMsg || type == QtFatalMsg)
      std::fprintf(stderr, "%s\n", tsl2::OneLineMessage(text.toUtf8().toStdString()).c_str());
  });
  qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
  qputenv("QT_FONT_DPI", "96");
  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  KeepNumbersInCLocale();
  app.setStyle(QStringLiteral("Fusion"));  // as the program's windows
  QStringList arguments;
  for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  QString error;
  const int status = RenderPicture(arguments, error);
  // The message may quote a file's bytes or the command line: escaped.
  if (status != 0) {
    std::fprintf(stderr, "Tessalin --render: %s\n",
                 tsl2::OneLineMessage(error.toUtf8().toStdString()).c_str());
  } else {
    // As the export does: the file written, for the script that called it.
    std::printf("%s\n", tsl2::OneLineMessage(argv[3]).c_str());
  }
  return status;
}

int RenderPicture(const QStringList& argv, QString& error) {
  // A phantom job's result is named by its run record.
  if (argv.size() >= 2 && IsRunRecordPath(QFile::encodeName(argv[1]).toStdString())) {
    return RenderPhantomPicture(argv, error, PictureFormat, SavePicture);
  }
  RenderArguments arguments;
  if (!ParseArguments(argv, arguments, error)) return 1;
  const char* const format = PictureFormat(arguments.Picture);
  if (format == nullptr) {
    error = arguments.Picture +
            QStringLiteral(
                "：拡張子が Tessalin の書く画像の形式（.png、.jpg、.jpeg、.bmp）では"
                "ありません");
    return 1;
  }
  // The picture must not take the place of what it shows.
  const std::filesystem::path picturePath = QFile::encodeName(arguments.Picture).toStdString();
  const std::filesystem::path resultPath = QFile::encodeName(arguments.ResultFile).toStdString();
  if (const auto replaced = tsl2::ReplacedInput(picturePath, tsl2::ResultCompanions(resultPath))) {
    error = arguments.Picture +
            QStringLiteral(
                "：画像が %1（画像のもとになるファイルか結果と一緒に置くファイル）を"
                "置き換えてしまいます。別の名前にしてください")
                .arg(QFile::decodeName(QByteArray::fromStdString(replaced->string())));
    return 1;
  }
  // The viewer's messages become the error text instead of dialogs.
  QString message;
  const MessageHandler previous =
      SetMessageHandler([&message](const QString& text, MessageIcon) { message = text; });
  int status = 0;
  {
    // Names are looked up in the current folder, as on the command line.
    NoMoves moves(QDir::currentPath());
    const auto window = std::make_unique<Form2>(moves);
    Form2& viewer = *window;
    viewer.setAttribute(Qt::WA_DontShowOnScreen);
    viewer.show();
    if (!viewer.LoadResult(arguments.ResultFile)) {
      error = CommandLineText(message);
      status = 1;
    } else {
      if (arguments.AxialPlane != 1) viewer.ShowPlane(arguments.AxialPlane);
      // A kerma given on the line is the picture's alone: the one kept
      // beside the result stays as it is.
      if (arguments.AirKerma) viewer.ShowInKerma(KermaScale{*arguments.AirKerma, 0, {}});
      if (arguments.Unit == "percent") viewer.ShowInKerma(std::nullopt);
      if (arguments.CtdiVol) {
        const std::filesystem::path folder = resultPath.parent_path();
        std::string why;
        const std::optional<KermaScale> kerma =
            CommandLineCtdiVolScale(folder.empty() ? std::filesystem::path(".") : folder,
                                    ScanBeamOf(*viewer.LoadedHeader()), *arguments.CtdiVol,
                                    arguments.CtdiPhantom, arguments.Pitch, why);
        if (!kerma) {
          error = QString::fromStdString(why);
          status = 1;
        } else {
          viewer.ShowInKerma(*kerma);
        }
      }
      if (status == 0 && arguments.Unit == "mGy" && !viewer.Kerma()) {
        error = QStringLiteral(
                    "--unit mGy：空気カーマがありません。--air-kerma K（mGy）か --ctdivol "
                    "で指定するか、%1 に保存してください")
                    .arg(QFile::decodeName(
                        QByteArray::fromStdString(AirKermaFileOf(resultPath).string())));
        status = 1;
      }
      if (status != 0) {
        // The reason is in error.
      } else if (arguments.Uncertainty && !viewer.ShowErrorMapsOf(true)) {
        // A refused sidecar in the export's words; a missing one is named here.
        error =
            !viewer.UncertaintyRefusal().isEmpty()
                ? QStringLiteral("--uncertainty：") + viewer.UncertaintyRefusal()
                : QStringLiteral("--uncertainty：結果 %1 の隣に不確かさファイル %2 がありません")
                      .arg(arguments.ResultFile,
                           QString::fromStdString(
                               tsl2::UncertaintyFileFor(arguments.ResultFile.toStdString())
                                   .filename()
                                   .string()));
        status = 1;
      } else if (const QString why = SavePicture(
                     Compose(viewer, arguments.Uncertainty, ConditionsLine(arguments.ResultFile)),
                     arguments.Picture, format);
                 !why.isEmpty()) {
        error = arguments.Picture + QStringLiteral("：画像を書き込めません 詳細：") + why;
        status = 1;
      }
    }
  }
  SetMessageHandler(previous);
  return status;
}

}  // namespace tessalin
