#include "phantom_simulation.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <map>
#include <stdexcept>
#include <numbers>
#include <thread>

#include "fixed_tally.h"
#include "grid_walk.h"
#include "mirror_fold.h"
#include "huge_page_allocator.h"
#include "huge_page_allocator.h"
#include "math_constants.h"
#include "philox_uniforms.h"
#include "source_sampling.h"

namespace tsl2 {
namespace {

// Stream keys of phantom jobs: the batch takes the place of the classic
// projection step, offset so that no key is ever one of a classic run's.
constexpr std::int32_t BATCH_KEY_OFFSET = 100;

struct Chunk {
  int bin = 0;
  std::uint32_t number = 0;  // within the bin
  std::int64_t first = 0;    // the first history's number within the bin's batch share
  std::int64_t count = 0;
};

std::vector<Chunk> ChunksOfBatch(const PhantomPlan& plan) {
  std::vector<Chunk> chunks;
  for (int bin = 1; bin <= ENERGY_BINS; ++bin) {
    const std::int64_t n = plan.perBatch[static_cast<std::size_t>(bin)];
    std::uint32_t number = 0;
    for (std::int64_t first = 0; first < n; first += PHANTOM_CHUNK_HISTORIES, ++number) {
      chunks.push_back({bin, number, first, std::min(PHANTOM_CHUNK_HISTORIES, n - first)});
    }
  }
  return chunks;
}

// mu_tr/rho of air (cm^2/g) at any energy, linear between the bins' values.
double AirTransferAt(const std::array<float, ENERGY_BINS + 1>& airMuTr, float energy) {
  const double position = static_cast<double>(energy) * 2.0;  // in bins
  const int i = std::clamp(static_cast<int>(position), 1, ENERGY_BINS - 1);
  const double f = position - i;
  return airMuTr[static_cast<std::size_t>(i)] +
         (airMuTr[static_cast<std::size_t>(i + 1)] - airMuTr[static_cast<std::size_t>(i)]) * f;
}

// The length of a straight piece inside a chamber along Y (cm).
double ChamberChord(const ChamberVolume& chamber, const Vec3& p, const Vec3& d, double length) {
  RaySpan span = Intersect(DiscSpan(p, d, chamber.x, chamber.z, chamber.radius),
                           SlabSpan(p.y, d.y, chamber.yLow, chamber.yHigh));
  span = Intersect(span, RaySpan{0.0, length});
  return span.Empty() ? 0.0 : span.leave - span.enter;
}

// Per chunk: the reference and the chambers in double, added in chunk
// order when the batch ends.
struct ChunkSums {
  double reference = 0;
  std::vector<double> chambers;  // the phantom's, then the free-air one
};

// A thread's dose sums, added to through a short queue: a deposit lands
// anywhere in megabytes of sums and misses the cache, and one add waiting
// for memory after another is most of a run's time. The queue is emptied
// with each sum fetched some deposits ahead, so that the misses overlap.
// The sums are whole numbers, so the order of the adds changes nothing.
class QueuedSums {
 public:
  explicit QueuedSums(std::int64_t* sums) : sums_(sums) {}
  QueuedSums(const QueuedSums&) = delete;
  QueuedSums& operator=(const QueuedSums&) = delete;
  ~QueuedSums() { Flush(); }

  void Add(std::size_t slot, std::int64_t amount) {
    queue_[count_++] = {slot, amount};
    if (count_ == QUEUE) Flush();
  }
  void Flush() {
    constexpr std::size_t AHEAD = 12;
    for (std::size_t i = 0; i < count_; ++i) {
      if (i + AHEAD < count_) __builtin_prefetch(sums_ + queue_[i + AHEAD].slot, 1);
      sums_[queue_[i].slot] += queue_[i].amount;
    }
    count_ = 0;
  }

