// The uncertainty: generators that can go back, history-by-history squares
// that are exact whatever the list's size, an estimate that predicts the
// spread of independent runs, and the sidecar a run writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "dose_uncertainty.h"
#include "engine_run.h"
#include "engine_test_files.h"
#include "fixed_tally.h"
#include "history_loop.h"
#include "parallel_simulation.h"
#include "philox_uniforms.h"
#include "progress.h"
#include "random_generator.h"
#include "simulation.h"
#include "square_tally.h"
#include "transport_fixtures.h"
#include "sha256.h"
#include "uncertainty_format.h"

namespace tsl2 {
namespace {

using fixtures::MakeExampleConditions;
using testing::ReadFile;
using testing::TempFolder;

// --- Generators that go back ---------------------------------------------------

TEST(GeneratorRewind, TheNumbersAfterAPositionComeAgain) {
  for (const std::uint64_t back : {0ull, 1ull, 54ull, 55ull, 56ull, 700ull}) {
    SCOPED_TRACE(back);
    RandomGenerator classic;
    PhiloxUniforms philox(StreamKey{3, 2, 50, 1});
    for (int i = 0; i < 300; ++i) {
      classic.NextUniform();
      philox.NextUniform();
    }
    const std::uint64_t start = 300 - std::min<std::uint64_t>(back, 300);
    ASSERT_EQ(classic.Position(), 300u);
    ASSERT_EQ(philox.Position(), 300u);
    RandomGenerator classicFresh;
    PhiloxUniforms philoxFresh(StreamKey{3, 2, 50, 1});
    for (std::uint64_t i = 0; i < start; ++i) {
      classicFresh.NextUniform();
      philoxFresh.NextUniform();
    }
    classic.Rewind(start);
    philox.Rewind(start);
    EXPECT_EQ(classic.Position(), start);
    EXPECT_EQ(philox.Position(), start);
    EXPECT_EQ(classic.table(), classicFresh.table());
    for (int i = 0; i < 500; ++i) {
      ASSERT_EQ(classic.NextUniform(), classicFresh.NextUniform()) << i;
      ASSERT_EQ(philox.NextUniform(), philoxFresh.NextUniform()) << i;
    }
  }
}

// --- Exact squares ---------------------------------------------------------------

// Gathers every deposit of each history in a map: the obviously right
// squares, to compare the scorer against.
template <class Tally>
class MapScorer {
 public:
  using Value = typename TallyAmount<Tally>::Value;
  void Deposit(const CellIndex& cell, float energy, float weight, int component) {
    if (!cell.onGrid) return;
    const Value amount = TallyAmount<Tally>::Of(energy * weight);
    if (amount == 0) return;
    auto& sums = history_[CellNumber(cell)];
    (component == 1 ? sums.first : sums.second) += amount;
  }
  // Returns how many cells the history deposited in.
  std::size_t EndHistory(typename SquaresOf<Tally>::Type& squares) {
    for (const auto& [cell, sums] : history_) {
      FoldHistoryCell(squares, HistoryCell<Value>{cell, sums.first, sums.second});
    }
    const std::size_t cells = history_.size();
    history_.clear();
    return cells;
  }

