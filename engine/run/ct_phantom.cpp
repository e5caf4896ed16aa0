/*
 * Turns a CT series into the job's voxel phantom on the engine's axes. CheckAxialSeries must pass
 * before BuildVoxelShape, which reads only each direction's sign and takes i, j and k as patient
 * x, y and z. BodyCentreMm gives the default isocentre. BuildVoxelShape places the grid relative
 * to that same isocentre.
 */
#include "ct_phantom.h"

#include <cmath>

#include "file_error.h"

namespace tsl2 {
namespace {

// A direction component counts as an axis when its magnitude is within this of 1: 0.99995 does,
// 0.9998 does not.
constexpr double AXIS_TOLERANCE = 1e-4;

// Which patient axis (0 x, 1 y, 2 z) a unit vector runs along, and which
// way; -1 when none.
int AxisOf(const std::array<double, 3>& v, int& sign) {
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    // The first component near ±1 decides the axis. sign is left untouched when no component
    // qualifies.
    if (std::fabs(std::fabs(v[u]) - 1.0) < AXIS_TOLERANCE) {
      sign = v[u] > 0 ? 1 : -1;
      return a;
    }
  }
  return -1;
}

}  // namespace

void CheckAxialSeries(const CtSeries& ct, const std::filesystem::path& folder) {
  int sign = 0;
  // The shared sign is discarded here, because only the axis matters, so a series running either
  // way along it passes.
  if (AxisOf(ct.direction[0], sign) != 0 || AxisOf(ct.direction[1], sign) != 1 ||
      AxisOf(ct.direction[2], sign) != 2) {
    throw FileError(FailedOperation::Input, folder.string(),
                    "not an axial series: its rows must run along the patient's left-right axis "
                    "and its columns front to back (a sagittal, coronal or oblique series cannot "
                    "be scanned about its slice normal here)");
  }
}

std::array<double, 3> BodyCentreMm(const CtSeries& ct, const std::filesystem::path& folder) {
  double sx = 0;
  double sy = 0;
  double n = 0;
  for (int k = 0; k < ct.size[2]; ++k) {
    for (int j = 0; j < ct.size[1]; ++j) {
      for (int i = 0; i < ct.size[0]; ++i) {
        // The test is strictly above, so a voxel at exactly BODY_ABOVE_HU is left out of the
        // centroid.
        if (ct.At(i, j, k) <= BODY_ABOVE_HU) continue;
        const auto p = ct.PositionMm(i, j, k);
        sx += p[0];
        sy += p[1];
        n += 1;
      }
    }
  }
  if (n == 0) {
    throw FileError(FailedOperation::Input, folder.string(),
                    "no voxel above " + std::to_string(static_cast<int>(BODY_ABOVE_HU)) +
                        " HU to centre the scan on; give isocentre_mm");
  }
  // A fractional slice index picks the middle: 5 slices give index 2, and 4 slices give 1.5,
  // halfway between the central pair. Only the z of this position is used.
  const auto middle = ct.PositionMm(0, 0, (ct.size[2] - 1) / 2.0);
  return {sx / n, sy / n, middle[2]};
}

PatientPlacement PlacementAt(const std::array<double, 3>& isocentreMm) {
  PatientPlacement p;
  p.axis = {{{1, 0, 0}, {0, 0, 1}, {0, 1, 0}}};
  p.originMm = isocentreMm;
  return p;
}

VoxelShape BuildVoxelShape(const CtSeries& ct, const HuCalibration& calibration,
                           const std::array<double, 3>& isocentreMm,
                           const std::function<int(const std::string&)>& mediumOf,
                           const std::function<double(int)>& densityOf) {
  // The series' index axes on the patient's: i along x, j along y, k along
  // z, each with its sign.
  int sign[3] = {1, 1, 1};
  AxisOf(ct.direction[0], sign[0]);
  AxisOf(ct.direction[1], sign[1]);
  AxisOf(ct.direction[2], sign[2]);
  // Engine X from i, Y from k, Z from j.
  const std::array<int, 3> cells = {ct.size[0], ct.size[2], ct.size[1]};
  const std::array<double, 3> sizeMm = {ct.spacingMm[0], ct.spacingMm[2], ct.spacingMm[1]};
  // The lowest voxel centre along each patient axis.
  std::array<double, 3> lowestCentre{};
  const int count[3] = {ct.size[0], ct.size[1], ct.size[2]};
  for (int a = 0; a < 3; ++a) {
    const auto u = static_cast<std::size_t>(a);
    // With a negative sign the origin is the highest centre: an origin of 100 mm with 5 voxels of
    // 2 mm gives a lowest centre of 92 mm.
    lowestCentre[u] = ct.originMm[u] + (sign[a] < 0 ? -(count[a] - 1) * ct.spacingMm[u] : 0.0);
  }
  // The low corner lies half a voxel below that centre and is measured from the isocentre in cm,
  // in engine order x, z, y. For example, 92, 2 mm and an isocentre of 50 give 4.1.
  const std::array<double, 3> lowCm = {(lowestCentre[0] - sizeMm[0] / 2 - isocentreMm[0]) * 0.1,
                                       (lowestCentre[2] - sizeMm[1] / 2 - isocentreMm[2]) * 0.1,
                                       (lowestCentre[1] - sizeMm[2] / 2 - isocentreMm[1]) * 0.1};
  VoxelShape shape;
  shape.Place(cells, {sizeMm[0] * 0.1, sizeMm[1] * 0.1, sizeMm[2] * 0.1}, lowCm);

  // Each bin's medium and the air's, found once.
  std::vector<int> binMedium;
  std::vector<double> binNominal;
  for (const HuCalibration::Bin& bin : calibration.bins) {
    binMedium.push_back(mediumOf(bin.material));
    binNominal.push_back(densityOf(binMedium.back()));
  }
  const int air = mediumOf("air");
  shape.voxels.resize(ct.VoxelCount());
  for (int k = 0; k < ct.size[2]; ++k) {
    // Indices are reversed along an axis that runs negative, so engine indices grow with the
    // patient coordinate.
    const int y = sign[2] > 0 ? k : ct.size[2] - 1 - k;
    for (int j = 0; j < ct.size[1]; ++j) {
      const int z = sign[1] > 0 ? j : ct.size[1] - 1 - j;
      for (int i = 0; i < ct.size[0]; ++i) {
        const int x = sign[0] > 0 ? i : ct.size[0] - 1 - i;
        const double hu = ct.At(i, j, k);
        // In the engine layout x varies fastest, then y, then z.
        VoxelMedium& v =
            shape.voxels[static_cast<std::size_t>(x) +
                         static_cast<std::size_t>(cells[0]) *
                             (static_cast<std::size_t>(y) +
                              static_cast<std::size_t>(cells[1]) * static_cast<std::size_t>(z))];
        // Below airBelow the voxel is air at its nominal density, with scale 1.
        if (hu < calibration.airBelow) {
          v = {1.0f, static_cast<std::uint8_t>(air)};
          continue;
        }
        const std::size_t bin = calibration.BinOf(hu);
        // The stored scale is the calibrated density over the bin medium's nominal one: 1.05 in a
        // bin whose medium has 1.00 stores 1.05.
        v = {static_cast<float>(calibration.Density(hu) / binNominal[bin]),
             static_cast<std::uint8_t>(binMedium[bin])};
      }
    }
  }
  shape.SurveyBricks();
  return shape;
}

}  // namespace tsl2
