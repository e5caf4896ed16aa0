// The energy a photon deposits on average per centimetre of its path, from
// the engine's own interaction model: k(E) = mu_photo(E) E + mu_incoh(E) T(E),
// T(E) the mean recoil energy E - E' of one incoherent scattering as the
// transport samples it (Kahn's method under the S(x) / S(max) test below
// x = 10, none above). Coherent scattering deposits nothing. The track-length
// dose estimator scores k times each chord of a flight; its expected value is
// then exactly that of scoring the deposits at the interaction points.
#pragma once

#include <algorithm>
#include <array>

#include "transport_tables.h"

namespace tsl2 {

struct DepositionTable {
  // A uniform energy grid, so that a lookup is one multiplication: 1/64 keV
  // steps from 4 keV (below the cut-off, which no flight goes under) to
  // 152 keV (above the highest bin).
  static constexpr float LOWEST_ENERGY = 4.0f;     // keV
  static constexpr float POINTS_PER_KEV = 64.0f;   // exact in binary
  static constexpr int POINTS = 148 * 64 + 1;      // up to 152 keV
  static constexpr int RECOIL_POINTS_PER_KEV = 8;  // T is smooth: a coarser grid
  static constexpr int RECOIL_POINTS = 148 * 8 + 1;

  std::array<float, POINTS> K{};                   // keV/cm at each grid energy
  std::array<double, RECOIL_POINTS> MeanRecoil{};  // keV, every 1/8 keV from 4 keV

  // k at energy (keV), linear between the grid points.
  float At(float energy) const {
    const float position =
        std::clamp((energy - LOWEST_ENERGY) * POINTS_PER_KEV, 0.0f, static_cast<float>(POINTS - 2));
    const int i = static_cast<int>(position);
    const float f = position - static_cast<float>(i);
    return (K[static_cast<std::size_t>(i) + 1] - K[static_cast<std::size_t>(i)]) * f +
           K[static_cast<std::size_t>(i)];
  }

  // The mean recoil energy (keV) at energy, linear between its grid points.
  double MeanRecoilAt(double energy) const;
};

// The mean recoil energy E - E' (keV) of the incoherent sampler at energy
// (keV), by integrating its distribution over the scattering angle: the
// Klein-Nishina cross-section times the acceptance min(1, S(x) / S(max)) for
// x < 10, 1 above. Piecewise Gauss-Legendre between the rows of the S table,
// where the integrand is smooth. 0 when no angle is ever accepted.
double IncoherentMeanRecoil(const TransportTables& tables, double energy);

// The attenuation coefficients (1/cm) at energy (keV) by the log-log
// interpolation of the transport, in double.
struct InteractionCoefficients {
  double coherent = 0;
  double incoherent = 0;
  double photo = 0;
};
InteractionCoefficients CoefficientsInDouble(const TransportTables& tables, double energy);

// k(E) with a given mean recoil energy, for the grid and for tests that ask
// what a wrong T would do.
double DepositionCoefficient(const TransportTables& tables, double energy, double meanRecoil);

// Prepares the table once per run. recoilScale multiplies every T (1: the
// model's; a test sets 0 to make a deliberately wrong k).
DepositionTable PrepareDepositionTable(const TransportTables& tables, double recoilScale = 1.0);

}  // namespace tsl2
