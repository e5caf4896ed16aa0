/*
 * Turns a phantom job's JSON text into a PhantomJob, or throws a FileError for the first problem
 * found. ParsePhantomJobText refuses blank text and parses with a callback into KeyTracker, which
 * keeps the key path of the value being parsed and refuses a key given twice inside one object.
 * Parser errors become FileErrors carrying either a line and column or that key path. JobChecker
 * then walks the tree from the top: each object's keys are checked against its list before any of
 * its values. The phantom is read before grid, isocentre, structures and scan, because what they
 * may hold depends on its shape. The focal spot is checked against PhantomReachCm last.
 */
#include "phantom_job.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <utility>

#include "bounded_file.h"
#include "file_error.h"
#include "job_rules.h"
#include "material_catalog.h"
#include "printable_text.h"

namespace tsl2 {
namespace {

// Ordered, so that an unknown key is reported as the first one the file
// holds, not the first in alphabetical order.
using Json = nlohmann::ordered_json;
using Keys = std::span<const std::string_view>;

// 1e13 histories are two months of one core at the collision estimator's two
// million a second: a larger count is a slip of the exponent. The limit also
// keeps every count of histories far below 2^53, above which a double no
// longer holds each whole number.
constexpr double MAX_HISTORIES = 1e13;
// 100000 projections are one per 0.0036 degrees, far beyond any scanner:
// more is a slip, not a scan.
constexpr double MAX_PROJECTIONS = 100000;
// Osmium, the densest element, is 22.6 g/cm^3; above 25 the density is most
// likely in kg/m^3 (1000 for water).
constexpr double MAX_DENSITY = 25;  // g/cm^3
// Bounds, both inclusive, for each side of a grid cell, as checked in ReadGrid.
constexpr double MIN_CELL_MM = 0.1;
constexpr double MAX_CELL_MM = 100;
// Counted in bytes (std::string::size), not characters, so a UTF-8 name reaches the limit sooner.
constexpr std::size_t MAX_RESULT_BYTES = 100;
// The standard dose phantoms: PMMA, 15 cm long, 16 cm (head) or 32 cm (body).
constexpr double CTDI_LENGTH_CM = 15;
// The length a racetrack gets when its job gives no length_cm.
constexpr double RACETRACK_LENGTH_CM = 40;  // the classic run's phantom
// Touching is allowed, and in doubles 0.1 and -0.7 are 0.7999999999999999
// apart, less than radii of 0.5 and 0.3 add up to: a tolerance far below any
// cell keeps touching inserts from being called overlapping.
constexpr double TOUCH_CM = 1e-9;

// The top-level keys CheckKeys accepts; List prints them in this order in the error message.
// Whether a key is required is decided in Check, not here.
constexpr std::string_view JOB_KEYS[]{"result",       "spectrum",    "sad_cm",      "beam_cm",
                                      "histories",    "projections", "phantom",     "grid",
                                      "isocentre_mm", "structures",  "calibration", "scan"};
constexpr std::string_view SCAN_KEYS[]{"helical"};
// A ct job's helical range is in the patient's mm; every other shape's uses the cm keys of
// HELICAL_KEYS.
constexpr std::string_view HELICAL_CT_KEYS[]{"from_mm", "to_mm", "pitch"};
constexpr std::string_view HELICAL_KEYS[]{"from_cm", "to_cm", "pitch"};
constexpr std::string_view CALIBRATION_KEYS[]{"ctdivol_mgy", "ctdi_result"};
constexpr std::string_view RACETRACK_KEYS[]{"shape",     "a_cm",     "b_cm",
                                            "length_cm", "material", "centre_cm"};
constexpr std::string_view CYLINDER_KEYS[]{"shape",         "diameter_cm", "length_cm", "material",
                                           "density_g_cm3", "inserts",     "centre_cm"};
// No material or length key: Phantom fixes both for a ctdi phantom. CT_KEYS below has no
// centre_cm, so CheckKeys refuses centre_cm for a ct phantom.
constexpr std::string_view CTDI_KEYS[]{"shape", "diameter_cm", "centre_cm"};
constexpr std::string_view CT_KEYS[]{"shape", "series", "series_uid", "calibration"};
constexpr std::string_view INSERT_KEYS[]{"x_cm",      "z_cm",     "diameter_cm",
                                         "length_cm", "material", "density_g_cm3"};
constexpr std::string_view GRID_KEYS[]{"cell_mm", "extent_cm"};

// %g keeps six significant digits, so a message can show a rounded value: 0.7999999999999999
// prints as 0.8 and 1e13 as 1e+13. Thirty-two bytes hold any double printed this way.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// Joins names with ", " in their given order; an empty span gives an empty string.
std::string List(Keys names) {
  std::string text;
  for (const std::string_view name : names) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

// The job-file names of MATERIALS in catalogue order, for the unknown-material message.
std::string KnownMaterials() {
  std::string text;
  for (const MaterialEntry& entry : MATERIALS) {
    if (!text.empty()) text += ", ";
    text += entry.Name;
  }
  return text;
}

// The kind of a JSON value for "must be ..., not ..." messages; every kind not tested above is
// reported as a number.
const char* TypeName(const Json& value) {
  if (value.is_string()) return "a string";
  if (value.is_boolean()) return "true or false";
  if (value.is_null()) return "null";
  if (value.is_array()) return "an array";
  if (value.is_object()) return "an object";
  return "a number";
}

// Key paths as the user wrote them: phantom.inserts[1].x_cm. A key is the
// file's bytes, so it is escaped before it can reach a message.
std::string Child(const std::string& path, std::string_view key) {
  const std::string printable = PrintableText(key);
  return path.empty() ? printable : path + "." + printable;
}

// Indices are 0-based: Element("beam_cm", 1) is "beam_cm[1]".
std::string Element(const std::string& path, std::size_t index) {
  return path + "[" + std::to_string(index) + "]";
}

// Where the parser is, for the problems it finds itself (a key given twice,
// a number beyond a double) before there is a tree to walk.
class KeyTracker {
 public:
  // Keeps every value; throws FileError for a key that the object already has.
  bool Track(Json::parse_event_t event, const Json& parsed, const std::string& file) {
    using Event = Json::parse_event_t;
    switch (event) {
      case Event::object_start:
        frames_.push_back({true, {}, 0, {}});
        break;
      case Event::array_start:
        frames_.push_back({false, {}, 0, {}});
        break;
      case Event::object_end:
      case Event::array_end:
        // A closed object or array is itself one finished element of an enclosing array, so the
        // count of the frame below is advanced after the pop.
        frames_.pop_back();
        ValueDone();
        break;
      case Event::key: {
        // Key events come only inside an object, so the stack holds a frame here. The key is
        // stored before the duplicate test, so the error's path ends with the repeated key.
        Frame& top = frames_.back();
        top.key = parsed.get<std::string>();
        // The parser would keep the last value silently: a job whose
        // histories are given twice runs one of them without a word.
        if (!top.keys.insert(top.key).second) {
          throw FileError(FailedOperation::Input, file,
                          "is given twice; one of the values would be ignored", 0, Path());
        }
        break;
      }
      case Event::value:
        // A scalar value is done at once; it counts only if the top frame is an array.
        ValueDone();
        break;
    }
    return true;
  }

  // The key path of the value being parsed.
  std::string Path() const {
    std::string path;
    for (const Frame& frame : frames_) {
      path = frame.object ? Child(path, frame.key) : Element(path, frame.count);
    }
    return path;
  }

 private:
  struct Frame {
    bool object;
    std::string key;    // the current key of an object
    std::size_t count;  // the finished elements of an array
    // The keys already seen in this object only, so the same key in two sibling objects is not a
    // duplicate.
    std::set<std::string> keys;
  };

  // Values inside an object are told apart by their key, so only arrays count.
  void ValueDone() {
    if (!frames_.empty() && !frames_.back().object) ++frames_.back().count;
  }

  std::vector<Frame> frames_;
};

// The 1-based line and column of a byte position (1-based, as the parser
// counts it) of text.
std::pair<long, long> LineAndColumn(std::string_view text, std::size_t byte) {
  const std::size_t before = std::min(byte > 0 ? byte - 1 : 0, text.size());
  const std::string_view head = text.substr(0, before);
  const long line = 1 + static_cast<long>(std::count(head.begin(), head.end(), '\n'));
  const std::size_t lineStart = head.rfind('\n');
  const long column =
      static_cast<long>(lineStart == std::string_view::npos ? before + 1 : before - lineStart);
  return {line, column};
}

// The parser's own words without its exception's name ("[json.exception.
// parse_error.101] ") and position ("parse error at line 3, column 7: "),
// which the error carries apart.
std::string ParserReason(const std::string& what) {
  std::string_view reason = what;
  const std::size_t name = reason.find("] ");
  if (name != std::string_view::npos) reason.remove_prefix(name + 2);
  if (reason.starts_with("parse error")) {
    const std::size_t colon = reason.find(": ");
    if (colon != std::string_view::npos) reason.remove_prefix(colon + 2);
  }
  return PrintableMessage(reason);
}

// The checks of the parsed tree, each failure a FileError naming the key.
class JobChecker {
 public:
  explicit JobChecker(std::string file) : file_(std::move(file)) {}

  // Unknown top-level keys are reported before any missing or wrong value, because CheckKeys runs
  // first.
  PhantomJob Check(const Json& root) {
    if (!root.is_object())
      Fail("", "the job must be a JSON object ({ ... }), not " + std::string(TypeName(root)));
    CheckKeys(root, "", JOB_KEYS, "a job's keys are " + List(JOB_KEYS));
    PhantomJob job;
    job.Result = ResultName(Required(root, "", "result"));
    job.Spectrum = SpectrumName(Required(root, "", "spectrum"));
    job.SadCm = Positive(Required(root, "", "sad_cm"), "sad_cm", "cm");
    const auto beam =
        Numbers<2>(Required(root, "", "beam_cm"), "beam_cm", "[rotation, axial] in cm");
    for (std::size_t i = 0; i < beam.size(); ++i) {
      CheckPositive(beam[i], Element("beam_cm", i), "cm");
    }
    job.BeamRotationCm = beam[0];
    job.BeamAxialCm = beam[1];
    // A whole number from 1 to MAX_HISTORIES, kept as a double.
    job.Histories = WholeNumber(Required(root, "", "histories"), "histories", 1, MAX_HISTORIES);
    if (const Json* projections = Optional(root, "projections")) {
      // At most 100000, so the value fits the int32 field exactly.
      job.Projections =
          static_cast<std::int32_t>(WholeNumber(*projections, "projections", 1, MAX_PROJECTIONS));
    }
    job.Phantom = Phantom(Required(root, "", "phantom"));
    const bool ct = job.Phantom.Shape == PhantomShape::Ct;
    // The grid is required unless the phantom is ct. A ct job without one sets CellsFromSeries and
    // leaves CellMm at its default.
    if (const Json* grid = Optional(root, "grid"); grid != nullptr || !ct) {
      ReadGrid(grid != nullptr ? *grid : Required(root, "", "grid"), job);
    } else {
      job.CellsFromSeries = true;
    }
    // Refused for every other shape, whose position is phantom.centre_cm instead.
    if (const Json* isocentre = Optional(root, "isocentre_mm")) {
      if (!ct) {
        Fail("isocentre_mm",
             "only a ct phantom has the patient's coordinates; move another "
             "phantom with phantom.centre_cm");
      }
      job.IsocentreMm = Numbers<3>(*isocentre, "isocentre_mm", "[x, y, z] in mm");
    }

    if (const Json* structures = Optional(root, "structures")) {
      if (!ct) Fail("structures", "a label map lies on a CT's grid: only a ct phantom takes one");
      job.Structures = FileName(*structures, "structures");
    }
    // The job's CTDIvol calibration, which is not phantom.calibration, the ct phantom's HU table
    // file.
    if (const Json* calibration = Optional(root, "calibration")) {
      if (!calibration->is_object()) {
        Fail("calibration", "must be an object {\"ctdivol_mgy\": ..., \"ctdi_result\": ...}");
      }
      CheckKeys(*calibration, "calibration", CALIBRATION_KEYS,
                "a calibration's keys are " + List(CALIBRATION_KEYS));
      CtdivolCalibration c;
      c.CtdivolMgy = Positive(Required(*calibration, "calibration", "ctdivol_mgy"),
                              "calibration.ctdivol_mgy", "mGy");
      c.CtdiResult =
          FileName(Required(*calibration, "calibration", "ctdi_result"), "calibration.ctdi_result");
      job.Calibration = c;
    }

    if (const Json* scan = Optional(root, "scan")) {
      if (!scan->is_object()) Fail("scan", "must be an object {\"helical\": {...}}");
      CheckKeys(*scan, "scan", SCAN_KEYS, "a scan's keys are " + List(SCAN_KEYS));
      const Json& helical = Required(*scan, "scan", "helical");
      if (!helical.is_object()) Fail("scan.helical", "must be an object");
      // The range keys follow the shape: mm for ct, cm otherwise; the same names pick the key in
      // Required and in the error path.
      const std::string from = ct ? "from_mm" : "from_cm";
      const std::string to = ct ? "to_mm" : "to_cm";
      if (ct) {
        CheckKeys(helical, "scan.helical", HELICAL_CT_KEYS,
                  "a ct job's helical scan has " + List(HELICAL_CT_KEYS));
      } else {
        CheckKeys(helical, "scan.helical", HELICAL_KEYS,
                  "a helical scan has " + List(HELICAL_KEYS));
      }
      HelicalScan h;
      h.From = Finite(Required(helical, "scan.helical", from.c_str()), "scan.helical." + from);
      h.To = Finite(Required(helical, "scan.helical", to.c_str()), "scan.helical." + to);
      h.Pitch = Finite(Required(helical, "scan.helical", "pitch"), "scan.helical.pitch");
      // Finite has already refused NaN, so this fails only for zero or a negative pitch.
      if (!(h.Pitch > 0)) Fail("scan.helical.pitch", "must be a positive number");
      // Strictly beyond: a range of zero length is refused.
      if (!(h.To > h.From)) Fail("scan.helical." + to, "must be beyond " + from);
      // Projections were read before the scan, so their presence is tested here.
      if (job.Projections) {
        Fail("projections", "a helical scan is a continuous rotation; give no projections");
      }
      if (job.Phantom.Shape == PhantomShape::Ctdi) {
        Fail("scan",
             "the CTDI figures are of one axial rotation; a ctdi job takes no helical scan");
      }
      // The range in cm divided by the table feed per rotation (pitch times the axial width) is
      // the rotation count. A ct range of 500 mm is 50 cm; with pitch 1 and a 2 cm beam that is 25
      // rotations.
      const double scanCm = (h.To - h.From) / (ct ? 10.0 : 1.0);
      if (scanCm / (h.Pitch * job.BeamAxialCm) > 100000) {
        Fail("scan.helical", "more than 100000 rotations");
      }
      job.Helical = h;
    }

    // A ct phantom's reach is 0, so for ct any positive sad_cm passes here.
    const double reach = PhantomReachCm(job.Phantom);
    if (!(job.SadCm > reach)) {
      Fail("sad_cm", "the focal spot lies inside the phantom: " + Number(job.SadCm) +
                         " cm is not greater than the phantom's reach of " + Number(reach) +
                         " cm from the rotation axis");
    }
    return job;
  }

 private:
  [[noreturn]] void Fail(const std::string& field, const std::string& reason) const {
    throw FileError(FailedOperation::Input, file_, reason, 0, field);
  }

  // Only unknown keys fail here, in the file's own key order, which ordered_json keeps; missing
  // keys are found by Required.
  void CheckKeys(const Json& object, const std::string& path, Keys known,
                 const std::string& knownText) const {
    for (const auto& [key, value] : object.items()) {
      if (std::find(known.begin(), known.end(), key) == known.end()) {
        Fail(Child(path, key), "unknown key; " + knownText);
      }
    }
  }

  // A key present with the value null gives a pointer to that null, not nullptr; the type check
  // that follows then reports "not null".
  static const Json* Optional(const Json& object, const char* key) {
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
  }

  // The path is the parent's, so the missing-key message names the full path of the key.
  const Json& Required(const Json& object, const std::string& path, const char* key) const {
    const Json* value = Optional(object, key);
    if (!value) Fail(Child(path, key), "is missing");
    return *value;
  }

  // Returns its argument, so a caller can check and bind in one step.
  const Json& Object(const Json& value, const std::string& path) const {
    if (!value.is_object())
      Fail(path, std::string("must be an object ({ ... }), not ") + TypeName(value));
    return value;
  }

  std::string Text(const Json& value, const std::string& path) const {
    if (!value.is_string()) Fail(path, std::string("must be a string, not ") + TypeName(value));
    return value.get<std::string>();
  }

  // Any JSON number is accepted, integer or not, and is read as a double.
  double Finite(const Json& value, const std::string& path) const {
    if (!value.is_number()) Fail(path, std::string("must be a number, not ") + TypeName(value));
    const double number = value.get<double>();
    if (!std::isfinite(number)) Fail(path, "must be a finite number");
    return number;
  }

  // Written as !(value > 0) so that NaN fails along with zero and negatives.
  void CheckPositive(double value, const std::string& path, const char* unit) const {
    if (!(value > 0)) {
      Fail(path, std::string("must be a positive number of ") + unit + ", not " + Number(value));
    }
  }

  double Positive(const Json& value, const std::string& path, const char* unit) const {
    const double number = Finite(value, path);
    CheckPositive(number, path, unit);
    return number;
  }

  // Both bounds are inclusive, and the floor test refuses fractions: 3 and 1e13 pass, 2.5 and 0
  // fail for histories.
  double WholeNumber(const Json& value, const std::string& path, double low, double high) const {
    const double number = Finite(value, path);
    if (!(number >= low && number <= high && std::floor(number) == number)) {
      Fail(path, "must be a whole number from " + Number(low) + " to " + Number(high) + ", not " +
                     Number(number));
    }
    return number;
  }

  // The array must hold exactly N elements, and each is checked as finite under its own path, such
  // as "isocentre_mm[2]".
  template <std::size_t N>
  std::array<double, N> Numbers(const Json& value, const std::string& path,
                                const char* what) const {
    if (!value.is_array() || value.size() != N) {
      Fail(path, "must be an array of " + std::to_string(N) + " numbers, " + what);
    }
    std::array<double, N> numbers{};
    for (std::size_t i = 0; i < N; ++i) numbers[i] = Finite(value[i], Element(path, i));
    return numbers;
  }

  // Checked in this order: a string, not empty, the shared result-name rules, not ".", then at
  // most MAX_RESULT_BYTES.
  std::string ResultName(const Json& value) const {
    std::string name = Text(value, "result");
    if (name.empty()) Fail("result", "must not be empty");
    // The classic run's rules: no folder separator, "..", control byte,
    // input file's name or the programs' own extensions (.json, .nrrd, ...).
    if (const auto problem = FindResultNameProblem(name)) Fail("result", problem->Reason);
    if (name == ".") Fail("result", "the result name \".\" names the working folder itself");
    if (name.size() > MAX_RESULT_BYTES) {
      Fail("result", "the result name is " + std::to_string(name.size()) + " bytes long; at most " +
                         std::to_string(MAX_RESULT_BYTES) +
                         " leave room for the extensions of its files");
    }
    return name;
  }

  // Only bytes below 0x20 and 0x7f are refused. Folder separators and bytes from 0x80 up, as in
  // UTF-8, pass, since the name is a path relative to the job's folder.
  std::string SpectrumName(const Json& value) const {
    std::string name = Text(value, "spectrum");
    if (name.empty()) Fail("spectrum", "must not be empty");
    // A NUL would end the name the system sees early: another file.
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        Fail("spectrum", "the spectrum file's name \"" + PrintableText(name) +
                             "\" holds a control byte; a file name cannot carry it");
      }
    }
    return name;
  }

