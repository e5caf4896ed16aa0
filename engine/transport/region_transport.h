// Photon transport through a phantom of several regions, each of one medium:
// the free path is drawn in mean free paths and spent region by region, so
// a flight that crosses from PMMA into an air hole goes on with the air's
// coefficients from the boundary. The interactions are the classic
// transport's samplers with the medium's own tables.
//
// Scorer protocol: Segment(region, medium, start, direction, length, photon)
// for every piece of a flight inside a region, before the photon moves
// along it (the region's medium given, so that a scorer needs no table by
// region: a CT has millions);
// Deposit(position, amount, component) at each interaction that leaves
// energy. A scorer ignores what it does not need; the calls inline.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "phantom_shapes.h"
#include "photon_transport.h"
#include "transport_tables.h"

namespace tsl2 {

// The most materials one phantom job can hold; the catalogue has seven.
inline constexpr int MAX_MEDIA = 8;

// The run's media: interaction tables per material, prepared once.
struct MediumTables {
  int count = 0;
  std::array<const TransportTables*, MAX_MEDIA> tables{};
};

// A flight that crosses more boundaries than this without an interaction
// is going round in rounding: it ends as an escape rather than a hang.
inline constexpr int MOST_CROSSINGS_PER_FLIGHT = 10000;

inline Vec3 DirectionOf(const PhotonState& photon) {
  const double s = photon.DirSinZ;
  return {s * photon.DirCosPhi, s * photon.DirSinPhi, static_cast<double>(photon.DirCosZ)};
}

// The coefficients of each medium at the energy they were last looked up
// at: a coherent scattering keeps the energy, and a flight that returns to
// a medium it left finds them again.
class CoefficientCache {
 public:
  explicit CoefficientCache(const MediumTables& media) : media_(media) { energy_.fill(-1.0f); }
  const FlightCoefficients& At(int material, float energy) {
    const auto m = static_cast<std::size_t>(material);
    if (energy_[m] != energy) {
      coefficients_[m] = media_.tables[m]->CoefficientsAt(energy);
      energy_[m] = energy;
    }
    return coefficients_[m];
  }

 private:
  const MediumTables& media_;
  std::array<float, MAX_MEDIA> energy_{};
  std::array<FlightCoefficients, MAX_MEDIA> coefficients_{};
};

// Follows the photon from position (in region) until its history ends.
template <class Uniforms, class Shape, class Scorer>
HistoryEnd TransportInRegions(PhotonState& photon, Vec3 position, int region, const Shape& shape,
                              const MediumTables& media, Uniforms& random, Scorer& scorer) {
  CoefficientCache cache(media);
  for (;;) {
    if (photon.PhotonEnergy < EnergyCutoff) return HistoryEnd::BelowCutoff;
    const FlightPair pair = DrawFlightPair(random, photon.PhotonEnergy);
    const float u2 = pair.u2;
    double paths = -std::log(static_cast<double>(pair.u1));  // mean free paths to go
    const Vec3 direction = DirectionOf(photon);
    RegionMedium medium = shape.MediumOf(region);
    const FlightCoefficients* c = &cache.At(medium.material, photon.PhotonEnergy);
    for (int crossings = 0;; ++crossings) {
      if (crossings > MOST_CROSSINGS_PER_FLIGHT) return HistoryEnd::Escaped;
      const double mu = static_cast<double>(c->MuTotal) * medium.densityScale;
      const double flight = paths / mu;
      // Bounded by the flight: a boundary beyond it would not be crossed.
      const Boundary boundary = shape.HowFar(region, position, direction, flight);
      if (flight < boundary.distance) {
        scorer.Segment(region, medium, position, direction, flight, photon);
        position = Along(position, direction, flight);
        break;
      }
      scorer.Segment(region, medium, position, direction, boundary.distance, photon);
      paths -= boundary.distance * mu;
      position = Along(position, direction, boundary.distance);
      region = boundary.next;
      if (region == OUTSIDE) return HistoryEnd::Escaped;
      medium = shape.MediumOf(region);
      c = &cache.At(medium.material, photon.PhotonEnergy);
    }
    const TransportTables& tables = *media.tables[static_cast<std::size_t>(medium.material)];
    ScatterOutcome outcome;
    if (u2 < c->P1) {
      scorer.Deposit(position, photon.PhotonEnergy * photon.PhotonWeight, photon.DoseComponent);
      return HistoryEnd::Absorbed;
    } else if (u2 < c->P2) {
      outcome = SampleCoherent(tables, photon.PhotonEnergy, random);
    } else {
      outcome = SampleIncoherent(tables, photon.PhotonEnergy, random);
      scorer.Deposit(position,
                     (photon.PhotonEnergy - outcome.ScatteredEnergy) * photon.PhotonWeight,
                     photon.DoseComponent);
    }
    photon.PhotonEnergy = outcome.ScatteredEnergy;
    if (photon.PhotonEnergy < EnergyCutoff) return HistoryEnd::BelowCutoff;
    ChangeDirection(photon, outcome.CosTheta, outcome.SinTheta, random);
    photon.DoseComponent = 2;
  }
}

}  // namespace tsl2
