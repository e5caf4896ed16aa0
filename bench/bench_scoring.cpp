// Where the track-length estimator's time goes: the same flights walked
// through the grid with nothing scored, with the dose alone (16 bytes a cell,
// 12.8 MB a thread) and with the dose and its history-by-history uncertainty
// (a 64-byte line a cell, 51.2 MB a thread). Each benchmark reports cell
// crossings per second; the differences are the cost of a crossing's scoring.
//
// The flights stand in for a run's: they start anywhere in the beam's slab of
// the phantom, point anywhere, and end after an exponential distance of 3 cm
// mean, six to a history, so that the cells they reach are as scattered over
// the grid as a run's.
//
//   tsl2_bench_scoring [--benchmark_repetitions=5]
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "cell_walk.h"
#include "deposition_table.h"
#include "engine_error.h"
#include "fixed_tally.h"
#include "physics_tables.h"
#include "square_tally.h"
#include "track_scoring.h"
#include "transport_fixtures.h"

namespace {

using namespace tsl2;

constexpr int FLIGHTS = 1 << 16;
constexpr int FLIGHTS_PER_HISTORY = 6;

std::vector<PhotonState> MakeFlights() {
  std::mt19937_64 random(20261213);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::vector<PhotonState> photons(FLIGHTS);
  for (int i = 0; i < FLIGHTS; ++i) {
    PhotonState& p = photons[static_cast<std::size_t>(i)];
    p.PosX = 40.0f * unit(random) - 20.0f;
    p.PosY = 10.0f * unit(random) - 5.0f;
    p.PosZ = 20.0f * unit(random) - 10.0f;
    p.DirCosZ = 2.0f * unit(random) - 1.0f;
    p.DirSinZ = std::sqrt(1.0f - p.DirCosZ * p.DirCosZ);
    const float phi = 6.2831853f * unit(random);
    p.DirCosPhi = std::cos(phi);
    p.DirSinPhi = std::sin(phi);
    p.PhotonEnergy = 20.0f + 100.0f * unit(random);
    p.PhotonWeight = 1.0f;
    p.DoseComponent = i % FLIGHTS_PER_HISTORY == 0 ? 1 : 2;
  }
  return photons;
}

struct Fixture {
  std::vector<PhotonState> photons = MakeFlights();
  std::vector<float> lengths;
  DepositionTable deposition;
  long long crossings = 0;  // per pass over the flights

  Fixture() {
    std::mt19937_64 random(7);
    std::exponential_distribution<float> length(1.0f / 3.0f);
    for (int i = 0; i < FLIGHTS; ++i) lengths.push_back(length(random));
    PhysicsTables tables;
    try {
      tables = ReadPhysicsTables(TSL2_DATA_DIR);
    } catch (const EngineError&) {
      tables = fixtures::MakeTables();
    }
    deposition = PrepareDepositionTable(PrepareTransportTables(tables));
    for (int i = 0; i < FLIGHTS; ++i) {
      WalkCells(
          FlightOf(photons[static_cast<std::size_t>(i)], lengths[static_cast<std::size_t>(i)]),
          [&](std::uint32_t, double) { ++crossings; });
    }
  }
};

const Fixture& Flights() {
  static const Fixture fixture;
  return fixture;
}

void Report(benchmark::State& state, const Fixture& f) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * f.crossings);
  state.counters["crossings per flight"] = static_cast<double>(f.crossings) / FLIGHTS;
}

void WalkOnly(benchmark::State& state) {
  const Fixture& f = Flights();
  for (auto _ : state) {
    double sum = 0;
    for (int i = 0; i < FLIGHTS; ++i) {
      WalkCells(
          FlightOf(f.photons[static_cast<std::size_t>(i)], f.lengths[static_cast<std::size_t>(i)]),
          [&](std::uint32_t cell, double chord) { sum += chord + cell; });
    }
    benchmark::DoNotOptimize(sum);
  }
  Report(state, f);
}

void DoseOnly(benchmark::State& state) {
  const Fixture& f = Flights();
  auto tally = std::make_unique<FixedDoseTally>();
  TrackLengthDoseScorer scorer(f.deposition, *tally);
  for (auto _ : state) {
    for (int i = 0; i < FLIGHTS; ++i) {
      scorer.Flight(f.photons[static_cast<std::size_t>(i)], f.lengths[static_cast<std::size_t>(i)]);
    }
  }
  scorer.Flush();
  benchmark::DoNotOptimize(tally->values.data());
  Report(state, f);
}

void DoseAndUncertainty(benchmark::State& state) {
  const Fixture& f = Flights();
  auto tally = std::make_unique<TrackLengthTally>();
  auto squares = std::make_unique<FixedSquareTally>();
  SquareCarry carry(*squares);
  TrackLengthScorer scorer(f.deposition, *tally, carry);
  for (auto _ : state) {
    for (int i = 0; i < FLIGHTS; ++i) {
      if (i % FLIGHTS_PER_HISTORY == 0) scorer.BeginHistory();
      scorer.Flight(f.photons[static_cast<std::size_t>(i)], f.lengths[static_cast<std::size_t>(i)]);
    }
  }
  scorer.Flush();
  benchmark::DoNotOptimize(tally->lines.data());
  Report(state, f);
}

BENCHMARK(WalkOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DoseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DoseAndUncertainty)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