  // A file or folder named by the job: not empty, no control byte.
  std::string FileName(const Json& value, const std::string& field) const {
    std::string name = Text(value, field);
    if (name.empty()) Fail(field, "must not be empty");
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      if (byte < 0x20 || byte == 0x7f) {
        Fail(field, "the name \"" + PrintableText(name) +
                        "\" holds a control byte; a file name cannot carry it");
      }
    }
    return name;
  }

  // MaterialLabel is used only to test membership; the name, not its label, is stored.
  std::string Material(const Json& value, const std::string& path) const {
    std::string name = Text(value, path);
    if (!MaterialLabel(name)) {
      Fail(path, "unknown material \"" + PrintableText(name) + "\"; known: " + KnownMaterials());
    }
    return name;
  }

  // An absent key gives nullopt, which the job reads as the material's NominalDensity. A given
  // density must lie in (0, MAX_DENSITY].
  std::optional<double> Density(const Json& object, const std::string& path) const {
    const Json* value = Optional(object, "density_g_cm3");
    if (!value) return std::nullopt;
    const std::string field = Child(path, "density_g_cm3");
    const double density = Positive(*value, field, "g/cm^3");
    if (density > MAX_DENSITY) {
      Fail(field, "must be at most " + Number(MAX_DENSITY) + " g/cm^3 (osmium is 22.6), not " +
                      Number(density));
    }
    return density;
  }