 private:
  std::map<std::uint32_t, std::pair<Value, Value>> history_;
};

// A small job whose histories each deposit in several cells: 20 x 20 cm,
// 60 keV.
Conditions SixtyKeVConditions(float histories) {
  Conditions c = MakeExampleConditions(histories);
  c.Spectrum.fill(0);
  c.Spectrum[120] = 1.0f;
  c.TopEnergyBin = 121;
  return c;
}

struct SquaresRun {
  std::vector<typename TallyAmount<FixedDoseTally>::Value> doses;
  std::vector<Uint128> squares;
  Uint128 referenceSquares = 0;
  std::size_t mostCells = 0;
  std::size_t historiesOverTwoCells = 0;
};

// Runs the histories of one chunk of step 3 through the scorer of the
// given list size (0: the map).
template <int CAPACITY, class Uniforms, class Tally>
void RunChunk(const Conditions& c, const TransportTables& transport, Uniforms& random, Tally& tally,
              typename SquaresOf<Tally>::Type& squares, std::size_t* mostCells,
              std::size_t* overTwo) {
  const BeamSource source(c);
  const PhantomGeometry geometry = PhantomGeometry::FromConditions(c);
  StepBinStart pair;
  pair.ProjectionAngle = ProjectionAngleOf(3);
  pair.focal = FocalSpotAt(pair.ProjectionAngle, c.SourceAxisDistance);
  pair.EnergyBin = 120;
  pair.start = transport.BinCoefficients[120];
  PhotonState photon;
  constexpr std::int32_t HISTORIES = 3000;
  if constexpr (CAPACITY == 0) {
    MapScorer<Tally> map;
    BasicDoseScorer<Tally> doses(tally);
    for (std::int32_t h = 0; h < HISTORIES; ++h) {
      const HistoryStart start = StartHistory(source, geometry, transport, pair.ProjectionAngle,
                                              pair.focal, pair.EnergyBin, random, photon, tally);
      if (start.addedAirKerma) {
        squares.AirKermaSquares += SquareOf(TallyAmount<Tally>::Of(start.AirKermaAmount));
      }
      if (!start.entered) continue;
      // Both scorers see every deposit: the map for the squares, the plain
      // one for the doses.
      struct Both {
        MapScorer<Tally>& map;
        BasicDoseScorer<Tally>& doses;
        void Deposit(const CellIndex& cell, float e, float w, int component) {
          map.Deposit(cell, e, w, component);
          doses.Deposit(cell, e, w, component);
        }
      } both{map, doses};
      TransportPhoton(photon, transport, geometry, random, both, pair.start);
      const std::size_t cells = map.EndHistory(squares);
      *mostCells = std::max(*mostCells, cells);
      if (cells > 2) ++*overTwo;
    }
  } else {
    HistoryScorer<Tally, CAPACITY> scorer(tally, squares);
    RunHistories(ClassicProblem(c, transport), pair, HISTORIES, random, photon, scorer);
  }
}

TEST(HistoryScoring, SquaresAreExactWhateverTheListHolds) {
  const Conditions c = SixtyKeVConditions(1e6f);
  const TransportTables transport = PrepareTransportTables(fixtures::MakeTables());

  // Parallel mode: exact integers. List sizes 1 and 2 replay most histories,
  // many of them several times.
  auto fixedRun = [&](auto capacity) {
    auto tally = std::make_unique<FixedDoseTally>();
    auto squares = std::make_unique<FixedSquareTally>();
    PhiloxUniforms random(StreamKey{7, 3, 120, 0});
    std::size_t most = 0, overTwo = 0;
    RunChunk<decltype(capacity)::value>(c, transport, random, *tally, *squares, &most, &overTwo);
    const std::uint64_t position = random.Position();
    return std::make_tuple(std::move(tally), std::move(squares), position, most, overTwo);
  };
  const auto [mapTally, mapSquares, mapPosition, most, overTwo] =
      fixedRun(std::integral_constant<int, 0>());
  EXPECT_GE(most, 5u);  // the list sizes below overflow, several times over
  EXPECT_GT(overTwo, 100u);
  ASSERT_GT(mapSquares->AirKermaSquares, Uint128{0});
  const auto check = [&](const auto& run, const char* what) {
    SCOPED_TRACE(what);
    const auto& [tally, squares, position, unusedMost, unusedOverTwo] = run;
    EXPECT_TRUE(tally->values == mapTally->values);
    EXPECT_EQ(tally->AirKermaReference, mapTally->AirKermaReference);
    EXPECT_TRUE(squares->values == mapSquares->values);
    EXPECT_TRUE(squares->AirKermaSquares == mapSquares->AirKermaSquares);
    // The replays leave the stream where the history left it.
    EXPECT_EQ(position, mapPosition);
  };
  check(fixedRun(std::integral_constant<int, HISTORY_CELLS>()), "64 cells");
  check(fixedRun(std::integral_constant<int, 2>()), "2 cells");
  check(fixedRun(std::integral_constant<int, 1>()), "1 cell");

  // Classic run: double sums in a fixed order, the same bit for bit too.
  auto classicRun = [&](auto capacity) {
    auto tally = std::make_unique<DoseTally>();
    auto squares = std::make_unique<SquareTally>();
    RandomGenerator random;
    std::size_t most = 0, overTwo = 0;
    RunChunk<decltype(capacity)::value>(c, transport, random, *tally, *squares, &most, &overTwo);
    return std::make_tuple(std::move(tally), std::move(squares), random.Position());
  };
  const auto [tally0, squares0, position0] = classicRun(std::integral_constant<int, 0>());
  const auto checkClassic = [&](const auto& run, const char* what) {
    SCOPED_TRACE(what);
    const auto& [tally, squares, position] = run;
    EXPECT_TRUE(tally->values == tally0->values);
    EXPECT_TRUE(squares->values == squares0->values);
    EXPECT_EQ(squares->AirKermaSquares, squares0->AirKermaSquares);
    EXPECT_EQ(position, position0);
  };
  checkClassic(classicRun(std::integral_constant<int, 1>()), "classic, 1 cell");
  checkClassic(classicRun(std::integral_constant<int, HISTORY_CELLS>()), "classic, 64 cells");
}

TEST(HistoryScoring, TheDosesAreThoseOfARunWithoutTheUncertainty) {
  const Conditions c = SixtyKeVConditions(2e5f);
  const PhysicsTables tables = fixtures::MakeTables();
  DoseTally without;
  DoseTally with;
  SquareTally squares;
  std::ostringstream ignored;
  RandomGenerator random1;
  RunSimulation(c, tables, random1, without, ignored);
  RandomGenerator random2;
  RunSimulation(c, tables, random2, with, ignored, &squares);
  EXPECT_TRUE(with.values == without.values);
  EXPECT_EQ(with.AirKermaReference, without.AirKermaReference);
  EXPECT_GT(squares.AirKermaSquares, 0.0);
}

// --- The estimate -----------------------------------------------------------------

TEST(RelativeErrorOfSum, KnownSamples) {
  struct Case {
    const char* what;
    std::vector<double> contributions;  // the rest of the histories give 0
    double histories;
    double expected;
  } cases[] = {
      {"one contribution", {3.0}, 1000, 1.0},
      {"every history the same", {2.0, 2.0, 2.0, 2.0}, 4, 0.0},
      // Mean 1.5, sample variance 0.5 / 1 of one, sum 3: sqrt(2 x 0.5) / 3.
      {"two histories, 1 and 2", {1.0, 2.0}, 2, std::sqrt(1.0) / 3.0},
      // Ten of 100 give 1: p = 0.1, variance n/(n-1) x 0.09 of one; sum 10.
      {"ten in a hundred", std::vector<double>(10, 1.0), 100,
       std::sqrt(100.0 / 99.0 * 0.09 * 100.0) / 10.0},
      {"nothing", {}, 100, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    double sum = 0, squares = 0;
    for (const double x : c.contributions) {
      sum += x;
      squares += x * x;
    }
    EXPECT_NEAR(RelativeErrorOfSum(sum, squares, c.histories), c.expected, 1e-12);
  }
}

// A small phantom in a narrow beam of 50-60 keV: its cells get hundreds of
// deposits from 10^5 histories, so a test of the estimate runs in seconds.
Conditions DenseConditions(float histories) {
  Conditions c = MakeExampleConditions(histories);
  c.PhantomA = 2;
  c.PhantomB = 2;
  c.HalfPhantomA = 1;
  c.HalfPhantomB = 1;
  c.BeamWidthRotation = 4;
  c.BeamWidthAxial = 1;
  c.HalfBeamRotation = 2;
  c.HalfBeamAxial = 0.5f;
  c.FanAngle = 2.0f * std::atan(c.HalfBeamRotation / c.SourceAxisDistance);
  c.ConeHalfAngle = std::atan(c.HalfBeamAxial / c.SourceAxisDistance);
  c.Spectrum.fill(0);
  for (int bin = 100; bin <= 120; ++bin) c.Spectrum[bin] = 1.0f / 21.0f;
  c.TopEnergyBin = 121;
  return c;
}

struct SeedRun {
  std::vector<double> doses;   // per cell and component, cell sum over reference sum
  std::vector<double> errors;  // the estimate's relative errors, same order
  double referenceError = 0;
  double reference = 0;  // the raw sum
};

SeedRun RunSeed(const Conditions& c, std::uint64_t seed, Estimator estimator) {
  ParallelSimulation simulation(c, fixtures::MakeTables(),
                                ParallelSettings{2, seed, true, estimator}, RankGroup());
  NoProgress quiet;
  simulation.Run(quiet);
  auto raw = std::make_unique<DoseTally>();
  auto squares = std::make_unique<SquareTally>();
  ConvertToDoseTally(simulation.total(), *raw);
  ConvertToSquareTally(*simulation.totalSquares(), *squares);
  const DoseUncertainty u = EstimateUncertainty(*raw, *squares, simulation.plan().totalHistories);
  SeedRun run;
  run.referenceError = u.ReferenceError;
  run.reference = raw->AirKermaReference;
  run.errors = u.errors;
  run.doses.resize(u.errors.size());
  for (std::size_t cell = 0; cell < GRID_CELLS; ++cell) {
    const double p = raw->values[2 * cell], s = raw->values[2 * cell + 1];
    const double sums[] = {p, s, p + s};
    for (int k = 0; k < 3; ++k) run.doses[3 * cell + k] = sums[k] / raw->AirKermaReference;
  }
  return run;
}

// Cells with many deposits of a component: dose in every run, and a
// predicted error below 20 % on average over the runs.
std::vector<std::size_t> WellScoredCells(const std::vector<SeedRun>& runs, int component) {
  std::vector<std::size_t> cells;
  for (std::size_t cell = 0; cell < GRID_CELLS; ++cell) {
    const std::size_t i = 3 * cell + static_cast<std::size_t>(component - 1);
    double predicted = 0;
    bool everyRun = true;
    for (const SeedRun& r : runs) {
      everyRun = everyRun && r.doses[i] > 0;
      predicted += r.errors[i] / static_cast<double>(runs.size());
    }
    if (everyRun && predicted < 0.2) cells.push_back(cell);
  }
  return cells;
}

// Over the given cells, the mean ratio of the observed variance of the
// normalised dose (over the seeds) to the predicted one, with its standard
// error from the cells' spread.
struct Agreement {
  double ratio = 0;  // mean of observed / predicted variance
  double standardError = 0;
  std::size_t cells = 0;
};

Agreement Compare(const std::vector<SeedRun>& runs, int component,
                  const std::vector<std::size_t>& cells) {
  const double seeds = static_cast<double>(runs.size());
  std::vector<double> ratios;
  for (const std::size_t cell : cells) {
    const std::size_t i = 3 * cell + static_cast<std::size_t>(component - 1);
    double mean = 0, predicted = 0;
    for (const SeedRun& r : runs) {
      mean += r.doses[i] / seeds;
      predicted += r.errors[i] * r.errors[i] / seeds;
    }
    if (!(predicted > 0)) continue;
    double variance = 0;
    for (const SeedRun& r : runs) {
      variance += (r.doses[i] - mean) * (r.doses[i] - mean) / (seeds - 1);
    }
    ratios.push_back(variance / (mean * mean) / predicted);
  }
  Agreement a;
  a.cells = ratios.size();
  if (a.cells < 2) return a;
  for (const double r : ratios) a.ratio += r / static_cast<double>(a.cells);
  double spread = 0;
  for (const double r : ratios) spread += (r - a.ratio) * (r - a.ratio) / (a.cells - 1.0);
  a.standardError = std::sqrt(spread / static_cast<double>(a.cells));
  return a;
}

// Ten runs with different seeds at N and at 4N histories. In cells with
// many deposits the predicted standard error must match the observed spread
// within 15 %, at both sizes, and fall by half from N to 4N. Each cell's
// observed variance over ten runs is itself uncertain by sqrt(2/9), 47 %, so
// the comparison pools over many cells; the bounds are then set from the
// pooled ratio's standard error, which must be small enough (below 15 % / 4
// in the error, i.e. 7.5 % in the variance ratio's 4-sigma band) for the 15 %
// to be a statement about the estimate and not about luck.
void ExpectHonestErrors(Estimator estimator) {
  constexpr int SEEDS = 10;
  constexpr float N = 1.2e5f;
  std::vector<SeedRun> small, large;
  for (int seed = 1; seed <= SEEDS; ++seed) {
    small.push_back(RunSeed(DenseConditions(N), static_cast<std::uint64_t>(seed), estimator));
    large.push_back(
        RunSeed(DenseConditions(4 * N), static_cast<std::uint64_t>(100 + seed), estimator));
  }
  const char* names[] = {"", "primary", "scattered", "total"};
  for (int component = 1; component <= 3; ++component) {
    SCOPED_TRACE(names[component]);
    // Chosen on the larger runs, whose errors are half as large; the same
    // cells at N have errors below about 40 %.
    const std::vector<std::size_t> cells = WellScoredCells(large, component);
    ASSERT_GE(cells.size(), 40u) << "too few cells with many deposits";
    const Agreement atN = Compare(small, component, cells);
    const Agreement at4N = Compare(large, component, cells);
    for (const Agreement* a : {&atN, &at4N}) {
      SCOPED_TRACE(a == &atN ? "N" : "4N");
      ASSERT_GE(a->cells, 40u);
      // Power: the pooled ratio is known to 4 standard errors within 0.3
      // in the variance, +-15 % in the error.
      EXPECT_LT(4.0 * a->standardError, 0.3) << a->cells << " cells";
      const double errorRatio = std::sqrt(a->ratio);  // observed / predicted error
      EXPECT_GT(errorRatio, 0.85) << "ratio of variances " << a->ratio << " +- " << a->standardError
                                  << " over " << a->cells << " cells";
      EXPECT_LT(errorRatio, 1.15) << "ratio of variances " << a->ratio << " +- " << a->standardError
                                  << " over " << a->cells << " cells";
    }
    // 1 / sqrt(N): the predicted errors of the same cells at N and 4N.
    std::vector<double> halvings;
    for (const std::size_t cell : cells) {
      const std::size_t i = 3 * cell + static_cast<std::size_t>(component - 1);
      double e1 = 0, e4 = 0;
      for (int s = 0; s < SEEDS; ++s) {
        e1 += small[static_cast<std::size_t>(s)].errors[i] / SEEDS;
        e4 += large[static_cast<std::size_t>(s)].errors[i] / SEEDS;
      }
      halvings.push_back(e1 / e4);
    }
    double mean = 0, spread = 0;
    for (const double h : halvings) mean += h / static_cast<double>(halvings.size());
    for (const double h : halvings) spread += (h - mean) * (h - mean) / (halvings.size() - 1.0);
    const double standardError = std::sqrt(spread / static_cast<double>(halvings.size()));
    // 4 standard errors, but not below 1 %: an error estimated from the
    // few dozen deposits these cells get at N is a ratio of sums, biased
    // by up to about 1 %, which the spread over the cells does not show.
    EXPECT_LT(4.0 * standardError, 0.1);
    EXPECT_NEAR(mean, 2.0, std::max(4.0 * standardError, 0.02))
        << "predicted error at N over 4N, over " << halvings.size() << " cells";
  }
  // The reference, one sum per run: 9 s^2 / sigma^2 over ten runs follows
  // chi-square with 9 degrees of freedom, over both sizes with 18, which
  // lies between 4.44 and 44.4 with probability 99.9 %.
  double chiSquare = 0;
  for (const std::vector<SeedRun>* runs : {&small, &large}) {
    double mean = 0, predicted = 0;
    for (const SeedRun& r : *runs) {
      mean += r.reference / SEEDS;
      predicted += r.referenceError * r.referenceError / SEEDS;
    }
    for (const SeedRun& r : *runs) {
      chiSquare += (r.reference - mean) * (r.reference - mean) / (mean * mean) / predicted;
    }
  }
  EXPECT_GT(chiSquare, 4.44);
  EXPECT_LT(chiSquare, 44.4);
  EXPECT_NEAR(small[0].referenceError / large[0].referenceError, 2.0, 0.1);
}

// Each estimator's errors: the track-length estimator's cells get a
// contribution from nearly every history that passes them, the collision
// estimator's from the few that interact in them.
TEST(UncertaintyEstimate, PredictsTheSpreadOfIndependentRunsAndFallsAsOneOverRootN) {
  for (const Estimator estimator : {Estimator::Collision, Estimator::TrackLength}) {
    SCOPED_TRACE(EstimatorName(estimator));
    ExpectHonestErrors(estimator);
  }
}

// --- What the engine writes ---------------------------------------------------------

TEST(UncertaintyFile, TheSameForAnyNumberOfThreadsAndBesideEveryResult) {
  TempFolder folder;
  testing::CopyPhysicsFiles(folder.path());
  testing::WriteFile(folder.path() / "joken.dat", testing::JobLines::Small().Text());
  for (const Estimator estimator : {Estimator::TrackLength, Estimator::Collision}) {
    SCOPED_TRACE(EstimatorName(estimator));
    std::string first;
    std::string firstResult;
    for (const int threads : {1, 2, 3}) {
      SCOPED_TRACE(threads);
      RunMode mode;
      mode.options.parallel = true;
      mode.options.threads = threads;
      mode.options.batch = true;
      mode.options.estimator = estimator;
      std::istringstream in;
      std::ostringstream out, err;
      ASSERT_EQ(RunEngine(folder.path(), in, out, err, mode), 0) << err.str();
      const std::string sidecar = ReadFile(folder.path() / "run1.err");
      // The pairing lines name the estimator: "collision" is the size's own.
      ASSERT_EQ(sidecar.size(), static_cast<std::size_t>(UNCERTAINTY_FILE_BYTES) +
                                    EstimatorName(estimator).size() - 9);
      const std::string result = ReadFile(folder.path() / "run1.tsl2");
      if (threads == 1) {
        first = sidecar;
        firstResult = result;
        // It belongs to its result and reads back.
        UncertaintyHeader header;
        std::vector<double> values(UNCERTAINTY_ROWS * CELLS_X);
        ReadUncertaintyFile(folder.path() / "run1.err", header, [&](int c, int y, int z) {
          return &values[static_cast<std::size_t>(((c - 1) * CELLS_Y + (y - 1)) * CELLS_Z +
                                                  (z - 1)) *
                         CELLS_X];
        });
        EXPECT_GT(header.ReferenceError, 0.0);
        EXPECT_LT(header.ReferenceError, 1.0);
        EXPECT_GT(*std::max_element(values.begin(), values.end()), 0.0);
      } else {
        EXPECT_TRUE(sidecar == first);
        EXPECT_TRUE(result == firstResult);
      }
    }
  }
  // The classic run writes one too.
  std::istringstream in;
  std::ostringstream out, err;
  RunMode classic;
  classic.options.batch = true;
  std::filesystem::remove(folder.path() / "run1.err");
  ASSERT_EQ(RunEngine(folder.path(), in, out, err, classic), 0) << err.str();
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "run1.err"),
            static_cast<std::uintmax_t>(UNCERTAINTY_FILE_BYTES));
}

TEST(UncertaintyFile, NamesItsResultAndAFailedRerunKeepsTheEarlierPair) {
  TempFolder folder;
  testing::CopyPhysicsFiles(folder.path());
  testing::WriteFile(folder.path() / "joken.dat", testing::JobLines::Small().Text());
  RunMode mode;
  mode.options.batch = true;
  std::istringstream in;
  std::ostringstream out, err;
  // Replaced by the new run's, which names the new result by its SHA-256.
  testing::WriteFile(folder.path() / "run1.err", "an earlier run's errors");
  ASSERT_EQ(RunEngine(folder.path(), in, out, err, mode), 0) << err.str();
  const std::string result = ReadFile(folder.path() / "run1.tsl2");
  const std::string sidecar = ReadFile(folder.path() / "run1.err");
  EXPECT_EQ(sidecar.size(), static_cast<std::size_t>(UNCERTAINTY_FILE_BYTES));
  EXPECT_NE(sidecar.find("result-sha256 = " + Sha256Hex(result) + "\r\nestimator = collision\r\n"),
            std::string::npos);
  // A rerun that cannot put its result in place (a folder in the way of the
  // run record) leaves the earlier result and sidecar exactly as they were.
  const std::string record = ReadFile(folder.path() / "run1.run.json");
  std::filesystem::remove(folder.path() / "run1.run.json");
  std::filesystem::create_directories(folder.path() / "run1.run.json" / "inside");
  std::istringstream in2;
  EXPECT_EQ(RunEngine(folder.path(), in2, out, err, mode), 1);
  EXPECT_TRUE(ReadFile(folder.path() / "run1.tsl2") == result);
  EXPECT_TRUE(ReadFile(folder.path() / "run1.err") == sidecar);
}

TEST(UncertaintyFile, ClosingLineGivesBothHistoryCounts) {
  EXPECT_EQ(HistoryCountLine(1e6, 999072),
            "  Histories: 999072 simulated of 1000000 requested (each energy bin's share rounded "
            "down)\n");
  EXPECT_EQ(HistoryCountLine(9e8, 900000000),
            "  Histories: 900000000 simulated of 900000000 requested\n");
}

TEST(UncertaintyFile, ClosingLinesInPerCent) {
  DoseUncertainty u;
  u.ReferenceError = 0.01234;
  u.MedianTotalError = 0.0456;
  u.CellsWithDose = 512345;
  EXPECT_EQ(UncertaintyLines(u, Estimator::TrackLength),
            "  Air-kerma reference: relative standard error 1.23 %\n"
            "  Total dose (track-length estimator): median relative standard error 4.56 % over "
            "512345 cells with dose\n");
  EXPECT_NE(UncertaintyLines(u, Estimator::Collision).find("(collision estimator)"),
            std::string::npos);
}

}  // namespace
}  // namespace tsl2
