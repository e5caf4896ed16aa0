// The innermost loop, shared by the classic run (one generator sequence, double
// sums) and the parallel one (a Philox stream per chunk, integer sums): a
// number of histories of one (projection step, energy bin) pair.
#pragma once

#include <cstdint>

#include "dose_scoring.h"
#include "photon_transport.h"
#include "source_sampling.h"
#include "transport_tables.h"

namespace tsl2 {

// What every history of one (step, bin) pair shares.
struct PairStart {
  float ProjectionAngle = 0;  // rad
  FocalSpot focal;
  int EnergyBin = 10;
  FlightCoefficients start;  // at the bin's energy
};

// Runs histories one after another: each starts at the source (two draws,
// the air-kerma contribution into tally) and, when its ray enters the
// phantom, is transported, scoring through scorer. Allocates nothing.
template <class Uniforms, class Tally>
void RunHistories(const BeamSource& source, const TransportTables& tables, const PairStart& pair,
                  std::int32_t histories, Uniforms& random, PhotonState& photon, Tally& tally,
                  BasicDoseScorer<Tally>& scorer) {
  for (std::int32_t history = 0; history < histories; ++history) {
    const HistoryStart h = StartHistory(source, tables, pair.ProjectionAngle, pair.focal,
                                        pair.EnergyBin, random, photon, tally);
    if (h.entered) TransportPhoton(photon, tables, source.geometry, random, scorer, pair.start);
  }
}

}  // namespace tsl2