  // The shape is read first because it chooses the list of keys the phantom may hold. Every
  // shape's list includes "shape", so that key never fails CheckKeys.
  PhantomSpec Phantom(const Json& value) const {
    const std::string path = "phantom";
    Object(value, path);
    const std::string shape = Text(Required(value, path, "shape"), "phantom.shape");
    PhantomSpec phantom;
    if (shape == "racetrack") {
      CheckKeys(value, path, RACETRACK_KEYS,
                "a racetrack phantom's keys are " + List(RACETRACK_KEYS));
      phantom.Shape = PhantomShape::Racetrack;
      phantom.ACm = Positive(Required(value, path, "a_cm"), "phantom.a_cm", "cm");
      phantom.BCm = Positive(Required(value, path, "b_cm"), "phantom.b_cm", "cm");
      const Json* length = Optional(value, "length_cm");
      // A racetrack without a material keeps PhantomSpec's default, soft_tissue.
      phantom.LengthCm =
          length ? Positive(*length, "phantom.length_cm", "cm") : RACETRACK_LENGTH_CM;
      if (const Json* material = Optional(value, "material")) {
        phantom.Material = Material(*material, "phantom.material");
      }
    } else if (shape == "cylinder") {
      CheckKeys(value, path, CYLINDER_KEYS, "a cylinder phantom's keys are " + List(CYLINDER_KEYS));
      phantom.Shape = PhantomShape::Cylinder;
      phantom.DiameterCm =
          Positive(Required(value, path, "diameter_cm"), "phantom.diameter_cm", "cm");
      phantom.LengthCm = Positive(Required(value, path, "length_cm"), "phantom.length_cm", "cm");
      phantom.Material = Material(Required(value, path, "material"), "phantom.material");
      phantom.DensityGCm3 = Density(value, path);
      // Inserts are read last, because their checks use this phantom's diameter and length.
      if (const Json* inserts = Optional(value, "inserts")) {
        phantom.Inserts = Inserts(*inserts, phantom);
      }
    } else if (shape == "ctdi") {
      CheckKeys(value, path, CTDI_KEYS,
                "a ctdi phantom's keys are " + List(CTDI_KEYS) +
                    " (its material, PMMA, and its length, 15 cm, are the standard's)");
      phantom.Shape = PhantomShape::Ctdi;
      const std::string field = "phantom.diameter_cm";
      phantom.DiameterCm = Finite(Required(value, path, "diameter_cm"), field);
      // An exact comparison: 16 and 16.0 pass, 16.5 fails.
      if (phantom.DiameterCm != 16 && phantom.DiameterCm != 32) {
        Fail(field, "must be 16 (head) or 32 (body) cm, the standard phantoms' diameters, not " +
                        Number(phantom.DiameterCm));
      }
      phantom.LengthCm = CTDI_LENGTH_CM;
      phantom.Material = "pmma";
    } else if (shape == "ct") {
      CheckKeys(value, path, CT_KEYS,
                "a ct phantom's keys are " + List(CT_KEYS) +
                    " (the rotation centre is the job's isocentre_mm)");
      phantom.Shape = PhantomShape::Ct;
      phantom.Series = FileName(Required(value, path, "series"), "phantom.series");
      if (const Json* uid = Optional(value, "series_uid")) {
        phantom.SeriesUid = Text(*uid, "phantom.series_uid");
        // Only digits and dots; an empty UID is refused too.
        if (phantom.SeriesUid.empty() ||
            phantom.SeriesUid.find_first_not_of("0123456789.") != std::string::npos) {
          Fail("phantom.series_uid",
               "a UID is digits and dots, not \"" + PrintableText(phantom.SeriesUid) + "\"");
        }
      }
      if (const Json* calibration = Optional(value, "calibration")) {
        phantom.Calibration = FileName(*calibration, "phantom.calibration");
      }
    } else {
      Fail("phantom.shape",
           "unknown shape \"" + PrintableText(shape) + "\"; known: racetrack, cylinder, ctdi, ct");
    }
    // For ct, CheckKeys has already refused centre_cm, so its CentreCm stays at the origin.
    if (const Json* centre = Optional(value, "centre_cm")) {
      phantom.CentreCm = Numbers<3>(*centre, "phantom.centre_cm", "[x, y, z] in cm");
    }
    return phantom;
  }

