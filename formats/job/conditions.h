// The conditions file joken.dat that carries a job from the setup window to
// the engine: its fields, its reader and writer, the quantities derived from
// it and the checks a job must pass before it runs.
//
// Layout, CR LF line ends (9 + (N + 1) + 300 lines):
//   line 1       the condition comment (the spectrum file's name), A30
//   line 2       the result file's name, A30
//   lines 3-7    SourceAxisDistance, BeamWidthRotation, BeamWidthAxial,
//                PhantomA, PhantomB, free-form reals
//   line 8       HistoryCount, a free-form real
//   line 9       N, a free-form integer
//   N + 1 lines  filter position (columns 1-5, F5.1, cm) and thickness
//                (columns 6-14, F9.4, cm)
//   300 lines    energy (keV, not used) and weight of bins 1..300, free-form
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "energy_bins.h"

namespace tsl2 {

inline constexpr const char* CONDITIONS_FILE_NAME = "joken.dat";
inline constexpr int MAX_FILTER_ROWS = 26;  // rows 1..N+1 from the file, N <= 25
inline constexpr int MAX_FILTER_ROW_COUNT = MAX_FILTER_ROWS - 1;  // N
inline constexpr int FIRST_ENERGY_BIN = 10;                       // 5 keV: lower bins never run

// Text fields of lines 1 and 2.
inline constexpr int CONDITIONS_TEXT_WIDTH = 30;
// The result file's name is its stem and this extension, within the 30 bytes.
inline constexpr std::string_view RESULT_EXTENSION = ".tsl2";
inline constexpr int MAX_RESULT_STEM_BYTES =
    CONDITIONS_TEXT_WIDTH - static_cast<int>(RESULT_EXTENSION.size());

// The fixed columns of a filter row, and the digit patterns that write them.
struct FixedField {
  int Column;                // 1-based first column
  int Width;                 // characters
  int Decimals;              // implied when the field has no point
  std::string_view Pattern;  // the writer's digit pattern, Width characters
};
inline constexpr FixedField FILTER_POSITION_FIELD{1, 5, 1, "000.0"};
inline constexpr FixedField FILTER_THICKNESS_FIELD{6, 9, 4, "  00.0000"};
static_assert(FILTER_POSITION_FIELD.Pattern.size() == FILTER_POSITION_FIELD.Width);
static_assert(FILTER_THICKNESS_FIELD.Pattern.size() == FILTER_THICKNESS_FIELD.Width);
static_assert(FILTER_THICKNESS_FIELD.Column ==
              FILTER_POSITION_FIELD.Column + FILTER_POSITION_FIELD.Width);

struct Conditions {
  std::array<char, 30> ConditionComment{};  // bytes, blank padded
  std::array<char, 30> ResultFileName{};    // bytes, blank padded
  float SourceAxisDistance = 0;             // cm
  float BeamWidthRotation = 0;              // cm, at the rotation centre
  float BeamWidthAxial = 0;                 // cm, at the rotation centre
  float PhantomA = 0;                       // cm, straight part of the racetrack
  float PhantomB = 0;                       // cm, thickness = half-disc diameter
  float HistoryCount = 0;                   // histories (stored as a single, as read)
  std::int32_t FilterRowCount = 0;          // N: the table has N + 1 rows
  // Rows 0..27: row 0 is (0, 0), rows 1..N+1 from the file, row N+2 appended.
  std::array<float, 28> FilterPosition{};   // cm at the source-axis distance
  std::array<float, 28> FilterThickness{};  // cm of filter material
  // Bins 1..300 normalised to sum 1; the entry after the last bin stays 0 so
  // that a TopEnergyBin one past the grid can be indexed safely.
  std::array<float, ENERGY_BINS + 2> Spectrum{};

