// The classic octant run of a racetrack against the same racetrack run as a
// phantom job. A classic cell stands for its eight mirror images (|X|, |Y|,
// |Z|), which a phantom job's unfolded grid holds apart: a region of the
// classic grid is compared with the mean of its images.
#pragma once

#include <vector>

#include "check_regions.h"
#include "phantom_regions.h"
#include "volume_grid.h"

namespace tsl2::check {

// The boxes of a phantom grid's cells that are the eight mirror images of a
// region of the classic grid, in the order of the signs (-X, -Y, -Z first).
// Throws std::invalid_argument when the grid's cells are not the classic
// cells or do not line up with them, or an image leaves the grid.
std::vector<PhantomRegion> MirrorImages(const VolumeGrid& grid, const Region& region);

// A region's mean dose and its relative standard error.
struct DoseEstimate {
  double Mean = 0;
  double RelativeError = 0;
};

// The mean of a classic region's cells (GridIndex order), its error from the
// cells' relative errors taken as independent and the air-kerma reference's
// relative error, shared by every cell, added once in full.
DoseEstimate ClassicRegionDose(const Region& region, const std::vector<float>& dose,
                               const std::vector<float>& relativeErrors, double referenceError);

// The mean over the cells of the images (grid order), and its error the
// same way from the cells' relative errors (fractions) when there are any.
DoseEstimate ImagesDose(const VolumeGrid& grid, const std::vector<PhantomRegion>& images,
                        const std::vector<float>& dose, const std::vector<float>* relativeErrors,
                        double referenceError);

// Two estimates of one dose agree when their ratio is within 3 sigma + 1 %
// of 1, sigma from both errors: the two runs sample the same source, so only
// the three digits of the classic file are allowed beyond the noise.
inline constexpr double RUNS_ALLOWED_BIAS = 0.01;
struct DoseAgreement {
  double Ratio = 0;          // phantom / classic
  double RelativeError = 0;  // of the ratio
  double Limit = 0;          // allowed |Ratio - 1|
  bool Agrees = false;
};
DoseAgreement Agreement(const DoseEstimate& phantom, const DoseEstimate& classic);

}  // namespace tsl2::check
