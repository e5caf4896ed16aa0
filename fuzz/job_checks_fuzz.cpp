// The engine's pre-run checks on arbitrary job files (those of the classic
// and of the parallel mode), and then a few histories of every job they let
// through: a job the checks accept must run
// without undefined behaviour, crash or endless loop.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "conditions.h"
#include "dose_scoring.h"
#include "dose_tally.h"
#include "engine_error.h"
#include "fixed_tally.h"
#include "fuzz_support.h"
#include "photon_transport.h"
#include "physics_tables.h"
#include "random_generator.h"
#include "source_sampling.h"
#include "tally_range.h"
#include "transport_tables.h"

namespace {

// Histories followed per accepted job: enough to meet the geometry from
// several angles, few enough to keep the executions fast.
constexpr int HISTORIES_PER_JOB = 24;

const tsl2::TransportTables& Tables() {
  static const auto tables = std::make_unique<const tsl2::TransportTables>(
      tsl2::PrepareTransportTables(tsl2::fuzz::DeliveredTables()));
  return *tables;
}

tsl2::DoseTally& Tally() {
  static const auto tally = std::make_unique<tsl2::DoseTally>();
  return *tally;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    const tsl2::Conditions conditions =
        tsl2::ParseConditionsText("joken.dat", tsl2::fuzz::Text(data, size));
    tsl2::CheckConditionsForSimulation(conditions);
    // The parallel mode's own check before its first prompt.
    tsl2::CheckFixedTallyRange(conditions, tsl2::fuzz::DeliveredTables());
    const tsl2::BeamSource source(conditions);
    const tsl2::PhantomGeometry geometry = tsl2::PhantomGeometry::FromConditions(conditions);
    tsl2::RandomGenerator random;
    tsl2::PhotonState photon;
    tsl2::DoseScorer scorer(Tally());
    int run = 0;
    for (int step = 1; step <= tsl2::PROJECTION_STEPS && run < HISTORIES_PER_JOB; step += 4) {
      const float angle = tsl2::ProjectionAngleOf(step);
      const tsl2::FocalSpot focal = tsl2::FocalSpotAt(angle, conditions.SourceAxisDistance);
      const int top = std::min(conditions.TopEnergyBin, tsl2::ENERGY_BINS);
      for (int bin = tsl2::FIRST_ENERGY_BIN; bin <= top && run < HISTORIES_PER_JOB; ++bin) {
        if (tsl2::BinHistories(conditions, bin) < 1) continue;
        ++run;
        const tsl2::HistoryStart h = tsl2::StartHistory(source, geometry, Tables(), angle, focal,
                                                        bin, random, photon, Tally());
        if (h.entered) {
          tsl2::TransportPhoton(photon, Tables(), geometry, random, scorer,
                                Tables().BinCoefficients[bin]);
        }
      }
    }
  } catch (const tsl2::EngineError&) {
  }
  return 0;
}
