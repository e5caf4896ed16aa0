// A phantom job's result as the viewer and the export read it: the run
// record NAME.run.json names every file of the result with its SHA-256, and
// each volume is taken only when its bytes are the ones the record names.
// No Qt.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "volume_grid.h"

namespace tessalin {

// A figure of the CTDI file: a value per unit free-in-air air kerma at the
// rotation centre and its standard error, in the same unit.
struct CtdiFigure {
  double Value = 0;
  double Sigma = 0;
};

// NAME.ctdi.json of a CTDI phantom's run.
struct CtdiFigures {
  double PhantomDiameterCm = 0;
  double BeamAxialCm = 0;
  CtdiFigure Centre;
  std::array<CtdiFigure, 4> Holes;  // at 0°, 90°, 180° and 270°, from +X towards +Z
  CtdiFigure Periphery;             // the holes' mean
  CtdiFigure Weighted;              // CTDIw = 1/3 centre + 2/3 periphery
  CtdiFigure Air;                   // CTDI100 free in air
};

// The files of a result the record names, by what they hold.
inline constexpr const char* PHANTOM_VOLUME_KINDS[] = {"primary", "scattered", "total",
                                                       "total_error", "material"};

struct PhantomResult {
  std::filesystem::path RecordFile;  // NAME.run.json
  std::string Name;                  // NAME, the job's "result"
  // The grid on the engine's axes (X across, Y the body axis, Z through the
  // thickness; mm from the rotation centre), as the record gives it. A CT
  // job's volumes lie in the patient's space on the same cells.
  tsl2::VolumeGrid Grid;
  bool PatientSpace = false;
  // Per cent of the free-in-air air kerma at the rotation centre, per cell in
  // the grid's order (X fastest).
  std::vector<float> Primary, Scattered, Total;
  std::vector<float> TotalError;           // the total's relative standard error, per cent
  std::vector<std::uint8_t> Material;      // label per cell
  std::vector<std::string> MaterialNames;  // by label; 0 is "outside"
  std::optional<CtdiFigures> Ctdi;
  // What the record says of the run.
  std::string Spectrum;  // the spectrum file's name
  std::string Estimator;
  double HistoriesSimulated = 0;
  std::optional<double> MedianRelativeError;  // of the total, a fraction
  std::string StartTime;

  // The label name of a cell; "" for a label the header does not name.
  std::string MaterialOf(std::size_t cell) const;
  // By label (all 256): whether a cell of it has a dose that says something
  // of the run: not outside the phantom (label 0), not air, whose cells
  // (the holes, the room) get a few collisions each.
  std::vector<bool> SolidLabels() const;
};

// Why a result could not be taken, and which file.
enum class PhantomProblem {
  RecordUnreadable,  // missing, too large, not JSON, not a phantom run's record
  FileMissing,       // a file the record names is not there
  FileChanged,       // a file's bytes are not those the record names
  FileUnreadable,    // a volume that teem cannot read, or not on the record's grid
};

class PhantomResultError : public std::runtime_error {
 public:
  PhantomResultError(PhantomProblem problem, std::string file, const std::string& detail);
  PhantomProblem Problem() const { return problem_; }
  const std::string& File() const { return file_; }  // the file's name, as the record has it

 private:
  PhantomProblem problem_;
  std::string file_;
};

// Whether a path names a run record ("….run.json", in any case).
bool IsRunRecordPath(const std::filesystem::path& path);

// Reads the record and every volume it names (and the CTDI file when the
// record names one). Throws PhantomResultError for the first problem found,
// before any value is used; std::bad_alloc when the grid does not fit.
PhantomResult LoadPhantomResult(const std::filesystem::path& recordFile);

// The user's message for a problem, in Japanese (UTF-8), naming the file:
// "*** ファントム結果を読み込めません ***", a blank line, the file and the
// reason, and the reader's detail after "詳細：".
std::string PhantomProblemMessage(const PhantomResultError& error);

}  // namespace tessalin
