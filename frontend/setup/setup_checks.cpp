#include "setup_checks.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <cfloat>
#include <cmath>
#include <tuple>

#include "conditions.h"
#include "file_error.h"
#include "number_input.h"
#include "setup_conditions.h"
#include "text_codec.h"

namespace tessalin {
namespace {

const QString INPUT_ERROR = QStringLiteral("*** 入力に誤りがあります ***");

// The fields in the words of the window's labels.
const QString HISTORY_COUNT = QStringLiteral("ヒストリー数");
const QString RESULT_NAME = QStringLiteral("結果保存ファイル名");

constexpr double MAX_PHANTOM_DIMENSION = 20;  // cm, the "max : 20" of the window

InputProblem Problem(const char* control, const QString& field, const QString& reason) {
  return {QString::fromLatin1(control), field, reason};
}

// Code page 932 bytes of one character; one that has no code there counts
// as two, so that a cut never leaves room it does not have.
int Cp932Bytes(const QString& character) {
  const auto bytes = ToCp932(character);
  return bytes ? static_cast<int>(bytes->size()) : 2;
}

}  // namespace

QString InputErrorMessage(const InputProblem& problem) {
  return INPUT_ERROR + QLatin1Char('\n') + problem.Field + QStringLiteral("：") + problem.Reason;
}

std::optional<InputProblem> CheckStartInputs(const StartTexts& texts) {
  std::optional<InputProblem> problem;
  // The number of a field, or nullopt with problem set: the engine holds its
  // reals in single precision, so a larger number cannot reach it.
  auto number = [&problem](const char* control, const QString& field,
                           const QString& text) -> std::optional<double> {
    QString reason;
    const auto value = ReadDecimalInput(text, &reason);
    if (!value) {
      problem = Problem(control, field, reason);
    } else if (!(std::fabs(*value) <= FLT_MAX)) {
      problem = Problem(control, field, QStringLiteral("大きすぎます"));
      return std::nullopt;
    }
    return value;
  };
  const auto axial = number("Text4", FIELD_BEAM_WIDTH_AXIAL, texts.BeamWidthAxial);
  if (axial && *axial < 1)
    return Problem("Text4", FIELD_BEAM_WIDTH_AXIAL, QStringLiteral("1 cm 以上にしてください"));
  if (problem) return problem;
  const auto rotation = number("Text3", FIELD_BEAM_WIDTH_ROTATION, texts.BeamWidthRotation);
  if (rotation && *rotation < 10)
    return Problem("Text3", FIELD_BEAM_WIDTH_ROTATION, QStringLiteral("10 cm 以上にしてください"));
  if (problem) return problem;
  if (!number("Text2", FIELD_SOURCE_AXIS_DISTANCE, texts.SourceAxisDistance)) return problem;

  const auto a = number("Text1", FIELD_PHANTOM_A, texts.PhantomA);
  if (!a) return problem;
  if (!(*a >= 0 && *a <= MAX_PHANTOM_DIMENSION))
    return Problem("Text1", FIELD_PHANTOM_A, QStringLiteral("0 以上 20 cm 以下にしてください"));
  const auto b = number("Text8", FIELD_PHANTOM_B, texts.PhantomB);
  if (!b) return problem;
  // b is the phantom's thickness: without it there is no phantom.
  if (!(*b > 0 && *b <= MAX_PHANTOM_DIMENSION))
    return Problem("Text8", FIELD_PHANTOM_B,
                   QStringLiteral("0 より大きく 20 cm 以下にしてください"));

  QString reason;
  const auto histories = ReadWholeInput(texts.HistoryCount, &reason);
  if (!histories) return Problem("Text5", HISTORY_COUNT, reason);
  if (!(*histories >= 1))
    return Problem("Text5", HISTORY_COUNT, QStringLiteral("1 以上にしてください"));

  const QString& name = texts.ResultName;
  if (name.trimmed().isEmpty())
    return Problem("Text7", RESULT_NAME, QStringLiteral("名前を入力してください"));
  for (QChar c : name) {
    if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
      return Problem("Text7", RESULT_NAME, QStringLiteral("「%1」はファイル名に使えません").arg(c));
    if (c.category() == QChar::Other_Control)
      return Problem("Text7", RESULT_NAME, QStringLiteral("制御文字はファイル名に使えません"));
  }
  // A name beginning with a point makes a hidden file, which no list shows.
  if (name.startsWith(QLatin1Char('.')))
    return Problem("Text7", RESULT_NAME, QStringLiteral("「.」で始まる名前は結果の一覧に出ません"));
  const auto bytes = ToCp932(name);
  if (!bytes)
    return Problem("Text7", RESULT_NAME,
                   QStringLiteral("Shift_JIS で書けない文字が含まれています"));
  if (static_cast<int>(bytes->size()) > MAX_RESULT_NAME_BYTES)
    return Problem("Text7", RESULT_NAME,
                   QStringLiteral("長すぎます（半角 %1 文字、全角 %2 文字まで）")
                       .arg(MAX_RESULT_NAME_BYTES)
                       .arg(MAX_RESULT_NAME_BYTES / 2));
  return std::nullopt;
}

std::optional<InputProblem> CheckJob(const std::string& conditionsText) {
  // The very bytes the engine will read, so the rounding of the written
  // numbers is checked too, by the engine's own rules.
  std::optional<tsl2::ConditionsProblem> problem;
  tsl2::Conditions conditions;
  try {
    conditions = tsl2::ParseConditionsText(tsl2::CONDITIONS_FILE_NAME, conditionsText);
    problem = tsl2::FindConditionsProblem(conditions);
  } catch (const tsl2::FileError& error) {
    // The text was just formatted: a failure here is the writer's, not the user's.
    return Problem("Text7", QStringLiteral("計算条件"),
                   QStringLiteral("joken.dat を組み立てられません（%1）")
                       .arg(QString::fromStdString(error.what())));
  }
  if (!problem) return std::nullopt;
  // The field in the window's words: the control and its label.
  const char* control = "Text7";
  QString field = QStringLiteral("計算条件");
  for (const auto& [name, box, words] :
       {std::tuple{"SourceAxisDistance", "Text2", FIELD_SOURCE_AXIS_DISTANCE},
        std::tuple{"BeamWidthRotation", "Text3", FIELD_BEAM_WIDTH_ROTATION},
        std::tuple{"BeamWidthAxial", "Text4", FIELD_BEAM_WIDTH_AXIAL},
        std::tuple{"PhantomA", "Text1", FIELD_PHANTOM_A},
        std::tuple{"PhantomB", "Text8", FIELD_PHANTOM_B},
        std::tuple{"HistoryCount", "Text5", HISTORY_COUNT},
        std::tuple{"ResultFileName", "Text7", RESULT_NAME}}) {
    if (problem->Field == name) {
      control = box;
      field = words;
    }
  }
  // Why, in the user's words, from the rule the library names.
  QString reason;
  switch (problem->Rule) {
    case tsl2::ConditionsRule::NameControlByte:
      reason = QStringLiteral("制御文字はファイル名に使えません");
      break;
    case tsl2::ConditionsRule::NameFolderSeparator:
      reason =
          QStringLiteral("「/」や「\\」は使えません（結果は作業フォルダーにだけ保存されます）");
      break;
    case tsl2::ConditionsRule::NameParentFolder:
      reason = QStringLiteral("「..」は使えません（作業フォルダーの外を指すことがあります）");
      break;
    case tsl2::ConditionsRule::NameInputFile:
      reason = QStringLiteral("計算エンジンが読むファイルと同じ名前です。別の名前にしてください");
      break;
    case tsl2::ConditionsRule::NameOwnExtension:
      reason = QStringLiteral("結果ファイル以外のファイルの拡張子です。別の名前にしてください");
      break;
    case tsl2::ConditionsRule::NotPositive:
      reason = QStringLiteral("0 より大きくしてください");
      break;
    case tsl2::ConditionsRule::Negative:
      reason = QStringLiteral("0 以上にしてください");
      break;
    case tsl2::ConditionsRule::TooLongForHeader:
      reason = QStringLiteral("999.9 cm 以下にしてください（結果ファイルに書ける長さを超えます）");
      break;
    case tsl2::ConditionsRule::FocalSpotInside:
      reason = QStringLiteral(
                   "焦点がファントムの中に入ります。(a + b) / 2 = %1 cm "
                   "より大きくしてください")
                   .arg(conditions.HalfPhantomA + conditions.HalfPhantomB);
      break;
    case tsl2::ConditionsRule::TooManyHistoriesPerBin:
      reason = QStringLiteral("多すぎます（計算エンジンが数えられる数を超えます）");
      break;
  }
  return Problem(control, field, reason);
}

QString ProposeResultName(const QString& spectrumFileName) {
  QString stem = spectrumFileName;
  stem.chop(4);  // the name without ".csv"
  QString proposal;
  int bytes = 0;
  for (qsizetype i = 0; i < stem.size();) {
    // A character outside the basic plane is two UTF-16 units.
    const qsizetype length = stem.at(i).isHighSurrogate() && i + 1 < stem.size() ? 2 : 1;
    const QString character = stem.mid(i, length);
    bytes += Cp932Bytes(character);
    if (bytes > MAX_RESULT_NAME_BYTES) break;
    proposal += character;
    i += length;
  }
  return proposal;
}

QStringList EngineArguments(int cores, const QString& extraArguments, std::uint64_t seed) {
  QStringList arguments;
  if (cores > 1) arguments << QStringLiteral("--threads") << QString::number(cores);
  if (cores > 1 && seed != 0) arguments << QStringLiteral("--seed") << QString::number(seed);
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  arguments << extraArguments.split(blanks, Qt::SkipEmptyParts);
  return arguments;
}

QStringList EngineCommandLine(const QString& launcher, const QString& engine, int cores,
                              const QString& extraArguments, std::uint64_t seed) {
  static const QRegularExpression blanks(QStringLiteral("\\s+"));
  QStringList command = launcher.split(blanks, Qt::SkipEmptyParts);
  command << engine << EngineArguments(cores, extraArguments, seed);
  return command;
}

QStringList MissingPhysicsData(const QString& folder) {
  QStringList missing;
  for (const QString& name : PHYSICS_DATA_FILES) {
    const QFileInfo file(QDir(folder).filePath(name));
    if (!file.isFile() || !file.isReadable()) missing << name;
  }
  return missing;
}

bool ResultExists(const QString& folder, const QString& name) {
  const QDir dir(folder);
  return QFileInfo::exists(dir.filePath(name + QStringLiteral(".tsl2"))) ||
         QFileInfo::exists(dir.filePath(name + QStringLiteral(".err")));
}

QString FreeResultName(const QString& folder, const QString& name) {
  for (int n = 2; n <= 999; ++n) {
    const QString suffix = QStringLiteral("_%1").arg(n);
    // The stem cut so that stem and suffix fit the engine's name field.
    QString stem;
    int bytes = static_cast<int>(suffix.size());
    for (qsizetype i = 0; i < name.size();) {
      const qsizetype length = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
      const QString character = name.mid(i, length);
      bytes += Cp932Bytes(character);
      if (bytes > MAX_RESULT_NAME_BYTES) break;
      stem += character;
      i += length;
    }
    const QString candidate = stem + suffix;
    if (!ResultExists(folder, candidate)) return candidate;
  }
  return QString();
}

std::optional<std::uint64_t> ReadSeed(const QString& text, QString* reason) {
  // Up to the largest signed 64-bit number: the run record keeps the seed
  // as one.
  const auto value = ReadWholeInput(text, reason);
  if (!value) return std::nullopt;
  if (*value < 0) {
    if (reason) *reason = QStringLiteral("0 以上の整数にしてください");
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(*value);
}

}  // namespace tessalin
