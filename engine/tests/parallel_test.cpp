// The parallel mode: its random streams, its chunks, its exact sums, files
// that do not depend on the number of threads or ranks, and results that agree
// with the classic run within the Monte Carlo noise.
#include "parallel_simulation.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "chunk_plan.h"
#include "engine_error.h"
#include "engine_run.h"
#include "engine_test_files.h"
#include "fixed_tally.h"
#include "philox_uniforms.h"
#include "progress.h"
#include "result_file.h"
#include "tally_range.h"
#include "simulation.h"
#include "transport_fixtures.h"

namespace tsl2 {
namespace {

using fixtures::MakeExampleConditions;
using testing::ReadFile;
using testing::TempFolder;

// --- Streams ----------------------------------------------------------------

std::array<float, PHILOX_UNIFORMS> Blocks(const PhiloxStream& stream, std::uint64_t first) {
  std::array<float, PHILOX_UNIFORMS> u{};
  PhiloxUniformBlocks(stream, first, u.data());
  return u;
}

float FromWord(std::uint32_t word) { return static_cast<float>(word >> 8) * 0x1p-24f; }

// Random123's published known answers for Philox4x32-10, through the
// stream's own mapping of (seed, chunk, step and bin, block) to key and
// counter.
TEST(PhiloxUniforms, KnownAnswers) {
  struct Case {
    std::uint64_t seed;
    std::uint32_t chunkWord, pairWord;
    std::uint64_t block;
    std::uint32_t words[4];
  } cases[] = {
      {0, 0, 0, 0, {0x6627e8d5, 0xe169c58d, 0xbc57ac4c, 0x9b00dbd8}},
      {0x299f31d0a4093822ull,
       0x85a308d3,
       0x13198a2e,
       0x03707344243f6a88ull,
       {0xd16cfe09, 0x94fdcceb, 0x5001e420, 0x24126ea1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seed);
    PhiloxStream stream(StreamKey{c.seed, 0, 0, c.chunkWord});
    stream.pairWord = c.pairWord;
    const auto u = Blocks(stream, c.block);
    for (int w = 0; w < 4; ++w) EXPECT_EQ(u[static_cast<std::size_t>(w)], FromWord(c.words[w]));
  }
}

TEST(PhiloxUniforms, EveryProcessorPathGivesTheSameNumbers) {
  // Blocks that carry into the counter's high word included.
  for (const std::uint64_t first : {0ull, 16ull, 0xfffffff8ull, 0x123456789abcdef0ull}) {
    for (const StreamKey& key : {StreamKey{0, 1, 10, 0}, StreamKey{~0ull, 9, 301, 524287}}) {
      const PhiloxStream stream(key);
      std::array<float, PHILOX_UNIFORMS> portable{};
      detail::PhiloxUniformBlocksPortable(stream, first, portable.data());
      EXPECT_TRUE(Blocks(stream, first) == portable) << first;
    }
  }
}

TEST(PhiloxUniforms, AChunksStreamIsTheSameWhereverItRuns) {
  const StreamKey key{5, 3, 120, 7};
  PhiloxUniforms fresh(key);
  // A generator that served other chunks first, as a worker thread's does.
  PhiloxUniforms used(StreamKey{5, 3, 120, 6});
  for (int i = 0; i < 1000; ++i) used.NextUniform();
  used.Restart(key);
  for (int i = 0; i < 500; ++i) ASSERT_EQ(fresh.NextUniform(), used.NextUniform()) << i;
}

TEST(PhiloxUniforms, KeysGiveDifferentStreams) {
  const StreamKey keys[] = {{0, 1, 10, 0}, {1, 1, 10, 0}, {0, 2, 10, 0},
                            {0, 1, 11, 0}, {0, 1, 10, 1}, {1ull << 32, 1, 10, 0}};
  std::set<std::vector<float>> streams;
  for (const StreamKey& key : keys) {
    PhiloxUniforms random(key);
    std::vector<float> first(8);
    for (float& u : first) u = random.NextUniform();
    streams.insert(first);
  }
  EXPECT_EQ(streams.size(), std::size(keys));
}

TEST(PhiloxUniforms, UniformOn24BitLattice) {
  PhiloxUniforms random(StreamKey{11, 4, 77, 2});
  constexpr int N = 1 << 20;
  double sum = 0, sumSquares = 0;
  for (int i = 0; i < N; ++i) {
    const float u = random.NextUniform();
    ASSERT_TRUE(u >= 0.0f && u < 1.0f);
    ASSERT_EQ(u * 0x1p24f, std::floor(u * 0x1p24f));  // k / 2^24
    sum += u;
    sumSquares += static_cast<double>(u) * u;
  }
  // Mean 1/2 and variance 1/12; bounds at 5 standard errors.
  const double mean = sum / N;
  EXPECT_NEAR(mean, 0.5, 5 * std::sqrt(1.0 / 12 / N));
  EXPECT_NEAR(sumSquares / N - mean * mean, 1.0 / 12, 5 * std::sqrt(1.0 / 180 / N));
}

// --- Chunks and sums ----------------------------------------------------------

TEST(ChunkPlan, EveryPairCutIntoFixedChunksInLoopOrder) {
  Conditions c = MakeExampleConditions(3e7f);
  const ChunkPlan plan = PlanChunks(c);
  ASSERT_EQ(plan.stepBins.size(), 9u * 232u);
  std::int64_t total = 0;
  std::int64_t chunk = 0;
  std::int32_t mostChunks = 0;
  for (std::size_t s = 0; s < plan.stepBins.size(); ++s) {
    const StepBin& pair = plan.stepBins[s];
    EXPECT_EQ(pair.AngleStep, 1 + static_cast<int>(s / 232));
    EXPECT_EQ(pair.EnergyBin, 10 + static_cast<int>(s % 232));
    EXPECT_EQ(pair.histories, BinHistories(c, pair.EnergyBin));
    EXPECT_EQ(pair.firstChunk, chunk);
    std::int64_t inPair = 0;
    for (std::int32_t n = 0; n < pair.chunks; ++n, ++chunk) {
      const Chunk k = plan.ChunkAt(chunk);
      EXPECT_EQ(k.stepBin, static_cast<std::int32_t>(s));
      EXPECT_EQ(k.number, static_cast<std::uint32_t>(n));
      // Full chunks, the last one taking the rest.
      if (n + 1 < pair.chunks) {
        EXPECT_EQ(k.histories, CHUNK_HISTORIES);
      }
      EXPECT_GE(k.histories, 1);
      inPair += k.histories;
    }
    EXPECT_EQ(inPair, pair.histories);
    mostChunks = std::max(mostChunks, pair.chunks);
    total += pair.histories;
  }
  EXPECT_EQ(chunk, plan.chunkCount);
  EXPECT_EQ(total, plan.totalHistories);
  EXPECT_GT(mostChunks, 3);
}

TEST(FixedTally, AmountsInUnitsOf2ToTheMinus21KeV) {
  struct Case {
    float amount;
    std::int64_t units;
  } cases[] = {
      {0.0f, 0},
      {1.0f, 2097152},
      {150.0f, 314572800},
      {4.0f + 0x1p-21f, 8388609},  // from 4 keV up every single converts exactly
      {0x1p-22f, 1},               // half a unit rounds up
      {0x1p-23f, 0},               // a quarter rounds down
      {3.0f * 0x1p-22f, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToFixedUnits(c.amount), c.units) << c.amount;
  }
}

TEST(FixedTally, JobsThatCouldOverflowAreRefused) {
  const PhysicsTables tables = fixtures::MakeTables();
  auto monoenergetic = [](float histories, int firstBin, int lastBin) {
    Conditions c = MakeExampleConditions(histories);
    c.Spectrum.fill(0);
    for (int bin = firstBin; bin <= lastBin; ++bin) {
      c.Spectrum[bin] = 1.0f / static_cast<float>(lastBin - firstBin + 1);
    }
    c.TopEnergyBin = lastBin + 1;
    return c;
  };
  struct Case {
    const char* what;
    Conditions conditions;
    bool refused;
  } cases[] = {
      {"the default 9e8 job", MakeExampleConditions(9e8f), false},
      {"1e10 histories of the 120 kV spectrum", MakeExampleConditions(1e10f), false},
      {"1e11 histories of the 120 kV spectrum", MakeExampleConditions(1e11f), true},
      // All of 1e10 histories at 150 keV in one cell: 6.3e18 units.
      {"1e10 histories at 150 keV", monoenergetic(1e10f, 300, 300), false},
      {"1.5e10 histories at 149.5-150 keV", monoenergetic(1.5e10f, 299, 300), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    bool refused = false;
    try {
      CheckFixedTallyRange(c.conditions, tables);
    } catch (const EngineError& e) {
      refused = true;
      EXPECT_EQ(e.operation(), FailedOperation::Input);
      EXPECT_EQ(e.file(), "joken.dat");
    }
    EXPECT_EQ(refused, c.refused);
  }
}

// --- Whole parallel runs ------------------------------------------------------

// A narrow spectrum, so that every pair runs several chunks in a short test.
Conditions ChunkyConditions(float histories) {
  Conditions c = MakeExampleConditions(histories);
  c.Spectrum.fill(0);
  for (int bin = 120; bin <= 122; ++bin) c.Spectrum[bin] = 1.0f / 3.0f;
  c.TopEnergyBin = 123;
  return c;
}

struct ParallelRun {
  FixedDoseTally tally;
  std::string file;
};

FixedDoseTally RunShare(const Conditions& c, int threads, std::uint64_t seed, RankGroup ranks,
                        ProgressSink& progress, FixedSquareTally* squares = nullptr,
                        Estimator estimator = Estimator::TrackLength) {
  ParallelSimulation simulation(c, fixtures::MakeTables(),
                                ParallelSettings{threads, seed, true, estimator}, ranks);
  simulation.Run(progress);
  if (squares != nullptr) squares->Add(*simulation.totalSquares());
  return simulation.total();
}

std::string ResultFileOf(const Conditions& c, const FixedDoseTally& fixed) {
  DoseTally tally;
  ConvertToDoseTally(fixed, tally);
  TempFolder folder;
  WriteResult(c, tally, folder.path());
  return ReadFile(folder.path() / c.ResultName());
}

// Both estimators; the sums of squares too, which the sidecar is made from.
TEST(ParallelSimulation, SameFileForAnyNumberOfThreadsAndRanks) {
  const Conditions c = ChunkyConditions(4e5f);
  NoProgress quiet;
  ASSERT_GT(PlanChunks(c).chunkCount, 9 * 3 * 3);  // several chunks per pair
  for (const Estimator estimator : {Estimator::TrackLength, Estimator::Collision}) {
    SCOPED_TRACE(EstimatorName(estimator));
    auto oneSquares = std::make_unique<FixedSquareTally>();
    const FixedDoseTally one = RunShare(c, 1, 0, RankGroup(), quiet, oneSquares.get(), estimator);
    const std::string file = ResultFileOf(c, one);
    for (const int threads : {2, 3}) {
      SCOPED_TRACE(threads);
      auto squares = std::make_unique<FixedSquareTally>();
      const FixedDoseTally many =
          RunShare(c, threads, 0, RankGroup(), quiet, squares.get(), estimator);
      EXPECT_TRUE(many.values == one.values);
      EXPECT_EQ(many.AirKermaReference, one.AirKermaReference);
      EXPECT_TRUE(squares->values == oneSquares->values);
      EXPECT_TRUE(squares->AirKermaSquares == oneSquares->AirKermaSquares);
      EXPECT_TRUE(ResultFileOf(c, many) == file);
    }
    // Each rank's share run on its own and summed by hand, as MPI_Reduce would.
    for (const int ranks : {2, 3}) {
      SCOPED_TRACE(ranks);
      FixedDoseTally sum;
      auto squares = std::make_unique<FixedSquareTally>();
      for (int rank = 0; rank < ranks; ++rank) {
        sum.Add(RunShare(c, 2, 0, RankGroup(rank, ranks), quiet, squares.get(), estimator));
      }
      EXPECT_TRUE(sum.values == one.values);
      EXPECT_EQ(sum.AirKermaReference, one.AirKermaReference);
      EXPECT_TRUE(squares->values == oneSquares->values);
    }
  }
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool ADDRESS_SANITIZER = true;
#else
constexpr bool ADDRESS_SANITIZER = false;
#endif

// The process's mapped memory in bytes, as the address-space limit counts it.
rlim_t MappedBytes() {
  std::ifstream status("/proc/self/status");
  std::string key;
  for (rlim_t kilobytes = 0; status >> key;) {
    if (key == "VmSize:" && status >> kilobytes) return kilobytes * 1024;
  }
  return 0;
}

TEST(ParallelSimulation, AThreadTheSystemRefusesIsReportedNotAnAbort) {
  if (ADDRESS_SANITIZER) GTEST_SKIP() << "the address sanitizer needs more address space";
  const Conditions c = ChunkyConditions(4e5f);
  // In a child: room under the address-space limit for one more thread's
  // stack, not for two, so that starting the run fails part-way. The stacks
  // are made larger than any the process has cached from earlier threads,
  // and one malloc arena keeps the threads from reserving more.
  const testing::ChildEnd end = testing::RunInChild([&] {
    constexpr rlim_t STACK = rlim_t{64} << 20;
    ::mallopt(M_ARENA_MAX, 1);
    pthread_attr_t attributes;
    if (::pthread_attr_init(&attributes) != 0 ||
        ::pthread_attr_setstacksize(&attributes, STACK) != 0 ||
        ::pthread_setattr_default_np(&attributes) != 0) {
      return 3;
    }
    ParallelSimulation simulation(c, fixtures::MakeTables(), ParallelSettings{3, 0}, RankGroup());
    const rlim_t mapped = MappedBytes();
    const rlimit limit{mapped + STACK + STACK / 4, mapped + STACK + STACK / 4};
    if (mapped == 0 || ::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    NoProgress quiet;
    try {
      simulation.Run(quiet);
    } catch (const std::runtime_error& e) {
      return std::string(e.what()).starts_with("cannot start worker thread ") ? 0 : 4;
    }
    return 5;  // every thread started after all
  });
  EXPECT_EQ(end.signal, 0) << "the child was killed (an abort means a thread was left joinable)";
  EXPECT_EQ(end.status, 0);
}

// Records what the console thread is told.
class RecordingProgress : public ProgressSink {
 public:
  void StepBinReached(int angleStep, int energyBin, int topEnergyBin) override {
    pairs.push_back(ProgressLine(angleStep, energyBin, topEnergyBin));
  }
  void HistoriesDone(std::int64_t done, std::int64_t total) override {
    EXPECT_GE(done, lastDone);
    lastDone = done;
    this->total = total;
  }
  void Finished() override { ++finished; }
  std::vector<std::string> pairs;
  std::int64_t lastDone = 0;
  std::int64_t total = 0;
  int finished = 0;
};

TEST(ParallelSimulation, ProgressLinesOncePerPairInLoopOrder) {
  const Conditions c = ChunkyConditions(2e5f);
  RecordingProgress progress;
  RunShare(c, 3, 0, RankGroup(), progress);
  std::vector<std::string> expected;
  for (int step = 1; step <= 9; ++step) {
    for (int bin = 10; bin <= 123; ++bin) expected.push_back(ProgressLine(step, bin, 123));
  }
  EXPECT_EQ(progress.pairs, expected);
  EXPECT_EQ(progress.lastDone, PlanChunks(c).totalHistories);
  EXPECT_EQ(progress.total, PlanChunks(c).totalHistories);
  EXPECT_EQ(progress.finished, 1);
}

// Energy deposited in a block of cells, and (last) the air-kerma reference:
// raw sums, so that the reference's noise, common to every cell, stays out of
// the regions' comparisons and is compared on its own.
struct Region {
  const char* name;
  int component;
  int x0, x1, y0, y1, z0, z1;  // cell ranges, inclusive
};

constexpr Region REGIONS[] = {
    {"primary, centre", 1, 1, 20, 1, 4, 1, 20},
    {"primary, under the entrance surface", 1, 1, 50, 1, 8, 91, 100},
    {"primary, lateral edge", 1, 150, 200, 1, 8, 1, 30},
    {"scattered, centre", 2, 1, 50, 1, 8, 1, 50},
    {"scattered, outside the beam", 2, 1, 200, 15, 40, 1, 100},
};

std::vector<double> RegionDoses(DoseTally& tally) {
  std::vector<double> doses;
  for (const Region& r : REGIONS) {
    double sum = 0;
    for (int z = r.z0; z <= r.z1; ++z) {
      for (int y = r.y0; y <= r.y1; ++y) {
        for (int x = r.x0; x <= r.x1; ++x) sum += tally.at(r.component, x, y, z);
      }
    }
    doses.push_back(sum);
  }
  doses.push_back(tally.AirKermaReference);
  return doses;
}

TEST(ParallelSimulation, AgreesWithTheClassicRunWithinTheNoise) {
  const Conditions c = MakeExampleConditions(3e5f);
  const PhysicsTables tables = fixtures::MakeTables();
  DoseTally classicTally;
  RandomGenerator random;
  std::ostringstream ignored;
  RunSimulation(c, tables, random, classicTally, ignored);
  const std::vector<double> classic = RegionDoses(classicTally);

  // Independent parallel runs (seeds 1..8) give the spread of one run.
  constexpr int RUNS = 8;
  std::vector<std::vector<double>> parallel;
  std::set<std::vector<std::int64_t>> distinct;
  NoProgress quiet;
  for (int seed = 1; seed <= RUNS; ++seed) {
    const FixedDoseTally fixed =
        RunShare(c, 2, static_cast<std::uint64_t>(seed), RankGroup(), quiet);
    distinct.insert(std::vector<std::int64_t>(fixed.values.begin(), fixed.values.end()));
    DoseTally tally;
    ConvertToDoseTally(fixed, tally);
    parallel.push_back(RegionDoses(tally));
  }
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(RUNS));  // seeds differ

  for (std::size_t r = 0; r <= std::size(REGIONS); ++r) {
    SCOPED_TRACE(r < std::size(REGIONS) ? REGIONS[r].name : "air-kerma reference");
    double mean = 0;
    for (const auto& run : parallel) mean += run[r] / RUNS;
    double variance = 0;
    for (const auto& run : parallel) variance += (run[r] - mean) * (run[r] - mean) / (RUNS - 1);
    const double sd = std::sqrt(variance);
    ASSERT_GT(sd, 0.0);
    EXPECT_LT(sd, 0.1 * mean);  // enough histories for the regions to mean something
    // classic - mean has the standard deviation sd * sqrt(1 + 1/8) when the
    // two modes agree; with sd estimated from 8 runs it follows Student's t
    // with 7 degrees of freedom, |t| > 5.4 with probability 0.1 %.
    EXPECT_LT(std::fabs(classic[r] - mean), 5.4 * sd * std::sqrt(1.0 + 1.0 / RUNS))
        << "classic " << classic[r] << ", parallel " << mean << " +- " << sd;
  }
}

// --- The batch mode's meter ---------------------------------------------------

TEST(ProgressMeter, OneLineRedrawnAtMostTwiceASecond) {
  EXPECT_EQ(ProgressMeter::MeterText(450000000, 900000000, 195.0),
            "  450000000 / 900000000 histories   50.0 %  2.31 M/s  elapsed 0:03:15  ETA 0:03:15");
  EXPECT_EQ(ProgressMeter::MeterText(0, 900000000, 0.0),
            "  0 / 900000000 histories    0.0 %  0.00 M/s  elapsed 0:00:00  ETA --:--:--");

  double now = 100.0;
  std::ostringstream out;
  ProgressMeter meter(out, [&] { return now; });
  const std::int64_t total = 1000000;
  for (int tick = 1; tick <= 40; ++tick) {  // a report every 0.1 s for 4 s
    now += 0.1;
    meter.HistoriesDone(tick * 25000, total);
  }
  meter.Finished();
  const std::string text = out.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
  EXPECT_EQ(text.back(), '\n');
  // 4 s: the first report, then one every 0.5 s, and the final state.
  const auto draws = std::count(text.begin(), text.end(), '\r');
  EXPECT_GE(draws, 8);
  EXPECT_LE(draws, 10);
  EXPECT_NE(text.find("1000000 / 1000000 histories  100.0 %"), std::string::npos) << text;
}

}  // namespace
}  // namespace tsl2
