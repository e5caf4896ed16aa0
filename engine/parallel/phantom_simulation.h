// The simulation of a phantom job: a whole rotation of the source (continuous
// or in equally spaced projections) around a phantom of several regions and
// media, the dose scored on a grid of its own (folded about the phantom's
// mirror planes, handed back whole), and the air kerma in
// the holes of a CTDI phantom and of a chamber free in air.
//
// The histories are cut into batches, each a smaller copy of the whole run
// (every energy bin in proportion), and every batch into chunks with a
// Philox stream of their own. The threads share a batch's chunks; the dose
// sums are whole numbers of a fixed unit, and every other sum is formed per
// chunk and added in chunk order, so the results are the same for any number
// of threads. The spread of the batches gives every standard error.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "conditions.h"
#include "deposition_table.h"
#include "estimator.h"
#include "mirror_fold.h"
#include "mpi_session.h"
#include "phantom_job_checks.h"
#include "phantom_shapes.h"
#include "physics_tables.h"
#include "region_transport.h"
#include "transport_tables.h"
#include "volume_grid.h"
#include "voxel_shape.h"

namespace tsl2 {

// A volume whose air kerma is scored along every track through it: the air
// of a CTDI hole over the chamber's length.
struct ChamberVolume {
  std::string name;  // "centre", "0deg", ...
  int region = OUTSIDE;
  double x = 0;  // cm, axis of the chamber
  double z = 0;
  double radius = 0;  // cm
  double yLow = 0;    // cm
  double yHigh = 0;
};

// Everything a phantom run needs, made once before it starts.
struct PhantomProblem {
  PhantomShapeVariant shape;
  // Media by index (RegionMedium::material): their catalogue names, their
  // nominal densities and their tables.
  std::vector<std::string> mediumNames;
  std::vector<double> mediumDensities;  // g/cm^3, of the data file
  std::vector<std::unique_ptr<TransportTables>> mediumTables;
  MediumTables media;
  // k(E) of each medium at its file's density, for the track-length
  // estimator (made by PrepareTrackLength).
  std::vector<std::unique_ptr<DepositionTable>> mediumDeposition;
  VolumeGrid grid;
  // The beam: the spectrum, the filtration by direction, SAD and the beam's
  // angles, in the classic job's terms (its phantom fields unused).
  Conditions beam;
  std::array<float, ENERGY_BINS + 1> airMuTr{};   // cm^2/g by bin
  std::array<float, ENERGY_BINS + 1> filterMu{};  // 1/cm by bin
  int projections = 0;                            // 0: a continuous rotation
  std::vector<ChamberVolume> chambers;            // in the phantom
  // At the rotation centre without the phantom: the 100 mm chamber, and one
  // long enough for the whole beam and its edges.
  std::array<ChamberVolume, 2> freeAirChambers;
  double histories = 0;  // as the job asks
  // A helical scan: the focal spot's Y moving with its angle, by feedCm a
  // rotation, from fromCm to toCm over the whole scan (a continuous
  // rotation). None: one rotation at Y = 0.
  struct Helical {
    double fromCm = 0;
    double toCm = 0;
    double feedCm = 0;  // pitch x the axial beam width
    double Rotations() const { return (toCm - fromCm) / feedCm; }
  };
  std::optional<Helical> helical;
  // Cells whose energy is also summed together batch by batch (a label
  // map's structures): each cell's group on the whole grid, -1 for none.
  // Only on an unfolded grid.
  std::vector<std::int32_t> cellGroup;
  int groups = 0;
};

struct PhantomSettings {
  int threads = 1;
  std::uint64_t seed = 0;
  int batches = 20;
  Estimator estimator = Estimator::TrackLength;
};

// Makes every medium's k(E) for the track-length estimator.
void PrepareTrackLength(PhantomProblem& problem);

// The histories of each energy bin in one batch, and the chunks they make.
struct PhantomPlan {
  int batches = 0;
  std::array<std::int64_t, ENERGY_BINS + 1> perBatch{};  // histories of bin k in each batch
  std::int64_t historiesPerBatch = 0;
  std::int64_t chunksPerBatch = 0;
  std::int64_t TotalHistories() const { return historiesPerBatch * batches; }
};
inline constexpr std::int64_t PHANTOM_CHUNK_HISTORIES = 4096;
PhantomPlan PlanPhantomRun(const PhantomProblem& problem, int batches);

// The sums of a finished run.
struct PhantomSums {
  // By cell (grid order): deposited energy (keV) by component (for the
  // track-length estimator its expected value along the tracks), and the sum
  // over batches of the square of each batch's total.
  std::vector<double> primary;
  std::vector<double> scattered;
  std::vector<double> batchSquares;  // keV^2
  // Per batch: the air-kerma reference (keV cm^2/g), and each chamber's sum
  // of track length x energy x weight x mu_tr/rho (cm keV cm^2/g), the free
  // air chambers last.
  std::vector<double> reference;
  std::vector<std::vector<double>> chambers;
  // Per batch: each group's energy (keV), summed exactly.
  std::vector<std::vector<double>> groupEnergy;
  std::int64_t histories = 0;  // simulated
  int batches = 0;
};

// The grid the dose is scored on: the job's, folded about each mirror plane
// of the phantom and the scan (the sums come back on the whole grid).
MirrorFold ScoringFold(const PhantomProblem& problem);

// PhantomRunMemoryNeed, the bytes it holds at its peak, is in
// phantom_job_checks.h, which the setup window shares.

// Runs the whole job; progress(batchesDone, batches) after every batch on
// the calling thread. Under MPI every rank runs every size-th chunk of each
// batch and the batch's sums go to rank 0, whose result alone is whole.
PhantomSums RunPhantomSimulation(const PhantomProblem& problem, const PhantomSettings& settings,
                                 const std::function<void(int, int)>& progress,
                                 const RankGroup& ranks = {});

// Per cell: mass (g) of what lies in it and the label of the medium that
// fills most of it (1 + the medium's index in the catalogue, 0 for none),
// from a 4 x 4 x 4 lattice of points in the cell; the planes shared among
// threads.
struct CellContents {
  std::vector<double> massG;
  std::vector<std::uint8_t> label;
};
CellContents MeasureCells(const PhantomProblem& problem, const std::vector<int>& catalogueLabels,
                          int threads = 1);

}  // namespace tsl2
