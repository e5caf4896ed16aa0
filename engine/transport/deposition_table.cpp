/*
 * Builds the deposition table that the track-length estimator scores: attenuation coefficients
 * come from the transport's log-log interpolation, evaluated in double. The mean incoherent recoil
 * comes from integrating the sampler's angular density, and k(E) combines the two.
 * PrepareDepositionTable must fill MeanRecoil before K, because each K point reads MeanRecoilAt.
 * Both grids start at LOWEST_ENERGY, and the recoil grid is eight times coarser.
 */
#include "deposition_table.h"

#include <cmath>
#include <vector>

#include "photon_transport.h"

namespace tsl2 {

namespace {

// Eight-point Gauss-Legendre on [-1, 1]: exact for polynomials of degree 15,
// far beyond what the integrand needs between two rows of the S table.
constexpr double GAUSS_NODES[4] = {0.1834346424956498, 0.5255324099163290, 0.7966664774136267,
                                   0.9602898564975363};
// Each weight pairs with the node of the same index; the eight-point rule uses each pair twice, at
// plus and minus the node.
constexpr double GAUSS_WEIGHTS[4] = {0.3626837833783620, 0.3137066458778873, 0.2223810344533745,
                                     0.1012285362903763};

}  // namespace

InteractionCoefficients CoefficientsInDouble(const TransportTables& t, double energy) {
  // Find gives the interval whose lower row is j - 1, and f is the position of ln E inside it; a
  // zero span uses the lower row's value.
  const int j = t.EnergySearch.Find(t.SoftEnergy, static_cast<float>(energy));
  const double span = t.DeltaLnEnergy[static_cast<std::size_t>(j)];
  const double f =
      span != 0.0 ? (std::log(energy) - t.LnEnergy[static_cast<std::size_t>(j) - 1]) / span : 0.0;
  // Component c indexes the coefficient tables in the order the result lists them: coherent,
  // incoherent, photo.
  auto mu = [&](int c) {
    const auto& ln = t.LnCoef[static_cast<std::size_t>(c)];
    const auto& delta = t.DeltaLnCoef[static_cast<std::size_t>(c)];
    return std::exp(delta[static_cast<std::size_t>(j)] * f + ln[static_cast<std::size_t>(j) - 1]);
  };
  return {mu(0), mu(1), mu(2)};
}

double IncoherentMeanRecoil(const TransportTables& t, double energy) {
  // The negated comparisons also return 0 for NaN input.
  if (!(t.IncoherentSMax > 0.0f) || !(energy > 0.0)) return 0.0;
  const double k = energy / static_cast<double>(ELECTRON_REST_ENERGY);
  const double xPerT = energy / static_cast<double>(ENERGY_TO_INVERSE_LENGTH);  // x at t = 1
  const double sMax = t.IncoherentSMax;
  // t = sin(theta / 2) from 0 to 1; the S table's rows and x = 10 cut it
  // into pieces on which the acceptance is linear in x.
  std::vector<double> cuts = {0.0, 1.0};
  // Table rows are turned into t by dividing x by xPerT, and only those strictly inside (0, 1)
  // split the range.
  for (int j = 1; j <= FORM_ROWS; ++j) {
    const double c = static_cast<double>(t.FormX[static_cast<std::size_t>(j)]) / xPerT;
    if (c > 0.0 && c < 1.0) cuts.push_back(c);
  }
  const double limit = static_cast<double>(INCOHERENT_TEST_LIMIT) / xPerT;
  if (limit < 1.0) cuts.push_back(limit);
  // Duplicate cuts make zero-width pieces, which the check below skips.
  std::sort(cuts.begin(), cuts.end());

  double weightSum = 0;  // integral of the sampled density (unnormalised)
  double recoilSum = 0;  // the same times E - E'
  for (std::size_t p = 1; p < cuts.size(); ++p) {
    const double a = cuts[p - 1];
    const double b = cuts[p];
    if (!(b > a)) continue;
    // The S row of this piece, found as the transport finds it.
    const double xMid = (a + b) * 0.5 * xPerT;
    const bool tested = xMid < static_cast<double>(INCOHERENT_TEST_LIMIT);
    // The search stops at the first row whose FormX exceeds xMid, so rows j - 1 and j bracket the
    // piece. Above the test limit, j is unused because accept stays 1.
    int j = 2;
    while (tested && j < FORM_ROWS && !(t.FormX[static_cast<std::size_t>(j)] > xMid)) ++j;
    const double slope = t.IncoherentSlope[static_cast<std::size_t>(j)];
    const double x0 = t.FormX[static_cast<std::size_t>(j) - 1];
    const double s0 = t.IncoherentS[static_cast<std::size_t>(j) - 1];
    const double half = (b - a) * 0.5;
    const double middle = (a + b) * 0.5;
    for (int g = 0; g < 8; ++g) {
      const double node = (g < 4 ? -GAUSS_NODES[g] : GAUSS_NODES[g - 4]);
      const double w = GAUSS_WEIGHTS[g < 4 ? g : g - 4] * half;
      const double tt = middle + half * node;
      // With t = sin(theta/2), 1 - cos = 2t^2, and sin^2 = (1 - cos)(2 - (1 - cos)).
      const double oneMinusCos = 2.0 * tt * tt;
      const double sin2 = oneMinusCos * (2.0 - oneMinusCos);
      const double r = 1.0 / (1.0 + k * oneMinusCos);  // E' / E
      const double kleinNishina = r * r * (r + 1.0 / r - sin2);
      double accept = 1.0;
      if (tested) accept = std::clamp((slope * (tt * xPerT - x0) + s0) / sMax, 0.0, 1.0);
      const double density = kleinNishina * accept * 4.0 * tt;  // d(cos theta) = 4 t dt
      weightSum += w * density;
      recoilSum += w * density * energy * (1.0 - r);
    }
  }
  // The unnormalised density's scale cancels in this ratio, which is the mean of E - E'.
  return weightSum > 0.0 ? recoilSum / weightSum : 0.0;
}

double DepositionCoefficient(const TransportTables& t, double energy, double meanRecoil) {
  const InteractionCoefficients mu = CoefficientsInDouble(t, energy);
  return mu.photo * energy + mu.incoherent * meanRecoil;
}

double DepositionTable::MeanRecoilAt(double energy) const {
  // The clamp keeps i + 1 inside the array; energies below 4 keV read the first point. For
  // example, 60 keV gives position 448, so f = 0.
  const double position =
      std::clamp((energy - static_cast<double>(LOWEST_ENERGY)) * RECOIL_POINTS_PER_KEV, 0.0,
                 static_cast<double>(RECOIL_POINTS - 2));
  const auto i = static_cast<std::size_t>(position);
  const double f = position - static_cast<double>(i);
  return MeanRecoil[i] + (MeanRecoil[i + 1] - MeanRecoil[i]) * f;
}

DepositionTable PrepareDepositionTable(const TransportTables& tables, double recoilScale) {
  DepositionTable d;
  for (int i = 0; i < DepositionTable::RECOIL_POINTS; ++i) {
    // The recoil grid is spaced every 1/8 keV: point 448 is 4 + 56 = 60 keV.
    const double e = static_cast<double>(DepositionTable::LOWEST_ENERGY) +
                     static_cast<double>(i) / DepositionTable::RECOIL_POINTS_PER_KEV;
    d.MeanRecoil[static_cast<std::size_t>(i)] = recoilScale * IncoherentMeanRecoil(tables, e);
  }
  for (int i = 0; i < DepositionTable::POINTS; ++i) {
    // The K grid is spaced every 1/64 keV, so point 3584 is 60 keV.
    const double e = static_cast<double>(DepositionTable::LOWEST_ENERGY) +
                     static_cast<double>(i) / static_cast<double>(DepositionTable::POINTS_PER_KEV);
    d.K[static_cast<std::size_t>(i)] =
        static_cast<float>(DepositionCoefficient(tables, e, d.MeanRecoilAt(e)));
  }
  return d;
}

}  // namespace tsl2