  // Each insert is checked against the phantom and against every earlier insert, so each pair is
  // compared once, and the error names the later insert of the pair.
  std::vector<PhantomInsert> Inserts(const Json& value, const PhantomSpec& phantom) const {
    const std::string path = "phantom.inserts";
    if (!value.is_array())
      Fail(path, std::string("must be an array of objects, not ") + TypeName(value));
    const double radius = phantom.DiameterCm / 2;
    std::vector<PhantomInsert> inserts;
    for (std::size_t i = 0; i < value.size(); ++i) {
      const std::string at = Element(path, i);
      const Json& item = Object(value[i], at);
      CheckKeys(item, at, INSERT_KEYS, "an insert's keys are " + List(INSERT_KEYS));
      PhantomInsert insert;
      insert.XCm = Finite(Required(item, at, "x_cm"), Child(at, "x_cm"));
      insert.ZCm = Finite(Required(item, at, "z_cm"), Child(at, "z_cm"));
      insert.DiameterCm =
          Positive(Required(item, at, "diameter_cm"), Child(at, "diameter_cm"), "cm");
      insert.LengthCm = Positive(Required(item, at, "length_cm"), Child(at, "length_cm"), "cm");
      insert.Material = Material(Required(item, at, "material"), Child(at, "material"));
      insert.DensityGCm3 = Density(item, at);

      // The farthest point of the insert from the phantom's axis. In a 16 cm phantom an insert at
      // x 6, diameter 4 reaches 8 cm, touching the wall, which passes.
      const double edge = std::hypot(insert.XCm, insert.ZCm) + insert.DiameterCm / 2;
      if (edge > radius + TOUCH_CM) {
        Fail(at, "reaches outside the phantom: its edge is " + Number(edge) +
                     " cm from the phantom's axis, the phantom's radius " + Number(radius) + " cm");
      }
      if (insert.LengthCm > phantom.LengthCm + TOUCH_CM) {
        Fail(Child(at, "length_cm"),
             "is longer than the phantom (" + Number(phantom.LengthCm) + " cm)");
      }
      for (std::size_t j = 0; j < inserts.size(); ++j) {
        const double apart = std::hypot(insert.XCm - inserts[j].XCm, insert.ZCm - inserts[j].ZCm);
        // Inserts at x 0.1 and -0.7 with diameters 1 and 0.6 are 0.7999999999999999 apart against
        // 0.8. Adding TOUCH_CM lets this touching pair pass.
        if (apart + TOUCH_CM < (insert.DiameterCm + inserts[j].DiameterCm) / 2) {
          Fail(at, "overlaps " + Element(path, j));
        }
      }
      inserts.push_back(insert);
    }
    return inserts;
  }

