// The job file of a phantom job (NAME.json), read by TSL2-calc --job: the
// beam, the phantom, the scan and the dose grid. Lengths as the file gives
// them (cm, the grid's cells in mm); axes as the classic run's: X across, Y
// the body and rotation axis, Z through the thickness, origin at the
// rotation centre.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tsl2 {

enum class PhantomShape { Racetrack, Cylinder, Ctdi, Ct };

// A job file is a few hundred bytes; one of a megabyte is not a job.
inline constexpr std::size_t PHANTOM_JOB_MAX_BYTES = 1 << 20;

// A cylinder parallel to Y inside a cylinder phantom.
struct PhantomInsert {
  double XCm = 0;  // cm, from the phantom's axis
  double ZCm = 0;  // cm, from the phantom's axis
  double DiameterCm = 0;
  double LengthCm = 0;                // centred on the phantom's middle along Y
  std::string Material;               // a name of MATERIALS
  std::optional<double> DensityGCm3;  // none: the material's NominalDensity
};

struct PhantomSpec {
  PhantomShape Shape = PhantomShape::Cylinder;
  // racetrack: a (straight part) and b (thickness); cylinder and ctdi: the
  // diameter (ctdi: 16 or 32 only).
  double ACm = 0;
  double BCm = 0;
  double DiameterCm = 0;
  double LengthCm = 0;                      // ctdi: 15
  std::string Material = "soft_tissue";     // ctdi: pmma
  std::optional<double> DensityGCm3;        // cylinder only; none: NominalDensity
  std::vector<PhantomInsert> Inserts;       // cylinder only
  std::array<double, 3> CentreCm{0, 0, 0};  // cm, the phantom's middle from the origin
  // ct: the folder of the series and the table from HU to matter, relative
  // to the job's folder; the series' UID where the folder holds several;
  // an empty calibration for the built-in default.
  std::string Series;
  std::string SeriesUid;
  std::string Calibration;
};

// The dose in mGy from the console's CTDIvol: the free-in-air air kerma of
// one rotation at the rotation centre is CTDIvol x pitch / CTDIw, the CTDIw
// per unit air kerma of a CTDI job's result for the same beam.
struct CtdivolCalibration {
  double CtdivolMgy = 0;
  std::string CtdiResult;  // that job's run record (NAME.run.json), relative to the job's folder
};

// A helical scan over a range of the body axis: in the patient's z (mm) for
// a ct phantom, else along Y (cm) from the rotation centre.
struct HelicalScan {
  double From = 0;
  double To = 0;
  double Pitch = 1;  // table feed a rotation over the axial beam width
};

struct PhantomJob {
  std::string Result;    // NAME of the files written, a plain file name stem
  std::string Spectrum;  // spectrum file (*.csv), relative to the job's folder
  double SadCm = 0;
  double BeamRotationCm = 0;  // beam_cm[0], at the rotation centre
  double BeamAxialCm = 0;     // beam_cm[1]
  double Histories = 0;
  std::optional<std::int32_t> Projections;  // none: a continuous rotation
  PhantomSpec Phantom;
  std::array<double, 3> CellMm{2, 5, 2};
  bool CellsFromSeries = false;  // ct without a grid: the series' own voxels
  // ct: the rotation centre in the patient's coordinates (DICOM's LPS, mm);
  // none: the centre of the body found in the images.
  std::optional<std::array<double, 3>> IsocentreMm;
  std::optional<std::array<double, 3>> ExtentCm;  // none: the grid covers the phantom
  // ct: a label map on the dose grid (NRRD), relative to the job's folder,
  // for the dose per structure; empty for none.
  std::string Structures;
  std::optional<CtdivolCalibration> Calibration;
  std::optional<HelicalScan> Helical;  // none: one axial rotation
};

// The phantom's largest distance from the rotation axis (cm), its centre's
// offset included: a focal spot farther out is outside it at every angle.
// 0 for a CT series, whose size is known only once it is read.
double PhantomReachCm(const PhantomSpec& phantom);

// Reads and checks a job file (see ParsePhantomJobText). Throws FileError.
PhantomJob ReadPhantomJob(const std::filesystem::path& file);

// Parses and checks a job file's text. Throws FileError naming the file,
// the line (a JSON syntax error) or the key (e.g. "phantom.inserts[1].x_cm")
// and the reason, for the first problem found: a syntax error, a missing or
// unknown key, a value of the wrong type, a length that is not a finite
// positive number, an unknown shape or material, a ctdi diameter other than
// 16 or 32, an insert outside its phantom or overlapping another, a result
// name that leaves the folder or names an input.
PhantomJob ParsePhantomJobText(std::string name, std::string_view text);

}  // namespace tsl2
