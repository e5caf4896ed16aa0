// What a phantom job's file alone cannot say but its geometry can, worked
// out the same way by the engine before a run and by the setup window before
// it writes the job: the phantom built from the job's description, the dose
// grid over it, whether the beam meets it, and the memory the run will take.
// No Qt, no I/O: the setup window links it so that the two can never
// disagree.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "mirror_fold.h"
#include "phantom_job.h"
#include "phantom_shapes.h"
#include "volume_grid.h"
#include "voxel_shape.h"

namespace tsl2 {

using PhantomShapeVariant = std::variant<RacetrackShape, CylinderShape, VoxelShape>;

// Why a job cannot run: the job file's key (as its reader names keys) and
// the reason, in the engine's words.
struct JobRefusal {
  std::string field;
  std::string reason;
};

// The CTDI phantom's holes: 13.1 mm across, one on the axis and four at
// 1 cm depth, at 0, 90, 180 and 270 degrees from +X towards +Z.
inline constexpr double CTDI_HOLE_DIAMETER_CM = 1.31;
inline constexpr double CTDI_HOLE_DEPTH_CM = 1.0;
inline constexpr int CTDI_HOLES = 5;
// The holes' centres (x, z) from the phantom's axis, for a phantom of
// radius cm: the centre, then 0, 90, 180 and 270 degrees.
std::array<std::array<double, 2>, CTDI_HOLES> CtdiHolePlaces(double radiusCm);

// The racetrack, cylinder or ctdi phantom of spec (not a CT series), its
// media from medium(material name, density or none); a ctdi phantom's
// holes hold air.
PhantomShapeVariant BuildAnalyticShape(
    const PhantomSpec& spec,
    const std::function<RegionMedium(const std::string&, std::optional<double>)>& medium);

// The dose grid of job over shape: over the phantom's box, or over the
// extent asked for, about the phantom's centre; cellMm the cells (the job's,
// or a CT series' own voxels). A refusal for an axis of more than 100000
// cells.
std::optional<JobRefusal> PlanPhantomGrid(const PhantomJob& job, const PhantomShapeVariant& shape,
                                          const std::array<double, 3>& cellMm, VolumeGrid& grid);

// The beam as the engine derives it from SAD and the widths (single
// precision, as the classic job's reader keeps them).
struct BeamAngles {
  double sadCm = 0;
  double fanAngle = 0;       // rad, the whole fan
  double coneHalfAngle = 0;  // rad
  // The focal spot's travel along Y (cm): a helical scan's range, else none.
  double scanLowCm = 0, scanHighCm = 0;
};
BeamAngles BeamAnglesOf(double sadCm, double beamRotationCm, double beamAxialCm);

// Whether the beam can simulate the phantom: a focal spot outside it at
// every angle, a fan that reaches it, a cone that reaches it along the
// body axis. The refusal names sad_cm, beam_cm or phantom.centre_cm.
std::optional<JobRefusal> CheckBeamMeetsPhantom(const PhantomSpec& spec,
                                                const PhantomShapeVariant& shape,
                                                const BeamAngles& beam);

// The grid the dose is scored on: the job's, folded about each mirror plane
// of the phantom and the scan (projections 0: a continuous rotation; a
// helical scan folds nothing).
MirrorFold ScoringFoldOf(const PhantomShapeVariant& shape, const VolumeGrid& grid, int projections,
                         bool helical = false);

// Bytes the run holds at its peak on threads threads, the dose scored on
// scoring (grid itself, or its fold).
std::uint64_t PhantomRunMemoryNeed(const VolumeGrid& grid, const VolumeGrid& scoring, int threads);

// The refusal of a run whose need (bytes), with a CT's voxelBytes, is above
// limitBytes, naming each figure and limitSource (what set the limit); none
// when it fits.
std::optional<JobRefusal> CheckPhantomMemory(const VolumeGrid& grid, int threads,
                                             std::uint64_t need, std::uint64_t limitBytes,
                                             const std::string& limitSource,
                                             std::uint64_t voxelBytes = 0);

}  // namespace tsl2