  // Writes straight into the job. Every cell side must lie in [MIN_CELL_MM, MAX_CELL_MM], and an
  // extent, if given, must be positive on each axis.
  void ReadGrid(const Json& value, PhantomJob& job) const {
    const std::string path = "grid";
    Object(value, path);
    CheckKeys(value, path, GRID_KEYS, "the grid's keys are " + List(GRID_KEYS));
    job.CellMm = Numbers<3>(Required(value, path, "cell_mm"), "grid.cell_mm", "[x, y, z] in mm");
    for (std::size_t i = 0; i < 3; ++i) {
      if (!(job.CellMm[i] >= MIN_CELL_MM && job.CellMm[i] <= MAX_CELL_MM)) {
        Fail(Element("grid.cell_mm", i), "must be a cell size from " + Number(MIN_CELL_MM) +
                                             " to " + Number(MAX_CELL_MM) + " mm, not " +
                                             Number(job.CellMm[i]));
      }
    }
    if (const Json* extent = Optional(value, "extent_cm")) {
      const auto sizes = Numbers<3>(*extent, "grid.extent_cm", "[x, y, z] in cm");
      for (std::size_t i = 0; i < 3; ++i)
        CheckPositive(sizes[i], Element("grid.extent_cm", i), "cm");
      job.ExtentCm = sizes;
    }
  }

