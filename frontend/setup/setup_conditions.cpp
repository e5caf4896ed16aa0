/*
 * Turns the setup window's values into the bytes of the engine's conditions file and puts them on
 * disk. ReadTextNumber reads a text box loosely, while PassesStartChecks and IsUsableResultName
 * test single inputs. BuildConditionsText refuses a spectrum, name or number the engine cannot
 * take before it fills a tsl2 ConditionsRecord and formats it. WriteConditionsFile then replaces
 * joken.dat in the given folder. Building and writing are separate calls, so a caller can check
 * the text in between, as the setup window does with CheckJob.
 */
#include "setup_conditions.h"

#include <QDir>
#include <QSaveFile>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "text_codec.h"

namespace tessalin {

double ReadTextNumber(const QString& text) {
  std::string compact;
  // Blanks are dropped before parsing, so digits split by spaces join up: " 1 2.5cm" compacts to
  // "12.5cm".
  for (QChar c : text) {
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t')) continue;
    // The first non-ASCII character ends the text, and any digits after it are ignored.
    if (c.unicode() > 127) break;  // no ASCII, no number
    compact += static_cast<char>(c.unicode());
  }
  // The longest prefix of the form [sign] digits [. digits] [e [sign] digits].
  std::size_t i = 0;
  const std::size_t n = compact.size();
  if (i < n && (compact[i] == '+' || compact[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && std::isdigit(static_cast<unsigned char>(compact[i]))) ++i, ++digits;
  if (i < n && compact[i] == '.') {
    ++i;
    while (i < n && std::isdigit(static_cast<unsigned char>(compact[i]))) ++i, ++digits;
  }
  // A sign or a point with no digit, such as "-" or ".", reads as 0 and is never passed to strtod.
  if (digits == 0) return 0;
  std::size_t end = i;
  // An exponent counts only when a digit follows its optional sign: in "3e" or "3e+x", end stays
  // after the 3, so the value is 3.
  if (i < n && (compact[i] == 'e' || compact[i] == 'E')) {
    std::size_t j = i + 1;
    if (j < n && (compact[j] == '+' || compact[j] == '-')) ++j;
    if (j < n && std::isdigit(static_cast<unsigned char>(compact[j]))) {
      while (j < n && std::isdigit(static_cast<unsigned char>(compact[j]))) ++j;
      end = j;
    }
  }
  // strtod in the C locale: the program never changes LC_NUMERIC.
  return std::strtod(compact.substr(0, end).c_str(), nullptr);
}

bool PassesStartChecks(double beamWidthAxial, double beamWidthRotation) {
  // Both limits are inclusive: an axial 1 with a rotation 10 passes, while an axial 0.99 fails.
  return !(beamWidthAxial < 1) && !(beamWidthRotation < 10);
}

bool IsUsableResultName(const QString& name) {
  // Characters are checked before encoding. A slash, a backslash or a control character fails at
  // once, and otherwise the name must have a CP932 form of at most MAX_RESULT_NAME_BYTES bytes.
  for (QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
      return false;
  }
  const auto bytes = ToCp932(name);
  return bytes && bytes->size() <= MAX_RESULT_NAME_BYTES;
}

namespace {

void CheckNumber(double value, const char* what) {
  // The engine's reals are single precision, so a finite double such as 1e39 is refused along with
  // infinity and NaN.
  if (!std::isfinite(value) || std::fabs(value) > FLT_MAX) {
    throw ConditionsError(std::string(what) + " is too large for the engine");
  }
}

}  // namespace

std::string BuildConditionsText(const SetupInputs& inputs, const SpectrumVariables& spectrum) {
  if (spectrum.LoadedFileName.isEmpty()) throw ConditionsError("no spectrum has been loaded");
  // LastDirection bounds the loops that index DirectionPosition and DirectionFiltration below, so
  // it is checked before either is read.
  if (spectrum.LastDirection < 0 || spectrum.LastDirection > MAX_LAST_DIRECTION) {
    throw ConditionsError("the spectrum has an impossible number of directions");
  }
  if (!IsUsableResultName(inputs.ResultName))
    throw ConditionsError("the result name cannot name a file");
  const auto comment = ToCp932(spectrum.LoadedFileName);
  if (!comment) throw ConditionsError("the spectrum file name has no Shift_JIS form");
  // The name is encoded together with its extension, so the full file name, not only the stem,
  // must have a Shift_JIS form.
  const auto result =
      ToCp932(inputs.ResultName +
              QString::fromLatin1(tsl2::RESULT_EXTENSION.data(), tsl2::RESULT_EXTENSION.size()));
  if (!result) throw ConditionsError("the result name has no Shift_JIS form");

  CheckNumber(inputs.SourceAxisDistance, "the focus to rotation-centre distance");
  CheckNumber(inputs.BeamWidthRotation, "the beam size in the rotation direction");
  CheckNumber(inputs.BeamWidthAxial, "the beam size along the body axis");
  CheckNumber(inputs.PhantomA, "phantom dimension a");
  CheckNumber(inputs.PhantomB, "phantom dimension b");
  CheckNumber(inputs.HistoryCount, "the number of histories");
  const int last = spectrum.LastDirection;
  for (int j = 0; j <= last; ++j) {
    CheckNumber(spectrum.DirectionPosition[j], "a direction's position");
    // The filtration is checked after the mm-to-cm scaling, which is the value that is written.
    CheckNumber(spectrum.DirectionFiltration[j] * 0.1, "a direction's filtration");
  }
  // Bins run from 1 to ENERGY_BINS; index 0 of the fluence is neither checked nor copied.
  for (int k = 1; k <= ENERGY_BINS; ++k) CheckNumber(spectrum.DirectionFluence[0][k], "a fluence");

  tsl2::ConditionsRecord record;
  // Copies the numeric fields SetupInputs inherits into the record's ConditionsNumbers base;
  // ResultName is left out because the record takes the encoded file name.
  static_cast<tsl2::ConditionsNumbers&>(record) = inputs;
  record.Comment = *comment;
  record.ResultFileName = *result;
  for (int j = 0; j <= last; ++j) {
    record.FilterPosition.push_back(spectrum.DirectionPosition[j]);
    // The spectrum file holds the filtration in mm of aluminium; the engine
    // wants cm.
    record.FilterThickness.push_back(spectrum.DirectionFiltration[j] * 0.1);
  }
  // Only the central spectrum goes to the engine; the other directions
  // reach it through their filtration.
  for (int k = 1; k <= ENERGY_BINS; ++k) record.Spectrum[k] = spectrum.DirectionFluence[0][k];
  return tsl2::FormatConditionsText(record);
}

void WriteConditionsFile(const QString& folder, const std::string& bytes) {
  QSaveFile file(QDir(folder).filePath(CONDITIONS_FILE_NAME));
  if (!file.open(QIODevice::WriteOnly)) {
    throw ConditionsError("cannot create " + file.fileName().toStdString() + ": " +
                          file.errorString().toStdString());
  }
  const qint64 size = static_cast<qint64>(bytes.size());
  // A short write and a failed commit both end here. An uncommitted QSaveFile drops its temporary
  // file, so the old joken.dat stays.
  if (file.write(bytes.data(), size) != size || !file.commit()) {
    throw ConditionsError("cannot write " + file.fileName().toStdString() + ": " +
                          file.errorString().toStdString());
  }
}

}  // namespace tessalin
