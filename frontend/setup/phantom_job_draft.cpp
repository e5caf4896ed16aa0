/*
 * Turns the setup window's typed texts into a phantom job's JSON text and checks it in layers.
 * First each box goes through the number reader against the window's own ranges, then the built
 * text goes through the engine's job parser, and CheckPhantomRun later applies the engine's grid,
 * beam and memory checks to the parsed job. Every refusal, the window's or the engine's, ends as a
 * PhantomInputProblem naming a box or an insert cell. The engine's refusals arrive as a key and an
 * English reason, which WordRefusal matches by phrase and by key. SketchPhantom and EstimateGrid
 * work from the same texts or job for the picture and the size estimate.
 */
#include "phantom_job_draft.h"

#include <QRegularExpression>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "file_error.h"
#include "material_catalog.h"
#include "number_input.h"
#include "phantom_job_checks.h"

namespace tessalin {
namespace {

// The boxes' names as refusals show them to the user, for boxes without a shared FIELD_ constant.
const QString DIAMETER = QStringLiteral("ファントムの直径");
const QString LENGTH = QStringLiteral("ファントムの長さ");
const QString MATERIAL = QStringLiteral("ファントムの材質");
const QString DENSITY = QStringLiteral("ファントムの密度");
const QString POSITION = QStringLiteral("ファントムの位置");
const QString CELL[3] = {QStringLiteral("セルの大きさ（x）"), QStringLiteral("セルの大きさ（y）"),
                         QStringLiteral("セルの大きさ（z）")};
const QString HISTORIES = QStringLiteral("ヒストリー数");
const QString RESULT_NAME = QStringLiteral("結果保存ファイル名");
const QString SPECTRUM = QStringLiteral("スペクトルファイル");
// Kept in InsertColumn order, so a column index from Cell or WordRefusal picks its name directly.
const QString INSERT_COLUMN_NAMES[INSERT_COLUMNS] = {
    QStringLiteral("x"),    QStringLiteral("z"),    QStringLiteral("直径"),
    QStringLiteral("長さ"), QStringLiteral("材質"), QStringLiteral("密度")};

// The window allows a 2 m phantom: longer is a slip of the unit.
constexpr double MAX_LENGTH_CM = 200;

// A refusal of one box; row and column -1 say that no insert cell is meant.
PhantomInputProblem Box(const char* control, const QString& field, const QString& reason) {
  return {{QString::fromLatin1(control), field, reason}, -1, -1};
}

// Rows are counted from 0 in code and from 1 for the user: row 0 is 挿入物 1.
QString InsertName(int row) { return QStringLiteral("挿入物 %1").arg(row + 1); }

// Column -1 names the whole row (row 1 gives 挿入物 2); otherwise the cell, e.g. row 1 and
// INSERT_DIAMETER give 挿入物 2 の直径.
PhantomInputProblem Cell(int row, int column, const QString& reason) {
  const QString field = column < 0
                            ? InsertName(row)
                            : InsertName(row) + QStringLiteral(" の") + INSERT_COLUMN_NAMES[column];
  return {{QString::fromLatin1(INSERT_TABLE), field, reason}, row, column};
}

// A JSON string: quotes, backslashes and control characters escaped.
std::string JsonString(const QString& text) {
  std::string out = "\"";
  // Works on the UTF-8 bytes: bytes of 0x80 and above pass through unchanged, so non-ASCII text
  // stays UTF-8 inside the JSON string.
  for (const unsigned char c : text.toStdString()) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// A number as the job file holds it: the box's value with a point, in as
// few digits as keep it exact. A text that is no number stays a string, so
// that the reader names it rather than the writer guessing.
std::string JsonNumber(const QString& text) {
  // nullptr because only whether the text reads matters here, not why it does not.
  const auto value = ReadDecimalInput(text, nullptr);
  if (!value) return JsonString(text);
  // Whole numbers as whole numbers (a count of 200000, not 2e+05), else
  // the shortest text that reads back as the same double; never the
  // locale's comma.
  if (std::fabs(*value) < 1e15 && std::floor(*value) == *value) {
    return std::to_string(static_cast<long long>(*value));
  }
  char digits[32];
  // to_chars without a format gives the shortest text that reads back to the same double, without
  // the locale: 0.1 gives 0.1, 1e20 gives 1e+20; 32 bytes is ample for any double.
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, *value);
  return error == std::errc() ? std::string(digits, end) : JsonString(text);
}

// One "key": value member; value must already be JSON text (a quoted string, number, array or
// object).
std::string Key(const char* key, const std::string& value) {
  return std::string("\"") + key + "\": " + value;
}

}  // namespace

// A name not in the table comes back unchanged, so a material without a caption still shows its
// job name.
QString MaterialCaption(const QString& name) {
  static const std::pair<const char*, QString> CAPTIONS[] = {
      {"soft_tissue", QStringLiteral("軟部組織")},  {"water", QStringLiteral("水")},
      {"pmma", QStringLiteral("PMMA（アクリル）")}, {"air", QStringLiteral("空気")},
      {"cortical_bone", QStringLiteral("皮質骨")},  {"lung", QStringLiteral("肺")},
      {"adipose", QStringLiteral("脂肪組織")}};
  for (const auto& [key, caption] : CAPTIONS) {
    if (name == QLatin1String(key)) return caption;
  }
  return name;
}

// Writes the JSON by hand in a fixed key order: racetrack and ctdi phantoms on one line, the
// cylinder over several lines with its optional density and inserts.
std::string PhantomJobText(const PhantomSetupTexts& texts) {
  std::string phantom;
  using tsl2::PhantomShape;
  if (texts.Shape == PhantomShape::Racetrack) {
    phantom = "{ " + Key("shape", "\"racetrack\"") + ", " + Key("a_cm", JsonNumber(texts.A)) +
              ", " + Key("b_cm", JsonNumber(texts.B)) + ", " +
              Key("length_cm", JsonNumber(texts.Length)) + ", " +
              Key("material", JsonString(texts.Material)) + " }";
  } else if (texts.Shape == PhantomShape::Ctdi) {
    // Only the diameter is written for ctdi; no length or material key goes into the job.
    phantom = "{ " + Key("shape", "\"ctdi\"") + ", " +
              Key("diameter_cm", JsonNumber(texts.Diameter)) + " }";
  } else {
    phantom = "{\n    " + Key("shape", "\"cylinder\"") + ",\n    " +
              Key("diameter_cm", JsonNumber(texts.Diameter)) + ",\n    " +
              Key("length_cm", JsonNumber(texts.Length)) + ",\n    " +
              Key("material", JsonString(texts.Material));
    // An empty density leaves the key out rather than writing it empty.
    if (!texts.Density.trimmed().isEmpty()) {
      phantom += ",\n    " + Key("density_g_cm3", JsonNumber(texts.Density));
    }
    if (!texts.Inserts.empty()) {
      phantom += ",\n    \"inserts\": [";
      // The comma goes before every insert but the first, so the array never ends in a trailing
      // comma.
      for (std::size_t i = 0; i < texts.Inserts.size(); ++i) {
        const InsertTexts& in = texts.Inserts[i];
        phantom += std::string(i == 0 ? "" : ",") + "\n      { " + Key("x_cm", JsonNumber(in.X)) +
                   ", " + Key("z_cm", JsonNumber(in.Z)) + ", " +
                   Key("diameter_cm", JsonNumber(in.Diameter)) + ", " +
                   Key("length_cm", JsonNumber(in.Length)) + ", " +
                   Key("material", JsonString(in.Material));
        if (!in.Density.trimmed().isEmpty()) {
          phantom += ", " + Key("density_g_cm3", JsonNumber(in.Density));
        }
        phantom += " }";
      }
      phantom += "\n    ]";
    }
    phantom += "\n  }";
  }
  // Top-level members in the order result, spectrum, sad_cm, beam_cm, histories, phantom, grid;
  // grid, being last, takes no comma.
  std::string text = "{\n";
  text += "  " + Key("result", JsonString(texts.ResultName)) + ",\n";
  text += "  " + Key("spectrum", JsonString(texts.Spectrum)) + ",\n";
  text += "  " + Key("sad_cm", JsonNumber(texts.Sad)) + ",\n";
  text += "  " +
          Key("beam_cm",
              "[" + JsonNumber(texts.BeamRotation) + ", " + JsonNumber(texts.BeamAxial) + "]") +
          ",\n";
  text += "  " + Key("histories", JsonNumber(texts.Histories)) + ",\n";
  text += "  " + Key("phantom", phantom) + ",\n";
  text += "  " +
          Key("grid", "{ " +
                          Key("cell_mm", "[" + JsonNumber(texts.Cell[0]) + ", " +
                                             JsonNumber(texts.Cell[1]) + ", " +
                                             JsonNumber(texts.Cell[2]) + "]") +
                          " }") +
          "\n";
  return text + "}\n";
}

// The Japanese sentence is chosen by the first fixed English phrase found in the reason, tested in
// this order, and the box separately by the key; a reason matching no phrase is passed on in
// English inside a general sentence.
PhantomInputProblem WordRefusal(const std::string& key, const std::string& reason) {
  const QString why = QString::fromStdString(reason);
  // The numbers the engine gives, for the Japanese sentence.
  auto numbers = [&why] {
    QStringList found;
    // Signed decimals with an optional exponent, in order of appearance: "12.5 cm ... 16 cm"
    // yields 12.5 then 16, and "2e-05" stays one number.
    static const QRegularExpression NUMBER(QStringLiteral("-?[0-9]+(\\.[0-9]+)?(e[-+]?[0-9]+)?"));
    for (auto it = NUMBER.globalMatch(why); it.hasNext();) found << it.next().captured();
    return found;
  };
  QString japanese;
  if (why.contains(QLatin1String("reaches outside the phantom"))) {
    const QStringList n = numbers();
    // value() gives an empty string for a missing number, so a reason with fewer numbers leaves a
    // blank in the sentence rather than failing.
    japanese = QStringLiteral(
                   "ファントムの外にはみ出しています（軸から縁まで %1 cm、ファントムの半径 %2 cm）")
                   .arg(n.value(0), n.value(1));
  } else if (why.startsWith(QLatin1String("overlaps phantom.inserts["))) {
    // The reason begins "overlaps phantom.inserts[", so its first number is the other insert's
    // 0-based index: 0 becomes 挿入物 1.
    const int other = numbers().value(0).toInt();
    japanese = QStringLiteral("%1 と重なっています").arg(InsertName(other));
  } else if (why.startsWith(QLatin1String("is longer than the phantom"))) {
    japanese = QStringLiteral("ファントム（%1 cm）より長くなっています").arg(numbers().value(0));
  } else if (why.contains(QLatin1String("focal spot"))) {
    // Uses the reason's last number as the farthest point; with no numbers the placeholder is left
    // empty.
    const QStringList n = numbers();
    japanese = QStringLiteral(
                   "焦点がファントムの中を通ります。ファントムの回転軸から最も遠い点（%1 cm）より"
                   "大きくしてください")
                   .arg(n.isEmpty() ? QString() : n.last());
  } else if (why.contains(QLatin1String("misses the phantom"))) {
    japanese = QStringLiteral("線束（回転軸で幅 %1 cm）がファントムに当たりません")
                   .arg(numbers().value(0));
  } else if (why.contains(QLatin1String("beside the beam"))) {
    japanese = QStringLiteral("ファントムが体軸方向で線束の外にあります");
  } else if (why.contains(QLatin1String("MiB this process may use"))) {
    // Taken in order as cells, cores, the MiB needed and the MiB available.
    const QStringList n = numbers();
    japanese =
        QStringLiteral(
            "グリッド（%1 セル、%2 コア）に %3 MiB のメモリーが要り、使えるのは %4 MiB です。"
            "セルを大きくするか、使用コア数を減らしてください")
            .arg(n.value(0), n.value(1), n.value(2), n.value(3));
  } else if (why.contains(QLatin1String("cells along one axis"))) {
    japanese = QStringLiteral("セルが 1 方向に 100000 を超えます。大きくしてください");
  } else if (why.startsWith(QLatin1String("must be a whole number from"))) {
    const QStringList n = numbers();
    japanese = QStringLiteral("%1 から %2 までの整数にしてください").arg(n.value(0), n.value(1));
  } else if (why.startsWith(QLatin1String("must be a cell size from"))) {
    const QStringList n = numbers();
    japanese = QStringLiteral("%1 mm 以上 %2 mm 以下にしてください").arg(n.value(0), n.value(1));
  } else if (why.startsWith(QLatin1String("must be at most"))) {
    japanese = QStringLiteral("%1 g/cm³ 以下にしてください").arg(numbers().value(0));
  } else if (why.startsWith(QLatin1String("must be a positive number"))) {
    japanese = QStringLiteral("0 より大きくしてください");
  } else if (why.startsWith(QLatin1String("must be 16 (head) or 32 (body)"))) {
    japanese = QStringLiteral("16 cm または 32 cm にしてください");
  } else if (why.contains(QLatin1String("unknown material"))) {
    japanese = QStringLiteral("知らない材質です");
  } else if (key == "result") {
    japanese = QStringLiteral("ファイル名に使えません（%1）").arg(why);
  } else {
    japanese = QStringLiteral("計算エンジンが受け付けません（%1）").arg(why);
  }

  // The box the key belongs to.
  static const QRegularExpression INSERT(
      QStringLiteral("^phantom\\.inserts\\[(\\d+)\\](\\.(\\w+))?$"));
  // "phantom.inserts[2].diameter_cm" gives row 2 and sub-key diameter_cm; "phantom.inserts[2]"
  // alone, or a sub-key not in KEYS, leaves column -1, the whole row.
  if (const auto match = INSERT.match(QString::fromStdString(key)); match.hasMatch()) {
    const int row = match.captured(1).toInt();
    const QString sub = match.captured(3);
    int column = -1;
    // The job keys in InsertColumn order, so the index found is the table's column.
    static const char* const KEYS[INSERT_COLUMNS] = {"x_cm",      "z_cm",     "diameter_cm",
                                                     "length_cm", "material", "density_g_cm3"};
    for (int c = 0; c < INSERT_COLUMNS; ++c) {
      if (sub == QLatin1String(KEYS[c])) column = c;
    }
    return Cell(row, column, japanese);
  }
  struct Place {
    const char* key;
    const char* control;
    QString field;
  };
  // beam_cm and grid.cell_mm as a whole go to their first box; phantom.centre_cm has no box of its
  // own and goes to the axial beam width box.
  const Place places[] = {{"sad_cm", SAD_BOX, FIELD_SOURCE_AXIS_DISTANCE},
                          {"beam_cm", BEAM_ROTATION_BOX, FIELD_BEAM_WIDTH_ROTATION},
                          {"beam_cm[0]", BEAM_ROTATION_BOX, FIELD_BEAM_WIDTH_ROTATION},
                          {"beam_cm[1]", BEAM_AXIAL_BOX, FIELD_BEAM_WIDTH_AXIAL},
                          {"histories", HISTORIES_BOX, HISTORIES},
                          {"result", RESULT_BOX, RESULT_NAME},
                          {"spectrum", SPECTRUM_LIST, SPECTRUM},
                          {"phantom.a_cm", A_BOX, FIELD_PHANTOM_A},
                          {"phantom.b_cm", B_BOX, FIELD_PHANTOM_B},
                          {"phantom.diameter_cm", DIAMETER_BOX, DIAMETER},
                          {"phantom.length_cm", LENGTH_BOX, LENGTH},
                          {"phantom.material", MATERIAL_BOX, MATERIAL},
                          {"phantom.density_g_cm3", DENSITY_BOX, DENSITY},
                          {"phantom.centre_cm", BEAM_AXIAL_BOX, POSITION},
                          {"grid.cell_mm", CELL_BOXES[0], CELL[0]},
                          {"grid.cell_mm[0]", CELL_BOXES[0], CELL[0]},
                          {"grid.cell_mm[1]", CELL_BOXES[1], CELL[1]},
                          {"grid.cell_mm[2]", CELL_BOXES[2], CELL[2]}};
  for (const Place& place : places) {
    if (key == place.key) return Box(place.control, place.field, japanese);
  }
  // Any other key falls back to the result box under the general name 計算条件, so every refusal still
  // points at a box.
  return Box(RESULT_BOX, QStringLiteral("計算条件"), japanese);
}

// Stops at the first failure in the window's order; each reader writes into the shared reason, so
// the returned problem carries the failing box's reason.
std::optional<PhantomInputProblem> CheckPhantomInputs(const PhantomSetupTexts& texts,
                                                      PhantomJobDraft* draft) {
  // Every box first: wholly a number, positive where a size is meant.
  auto number = [](const QString& text, double low, double high,
                   QString* reason) -> std::optional<double> {
    const auto value = ReadDecimalInput(text, reason);
    if (!value) return std::nullopt;
    // The negated test also fails a NaN. For the length, 250 against 0.01 and 200 gives "0.01 以上
    // 200 以下にしてください".
    if (!(*value >= low && *value <= high)) {
      *reason = low > 0 ? QStringLiteral("%1 以上 %2 以下にしてください").arg(low).arg(high)
                        : QStringLiteral("%1 以下にしてください").arg(high);
      return std::nullopt;
    }
    return value;
  };
  auto positive = [](const QString& text, QString* reason) -> std::optional<double> {
    const auto value = ReadDecimalInput(text, reason);
    if (!value) return std::nullopt;
    if (!(*value > 0)) {
      *reason = QStringLiteral("0 より大きくしてください");
      return std::nullopt;
    }
    // One upper bound for every size box whatever its unit: 2000 passes, 2000.5 is refused.
    if (*value > MAX_LENGTH_CM * 10) {
      *reason = QStringLiteral("大きすぎます");
      return std::nullopt;
    }
    return value;
  };
  QString reason;
  // An empty spectrum means no file has been chosen yet, so it is refused before any number is
  // read.
  if (texts.Spectrum.isEmpty()) {
    return Box(SPECTRUM_LIST, SPECTRUM,
               QStringLiteral("ファイルを選んで「OK,  グラフ表示」を押してください"));
  }
  if (!positive(texts.Sad, &reason)) return Box(SAD_BOX, FIELD_SOURCE_AXIS_DISTANCE, reason);
  if (!positive(texts.BeamRotation, &reason))
    return Box(BEAM_ROTATION_BOX, FIELD_BEAM_WIDTH_ROTATION, reason);
  if (!positive(texts.BeamAxial, &reason))
    return Box(BEAM_AXIAL_BOX, FIELD_BEAM_WIDTH_AXIAL, reason);
  using tsl2::PhantomShape;
  if (texts.Shape == PhantomShape::Racetrack) {
    if (!positive(texts.A, &reason)) return Box(A_BOX, FIELD_PHANTOM_A, reason);
    if (!positive(texts.B, &reason)) return Box(B_BOX, FIELD_PHANTOM_B, reason);
  }
  // Racetrack reads a and b, the other shapes a diameter; ctdi has no length box, and only the
  // cylinder has a density and inserts.
  if (texts.Shape != PhantomShape::Racetrack && !positive(texts.Diameter, &reason)) {
    return Box(DIAMETER_BOX, DIAMETER, reason);
  }
  if (texts.Shape != PhantomShape::Ctdi) {
    if (!number(texts.Length, 0.01, MAX_LENGTH_CM, &reason)) return Box(LENGTH_BOX, LENGTH, reason);
  }
  if (texts.Shape == PhantomShape::Cylinder) {
    if (!texts.Density.trimmed().isEmpty() && !positive(texts.Density, &reason)) {
      return Box(DENSITY_BOX, DENSITY, reason);
    }
    for (std::size_t i = 0; i < texts.Inserts.size(); ++i) {
      const InsertTexts& in = texts.Inserts[i];
      const int row = static_cast<int>(i);
      // X and Z may be zero or negative; only that they read is checked here, and their placement
      // is left to the engine's reader.
      if (!ReadDecimalInput(in.X, &reason)) return Cell(row, INSERT_X, reason);
      if (!ReadDecimalInput(in.Z, &reason)) return Cell(row, INSERT_Z, reason);
      if (!positive(in.Diameter, &reason)) return Cell(row, INSERT_DIAMETER, reason);
      if (!positive(in.Length, &reason)) return Cell(row, INSERT_LENGTH, reason);
      if (!in.Density.trimmed().isEmpty() && !positive(in.Density, &reason)) {
        return Cell(row, INSERT_DENSITY, reason);
      }
    }
  }
  for (int a = 0; a < 3; ++a) {
    if (!positive(texts.Cell[a], &reason)) return Box(CELL_BOXES[a], CELL[a], reason);
  }
  // Only whole-number reading is checked here; the count's range is the engine's, worded by
  // WordRefusal's "must be a whole number from".
  const auto histories = ReadWholeInput(texts.Histories, &reason);
  if (!histories) return Box(HISTORIES_BOX, HISTORIES, reason);
  if (texts.ResultName.trimmed().isEmpty()) {
    return Box(RESULT_BOX, RESULT_NAME, QStringLiteral("名前を入れてください"));
  }

  // Then the job as the engine reads it: whatever it refuses, the window
  // refuses, in the same order.
  PhantomJobDraft made;
  // The text is built only once every box reads, then parsed under the name RESULT.json exactly as
  // the engine would read the file.
  made.Text = PhantomJobText(texts);
  try {
    made.Job = tsl2::ParsePhantomJobText(texts.ResultName.toStdString() + ".json", made.Text);
  } catch (const tsl2::FileError& error) {
    // The parse's FileError carries the offending key and the English reason, which become the box
    // and the Japanese sentence.
    return WordRefusal(error.field(), error.what());
  }
  // draft may be null when only the verdict is wanted, and is filled only when the job parsed.
  if (draft) *draft = std::move(made);
  return std::nullopt;
}

// Reads with the same bounds as positive in CheckPhantomInputs but without reasons, so a
// half-typed window still gets a picture.
std::optional<tsl2::PhantomSpec> SketchPhantom(const PhantomSetupTexts& texts) {
  auto positive = [](const QString& text) -> std::optional<double> {
    const auto value = ReadDecimalInput(text, nullptr);
    if (!value || !(*value > 0) || *value > MAX_LENGTH_CM * 10) return std::nullopt;
    return value;
  };
  tsl2::PhantomSpec spec;
  spec.Shape = texts.Shape;
  spec.Material = texts.Material.toStdString();
  if (texts.Shape == tsl2::PhantomShape::Racetrack) {
    const auto a = positive(texts.A);
    const auto b = positive(texts.B);
    if (!a || !b) return std::nullopt;
    spec.ACm = *a;
    spec.BCm = *b;
    return spec;
  }
  const auto diameter = positive(texts.Diameter);
  if (!diameter) return std::nullopt;
  spec.DiameterCm = *diameter;
  if (texts.Shape == tsl2::PhantomShape::Ctdi) {
    // A CTDI phantom is drawn as pmma whatever the material box holds.
    spec.Material = "pmma";
    return spec;
  }
  for (const InsertTexts& in : texts.Inserts) {
    const auto x = ReadDecimalInput(in.X, nullptr);
    const auto z = ReadDecimalInput(in.Z, nullptr);
    const auto d = positive(in.Diameter);
    // An insert whose numbers do not read, or whose centre lies beyond 200 cm from the axis, is
    // left out of the picture instead of hiding the whole sketch; length and density are not read.
    if (!x || !z || !d || std::fabs(*x) > MAX_LENGTH_CM || std::fabs(*z) > MAX_LENGTH_CM) continue;
    tsl2::PhantomInsert insert;
    insert.XCm = *x;
    insert.ZCm = *z;
    insert.DiameterCm = *d;
    insert.Material = in.Material.toStdString();
    spec.Inserts.push_back(insert);
  }
  return spec;
}

std::optional<GridEstimate> EstimateGrid(const tsl2::PhantomJob& job, int threads) {
  // Every region gets a default RegionMedium whatever its material and density, so the shape is
  // built from the job's geometry alone.
  const tsl2::PhantomShapeVariant shape = tsl2::BuildAnalyticShape(
      job.Phantom, [](const std::string&, std::optional<double>) { return tsl2::RegionMedium{}; });
  GridEstimate estimate;
  // A returned refusal from PlanPhantomGrid means no grid, so there is no estimate.
  if (tsl2::PlanPhantomGrid(job, shape, job.CellMm, estimate.Grid)) return std::nullopt;
  const tsl2::MirrorFold fold =
      tsl2::ScoringFoldOf(shape, estimate.Grid, job.Projections.value_or(0));
  estimate.Bytes = tsl2::PhantomRunMemoryNeed(estimate.Grid, fold.scoring, std::max(1, threads));
  return estimate;
}

// The same order as the engine's pre-run checks: grid, then beam against phantom, then memory;
// limitBytes of 0 skips the memory check.
std::optional<PhantomInputProblem> CheckPhantomRun(const tsl2::PhantomJob& job, int threads,
                                                   std::uint64_t limitBytes,
                                                   const std::string& limitSource) {
  const tsl2::PhantomShapeVariant shape = tsl2::BuildAnalyticShape(
      job.Phantom, [](const std::string&, std::optional<double>) { return tsl2::RegionMedium{}; });
  tsl2::VolumeGrid grid;
  if (const auto refusal = tsl2::PlanPhantomGrid(job, shape, job.CellMm, grid)) {
    return WordRefusal(refusal->field, refusal->reason);
  }
  const tsl2::BeamAngles beam = tsl2::BeamAnglesOf(job.SadCm, job.BeamRotationCm, job.BeamAxialCm);
  if (const auto refusal = tsl2::CheckBeamMeetsPhantom(job.Phantom, shape, beam)) {
    return WordRefusal(refusal->field, refusal->reason);
  }
  if (limitBytes > 0) {
    // Raised to at least 1 before use, so the need and the check see the same thread count.
    threads = std::max(1, threads);
    const tsl2::MirrorFold fold = tsl2::ScoringFoldOf(shape, grid, job.Projections.value_or(0));
    const std::uint64_t need = tsl2::PhantomRunMemoryNeed(grid, fold.scoring, threads);
    if (const auto refusal =
            tsl2::CheckPhantomMemory(grid, threads, need, limitBytes, limitSource)) {
      return WordRefusal(refusal->field, refusal->reason);
    }
  }
  return std::nullopt;
}

}  // namespace tessalin