  // Derived right after reading.
  float HalfPhantomA = 0;         // cm
  float HalfPhantomB = 0;         // cm
  std::int32_t TopEnergyBin = 0;  // one above the highest positive bin
  float SpectrumSum = 0;          // sum of the weights as read
  float HalfBeamRotation = 0;     // cm
  float HalfBeamAxial = 0;        // cm
  float FanAngle = 0;             // rad, full fan
  float ConeHalfAngle = 0;        // rad
  float PhantomHalfLength = 20;   // cm, the phantom is always 40 cm long

  // SHA-256 of the bytes the values were read from, taken as they were read.
  std::string SourceSha256;

  // The result file's name: the 30 bytes with trailing blanks removed.
  std::string ResultName() const;
  std::string Comment() const;  // ConditionComment as a string (30 bytes)
};

// Reads joken.dat (or another path) completely and derives the quantities.
// Throws FileError naming the file, line and field on any failure. text,
// when given, receives the file's bytes as they were read, so that what a
// run records of its job is exactly what it ran.
Conditions ReadConditions(const std::filesystem::path& file, std::string* text = nullptr);

// The same for the text of a conditions file held in memory (for example
// one just formatted, to check it before it is written); name is the file
// name the errors give.
Conditions ParseConditionsText(std::string name, std::string_view text);

// Computes the derived quantities from the values as read. Runs under the
// floating-point traps: an all-zero spectrum is a division by zero.
void DeriveQuantities(Conditions& conditions);

// Which rule a job breaks, so that a caller can word the problem itself.
enum class ConditionsRule {
  NameControlByte,        // the result name holds a NUL or control byte
  NameFolderSeparator,    // the result name holds '/' or '\\'
  NameParentFolder,       // the result name holds ".."
  NameInputFile,          // the result name is an input file's name (the spectrum's included)
  NameOwnExtension,       // the result name ends in the extension of the programs' other files
  NotPositive,            // a distance, beam width or history count is 0 or less
  Negative,               // a or b is below 0
  TooLongForHeader,       // a length rounds to 1000 cm or more (F5.1)
  FocalSpotInside,        // SourceAxisDistance not greater than (a + b) / 2
  TooManyHistoriesPerBin  // a bin's histories per step exceed a 32-bit count
};

// Why a job cannot run: the field at fault, the reason in English and the
// rule broken.
struct ConditionsProblem {
  std::string Field;
  std::string Reason;
  ConditionsRule Rule;
};

// The first reason, if any, why the simulation cannot run the job soundly: a
// broken rule of job_rules.h (a result name that leaves the working folder or
// names an input file, a non-positive distance, beam width or history count,
// a negative a or b, a length too long for the result header), a focal spot
// inside the phantom's cross-section, or an energy bin whose share of the
// histories does not fit a 32-bit count. Needs the derived quantities.
std::optional<ConditionsProblem> FindConditionsProblem(const Conditions& conditions);

// FindConditionsProblem as the engine uses it: throws FileError (Input,
// "joken.dat", the reason, line 0, the field) for the first problem.
void CheckConditionsForSimulation(const Conditions& conditions);

// The six numbers of a job as the setup window takes them in, before they
// are formatted into joken.dat.
struct ConditionsNumbers {
  double SourceAxisDistance = 0;  // cm
  double BeamWidthRotation = 0;   // cm
  double BeamWidthAxial = 0;      // cm
  double PhantomA = 0;            // cm
  double PhantomB = 0;            // cm
  double HistoryCount = 0;
};

// What the setup window puts into joken.dat, before its fields are formatted.
struct ConditionsRecord : ConditionsNumbers {
  std::string Comment;                             // bytes as they go to the file
  std::string ResultFileName;                      // bytes, stem and RESULT_EXTENSION
  std::vector<double> FilterPosition;              // N + 1 rows, cm
  std::vector<double> FilterThickness;             // N + 1 rows, cm
  std::array<double, ENERGY_BINS + 1> Spectrum{};  // bins 1..300, relative weight
};

// The bytes of joken.dat for record, CR LF line ends.
std::string FormatConditionsText(const ConditionsRecord& record);

}  // namespace tsl2
