/*
 * Computes the quality figures of a binned photon spectrum. Attenuation applies Beer-Lambert per
 * bin. Air kerma is a sum of fluence times bin energy times the air energy-transfer coefficient,
 * and the mean energy is weighted by fluence. Half-value layers come from a search on aluminium
 * thickness. MeasureBeamQuality runs that search at one half and one quarter of the unfiltered
 * kerma and turns centimetres into millimetres.
 */
#include "beam_quality.h"

#include <cmath>

#include "spectrum_error.h"

namespace tessalin::spectrum {

// Mu is in 1/cm and thickness in cm. For example, mu 1.0 and thickness 0.5 keep exp(-0.5), about
// 0.607 of each bin.
BinArray Attenuate(const BinArray& fluence, const BinArray& mu, double thickness) {
  BinArray out{};
  for (int i = 0; i < ENERGY_BINS; ++i) out[i] = fluence[i] * std::exp(-mu[i] * thickness);
  return out;
}

// The sum carries no unit constants, so only ratios of its results have meaning, as in the half
// and quarter targets.
double AirKerma(const BinArray& fluence, const BinArray& airMuTr) {
  double kerma = 0.0;
  for (int i = 0; i < ENERGY_BINS; ++i) kerma += fluence[i] * BinEnergy(i) * airMuTr[i];
  return kerma;
}

double MeanEnergy(const BinArray& fluence) {
  double sum = 0.0, weighted = 0.0;
  for (int i = 0; i < ENERGY_BINS; ++i) {
    sum += fluence[i];
    weighted += fluence[i] * BinEnergy(i);
  }
  // The negated test also rejects a NaN sum.
  if (!(sum > 0.0)) throw SpectrumError("the spectrum holds no photons");
  return weighted / sum;
}

double AluminiumForKermaFraction(const BinArray& fluence, const BinArray& aluminiumMu,
                                 const BinArray& airMuTr, double fraction) {
  const double target = fraction * AirKerma(fluence, airMuTr);
  if (!(target > 0.0)) throw SpectrumError("the spectrum gives no air kerma");
  auto kermaAt = [&](double t) { return AirKerma(Attenuate(fluence, aluminiumMu, t), airMuTr); };
  // The kerma falls strictly with thickness: bracket, then bisect to far
  // below the 0.001 mm shown anywhere.
  double low = 0.0, high = 0.1;  // cm
  // Doubles the upper bound until the kerma falls to the target. With a half-value thickness of
  // 0.35 cm the steps are 0.1, 0.2, 0.4, which leaves the bracket [0.2, 0.4].
  while (kermaAt(high) > target) {
    low = high;
    high *= 2.0;
    if (high > 1.0e4) throw SpectrumError("the air kerma does not fall with aluminium");
  }
  // A 0.2 cm bracket needs about 28 halvings to reach 1e-9 cm.
  while (high - low > 1.0e-9) {
    // While the kerma at the middle is still above the target, more aluminium is needed, so the
    // middle becomes the lower bound.
    const double middle = 0.5 * (low + high);
    (kermaAt(middle) > target ? low : high) = middle;
  }
  return 0.5 * (low + high);
}

BeamQuality MeasureBeamQuality(const BinArray& fluence, const BinArray& aluminiumMu,
                               const BinArray& airMuTr) {
  BeamQuality quality;
  const double half = AluminiumForKermaFraction(fluence, aluminiumMu, airMuTr, 0.5);
  const double quarter = AluminiumForKermaFraction(fluence, aluminiumMu, airMuTr, 0.25);
  quality.Hvl1 = 10.0 * half;
  // HVL2 is the aluminium added between half and quarter kerma. For example, half at 0.76 cm and
  // quarter at 1.8 cm give HVL1 7.6 mm and HVL2 10.4 mm.
  quality.Hvl2 = 10.0 * (quarter - half);
  quality.MeanEnergy = MeanEnergy(fluence);
  return quality;
}

}  // namespace tessalin::spectrum
