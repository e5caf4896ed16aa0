// A loaded result written where physicists already work: the whole phantom's
// dose as NRRD volumes for 3D tools, and the shown planes and the profile as
// CSV for spreadsheets and scripts. No window is needed for any of it.
#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "result_file.h"
#include "volume_grid.h"

namespace tessalin {

struct ViewerUncertainty;

using tsl2::DoseComponent;

// The unit doses are written in: per cent of the free-in-air kerma at the
// rotation centre, or mGy when that kerma was measured for the scan.
struct DoseScale {
  double AirKermaMilliGray = 0;  // mGy; 0 = not set, doses in per cent
  // The kerma's relative standard error (a CTDI result's), added in
  // quadrature to every mGy value's; 0 for a kerma typed as measured.
  double RelativeSigma = 0;
  std::string Source;  // where the kerma came from ("CTDIvol 12.3 mGy (32 cm), from ..."), or empty

  bool InMilliGray() const { return AirKermaMilliGray > 0; }
  // Turns a dose fraction of ViewerDose into the unit.
  double Factor() const { return InMilliGray() ? AirKermaMilliGray : 100.0; }
  const char* UnitText() const { return InMilliGray() ? "mGy" : "%"; }
  // The relative error of a value in the unit for a cell's relative error:
  // the kerma's added in mGy, none added to a cell without error (no dose).
  double RelativeError(double cellRelativeError) const;
};

// The grid a loaded result's values are on: the classic run's octant.
inline const tsl2::VolumeGrid& GridOf(const ViewerDose&) { return tsl2::OCTANT_GRID; }

// The stored grid covers one octant; the volume covers the whole phantom:
// for the octant grid 400 x 80 x 200 cells of 1 x 5 x 1 mm along X, Y (body
// axis) and Z.
inline constexpr int VOLUME_CELLS_X = 2 * tsl2::OCTANT_GRID.cells[0];
inline constexpr int VOLUME_CELLS_Y = 2 * tsl2::OCTANT_GRID.cells[1];
inline constexpr int VOLUME_CELLS_Z = 2 * tsl2::OCTANT_GRID.cells[2];

// The stored cell (1..cells) that holds the volume's cell index (0..2*cells-1)
// along one axis: the mirror image about the centre, cells - index for the
// lower half and index - cells + 1 for the upper half.
int FoldedCell(int volumeIndex, int cells);

// The centre in mm of the volume's cell index (0..2*cells-1) along an axis of
// cells stored cells of cellSize mm: (index - cells + 0.5) * cellSize.
double VolumeCellCentre(int volumeIndex, int cells, double cellSize);

// One component of values (a ViewerDose of doses, or an uncertainty's
// relative errors) over the whole phantom, each value times factor: the
// cells of grid unfolded (400 x 80 x 200 for the octant grid) with X
// fastest, then Y, then Z.
std::vector<float> UnfoldVolume(const ViewerDose& values, DoseComponent component, double factor,
                                const tsl2::VolumeGrid& grid = tsl2::OCTANT_GRID);

// An export that could not be written: the file and the system's reason.
// Nothing is left under the file's name (each file is written whole or not
// at all), and files written before it in the same export stay.
class ExportError : public std::runtime_error {
 public:
  ExportError(std::filesystem::path file, std::string reason);
  const std::filesystem::path& File() const { return file_; }
  const std::string& Reason() const { return reason_; }

 private:
  std::filesystem::path file_;
  std::string reason_;
};

// One component of the dose over the whole phantom, in scale's unit, as a
// 32-bit float NRRD volume with spacing and origin in mm on the phantom's axes.
void WriteDoseVolume(const std::filesystem::path& file, const ViewerDose& dose,
                     DoseComponent component, const DoseScale& scale, const ResultHeader& header);

// The relative standard error of one component over the whole phantom, in
// per cent, laid out as WriteDoseVolume's volume.
void WriteErrorVolume(const std::filesystem::path& file, const ViewerUncertainty& uncertainty,
                      DoseComponent component, const ResultHeader& header);

// Where a CSV's numbers come from, for the comment lines ("# ...") above its
// column names: the result file's name and its conditions.
struct CsvSource {
  std::string ResultName;  // e.g. "run.tsl2"
  ResultHeader Header;
};

// The axial plane axialPlane (CellY, 1..40) over the whole cross-section:
// X and Z in mm at the cells' centres and the three doses in scale's unit;
// with uncertainty, their relative errors in per cent as well.
// Every CSV starts with comment lines naming the result, the plane, the scan
// conditions and the units, then one line of column names.
void WriteAxialCsv(const std::filesystem::path& file, const ViewerDose& dose,
                   const ViewerUncertainty* uncertainty, int axialPlane, const DoseScale& scale,
                   const CsvSource& source = {});

// The sagittal plane next to X = 0 (CellX 1), as the sagittal map shows it:
// Y and Z in mm and the three doses (and errors) as WriteAxialCsv.
void WriteSagittalCsv(const std::filesystem::path& file, const ViewerDose& dose,
                      const ViewerUncertainty* uncertainty, const DoseScale& scale,
                      const CsvSource& source = {});

// The profile of plane axialPlane next to Z = 0 (CellZ 1), over the range the
// viewer's profile graph draws for phantom dimensions a and b (cm): X in mm
// and the three doses (and errors) as WriteAxialCsv.
void WriteProfileCsv(const std::filesystem::path& file, const ViewerDose& dose,
                     const ViewerUncertainty* uncertainty, int axialPlane, double phantomA,
                     double phantomB, const DoseScale& scale, const CsvSource& source = {});

// What the viewer's export writes beside the result file NAME.tsl2, in this
// order, each name ending in its unit (U: "percent", or "mGy" when scale is
// in mGy), so that an export in the other unit never replaces it:
// NAME_primary_U.nrrd, NAME_scattered_U.nrrd, NAME_total_U.nrrd, with an
// uncertainty NAME_primary_error_percent.nrrd and its two siblings, then
// NAME_axial_plane<N>_U.csv, NAME_sagittal_U.csv, NAME_profile_plane<N>_U.csv.
// Returns the files written; throws ExportError at the first that fails.
std::vector<std::filesystem::path> ExportResult(const std::filesystem::path& resultFile,
                                                const ViewerDose& dose,
                                                const ViewerUncertainty* uncertainty,
                                                const ResultHeader& header, int axialPlane,
                                                const DoseScale& scale);

}  // namespace tessalin