  std::string file_;
};

}  // namespace

// Only x and z count, since the rotation axis is Y. For a racetrack with a 10 and b 4 centred at
// the origin the reach is 5 + 2 = 7. Moved to x 3, it is max(2, 8) + 2 = 10. A cylinder or ctdi
// phantom's reach is its centre's distance plus its radius.
double PhantomReachCm(const PhantomSpec& phantom) {
  const double x = phantom.CentreCm[0];
  const double z = phantom.CentreCm[2];
  if (phantom.Shape == PhantomShape::Ct) return 0;
  if (phantom.Shape == PhantomShape::Racetrack) {
    // The racetrack is its straight part's points widened by b / 2: the
    // farthest point lies beyond one end of the straight part.
    const double half = phantom.ACm / 2;
    return std::max(std::hypot(x - half, z), std::hypot(x + half, z)) + phantom.BCm / 2;
  }
  return std::hypot(x, z) + phantom.DiameterCm / 2;
}

// The size limit is applied while reading, before any parsing, and the path's string becomes the
// name in every error.
PhantomJob ReadPhantomJob(const std::filesystem::path& file) {
  const std::string text =
      ReadBoundedFile(file, PHANTOM_JOB_MAX_BYTES, "too large for a job file (at most 1 MiB)");
  return ParsePhantomJobText(file.string(), text);
}