 private:
  static constexpr std::size_t QUEUE = 256;
  struct Pending {
    std::size_t slot;
    std::int64_t amount;
  };
  std::int64_t* sums_;
  std::array<Pending, QUEUE> queue_;
  std::size_t count_ = 0;
};

// The scorer of the phantom transport: at the interaction points
// (collision) or along every piece of flight (track-length), and the air
// kerma along the tracks through the chambers either way.
template <bool TRACK_LENGTH>
class VolumeScorer {
 public:
  VolumeScorer(const PhantomProblem& problem, const MirrorFold& fold, std::int64_t* dose,
               std::vector<int>&& chamberOf, ChunkSums& sums)
      : problem_(problem),
        scoring_(fold.scoring),
        mirrored_(fold.mirrored),
        dose_(dose),
        chamberOf_(std::move(chamberOf)),
        sums_(sums),
        walk_(GridWalk::Of(fold.scoring)) {}

  // Every queued deposit into the thread's sums: before the batch is folded.
  void Flush() { dose_.Flush(); }

  void Deposit(const Vec3& p, float amount, int component) {
    if constexpr (!TRACK_LENGTH) {
      double g[3];
      const double at[3] = {p.x, p.y, p.z};
      for (int a = 0; a < 3; ++a) {
        const double x = mirrored_[static_cast<std::size_t>(a)] ? std::fabs(at[a]) : at[a];
        g[a] = (x - walk_.origin[a]) * walk_.scale[a];
        // Compared as doubles first, so a point far off never reaches an
        // out-of-range conversion.
        if (!(g[a] >= 0.0 && g[a] < walk_.cells[a])) return;
      }
      const std::size_t cell =
          scoring_.Index(static_cast<int>(g[0]), static_cast<int>(g[1]), static_cast<int>(g[2]));
      dose_.Add(2 * cell + static_cast<std::size_t>(component - 1), ToFixedUnits(amount));
    } else {
      (void)p;
      (void)amount;
      (void)component;
    }
  }

  // What a region's tracks deposit per cm at an energy: its medium's k(E)
  // times its density scale.
  void Segment(int region, const RegionMedium& medium, const Vec3& p, const Vec3& d, double length,
               const PhotonState& photon) {
    if constexpr (TRACK_LENGTH) {
      const DepositionTable& table =
          *problem_.mediumDeposition[static_cast<std::size_t>(medium.material)];
      const float perCm = table.At(photon.PhotonEnergy) * static_cast<float>(medium.densityScale) *
                          photon.PhotonWeight;
      const auto component = static_cast<std::size_t>(photon.DoseComponent - 1);
      WalkMirroredGrid(walk_, mirrored_, p, d, length, [&](std::size_t cell, double chord) {
        dose_.Add(2 * cell + component, ToFixedUnits(static_cast<float>(perCm * chord)));
      });
    }
    const auto slot = static_cast<std::size_t>(region + 1);
    if (slot >= chamberOf_.size()) return;
    const int chamber = chamberOf_[slot];
    if (chamber < 0) return;
    const double chord =
        ChamberChord(problem_.chambers[static_cast<std::size_t>(chamber)], p, d, length);
    if (chord <= 0.0) return;
    sums_.chambers[static_cast<std::size_t>(chamber)] +=
        chord * photon.PhotonEnergy * photon.PhotonWeight *
        AirTransferAt(problem_.airMuTr, photon.PhotonEnergy);
  }

