// The track-length estimator: its k(E) against the sampler it stands for,
// the cell walk against hand calculations, its exact squares, and its dose
// against the collision estimator's in every part of the phantom.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cell_walk.h"
#include "chunk_plan.h"
#include "deposition_table.h"
#include "engine_test_files.h"
#include "history_loop.h"
#include "philox_uniforms.h"
#include "photon_transport.h"
#include "physics_tables.h"
#include "source_sampling.h"
#include "square_tally.h"
#include "track_scoring.h"
#include "transport_fixtures.h"

namespace tsl2 {
namespace {

using fixtures::MakeExampleConditions;

// --- k(E) -------------------------------------------------------------------

// The mean recoil energy of the table against the mean of the parallel
// mode's own incoherent sampler over many draws, on the synthetic tables and
// on the engine's data files. 4 standard errors, under 0.75 %: a table off by
// 1 % fails.
TEST(DepositionTable, MeanRecoilIsTheSamplersOwnMean) {
  const std::pair<const char*, PhysicsTables> tables[] = {
      {"synthetic tables", fixtures::MakeTables()},
      {"data files", ReadPhysicsTables(testing::DataDir())}};
  for (const auto& [name, raw] : tables) {
    SCOPED_TRACE(name);
    const TransportTables transport = PrepareTransportTables(raw);
    const DepositionTable table = PrepareDepositionTable(transport);
    PhiloxUniforms random(StreamKey{42, 1, 10, 0});
    for (const float energy : {5.0f, 10.0f, 20.0f, 35.5f, 60.0f, 90.0f, 125.0f, 150.0f}) {
      SCOPED_TRACE(energy);
      constexpr int DRAWS = 400000;
      double sum = 0, squares = 0;
      for (int i = 0; i < DRAWS; ++i) {
        const double recoil = energy - SampleIncoherent(transport, energy, random).ScatteredEnergy;
        sum += recoil;
        squares += recoil * recoil;
      }
      const double mean = sum / DRAWS;
      const double standardError = std::sqrt((squares / DRAWS - mean * mean) / (DRAWS - 1));
      EXPECT_LT(4 * standardError, 0.0075 * mean);  // the test can see 1 %
      EXPECT_NEAR(table.MeanRecoilAt(energy), mean, 4 * standardError);
    }
  }
}

// Between its grid points the table's k stays on the coefficient it is
// made from, and a wrong mean recoil makes a visibly different k.
TEST(DepositionTable, KFollowsTheCoefficientsBetweenItsPoints) {
  const TransportTables transport = PrepareTransportTables(fixtures::MakeTables());
  const DepositionTable table = PrepareDepositionTable(transport);
  const DepositionTable noRecoil = PrepareDepositionTable(transport, 0.0);
  for (double energy = 5.0; energy <= 150.0; energy += 0.7371) {
    SCOPED_TRACE(energy);
    const double exact =
        DepositionCoefficient(transport, energy, IncoherentMeanRecoil(transport, energy));
    EXPECT_NEAR(table.At(static_cast<float>(energy)), exact, 2e-4 * exact);
    const InteractionCoefficients mu = CoefficientsInDouble(transport, energy);
    EXPECT_NEAR(noRecoil.At(static_cast<float>(energy)), mu.photo * energy, 2e-4 * exact);
  }
  // The photoelectric part dominates at 10 keV, the incoherent one at 100.
  const InteractionCoefficients at100 = CoefficientsInDouble(transport, 100.0);
  EXPECT_GT(at100.incoherent * table.MeanRecoilAt(100.0), 2 * at100.photo * 100.0);
}

// --- The cell walk ---------------------------------------------------------

// Cell number from 1-based folded indices.
std::uint32_t Cell(int x, int y, int z) { return CellNumber(x, y, z); }

// The chords of a flight summed per cell.
std::map<std::uint32_t, double> Walk(Flight flight) {
  std::map<std::uint32_t, double> chords;
  WalkCells(flight, [&](std::uint32_t cell, double chord) {
    EXPECT_GE(chord, 0.0);
    EXPECT_LT(cell, GRID_CELLS);
    if (chord > 0) chords[cell] += chord;
  });
  return chords;
}

Flight Along(std::array<double, 3> start, std::array<double, 3> direction, double length) {
  const double norm = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                direction[2] * direction[2]);
  Flight f;
  for (int a = 0; a < 3; ++a) {
    f.start[a] = start[static_cast<std::size_t>(a)];
    f.direction[a] = direction[static_cast<std::size_t>(a)] / norm;
  }
  f.length = length;
  return f;
}

TEST(CellWalk, FlightsScoreTheCellsAHandCalculationGives) {
  const double r2 = std::sqrt(2.0);
  struct Case {
    const char* what;
    Flight flight;
    std::map<std::uint32_t, double> expected;  // cm per cell
  };
  const Case cases[] = {
      {"along +X inside one row",
       Along({0.05, 0.3, 0.02}, {1, 0, 0}, 0.3),
       {{Cell(1, 1, 1), 0.05}, {Cell(2, 1, 1), 0.1}, {Cell(3, 1, 1), 0.1}, {Cell(4, 1, 1), 0.05}}},
      {"along -Z, from one cell to the next",
       Along({0.25, -0.75, 0.35}, {0, 0, -1}, 0.2),
       {{Cell(3, 2, 4), 0.05}, {Cell(3, 2, 3), 0.1}, {Cell(3, 2, 2), 0.05}}},
      // Unfolded cells 1, 0, -1, -2, -3 fold to 1, 0, 0, 1, 2.
      {"through the mirror plane X = 0",
       Along({0.15, 0.1, 0.05}, {-1, 0, 0}, 0.4),
       {{Cell(1, 1, 1), 0.2}, {Cell(2, 1, 1), 0.15}, {Cell(3, 1, 1), 0.05}}},
      // Through X = 0 and Z = 0 at the same point: the four cells around the
      // edge fold into one, and the two it only touches get nothing.
      {"through an edge of two mirror planes",
       Along({-0.05, 1.2, -0.05}, {1, 0, 1}, 0.1 * r2),
       {{Cell(1, 3, 1), 0.1 * r2}}},
      // Faces at Y = 0.5 and 1.0: the flight ends on the second one and
      // scores nothing beyond it.
      {"ending exactly on a cell face",
       Along({0.05, 0.0, 0.05}, {0, 1, 0}, 1.0),
       {{Cell(1, 1, 1), 0.5}, {Cell(1, 2, 1), 0.5}}},
      {"leaving the grid at X = 20",
       Along({19.95, 0.2, 0.05}, {1, 0, 0}, 1.0),
       {{Cell(200, 1, 1), 0.05}}},
      {"entering the grid at Z = -10",
       Along({0.05, 0.2, -10.5}, {0, 0, 1}, 0.7),
       {{Cell(1, 1, 100), 0.1}, {Cell(1, 1, 99), 0.1}}},
      {"beyond the grid in Y", Along({0.05, 20.5, 0.05}, {1, 0, 1}, 5.0), {}},
      {"a diagonal in Y and Z",
       Along({0.05, 0.25, 0.05}, {0, 5, 1}, std::sqrt(26.0) * 0.1),
       // Y from 0.25 to 0.75 (face at 0.5 after half the flight), Z from
       // 0.05 to 0.15 (face at 0.1, also after half): one diagonal step.
       {{Cell(1, 1, 1), std::sqrt(26.0) * 0.05}, {Cell(1, 2, 2), std::sqrt(26.0) * 0.05}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::map<std::uint32_t, double> got = Walk(c.flight);
    ASSERT_EQ(got.size(), c.expected.size());
    for (const auto& [cell, chord] : c.expected) {
      ASSERT_EQ(got.count(cell), 1u) << "cell " << cell;
      EXPECT_NEAR(got.at(cell), chord, 1e-12) << "cell " << cell;
    }
  }
}

// Random flights inside the box: the chords add up to the length, every
// chord lies in the cell of its midpoint, and no flight makes more visits
// than the bound the scorers' buffers are sized for.
TEST(CellWalk, ChordsAddUpToTheFlightAndLieInTheirCells) {
  std::mt19937_64 engine(11);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n = 0; n < 2000; ++n) {
    Flight f = Along({unit(engine) * 15, unit(engine) * 15, unit(engine) * 8},
                     {unit(engine), unit(engine), unit(engine)}, 0);
    // Long enough to leave the box now and then.
    f.length = 30 * (unit(engine) + 1) * (unit(engine) + 1) / 4;
    double t = 0, total = 0;
    int visits = 0;
    bool inBox = true;
    WalkCells(f, [&](std::uint32_t cell, double chord) {
      ++visits;
      const double mid = t + chord / 2;
      t += chord;
      total += chord;
      if (chord < 1e-9) return;
      const CellIndex c = CellOf(static_cast<float>(f.start[0] + f.direction[0] * mid),
                                 static_cast<float>(f.start[1] + f.direction[1] * mid),
                                 static_cast<float>(f.start[2] + f.direction[2] * mid));
      inBox = inBox && c.onGrid;
      EXPECT_EQ(CellNumber(c), cell) << "flight " << n << " at " << mid;
    });
    ASSERT_TRUE(inBox);
    EXPECT_LE(visits, MOST_FLIGHT_CELLS);
    // The part inside the box: clip by hand.
    double t0 = 0, t1 = f.length;
    const double half[3] = {20, 20, 10};
    for (int a = 0; a < 3; ++a) {
      const double ta = (-half[a] - f.start[a]) / f.direction[a];
      const double tb = (half[a] - f.start[a]) / f.direction[a];
      t0 = std::max(t0, std::min(ta, tb));
      t1 = std::min(t1, std::max(ta, tb));
    }
    EXPECT_NEAR(total, std::max(t1 - t0, 0.0), 1e-9) << "flight " << n;
  }
}

TEST(PhantomGeometry, ExitDistanceAlongTheAxesAndThroughTheHalfDiscs) {
  PhantomGeometry g;
  g.HalfPhantomA = 10;
  g.HalfPhantomB = 10;
  g.PhantomA = 20;
  g.PhantomHalfLength = 20;
  const double r = 1 / std::sqrt(2.0);
  struct Case {
    const char* what;
    double x, y, z, dx, dy, dz, expected;
  } cases[] = {
      {"up through the flat face", 0, 0, 0, 0, 0, 1, 10},
      {"along X through the half-disc", 0, 0, 0, 1, 0, 0, 20},
      {"along -X from inside the half-disc", -15, 3, 2, -1, 0, 0, 10 * std::sqrt(1 - 0.04) - 5},
      {"along the body axis", 1, 5, 1, 0, 1, 0, 15},
      {"from the disc's centre, diagonally", 10, 0, 0, r, 0, r, 10},
      {"out through the end before the side", 0, 19, 0, r, r, 0, std::sqrt(2.0)},
      {"from the surface outwards", 0, 0, -10, 0, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_NEAR(g.ExitDistance(c.x, c.y, c.z, c.dx, c.dy, c.dz), c.expected, 1e-9);
  }
}

// --- Exact squares -----------------------------------------------------------

// Every flight's crossings gathered per history in a map, as the estimator
// forms its amounts: the obviously right sums and squares.
class MapFlightScorer {
 public:
  static constexpr bool SCORES_FLIGHTS = true;
  explicit MapFlightScorer(const DepositionTable& k) : k_(k) {}
  FixedReference& reference() { return reference_; }
  void AddReferenceSquare(float amount) {
    reference_.AirKermaSquares += SquareOf(ToFixedUnits(amount));
  }
  void BeginHistory() { EndHistory(); }
  void Flight(const PhotonState& photon, float length) {
    const float kw = k_.At(photon.PhotonEnergy) * photon.PhotonWeight;
    WalkCells(FlightOf(photon, length), [&](std::uint32_t cell, double chord) {
      const std::int64_t units = ToFixedUnits(kw * static_cast<float>(chord));
      if (units == 0) return;
      auto& sums = history_[cell];
      (photon.DoseComponent == 1 ? sums.first : sums.second) += units;
    });
  }
  void Deposit(const CellIndex&, float, float, int) {}
  bool EndHistory() {
    for (const auto& [cell, sums] : history_) {
      doses[cell][0] += sums.first;
      doses[cell][1] += sums.second;
      squares[cell][0] += SquareOf(sums.first);
      squares[cell][1] += SquareOf(sums.second);
      squares[cell][2] += SquareOf(sums.first + sums.second);
      largest = std::max({largest, sums.first, sums.second});
    }
    history_.clear();
    return true;
  }
  std::map<std::uint32_t, std::array<std::int64_t, 2>> doses;
  std::map<std::uint32_t, std::array<Uint128, 3>> squares;
  std::int64_t largest = 0;  // a history's largest sum in one cell

 private:
  const DepositionTable& k_;
  FixedReference reference_;
  std::map<std::uint32_t, std::pair<std::int64_t, std::int64_t>> history_;
};

StepBinStart StartOf(const TransportTables& transport, const Conditions& c, int step, int bin) {
  StepBinStart s;
  s.ProjectionAngle = ProjectionAngleOf(step);
  s.focal = FocalSpotAt(s.ProjectionAngle, c.SourceAxisDistance);
  s.EnergyBin = bin;
  s.start = transport.BinCoefficients[static_cast<std::size_t>(bin)];
  return s;
}

// The cell lines' sums and squares are those of the map, including the
// squares that carry past a line's 64 bits into the 128-bit totals: every
// line starts a little below 2^64, so that nearly every cell carries. A k
// 4096 times the model's makes a history's sums in a cell pass 2^31 units,
// where the squares need 128 bits.
class TrackLengthSums : public ::testing::TestWithParam<float> {};

TEST_P(TrackLengthSums, SumsAndSquaresAreExactCarriesIncluded) {
  const Conditions c = MakeExampleConditions(1e5f);
  const TransportTables transport = PrepareTransportTables(fixtures::MakeTables());
  DepositionTable k = PrepareDepositionTable(transport);
  for (float& value : k.K) value *= GetParam();
  const BeamSource source(c);
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(c);
  constexpr std::uint64_t START = ~std::uint64_t{0} - (std::uint64_t{1} << 40);
  auto lines = std::make_unique<TrackLengthTally>();
  for (CellLine& line : lines->lines)
    std::fill(std::begin(line.squareLow), std::end(line.squareLow), START);
  auto doses = std::make_unique<FixedDoseTally>();
  auto squares = std::make_unique<FixedSquareTally>();
  SquareCarry carry(*squares);
  MapFlightScorer map(k);
  PhotonState photon;
  for (const int bin : {40, 120, 240}) {
    const StepBinStart s = StartOf(transport, c, 4, bin);
    {
      PhiloxUniforms random(StreamKey{1, 4, bin, 0});
      TrackLengthScorer scorer(k, *lines, carry);
      RunHistories(ClassicProblem(c, transport), s, 2000, random, photon, scorer);
    }
    PhiloxUniforms random(StreamKey{1, 4, bin, 0});
    RunHistories(ClassicProblem(c, transport), s, 2000, random, photon, map);
    map.EndHistory();
  }
  lines->AddInto(*doses, *squares);
  ASSERT_GT(map.doses.size(), 10000u);
  std::size_t carried = 0;
  for (std::size_t cell = 0; cell < GRID_CELLS; ++cell) {
    const auto n = static_cast<std::uint32_t>(cell);
    const auto d = map.doses.find(n);
    const auto q = map.squares.find(n);
    for (int k2 = 0; k2 < 3; ++k2) {
      const Uint128 expected =
          Uint128{START} +
          (q == map.squares.end() ? Uint128{0} : q->second[static_cast<std::size_t>(k2)]);
      ASSERT_TRUE(squares->values[FixedSquareTally::Index(n, k2 + 1)] == expected)
          << "cell " << cell;
      if (expected >> 64 != 0) ++carried;
    }
    for (int k2 = 0; k2 < 2; ++k2) {
      const std::int64_t expected =
          d == map.doses.end() ? 0 : d->second[static_cast<std::size_t>(k2)];
      ASSERT_EQ(doses->values[2 * cell + static_cast<std::size_t>(k2)], expected)
          << "cell " << cell;
    }
  }
  EXPECT_GT(carried, 1000u);
  if (GetParam() > 1) {
    EXPECT_GE(map.largest, std::int64_t{1} << 31);
  }
  EXPECT_EQ(doses->AirKermaReference, map.reference().AirKermaReference);
  EXPECT_TRUE(squares->AirKermaSquares == map.reference().AirKermaSquares);
}

INSTANTIATE_TEST_SUITE_P(ModelAndLarge, TrackLengthSums, ::testing::Values(1.0f, 4096.0f));

// --- Unbiased ------------------------------------------------------------------

// Five regions of the example job's grid (1-based folded cells, inclusive).
struct Region {
  const char* name;
  int x0, x1, y0, y1, z0, z1;
};
constexpr Region REGIONS[] = {
    {"centre", 1, 40, 1, 6, 1, 30},
    {"mid-radius", 1, 40, 1, 6, 41, 70},
    {"under the surface", 1, 100, 1, 6, 86, 100},
    {"off the central plane", 1, 100, 8, 11, 1, 60},
    {"outside the beam along Y", 1, 150, 17, 30, 1, 100},
};
constexpr int REGION_COUNT = static_cast<int>(std::size(REGIONS));

// Each cell's region, or -1.
const std::vector<std::int8_t>& RegionOfCell() {
  static const std::vector<std::int8_t> regions = [] {
    std::vector<std::int8_t> r(GRID_CELLS, -1);
    for (int i = 0; i < REGION_COUNT; ++i) {
      const Region& g = REGIONS[i];
      for (int z = g.z0; z <= g.z1; ++z) {
        for (int y = g.y0; y <= g.y1; ++y) {
          for (int x = g.x0; x <= g.x1; ++x) r[Cell(x, y, z)] = static_cast<std::int8_t>(i);
        }
      }
    }
    return r;
  }();
  return regions;
}

// Each region's energy per history (primary, scattered, total) with its
// standard error, scored history by history.
struct RegionDoses {
  double mean[REGION_COUNT][3] = {};
  double standardError[REGION_COUNT][3] = {};
};

class RegionScorer {
 public:
  explicit RegionScorer(const DepositionTable* k) : k_(k) {}
  FixedReference& reference() { return reference_; }
  void Add(std::uint32_t cell, int component, double amount) {
    const int r = RegionOfCell()[cell];
    if (r >= 0) current_[r][component - 1] += amount;
  }
  void EndHistory() {
    for (int r = 0; r < REGION_COUNT; ++r) {
      const double v[3] = {current_[r][0], current_[r][1], current_[r][0] + current_[r][1]};
      for (int c = 0; c < 3; ++c) {
        sum_[r][c] += v[c];
        squares_[r][c] += v[c] * v[c];
      }
      current_[r][0] = current_[r][1] = 0;
    }
    ++histories_;
  }
  RegionDoses Result() const {
    RegionDoses d;
    const double n = histories_;
    for (int r = 0; r < REGION_COUNT; ++r) {
      for (int c = 0; c < 3; ++c) {
        d.mean[r][c] = sum_[r][c] / n;
        d.standardError[r][c] =
            std::sqrt(std::max(squares_[r][c] / n - d.mean[r][c] * d.mean[r][c], 0.0) / (n - 1));
      }
    }
    return d;
  }

 protected:
  const DepositionTable* k_;

 private:
  FixedReference reference_;
  double current_[REGION_COUNT][2] = {};
  double sum_[REGION_COUNT][3] = {};
  double squares_[REGION_COUNT][3] = {};
  std::int64_t histories_ = 0;
};

struct CollisionRegions : RegionScorer {
  CollisionRegions() : RegionScorer(nullptr) {}
  void Deposit(const CellIndex& cell, float energy, float weight, int component) {
    if (cell.onGrid) Add(CellNumber(cell), component, energy * weight);
  }
};

struct TrackLengthRegions : RegionScorer {
  static constexpr bool SCORES_FLIGHTS = true;
  using RegionScorer::RegionScorer;
  void Flight(const PhotonState& photon, float length) {
    const float kw = k_->At(photon.PhotonEnergy) * photon.PhotonWeight;
    WalkCells(FlightOf(photon, length), [&](std::uint32_t cell, double chord) {
      Add(cell, photon.DoseComponent, kw * static_cast<float>(chord));
    });
  }
  void Deposit(const CellIndex&, float, float, int) {}
};

// Every (step, bin) of the job on the parallel mode's streams under seed.
template <class Scorer>
RegionDoses RunRegions(const Conditions& c, const TransportTables& transport, std::uint64_t seed,
                       Scorer& scorer) {
  const BeamSource source(c);
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(c);
  const ChunkPlan plan = PlanChunks(c);
  PhotonState photon;
  PhiloxUniforms random(StreamKey{});
  for (const StepBin& s : plan.stepBins) {
    random.Restart({seed, s.AngleStep, s.EnergyBin, 0});
    const StepBinStart start = StartOf(transport, c, s.AngleStep, s.EnergyBin);
    for (std::int32_t h = 0; h < s.histories; ++h) {
      const HistoryStart started =
          StartHistory(source, geometry, transport, start.ProjectionAngle, start.focal,
                       start.EnergyBin, random, photon, scorer.reference());
      if (started.entered) {
        TransportPhoton(photon, transport, geometry, random, scorer, start.start);
      }
      scorer.EndHistory();
    }
  }
  return scorer.Result();
}

// How far two estimates lie apart, in units of the allowance: 3 combined
// standard errors plus 0.5 %. Above 1 they disagree.
double Disagreement(const RegionDoses& a, const RegionDoses& b, int r, int c) {
  const double allowance = 3 * std::hypot(a.standardError[r][c], b.standardError[r][c]) +
                           0.005 * std::max(std::fabs(a.mean[r][c]), std::fabs(b.mean[r][c]));
  const double gap = std::fabs(a.mean[r][c] - b.mean[r][c]);
  return gap == 0 ? 0 : gap / allowance;
}

// Independent runs (different seeds) of the two estimators agree in every
// region and component; a track-length run with a wrong k (no recoil energy
// from incoherent scattering) disagrees.
TEST(TrackLengthEstimator, AgreesWithTheCollisionEstimatorEverywhere) {
  const Conditions c = MakeExampleConditions(6e5f);
  const TransportTables transport = PrepareTransportTables(fixtures::MakeTables());
  const DepositionTable k = PrepareDepositionTable(transport);
  const DepositionTable wrongK = PrepareDepositionTable(transport, 0.0);
  CollisionRegions collisionScorer;
  TrackLengthRegions trackScorer(&k), wrongScorer(&wrongK);
  const RegionDoses collision = RunRegions(c, transport, 1, collisionScorer);
  const RegionDoses track = RunRegions(c, transport, 2, trackScorer);
  const RegionDoses wrong = RunRegions(c, transport, 2, wrongScorer);
  const char* components[] = {"primary", "scattered", "total"};
  for (int r = 0; r < REGION_COUNT; ++r) {
    for (int comp = 0; comp < 3; ++comp) {
      SCOPED_TRACE(std::string(REGIONS[r].name) + ", " + components[comp]);
      const bool outsideBeamPrimary = r == REGION_COUNT - 1 && comp == 0;
      if (outsideBeamPrimary) {
        // No unscattered photon reaches it: nothing either way.
        EXPECT_EQ(collision.mean[r][comp], 0.0);
        EXPECT_EQ(track.mean[r][comp], 0.0);
        continue;
      }
      ASSERT_GT(collision.mean[r][comp], 0.0);
      // The comparison can see a bias of a few per cent.
      EXPECT_LT(collision.standardError[r][comp], 0.025 * collision.mean[r][comp]);
      // And the track-length estimate is the sharper one.
      EXPECT_LT(track.standardError[r][comp], collision.standardError[r][comp]);
      EXPECT_LE(Disagreement(collision, track, r, comp), 1.0)
          << "collision " << collision.mean[r][comp] << " +- " << collision.standardError[r][comp]
          << ", track-length " << track.mean[r][comp] << " +- " << track.standardError[r][comp];
      if (comp == 2) {
        EXPECT_GT(Disagreement(collision, wrong, r, comp), 1.0)
            << "a k without the recoil energy passed: " << wrong.mean[r][comp];
      }
    }
  }
}

}  // namespace
}  // namespace tsl2
