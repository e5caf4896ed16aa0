// The dose per structure: a label map (an NRRD volume of integer labels, as
// 3D Slicer exports a segmentation) laid on a dose grid, and each label's
// mean dose with its standard error and the doses to 2 % and 98 % of its
// volume, as a CSV table. The engine fills in the standard errors from its
// batches; a reader of the written volumes (the front end) from the cells'
// own errors.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "volume_file.h"
#include "volume_grid.h"

namespace tsl2 {

struct LabelMap {
  std::array<int, 3> size{0, 0, 0};
  // Each axis's step in the patient's coordinates (LPS, mm), and the first
  // voxel's centre.
  std::array<std::array<double, 3>, 3> direction{};
  std::array<double, 3> originMm{0, 0, 0};
  std::vector<std::int64_t> labels;  // the first axis fastest
  // Names from the segmentation's SegmentN_Name / SegmentN_LabelValue keys;
  // a label without one is "label N".
  std::map<std::int64_t, std::string> names;
};

// Reads a label map. Throws FileError naming the file for a file that is no
// NRRD volume, one not of three dimensions (a segmentation of overlapping
// layers), of floating-point values, or without its space (directions and
// origin, left-posterior-superior or right-anterior-superior).
LabelMap ReadLabelMap(const std::filesystem::path& file);

// The label of each cell of grid (grid order), placed in the patient by
// placement. Throws FileError naming the file and both grids unless the
// label map's voxels are the grid's cells (each axis along one of the grid's,
// either way, the same counts and spacings, the same places).
std::vector<std::int64_t> LabelsOnGrid(const LabelMap& map, const VolumeGrid& grid,
                                       const PatientPlacement& placement,
                                       const std::filesystem::path& file);

struct StructureDose {
  std::int64_t label = 0;
  std::string name;
  std::size_t cells = 0;
  double volumeCm3 = 0;
  double massG = 0;
  // The structure's energy over its mass, and its standard error.
  double mean = 0;
  double meanSigma = 0;
  // The least dose of the hottest 2 % and 98 % of its volume.
  double d2 = 0;
  double d98 = 0;
};

// A row for each label other than 0 found in cellLabels, in the order of the
// labels. dose and massG by cell; relativeErrorPercent (may be null) each
// cell's relative standard error, from which the mean's is made as if the
// cells were independent (the engine replaces it with its batches' spread).
std::vector<StructureDose> StructureDoses(const std::vector<std::int64_t>& cellLabels,
                                          const std::map<std::int64_t, std::string>& names,
                                          const float* dose, const double* massG,
                                          double cellVolumeCm3, const float* relativeErrorPercent);

// The dose to the hottest percent % of doses' volume (equal cells): the
// largest d such that at least that share of the cells has d or more.
double DoseToVolumePercent(std::vector<float> doses, int percent);

// One set of dose columns of the table: the unit in their names, the factor
// from the rows' values, and a relative standard error common to all its
// values (a calibration's) added to the mean's in quadrature.
struct DoseColumns {
  std::string unit;  // "percent", "mGy"
  double scale = 1;
  double commonRelativeSigma = 0;
};

// The table: label, name, voxels, volume_cm3, mass_g, then for each set of
// columns mean_UNIT, mean_sigma_UNIT, d2_UNIT, d98_UNIT.
std::string StructureDoseCsv(const std::vector<StructureDose>& rows,
                             const std::vector<DoseColumns>& columns);

// A float volume as a phantom job writes it, with its grid and its place
// in the patient (or the engine's space): each axis's cell size and unit
// direction from its space direction, the first cell's centre at the space
// origin. Throws FileError naming the file.
struct PlacedVolume {
  VolumeGrid grid;  // its low corner half a cell before the origin
  PatientPlacement placement;
  std::vector<float> values;
};
PlacedVolume ReadPlacedFloatVolume(const std::filesystem::path& file);

// The table of a CT job's run from the files it wrote: the run record
// (NAME.run.json), its total dose, density and error volumes (each checked
// against the SHA-256 the record lists) and a label map on their grid. The
// mean's error is the cells' errors' as if independent (the engine's own
// table has the batches'); with a calibration, mGy columns too. Throws
// FileError naming the file and the reason.
std::string StructureTableOfRun(const std::filesystem::path& runRecord,
                                const std::filesystem::path& labelMap);

}  // namespace tsl2
