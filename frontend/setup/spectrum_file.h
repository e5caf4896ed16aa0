// The X-ray spectrum of the setup window: the program-wide spectrum
// variables and the reading of a spectrum file ("*.csv").
#pragma once

#include <QString>
#include <array>
#include <cstddef>
#include <stdexcept>

#include "energy_bins.h"
#include "spectrum_format.h"

namespace tessalin {

using tsl2::ENERGY_BINS;
using tsl2::MAX_LAST_DIRECTION;  // directions 0..25

// What makes the spectrum files here, for the windows that ask for one: a
// command, which a user of the windows may not know of.
inline const QString SPECTRUM_PROGRAM_HINT = QStringLiteral(
    "スペクトルファイル（*.csv）はコマンド tessalin-spectrum で作ります。\n"
    "例: tessalin-spectrum --kv 120 --bowtie body -o W120kV.csv\n"
    "使い方は tessalin-spectrum --help（man tessalin-spectrum）にあります。");

// A spectrum file of 26 directions is about 100 kB; a file many times that
// is something else and is refused before it is read.
inline constexpr std::size_t MAX_SPECTRUM_FILE_BYTES = std::size_t{4} << 20;

// The spectrum loaded in the setup window, read by the start. One instance,
// owned by the application and handed to the windows that use it.
struct SpectrumVariables {
  QString SpectrumComment;  // first line of the clicked or loaded file
  int LastDirection = 0;    // directions are 0..LastDirection
  std::array<double, MAX_LAST_DIRECTION + 1> DirectionPosition{};  // cm at the source-axis distance
  std::array<double, MAX_LAST_DIRECTION + 1> DirectionFiltration{};  // mm of aluminium
  // [direction][bin], bins 1..300 used, relative photon fluence.
  std::array<std::array<double, ENERGY_BINS + 1>, MAX_LAST_DIRECTION + 1> DirectionFluence{};
  double CentralFluenceMax = 0;  // largest DirectionFluence[0][k], k = 1..300
  // Name (without folder) of the file the directions and fluences came
  // from; empty before the first load. The start writes this name, so the
  // conditions always name the spectrum they carry.
  QString LoadedFileName;
};

// A spectrum file that cannot serve; what() is the message for the user
// (UTF-8, Japanese), naming the file and, where it helps, the line.
class SpectrumFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  QString Message() const { return QString::fromUtf8(what()); }
};

// The first line of a file, decoded from code page 932, without its line end.
// Throws SpectrumFileError when the file cannot be opened, is not a regular
// file or is larger than MAX_SPECTRUM_FILE_BYTES.
QString ReadSpectrumComment(const QString& path);

// A cheap look at the start of a file: whether it can be a spectrum file,
// that is, whether the first field after its comment line is a direction
// count (a whole number, perhaps quoted; one outside 0..25 is left for the
// load to report). Tables of doses
// (the viewer's CSV exports) and other CSV files fail it, so the setup's file
// list leaves them out. Reads at most a few kilobytes.
bool LooksLikeSpectrumFile(const QString& path);

// Reads a whole spectrum file with the format library's reader (see
// spectrum_format.h), the comment decoded from code page 932. Returns the variables of a load
// (LoadedFileName set to the file's name, CentralFluenceMax computed). Throws SpectrumFileError for
// a file that cannot be opened, is not a regular file (a folder, a device, a named pipe), is larger
// than MAX_SPECTRUM_FILE_BYTES, is empty, ends early, has text where a number is due, an N outside
// 0..25, or a central spectrum without a positive value, and when memory runs out while it is read.
SpectrumVariables ReadSpectrumFile(const QString& path);

}  // namespace tessalin
