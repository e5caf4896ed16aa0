// Photon transport in the uniform soft-tissue phantom: free flights,
// photoelectric absorption, incoherent and coherent scattering, the direction
// change, and the end of a history.
//
// The samplers are templates over the source of uniform numbers (anything with
// float NextUniform()), so that they inline into the history loop and a test
// can feed them chosen numbers and count the draws. The order of the draws is
// part of the behaviour: a run repeats itself only if it never changes.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "dose_scoring.h"
#include "dose_tally.h"
#include "engine_error.h"
#include "phantom_geometry.h"
#include "math_constants.h"
#include "photon_state.h"
#include "random_generator.h"
#include "transport_tables.h"

namespace tsl2 {

inline constexpr float EnergyCutoff = 5.0f;               // keV
inline constexpr float ELECTRON_REST_ENERGY = 511.0f;     // keV
inline constexpr float ENERGY_TO_INVERSE_LENGTH = 12.4f;  // keV * angstrom
inline constexpr float INCOHERENT_TEST_LIMIT = 10.0f;     // 1/angstrom

// Trials a rejection loop may make for one outcome. The sound tables need a
// handful at any energy; a million in a row means tables that can never
// accept (an S column with its maximum below zero, x values no energy can
// reach), and the run is stopped with a report instead of looping for ever.
inline constexpr int REJECTION_TRIAL_LIMIT = 1000000;

// Ends a run whose rejection loop found no outcome; kept out of line so the
// loops stay small. The scattering loops depend on ICRUSoft.dat; the free
// path only on the random numbers.
[[noreturn, gnu::cold, gnu::noinline]] inline void RejectionLimitReached(const char* sampling,
                                                                         float energy,
                                                                         bool fromTables = true) {
  char reason[240];
  std::snprintf(reason, sizeof reason, "%s at %g keV rejected %d trials in a row: %s", sampling,
                static_cast<double>(energy), REJECTION_TRIAL_LIMIT,
                fromTables ? "the tables of ICRUSoft.dat cannot give an outcome at this energy"
                           : "the random numbers gave only zeros");
  throw EngineError(FailedOperation::Sampling, fromTables ? "ICRUSoft.dat" : "", reason);
}

// A flight's pair of draws: u1 for the free path (drawn again, with u2,
// while it is 0), u2 for the interaction.
struct FlightPair {
  float u1 = 1;
  float u2 = 0;
};
template <class Uniforms>
FlightPair DrawFlightPair(Uniforms& random, float energy) {
  FlightPair pair;
  int trial = 0;
  do {
    if (++trial > REJECTION_TRIAL_LIMIT) RejectionLimitReached("the free path", energy, false);
    pair.u1 = random.NextUniform();
    pair.u2 = random.NextUniform();
  } while (!(pair.u1 > 0.0f));
  return pair;
}

// How a history ended.
enum class HistoryEnd { BelowCutoff, Escaped, CoordinateUnchanged, Absorbed };

// A scattering's outcome: the new energy and the polar angle's cosine and sine.
struct ScatterOutcome {
  float ScatteredEnergy = 0;  // keV
  float CosTheta = 1;
  float SinTheta = 0;
};

// Keeps a cosine inside [-1, 1]: rounding can push it just past either end,
// where 1 - cos^2 would turn negative under the square root.
inline float LimitCosine(float c) { return std::clamp(c, -1.0f, 1.0f); }

// Whether a generator's runs take the scattering angle's sine and cosine
// straight from its cosine. The classic run goes through the angle itself
// (atan, then sin and cos), as its reference arithmetic does, so that its
// result file stays the same bit for bit; the parallel mode, whose results
// are defined by their statistics, skips those three functions, which cost
// about a sixth of a run. The two ways differ only in rounding.
template <class Uniforms>
concept DirectScatterAngles = requires {
  requires Uniforms::DIRECT_SCATTER_ANGLES;
};

// Incoherent scattering at energy (keV): Klein-Nishina by Kahn's rejection
// method, each accepted trial then tested against S(x) / S(max) when x < 10.
// Draws three numbers per Kahn trial, plus one for each S(x) test.
template <class Uniforms>
ScatterOutcome SampleIncoherent(const TransportTables& tables, float energy, Uniforms& random) {
  const float alpha = ELECTRON_REST_ENERGY / energy;
  const float threshold = (alpha + 2.0f) / (alpha * 9.0f + 2.0f);
  float theta = 0;     // rad, on the reference path
  float cosTheta = 0;  // on the direct path
  for (int trial = 1;; ++trial) {
    if (trial > REJECTION_TRIAL_LIMIT) RejectionLimitReached("incoherent scattering", energy);
    const float u1 = random.NextUniform();
    const float u2 = random.NextUniform();
    const float u3 = random.NextUniform();
    float eta;  // energy before over energy after
    bool accepted;
    if (u1 > threshold) {
      eta = (alpha + 2.0f) / ((1.0f - u2) * 2.0f + alpha);
      const float t = alpha - eta * alpha + 1.0f;
      accepted = 0.5f * (t * t + 1.0f / eta) > u3;
    } else {
      eta = (2.0f / alpha) * u2 + 1.0f;
      accepted = 4.0f * (1.0f / eta - 1.0f / (eta * eta)) > u3;
    }
    if (!accepted) continue;
    cosTheta = 1.0f - ((eta * alpha) / alpha - 1.0f) * (ELECTRON_REST_ENERGY / energy);
    float sinHalfTheta;
    if constexpr (DirectScatterAngles<Uniforms>) {
      cosTheta = LimitCosine(cosTheta);
      sinHalfTheta = std::sqrt((1.0f - cosTheta) * 0.5f);
    } else {
      if (cosTheta == 0.0f) {
        theta = Pi * 0.5f;
      } else {
        cosTheta = LimitCosine(cosTheta);
        theta = std::atan(std::sqrt(1.0f - cosTheta * cosTheta) / cosTheta);
        if (theta < 0.0f) theta = Pi + theta;
      }
      sinHalfTheta = std::sin(theta * 0.5f);
    }
    // Binding: electrons that cannot take the momentum transfer do not scatter.
    const float x = sinHalfTheta * energy / ENERGY_TO_INVERSE_LENGTH;
    if (x < INCOHERENT_TEST_LIMIT) {
      const float s = tables.IncoherentSAt(x);
      const float u = random.NextUniform();
      if (!(s / tables.IncoherentSMax >= u)) continue;
    }
    break;
  }
  ScatterOutcome outcome;
  if constexpr (DirectScatterAngles<Uniforms>) {
    outcome.CosTheta = cosTheta;
    outcome.SinTheta = std::sqrt(1.0f - cosTheta * cosTheta);
  } else {
    outcome.CosTheta = std::cos(theta);
    outcome.SinTheta = std::sin(theta);
  }
  outcome.ScatteredEnergy =
      energy / ((1.0f - outcome.CosTheta) * (energy / ELECTRON_REST_ENERGY) + 1.0f);
  return outcome;
}

// Coherent scattering at energy (keV): x from the cumulative squared form
// factor, then the Thomson factor (1 + cos^2) / 2 by rejection. Draws two
// numbers per trial, one when x lies beyond what the energy can reach.
template <class Uniforms>
ScatterOutcome SampleCoherent(const TransportTables& tables, float energy, Uniforms& random) {
  float cosTheta;
  for (int trial = 1;; ++trial) {
    if (trial > REJECTION_TRIAL_LIMIT) RejectionLimitReached("coherent scattering", energy);
    const float r = random.NextUniform() * tables.CoherentTotal;
    const float x = tables.CoherentXAt(r);
    const float v = x * ENERGY_TO_INVERSE_LENGTH / energy;  // sin(theta / 2)
    if (v > 1.0f) continue;
    cosTheta = 1.0f - v * v * 2.0f;
    const float u = random.NextUniform();
    if (u * 2.0f <= cosTheta * cosTheta + 1.0f) break;
  }
  ScatterOutcome outcome;
  outcome.ScatteredEnergy = energy;
  outcome.CosTheta = LimitCosine(cosTheta);
  outcome.SinTheta = std::sqrt(1.0f - outcome.CosTheta * outcome.CosTheta);
  return outcome;
}

// Turns the direction by the polar angle (cosTheta, sinTheta) and an azimuth
// drawn uniformly; one draw.
template <class Uniforms>
void ChangeDirection(PhotonState& photon, float cosTheta, float sinTheta, Uniforms& random) {
  const float phi = random.NextUniform() * Pi * 2.0f;
  const float cosPhi = std::cos(phi);
  const float sinPhi = std::sin(phi);
  const float w = photon.DirCosZ;
  const float s = photon.DirSinZ;
  const float w2 = LimitCosine(s * cosPhi * sinTheta + w * cosTheta);
  const float s2 = std::sqrt(1.0f - w2 * w2);
  if (s2 == 0.0f) {
    photon.DirSinPhi = 0.0f;
    photon.DirCosPhi = 1.0f;
  } else if (s == 0.0f) {
    // Travelling along Z: the old azimuth is undefined, so phi sets it.
    photon.DirSinPhi = sinPhi;
    photon.DirCosPhi = -cosPhi;
  } else {
    const float deltaSin = sinPhi * sinTheta / s2;
    const float deltaCos = (cosTheta - w * w2) / (s * s2);
    const float oldSin = photon.DirSinPhi;
    const float oldCos = photon.DirCosPhi;
    photon.DirSinPhi = deltaCos * oldSin + deltaSin * oldCos;
    photon.DirCosPhi = oldCos * deltaCos - oldSin * deltaSin;
  }
  photon.DirCosZ = w2;
  photon.DirSinZ = s2;
}

// A scorer of the track-length estimator: it is handed every flight (from
// the photon's position, along its direction, over the length inside the
// phantom) instead of the deposits at the interaction points.
template <class Scorer>
concept FlightScorer = requires {
  requires Scorer::SCORES_FLIGHTS;
};

// Follows the photon from its position until the history ends, handing
// scorer its deposits or, for a FlightScorer, its flights: only what the
// scorer's estimator takes is worked out (scorer_protocol.h). start holds the
// coefficients at the photon's energy (from the bin table), so the first
// flight needs no lookup.
template <class Uniforms, class Scorer>
HistoryEnd TransportPhoton(PhotonState& photon, const TransportTables& tables,
                           const PhantomGeometry& geometry, Uniforms& random, Scorer& scorer,
                           FlightCoefficients start) {
  FlightCoefficients coefficients = start;
  float coefficientEnergy = photon.PhotonEnergy;
  for (;;) {
    if (photon.PhotonEnergy < EnergyCutoff) return HistoryEnd::BelowCutoff;
    // The coefficients depend on the energy alone; a coherent scattering
    // keeps it, so the previous lookup still holds.
    if (photon.PhotonEnergy != coefficientEnergy) {
      coefficients = tables.CoefficientsAt(photon.PhotonEnergy);
      coefficientEnergy = photon.PhotonEnergy;
    }
    const FlightPair pair = DrawFlightPair(random, photon.PhotonEnergy);
    const float u2 = pair.u2;
    const float stepLength = -(std::log(pair.u1) / coefficients.MuTotal);  // cm
    const float x = stepLength * photon.DirSinZ * photon.DirCosPhi + photon.PosX;
    const float y = photon.DirSinPhi * photon.DirSinZ * stepLength + photon.PosY;
    const float z = photon.DirCosZ * stepLength + photon.PosZ;
    // A flight too short to move every coordinate ends the history: this is
    // how a photon sent straight along an axis is stopped.
    if (x == photon.PosX || y == photon.PosY || z == photon.PosZ) {
      return HistoryEnd::CoordinateUnchanged;
    }
    if (!geometry.Inside(x, y, z)) {
      // An escaping flight scores up to the surface; the collision estimator
      // would have scored nothing on it, and the expected values agree.
      if constexpr (FlightScorer<Scorer>) {
        const double exit = geometry.ExitDistance(
            photon.PosX, photon.PosY, photon.PosZ,
            static_cast<double>(photon.DirSinZ) * photon.DirCosPhi,
            static_cast<double>(photon.DirSinZ) * photon.DirSinPhi, photon.DirCosZ);
        scorer.Flight(photon, static_cast<float>(std::min<double>(exit, stepLength)));
      }
      return HistoryEnd::Escaped;
    }
    if constexpr (FlightScorer<Scorer>) scorer.Flight(photon, stepLength);
    photon.PosX = x;
    photon.PosY = y;
    photon.PosZ = z;

    ScatterOutcome outcome;
    if (u2 < coefficients.P1) {
      if constexpr (!FlightScorer<Scorer>) {
        scorer.Deposit(CellOf(x, y, z), photon.PhotonEnergy, photon.PhotonWeight,
                       photon.DoseComponent);
      }
      return HistoryEnd::Absorbed;
    } else if (u2 < coefficients.P2) {
      outcome = SampleCoherent(tables, photon.PhotonEnergy, random);
    } else {
      outcome = SampleIncoherent(tables, photon.PhotonEnergy, random);
      if constexpr (!FlightScorer<Scorer>) {
        scorer.Deposit(CellOf(x, y, z), photon.PhotonEnergy - outcome.ScatteredEnergy,
                       photon.PhotonWeight, photon.DoseComponent);
      }
    }
    photon.PhotonEnergy = outcome.ScatteredEnergy;
    if (photon.PhotonEnergy < EnergyCutoff) return HistoryEnd::BelowCutoff;
    ChangeDirection(photon, outcome.CosTheta, outcome.SinTheta, random);
    photon.DoseComponent = 2;
  }
}

// The same for a single history, looking up the coefficients at the
// photon's energy first; every deposit is in tally on return.
template <class Uniforms>
HistoryEnd TransportPhoton(PhotonState& photon, const TransportTables& tables,
                           const PhantomGeometry& geometry, Uniforms& random, DoseTally& tally) {
  DoseScorer scorer(tally);
  return TransportPhoton(photon, tables, geometry, random, scorer,
                         tables.CoefficientsAt(photon.PhotonEnergy));
}

}  // namespace tsl2
