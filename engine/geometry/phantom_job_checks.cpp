#include "phantom_job_checks.h"

#include <algorithm>
#include <cmath>
#include <locale>
#include <sstream>

namespace tsl2 {
namespace {

// A number as people write it, locale-free: 12.5, 0.001205, 2e+08.
std::string FormatNumber(double value) {
  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << value;
  return text.str();
}

// The largest distance of the phantom from the rotation axis (cm).
double OuterRadius(const PhantomSpec& spec) {
  const double cx = spec.CentreCm[0];
  const double cz = spec.CentreCm[2];
  const double offset = std::hypot(cx, cz);
  if (spec.Shape == PhantomShape::Racetrack) {
    return std::hypot(std::fabs(cx) + spec.ACm / 2 + spec.BCm / 2, std::fabs(cz) + spec.BCm / 2);
  }
  return offset + spec.DiameterCm / 2;
}

// The smallest distance of the phantom from the rotation axis (cm): 0 when
// the axis runs through it.
double InnerDistance(const PhantomShapeVariant& shape) {
  return std::visit(
      [](const auto& s) {
        const Vec3 axisPoint{0.0, s.centre.y, 0.0};
        if (s.Locate(axisPoint) != OUTSIDE) return 0.0;
        // From the axis towards the centre: where that ray enters is near
        // enough the nearest point for the test it serves.
        const double r = std::hypot(s.centre.x, s.centre.z);
        const Vec3 d{s.centre.x / r, 0.0, s.centre.z / r};
        return s.Entry(axisPoint, d);
      },
      shape);
}

}  // namespace

std::array<std::array<double, 2>, CTDI_HOLES> CtdiHolePlaces(double radiusCm) {
  const double depth = radiusCm - CTDI_HOLE_DEPTH_CM;
  return {{{0, 0}, {depth, 0}, {0, depth}, {-depth, 0}, {0, -depth}}};
}

PhantomShapeVariant BuildAnalyticShape(
    const PhantomSpec& spec,
    const std::function<RegionMedium(const std::string&, std::optional<double>)>& medium) {
  const Vec3 centre{spec.CentreCm[0], spec.CentreCm[1], spec.CentreCm[2]};
  if (spec.Shape == PhantomShape::Racetrack) {
    RacetrackShape s;
    s.halfA = spec.ACm / 2;
    s.radius = spec.BCm / 2;
    s.halfLength = spec.LengthCm / 2;
    s.centre = centre;
    s.medium = medium(spec.Material, spec.DensityGCm3);
    return s;
  }
  CylinderShape s;
  s.radius = spec.DiameterCm / 2;
  s.halfLength = spec.LengthCm / 2;
  s.centre = centre;
  s.medium = medium(spec.Material, spec.DensityGCm3);
  if (spec.Shape == PhantomShape::Ctdi) {
    // The five holes hold air over the phantom's length: each is the
    // chamber's place, and all are open at once.
    const RegionMedium hole = medium("air", std::nullopt);
    for (const auto& place : CtdiHolePlaces(s.radius)) {
      s.inserts.push_back({place[0], place[1], CTDI_HOLE_DIAMETER_CM / 2, s.halfLength, hole});
    }
  } else {
    for (const PhantomInsert& insert : spec.Inserts) {
      s.inserts.push_back({insert.XCm, insert.ZCm, insert.DiameterCm / 2, insert.LengthCm / 2,
                           medium(insert.Material, insert.DensityGCm3)});
    }
  }
  return s;
}

std::optional<JobRefusal> PlanPhantomGrid(const PhantomJob& job, const PhantomShapeVariant& shape,
                                          const std::array<double, 3>& cellMm, VolumeGrid& grid) {
  // Whole cells, the box's centre a cell corner or centre as the count
  // falls; the grid's middle a CT's box, else the phantom's centre.
  const std::array<double, 3> half =
      std::visit([](const auto& s) { return s.HalfExtent(); }, shape);
  const Vec3 middle = std::visit([](const auto& s) { return s.centre; }, shape);
  const std::array<double, 3> gridCentreCm = {middle.x, middle.y, middle.z};
  for (std::size_t i = 0; i < 3; ++i) {
    const double extentCm = job.ExtentCm ? (*job.ExtentCm)[i] : 2 * half[i];
    const double cells = std::ceil(extentCm * 10.0 / cellMm[i] - 1e-9);
    if (!(cells >= 1) || cells > 100000) {
      return JobRefusal{"grid.cell_mm",
                        "gives " + std::to_string(cells) + " cells along one axis; at most 100000"};
    }
    grid.cells[i] = static_cast<int>(cells);
    grid.cellMm[i] = cellMm[i];
    grid.originMm[i] = gridCentreCm[i] * 10.0 - cells * cellMm[i] / 2;
  }
  return std::nullopt;
}

BeamAngles BeamAnglesOf(double sadCm, double beamRotationCm, double beamAxialCm) {
  // The classic job's reader keeps these in single precision: the same
  // arithmetic, so that a beam on the edge of the phantom gets the same
  // answer here as in the run.
  const auto sad = static_cast<float>(sadCm);
  const float halfRotation = static_cast<float>(beamRotationCm) * 0.5f;
  const float halfAxial = static_cast<float>(beamAxialCm) * 0.5f;
  return {sad, 2.0f * std::atan(halfRotation / sad), std::atan(halfAxial / sad)};
}

std::optional<JobRefusal> CheckBeamMeetsPhantom(const PhantomSpec& spec,
                                                const PhantomShapeVariant& shape,
                                                const BeamAngles& beam) {
  // A beam that misses the phantom would simulate nothing but the air.
  const double sad = beam.sadCm;
  double outer = OuterRadius(spec);
  double yLow = spec.CentreCm[1] - spec.LengthCm / 2;
  double yHigh = spec.CentreCm[1] + spec.LengthCm / 2;
  if (const auto* voxels = std::get_if<VoxelShape>(&shape)) {
    const double x[2] = {voxels->low[0], voxels->low[0] + voxels->cells[0] * voxels->size[0]};
    const double z[2] = {voxels->low[2], voxels->low[2] + voxels->cells[2] * voxels->size[2]};
    outer = 0;
    for (double cx : x)
      for (double cz : z) outer = std::max(outer, std::hypot(cx, cz));
    yLow = voxels->low[1];
    yHigh = voxels->low[1] + voxels->cells[1] * voxels->size[1];
  }
  if (!(sad > outer)) {
    return JobRefusal{"sad_cm",
                      "the focal spot would pass inside the phantom (its farthest point is " +
                          FormatNumber(outer) + " cm from the rotation axis)"};
  }
  const double fieldRadius = sad * std::sin(beam.fanAngle / 2);
  if (InnerDistance(shape) >= fieldRadius) {
    return JobRefusal{"beam_cm", "the fan beam (" + FormatNumber(2 * fieldRadius) +
                                     " cm across at the rotation axis) misses the phantom"};
  }
  const double reach = std::tan(beam.coneHalfAngle) * (sad + outer);
  if (yLow >= beam.scanHighCm + reach || yHigh <= beam.scanLowCm - reach) {
    return JobRefusal{"phantom.centre_cm",
                      "the phantom lies beside the beam along the body axis (the beam reaches " +
                          FormatNumber(reach) + " cm from the scan plane)"};
  }
  return std::nullopt;
}

MirrorFold ScoringFoldOf(const PhantomShapeVariant& shape, const VolumeGrid& grid, int projections,
                         bool helical) {
  std::array<bool, 3> symmetric = std::visit([](const auto& s) { return s.Mirrors(); }, shape);
  // The source's angles mirror about X = 0 always (angle to minus angle)
  // and about Z = 0 (angle to 180 degrees minus angle) for an even number of
  // projections or a continuous rotation; the fan, the cone and the
  // filtration by direction are symmetric.
  symmetric[2] = symmetric[2] && projections % 2 == 0;
  // A helix ties the source's height to its angle: no mirror of either
  // holds.
  if (helical) symmetric = {false, false, false};
  return MirrorFold::Of(grid, symmetric);
}

std::uint64_t PhantomRunMemoryNeed(const VolumeGrid& grid, const VolumeGrid& scoring, int threads) {
  // Per thread two fixed sums a scored cell, the run's two sums and the
  // squares in double; when it ends the same on the whole grid, the cells'
  // masses and labels and the four volumes as written.
  const std::uint64_t scored = scoring.CellCount();
  const std::uint64_t cells = grid.CellCount();
  const std::uint64_t unfolded = scored == cells ? 0u : 24u;
  return scored * (16u * static_cast<std::uint64_t>(threads) + 24u) +
         cells * (unfolded + 9u + 16u) + (64u << 20);
}

std::optional<JobRefusal> CheckPhantomMemory(const VolumeGrid& grid, int threads,
                                             std::uint64_t need, std::uint64_t limitBytes,
                                             const std::string& limitSource,
                                             std::uint64_t voxelBytes) {
  const std::uint64_t total = need + voxelBytes;
  if (total <= limitBytes) return std::nullopt;
  std::string needs = "needs " + std::to_string(need >> 20) + " MiB";
  if (voxelBytes > 0) {
    needs += " and the CT's voxels " + std::to_string(voxelBytes >> 20) + " MiB, " +
             std::to_string(total >> 20) + " MiB in all";
  }
  return JobRefusal{"grid.cell_mm",
                    "the grid of " + std::to_string(grid.CellCount()) + " cells on " +
                        std::to_string(threads) + " threads " + needs + ", more than the " +
                        std::to_string(limitBytes >> 20) + " MiB this process may use (" +
                        limitSource + "); choose larger cells, an extent or fewer threads"};
}

}  // namespace tsl2
