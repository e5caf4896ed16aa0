// A CT series as the phantom of a job: the engine's axes laid on the
// patient's, the isocentre found or given, and every voxel turned into a
// medium through the calibration.
//
// The engine's axes from the patient's (DICOM's left-posterior-superior, in
// the scanner's frame of a patient lying along its bore): X the patient's
// left (x), Y the body and rotation axis (z), Z the back (y), all from the
// isocentre. The rotation axis is thus the series' slice normal, as for
// the scanner that made it.
#pragma once

#include <array>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "ct_series.h"
#include "hu_calibration.h"
#include "volume_file.h"
#include "voxel_shape.h"

namespace tsl2 {

// Voxels below this are not the body when the isocentre is found.
inline constexpr double BODY_ABOVE_HU = -400;

// The series' rows along the patient's x, its columns along y and its
// slices along z (each either way); throws FileError naming the folder for
// any other (a sagittal, coronal or oblique series).
void CheckAxialSeries(const CtSeries& ct, const std::filesystem::path& folder);

// The default isocentre (LPS, mm): x and y the centroid of the voxels above
// BODY_ABOVE_HU over the whole series, as a technologist centres the body
// in the bore; z the middle of the series. Throws FileError naming the
// folder when no voxel is that dense.
std::array<double, 3> BodyCentreMm(const CtSeries& ct, const std::filesystem::path& folder);

// The placement of grids on the engine's axes in the patient.
PatientPlacement PlacementAt(const std::array<double, 3>& isocentreMm);

// The voxel phantom. mediumOf(material name) gives the run's medium index
// for a material of the catalogue and densityOf(index) its nominal density.
VoxelShape BuildVoxelShape(const CtSeries& ct, const HuCalibration& calibration,
                           const std::array<double, 3>& isocentreMm,
                           const std::function<int(const std::string&)>& mediumOf,
                           const std::function<double(int)>& densityOf);

}  // namespace tsl2