 private:
  const PhantomProblem& problem_;
  const VolumeGrid& scoring_;
  std::array<bool, 3> mirrored_;
  QueuedSums dose_;
  // By region + 1 (OUTSIDE first), up to the last chamber's region:
  // chamber index or -1.
  std::vector<int> chamberOf_;
  ChunkSums& sums_;
  GridWalk walk_;
};

template <bool TRACK_LENGTH, class Shape>
void RunChunk(const PhantomProblem& problem, const MirrorFold& fold, const Shape& shape,
              const PhantomPlan& plan, const Chunk& chunk, int batch, std::uint64_t seed,
              std::int64_t* dose, ChunkSums& sums) {
  const Conditions& beam = problem.beam;
  sums.reference = 0;
  sums.chambers.assign(problem.chambers.size() + problem.freeAirChambers.size(), 0.0);
  std::vector<int> chamberOf;
  for (std::size_t c = 0; c < problem.chambers.size(); ++c) {
    const auto slot = static_cast<std::size_t>(problem.chambers[c].region + 1);
    if (chamberOf.size() <= slot) chamberOf.resize(slot + 1, -1);
    chamberOf[slot] = static_cast<int>(c);
  }
  VolumeScorer<TRACK_LENGTH> scorer(problem, fold, dose, std::move(chamberOf), sums);
  PhiloxUniforms random(StreamKey{seed, BATCH_KEY_OFFSET + batch, chunk.bin, chunk.number});
  const float energy = static_cast<float>(chunk.bin) * 0.5f;
  const float filterMu = problem.filterMu[static_cast<std::size_t>(chunk.bin)];
  const double airMuTr = problem.airMuTr[static_cast<std::size_t>(chunk.bin)];
  const double sad = beam.SourceAxisDistance;
  const double airAtStart = AirTransferAt(problem.airMuTr, energy);
  const std::size_t freeAirIndex = problem.chambers.size();
  (void)plan;
  for (std::int64_t j = 0; j < chunk.count; ++j) {
    double angle;
    double focalY = 0;
    if (problem.helical) {
      // One draw places the source along the whole helix: its turn and
      // its height together.
      const double u = static_cast<double>(random.NextUniform());
      const PhantomProblem::Helical& h = *problem.helical;
      const double turns = u * h.Rotations();
      angle = (turns - std::floor(turns)) * 2.0 * std::numbers::pi;
      focalY = h.fromCm + u * (h.toCm - h.fromCm);
    } else if (problem.projections > 0) {
      // The projections equally spaced, the first half a step from the X
      // axis; the histories of a bin go round them in turn.
      const std::int64_t k = (chunk.first + j) % problem.projections;
      angle = (static_cast<double>(k) + 0.5) * 2.0 * std::numbers::pi / problem.projections;
    } else {
      angle = static_cast<double>(random.NextUniform()) * 2.0 * std::numbers::pi;
    }
    const float u1 = random.NextUniform();
    const float u2 = random.NextUniform();
    const double fan = (static_cast<double>(u1) - 0.5) * beam.FanAngle;
    const double cone = (static_cast<double>(u2) * 2.0 - 1.0) * beam.ConeHalfAngle;
    const Vec3 focal{std::sin(angle) * sad, focalY, -std::cos(angle) * sad};
    const double rayAngle = -angle + fan;
    const double tanCone = std::tan(cone);
    Vec3 d{std::sin(rayAngle), tanCone, std::cos(rayAngle)};
    const double norm = std::sqrt(1.0 + tanCone * tanCone);
    d = {d.x / norm, d.y / norm, d.z / norm};

    const float lateral = static_cast<float>(std::fabs(std::tan(fan)) * sad);
    const double axial = std::fabs(tanCone) * sad;
    const float extra = RayFiltration(beam, lateral) - beam.FilterThickness[1];
    const float weight = std::exp(-(extra * filterMu));
    // The reference counts every ray through the window at the rotation
    // centre, whether or not it meets the phantom (an off-centre phantom
    // may leave the centre in air).
    if (lateral <= 0.5f && axial <= 0.5) {
      sums.reference += airMuTr * static_cast<double>(energy) * weight;
    }
    // The chambers free in air see the same ray without the phantom; air's
    // attenuation over a few centimetres is below 0.1 %.
    for (std::size_t f = 0; f < problem.freeAirChambers.size(); ++f) {
      const double chord = ChamberChord(problem.freeAirChambers[f], focal, d, 2.0 * sad);
      if (chord > 0.0) sums.chambers[freeAirIndex + f] += chord * energy * weight * airAtStart;
    }

    const double entry = shape.Entry(focal, d);
    if (!(entry < NO_HIT)) continue;
    const int region = LocateBeyond(shape, focal, d, entry);
    if (region == OUTSIDE) continue;
    PhotonState photon;
    photon.PhotonEnergy = energy;
    photon.PhotonWeight = weight;
    photon.DoseComponent = 1;
    const double s = std::sqrt(d.x * d.x + d.y * d.y);
    photon.DirCosZ = static_cast<float>(d.z);
    photon.DirSinZ = static_cast<float>(s);
    if (s == 0.0) {
      photon.DirCosPhi = 1.0f;
      photon.DirSinPhi = 0.0f;
    } else {
      photon.DirCosPhi = static_cast<float>(d.x / s);
      photon.DirSinPhi = static_cast<float>(d.y / s);
    }
    TransportInRegions(photon, Along(focal, d, entry), region, shape, problem.media, random,
                       scorer);
  }
  scorer.Flush();
}

}  // namespace

void PrepareTrackLength(PhantomProblem& problem) {
  problem.mediumDeposition.clear();
  for (const auto& tables : problem.mediumTables) {
    problem.mediumDeposition.push_back(
        std::make_unique<DepositionTable>(PrepareDepositionTable(*tables)));
  }
}

PhantomPlan PlanPhantomRun(const PhantomProblem& problem, int batches) {
  PhantomPlan plan;
  plan.batches = batches;
  for (int bin = FIRST_ENERGY_BIN; bin <= ENERGY_BINS; ++bin) {
    const double share = static_cast<double>(problem.beam.Spectrum[static_cast<std::size_t>(bin)]) *
                         problem.histories / batches;
    const auto n = static_cast<std::int64_t>(std::llround(share));
    plan.perBatch[static_cast<std::size_t>(bin)] = n;
    plan.historiesPerBatch += n;
    plan.chunksPerBatch += (n + PHANTOM_CHUNK_HISTORIES - 1) / PHANTOM_CHUNK_HISTORIES;
  }
  return plan;
}

MirrorFold ScoringFold(const PhantomProblem& problem) {
  return ScoringFoldOf(problem.shape, problem.grid, problem.projections,
                       problem.helical.has_value());
}

PhantomSums RunPhantomSimulation(const PhantomProblem& problem, const PhantomSettings& settings,
                                 const std::function<void(int, int)>& progress,
                                 const RankGroup& ranks) {
  if (settings.estimator == Estimator::TrackLength &&
      problem.mediumDeposition.size() != problem.mediumTables.size()) {
    throw std::logic_error("the track-length estimator needs PrepareTrackLength first");
  }
  const PhantomPlan plan = PlanPhantomRun(problem, settings.batches);
  const std::vector<Chunk> chunks = ChunksOfBatch(plan);
  const MirrorFold fold = ScoringFold(problem);
  const std::size_t cells = fold.scoring.CellCount();
  const int threads = std::max(1, settings.threads);
  const auto groups = static_cast<std::size_t>(std::max(0, problem.groups));
  if (groups > 0 && (fold.Any() || problem.cellGroup.size() != cells)) {
    throw std::logic_error("cell groups need an unfolded grid and a group for every cell");
  }
  // Each slice's group sums, whole numbers of the fixed unit: the same
  // total for any slicing.
  std::vector<std::vector<std::int64_t>> sliceGroups(static_cast<std::size_t>(threads),
                                                     std::vector<std::int64_t>(groups, 0));

  PhantomSums sums;
  sums.batches = plan.batches;
  sums.histories = plan.TotalHistories();
  sums.primary.assign(cells, 0.0);
  sums.scattered.assign(cells, 0.0);
  sums.batchSquares.assign(cells, 0.0);
  // Huge pages where the system has them: the deposits land anywhere in
  // tens of megabytes, and a miss in the page tables costs as much as one
  // in the cache.
  using Sums = std::vector<std::int64_t, HugePageAllocator<std::int64_t>>;
  std::vector<Sums> threadDose(static_cast<std::size_t>(threads), Sums(2 * cells, 0));
  std::vector<ChunkSums> chunkSums(chunks.size());

  for (int batch = 0; batch < plan.batches; ++batch) {
    // This rank's chunks: every size-th from its rank.
    std::atomic<std::size_t> next{static_cast<std::size_t>(ranks.rank())};
    const auto stride = static_cast<std::size_t>(ranks.size());
    for (ChunkSums& cs : chunkSums) {
      cs.reference = 0;
      cs.chambers.assign(problem.chambers.size() + problem.freeAirChambers.size(), 0.0);
    }
    auto work = [&](int t) {
      std::int64_t* dose = threadDose[static_cast<std::size_t>(t)].data();
      for (;;) {
        const std::size_t i = next.fetch_add(stride);
        if (i >= chunks.size()) return;
        std::visit(
            [&](const auto& shape) {
              if (settings.estimator == Estimator::TrackLength) {
                RunChunk<true>(problem, fold, shape, plan, chunks[i], batch, settings.seed, dose,
                               chunkSums[i]);
              } else {
                RunChunk<false>(problem, fold, shape, plan, chunks[i], batch, settings.seed, dose,
                                chunkSums[i]);
              }
            },
            problem.shape);
      }
    };
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (std::thread& th : pool) th.join();

    if (ranks.size() > 1) {
      // The threads' sums onto the first thread's, then the ranks' onto rank
      // 0's: integers, so the order of the adds does not matter. A chunk's
      // doubles come from the one rank that ran it, the others holding
      // zeros, so their bits add up to that rank's bits.
      Sums& mine = threadDose.front();
      for (std::size_t t = 1; t < threadDose.size(); ++t) {
        for (std::size_t k = 0; k < mine.size(); ++k) {
          mine[k] += threadDose[t][k];
          threadDose[t][k] = 0;
        }
      }
      ranks.SumToRoot(mine.data(), mine.size());
      std::vector<std::int64_t> bits;
      for (const ChunkSums& cs : chunkSums) {
        bits.push_back(std::bit_cast<std::int64_t>(cs.reference));
        for (double v : cs.chambers) bits.push_back(std::bit_cast<std::int64_t>(v));
      }
      ranks.SumToRoot(bits.data(), bits.size());
      std::size_t k = 0;
      for (ChunkSums& cs : chunkSums) {
        cs.reference = std::bit_cast<double>(bits[k++]);
        for (double& v : cs.chambers) v = std::bit_cast<double>(bits[k++]);
      }
      if (!ranks.isRoot()) {
        std::fill(mine.begin(), mine.end(), 0);
        if (progress) progress(batch + 1, plan.batches);
        continue;
      }
    }
    // The batch's sums, in an order that does not depend on the threads:
    // each cell's the same whichever thread folds it, the cells shared in
    // slices.
    auto fold = [&](std::size_t first, std::size_t last, std::size_t slice) {
      std::int64_t* group = groups > 0 ? sliceGroups[slice].data() : nullptr;
      for (std::size_t c = first; c < last; ++c) {
        std::int64_t p = 0;
        std::int64_t s = 0;
        for (auto& d : threadDose) {
          p += d[2 * c];
          s += d[2 * c + 1];
          d[2 * c] = 0;
          d[2 * c + 1] = 0;
        }
        // A batch's sums are exact; the run's are doubles added in batch
        // order, so that no count of histories can carry them past 2^63.
        sums.primary[c] += static_cast<double>(p) * KEV_PER_FIXED_UNIT;
        sums.scattered[c] += static_cast<double>(s) * KEV_PER_FIXED_UNIT;
        const double batchTotal = static_cast<double>(p + s) * KEV_PER_FIXED_UNIT;
        sums.batchSquares[c] += batchTotal * batchTotal;
        if (group != nullptr && problem.cellGroup[c] >= 0) {
          group[static_cast<std::size_t>(problem.cellGroup[c])] += p + s;
        }
      }
    };
    {
      const std::size_t slice =
          (cells + static_cast<std::size_t>(threads) - 1) / static_cast<std::size_t>(threads);
      std::vector<std::thread> folders;
      for (int t = 1; t < threads; ++t) {
        const std::size_t first = std::min(cells, slice * static_cast<std::size_t>(t));
        folders.emplace_back(fold, first, std::min(cells, first + slice),
                             static_cast<std::size_t>(t));
      }
      fold(0, std::min(cells, slice), 0);
      for (std::thread& th : folders) th.join();
    }
    if (groups > 0) {
      // A batch's deposits in a group stay far below 2^63 units (4e12 keV).
      std::vector<double> energy(groups, 0.0);
      for (std::size_t g = 0; g < groups; ++g) {
        std::int64_t units = 0;
        for (auto& slice : sliceGroups) {
          units += slice[g];
          slice[g] = 0;
        }
        energy[g] = static_cast<double>(units) * KEV_PER_FIXED_UNIT;
      }
      sums.groupEnergy.push_back(std::move(energy));
    }
    double reference = 0;
    std::vector<double> chambers(problem.chambers.size() + problem.freeAirChambers.size(), 0.0);
    for (const ChunkSums& cs : chunkSums) {
      reference += cs.reference;
      for (std::size_t k = 0; k < chambers.size(); ++k) chambers[k] += cs.chambers[k];
    }
    sums.reference.push_back(reference);
    sums.chambers.push_back(std::move(chambers));
    if (progress) progress(batch + 1, plan.batches);
  }
  if (fold.Any()) {
    sums.primary = fold.Unfold(sums.primary, 1);
    sums.scattered = fold.Unfold(sums.scattered, 1);
    sums.batchSquares = fold.Unfold(sums.batchSquares, 2);
  }
  return sums;
}

CellContents MeasureCells(const PhantomProblem& problem, const std::vector<int>& catalogueLabels,
                          int threads) {
  constexpr int N = 4;  // points per axis in a cell
  const VolumeGrid& g = problem.grid;
  // The points of a cell are the mirror images of its image's points, so
  // one image of each folded cell is measured and the others copied.
  const MirrorFold fold = ScoringFold(problem);
  std::array<int, 3> first{};  // the measured images: from here to the end of each axis
  for (std::size_t a = 0; a < 3; ++a) {
    first[a] = fold.mirrored[a] ? g.cells[a] / 2 : 0;
  }
  CellContents contents;
  contents.massG.assign(g.CellCount(), 0.0);
  contents.label.assign(g.CellCount(), 0);
  const double pointVolume = g.CellVolumeCm3() / (N * N * N);
  std::atomic<int> nextPlane{first[2]};
  // Points counted by medium, not by region: a CT has a region a voxel.
  auto measure = [&](const auto& shape) {
    std::vector<int> count(problem.mediumDensities.size(), 0);
    for (int iz = nextPlane.fetch_add(1); iz < g.cells[2]; iz = nextPlane.fetch_add(1)) {
      for (int iy = first[1]; iy < g.cells[1]; ++iy) {
        for (int ix = first[0]; ix < g.cells[0]; ++ix) {
          std::fill(count.begin(), count.end(), 0);
          double mass = 0;
          for (int a = 0; a < N; ++a) {
            for (int b = 0; b < N; ++b) {
              for (int c = 0; c < N; ++c) {
                const Vec3 p{(g.originMm[0] + (ix + (a + 0.5) / N) * g.cellMm[0]) * 0.1,
                             (g.originMm[1] + (iy + (b + 0.5) / N) * g.cellMm[1]) * 0.1,
                             (g.originMm[2] + (iz + (c + 0.5) / N) * g.cellMm[2]) * 0.1};
                const int region = shape.Locate(p);
                if (region == OUTSIDE) continue;
                const RegionMedium m = shape.MediumOf(region);
                ++count[static_cast<std::size_t>(m.material)];
                mass += problem.mediumDensities[static_cast<std::size_t>(m.material)] *
                        m.densityScale * pointVolume;
              }
            }
          }
          const std::size_t cell = g.Index(ix, iy, iz);
          contents.massG[cell] = mass;
          const auto most = std::max_element(count.begin(), count.end());
          if (most != count.end() && *most > 0) {
            contents.label[cell] = static_cast<std::uint8_t>(
                catalogueLabels[static_cast<std::size_t>(most - count.begin())]);
          }
        }
      }
    }
  };
  auto work = [&] { std::visit(measure, problem.shape); };
  std::vector<std::thread> pool;
  for (int t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (std::thread& th : pool) th.join();
  if (fold.Any()) {
    // Each cell from its measured image: the same folded cell, taken from
    // the measured side of every mirrored axis.
    auto measured = [&](std::size_t a, int i) {
      if (!fold.mirrored[a]) return i;
      const int n = g.cells[a];
      return (n - 1) / 2 + (n % 2 == 0 ? 1 : 0) + fold.Folded(a, i);
    };
    for (int iz = 0; iz < g.cells[2]; ++iz) {
      for (int iy = 0; iy < g.cells[1]; ++iy) {
        for (int ix = 0; ix < g.cells[0]; ++ix) {
          if (ix >= first[0] && iy >= first[1] && iz >= first[2]) continue;
          const std::size_t from = g.Index(measured(0, ix), measured(1, iy), measured(2, iz));
          const std::size_t to = g.Index(ix, iy, iz);
          contents.massG[to] = contents.massG[from];
          contents.label[to] = contents.label[from];
        }
      }
    }
  }
  return contents;
}

}  // namespace tsl2
