#include "physics_data.h"

#include <xraylib.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>

namespace physics_data {
namespace {

// Log-log interpolation between two rows, as the transport does it.
double LogLog(double e, double e1, double c1, double e2, double c2) {
  const double f = (std::log(e) - std::log(e1)) / (std::log(e2) - std::log(e1));
  return std::exp((std::log(c2) - std::log(c1)) * f + std::log(c1));
}

// Significant digits of each stored field: as many as the field holds while
// keeping a leading blank (one more than the nominal d where that matters).
namespace pf = tsl2::physics_files;
constexpr int COEF_DIGITS = pf::SOFT_COHERENT.WrittenDigits;

double StoredCoefficient(double value) { return RoundedE(value, COEF_DIGITS); }

// Largest relative error of the stored, log-log interpolated coefficients on
// (a, b] against xraylib, checked at points spaced evenly in ln E.
double IntervalError(const Material& m, double a, double b, const SoftCoefficients& ca,
                     const SoftCoefficients& cb) {
  const int samples = 24;
  const double top = std::min(b, LOOKUP_MAX_ENERGY);
  double worst = 0;
  for (int k = 1; k <= samples; ++k) {
    const double e = a * std::exp(std::log(top / a) * k / samples);
    const SoftCoefficients exact = MaterialCoefficients(m, e);
    const double pairs[3][3] = {{ca.coherent, cb.coherent, exact.coherent},
                                {ca.incoherent, cb.incoherent, exact.incoherent},
                                {ca.photoelectric, cb.photoelectric, exact.photoelectric}};
    for (const auto& p : pairs) {
      const double v = LogLog(e, a, StoredCoefficient(p[0]), b, StoredCoefficient(p[1]));
      worst = std::max(worst, std::abs(v / p[2] - 1));
    }
  }
  return worst;
}

// Candidate row energies (keV), all exact in three significant digits of MeV.
std::vector<double> EnergyCandidates() {
  std::vector<double> c;
  for (int i = 50; i < 100; ++i) c.push_back(i * 0.1);
  for (int i = 20; i < 80; ++i) c.push_back(i * 0.5);
  for (int i = 40; i < 100; ++i) c.push_back(i);
  for (int i = 20; i <= 32; ++i) c.push_back(i * 5.0);
  return c;
}

// Fine grid of the scattering section: x = i * FINE_STEP up to 15, with
// S(x) and the running integral A(x) of F^2 d(x^2) at every point.
constexpr int FINE_LAST = 15000;

struct FineGrid {
  std::vector<double> s;
  std::vector<double> a;
};

FineGrid MakeFineGrid(const Material& m) {
  FineGrid g;
  g.s.resize(FINE_LAST + 1);
  g.a.resize(FINE_LAST + 1);
  auto density = [&m](double x) { return MixtureFormFactorSquared(m, x) * 2 * x; };
  double running = 0;
  double previous = density(0);
  for (int i = 0; i <= FINE_LAST; ++i) {
    const double x = i * FINE_STEP;
    if (i > 0) {
      const double mid = density(x - FINE_STEP / 2);
      const double here = density(x);
      running += (previous + 4 * mid + here) * FINE_STEP / 6;
      previous = here;
    }
    g.a[i] = running;
    g.s[i] = MixtureScatteringFunction(m, x);
  }
  return g;
}

// Candidate x rows as indices into the fine grid, each exact in the four
// digits the x field carries.
std::vector<int> FormCandidates() {
  std::vector<int> c;
  for (int i = 5; i < 100; i += 5) c.push_back(i);
  for (int i = 100; i < 1000; i += 10) c.push_back(i);
  for (int i = 1000; i < 5000; i += 50) c.push_back(i);
  for (int i = 5000; i <= 10000; i += 100) c.push_back(i);
  return c;
}

// Error of linear interpolation over grid interval [ia, ib]: S against its
// largest value, A against A at the largest x a 5 keV photon can reach (so
// that it bounds the error of the sampled distribution at every energy).
double FormIntervalError(const FineGrid& g, int ia, int ib, double sMax, double aScale) {
  double worst = 0;
  const int samples = 16;
  for (int k = 1; k < samples; ++k) {
    const int i = ia + (ib - ia) * k / samples;
    const double t = double(i - ia) / (ib - ia);
    const double s = g.s[ia] + (g.s[ib] - g.s[ia]) * t;
    const double a = g.a[ia] + (g.a[ib] - g.a[ia]) * t;
    worst = std::max({worst, std::abs(s - g.s[i]) / sMax, std::abs(a - g.a[i]) / aScale});
  }
  return worst;
}

// Greedy placement: from each row, the farthest candidate within tolerance.
std::vector<int> PlaceFormRows(const FineGrid& g, const std::vector<int>& candidates,
                               double tolerance, double sMax, double aScale) {
  std::vector<int> rows{0};
  std::size_t next = 0;
  while (rows.back() < candidates.back()) {
    std::size_t best = next;  // always advance by at least one candidate
    for (std::size_t k = next; k < candidates.size(); ++k) {
      if (FormIntervalError(g, rows.back(), candidates[k], sMax, aScale) > tolerance) break;
      best = k;
    }
    rows.push_back(candidates[best]);
    next = best + 1;
  }
  return rows;
}

}  // namespace

namespace {

std::vector<double> PlaceSoftEnergies(const Material& m, const std::vector<double>& candidates,
                                      double tolerance) {
  std::vector<double> rows{candidates.front()};
  std::size_t next = 1;
  while (rows.back() < candidates.back()) {
    const double a = rows.back();
    const SoftCoefficients ca = MaterialCoefficients(m, a);
    std::size_t best = next;
    for (std::size_t k = next; k < candidates.size(); ++k) {
      const double b = candidates[k];
      if (IntervalError(m, a, b, ca, MaterialCoefficients(m, b)) > tolerance) break;
      best = k;
    }
    rows.push_back(candidates[best]);
    next = best + 1;
  }
  return rows;
}

// The rows follow smooth curves only: an absorption edge between two rows
// would be smeared over the whole interval, and the energies' three digits
// of MeV (0.1 keV at 10 keV, 1 keV at 100 keV) cannot close in on an edge
// from both sides. No element of the catalogue has one above 5 keV (the
// highest, calcium's K edge, is at 4.04 keV); a material with one is refused.
void RefuseEdgesBetween(const Material& m, double lowKeV, double highKeV) {
  const int shells[] = {K_SHELL,  L1_SHELL, L2_SHELL, L3_SHELL, M1_SHELL,
                        M2_SHELL, M3_SHELL, M4_SHELL, M5_SHELL};
  for (int z : m.elements) {
    for (int shell : shells) {
      xrl_error* error = nullptr;
      const double edge = EdgeEnergy(z, shell, &error);
      if (error != nullptr) {  // the element has no such shell
        xrl_error_free(error);
        continue;
      }
      if (edge >= lowKeV && edge <= highKeV) {
        throw std::runtime_error(m.name + ": an absorption edge of Z=" + std::to_string(z) +
                                 " at " + std::to_string(edge) + " keV lies among the energy rows");
      }
    }
  }
}

}  // namespace

std::vector<double> ChooseSoftEnergies(const Material& material) {
  // Spend all 35 rows: the smallest placement tolerance that fits them,
  // which leaves most of the allowed error as margin.
  const std::vector<double> candidates = EnergyCandidates();
  RefuseEdgesBetween(material, candidates.front(), candidates.back());
  double low = 0, high = INTERPOLATION_TOLERANCE / 2;
  if (PlaceSoftEnergies(material, candidates, high).size() > std::size_t(MAX_SOFT_ROWS)) {
    throw std::runtime_error(material.name + ": energy rows exceed " +
                             std::to_string(MAX_SOFT_ROWS));
  }
  for (int iteration = 0; iteration < 30; ++iteration) {
    const double mid = (low + high) / 2;
    if (PlaceSoftEnergies(material, candidates, mid).size() <= std::size_t(MAX_SOFT_ROWS)) {
      high = mid;
    } else {
      low = mid;
    }
  }
  return PlaceSoftEnergies(material, candidates, high);
}

std::vector<double> ChooseFormX(const Material& material) {
  const FineGrid g = MakeFineGrid(material);
  const std::vector<int> candidates = FormCandidates();
  const double sMax = g.s[FINE_LAST];
  const int fiveKeVLimit = int(LOOKUP_MIN_ENERGY / KEV2ANGST / FINE_STEP);
  const double aScale = g.a[fiveKeVLimit];
  // Rows 0 .. 10 take all but the last row (15). Find the smallest tolerance
  // for which the greedy placement fits.
  const std::size_t allowed = FORM_ROWS - 1;
  double low = 0, high = 1;
  for (int iteration = 0; iteration < 50; ++iteration) {
    const double mid = (low + high) / 2;
    if (PlaceFormRows(g, candidates, mid, sMax, aScale).size() <= allowed) {
      high = mid;
    } else {
      low = mid;
    }
  }
  std::vector<int> rows = PlaceFormRows(g, candidates, high, sMax, aScale);
  // Fill any rows the greedy pass left over by halving the worst interval.
  while (rows.size() < allowed) {
    std::size_t worst = 1;
    double worstError = -1;
    for (std::size_t k = 1; k < rows.size(); ++k) {
      if (rows[k] - rows[k - 1] < 10) continue;
      const double e = FormIntervalError(g, rows[k - 1], rows[k], sMax, aScale);
      if (e > worstError) {
        worstError = e;
        worst = k;
      }
    }
    int mid = (rows[worst - 1] + rows[worst]) / 2;
    mid -= mid % 5;  // keep the row exact in three digits
    rows.insert(rows.begin() + worst, mid);
  }
  std::vector<double> x;
  for (int i : rows) x.push_back(i * FINE_STEP);
  x.push_back(15.0);
  return x;
}

SoftTable MakeSoftTable(const Material& material) {
  SoftTable t;
  t.density = material.density;
  t.energyKeV = ChooseSoftEnergies(material);
  for (double e : t.energyKeV) t.coefficients.push_back(MaterialCoefficients(material, e));
  t.formX = ChooseFormX(material);
  for (double x : t.formX) {
    t.coherentCumulative.push_back(CoherentCumulativeAt(material, x));
    t.incoherentS.push_back(MixtureScatteringFunction(material, x));
  }
  return t;
}

}  // namespace physics_data