// Text that is empty or holds only spaces, tabs, CR and LF is reported as a file that ends early,
// before the parser sees it.
PhantomJob ParsePhantomJobText(std::string name, std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) {
    throw FileError(FailedOperation::Read, name, "the file is empty; a job is a JSON object", 0, {},
                    ReadProblem::EndsEarly);
  }
  KeyTracker tracker;
  Json root;
  try {
    // The depth argument is unused; KeyTracker keeps its own stack of frames.
    root = Json::parse(text.begin(), text.end(), [&](int, Json::parse_event_t event, Json& parsed) {
      return tracker.Track(event, parsed, name);
    });
  } catch (const Json::parse_error& error) {
    // The line goes into FileError's line field, and the column into the reason.
    const auto [line, column] = LineAndColumn(text, error.byte);
    throw FileError(
        FailedOperation::Read, name,
        "not valid JSON at column " + std::to_string(column) + ": " + ParserReason(error.what()),
        line);
  } catch (const Json::out_of_range& error) {
    // The parser refuses a number beyond a double (1e400) rather than
    // taking it as infinite.
    throw FileError(FailedOperation::Input, name,
                    "must be a finite number (" + ParserReason(error.what()) + ")", 0,
                    tracker.Path());
  } catch (const Json::exception& error) {
    // Any other exception of the library is reported with its text alone, with no line or key.
    throw FileError(FailedOperation::Read, name, ParserReason(error.what()));
  }
  // Reached only once parsing succeeded, so the name is no longer needed here and moves into the
  // checker.
  return JobChecker(std::move(name)).Check(root);
}

}  // namespace tsl2
