#include "physics_data.h"

#include <xraylib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <stdexcept>
#include <string>

#include "material_catalog.h"

namespace physics_data {
namespace {

// Every xraylib call goes through one of these, so a failed call stops the
// generator instead of writing a silent zero into a table.
void Check(xrl_error* error, const char* what, int z, double arg) {
  if (error == nullptr) return;
  std::string message = std::string(what) + "(Z=" + std::to_string(z) + ", " + std::to_string(arg) +
                        "): " + error->message;
  xrl_error_free(error);
  throw std::runtime_error(message);
}

double Photo(int z, double e) {
  xrl_error* error = nullptr;
  double v = CS_Photo(z, e, &error);
  Check(error, "CS_Photo", z, e);
  return v;
}
double Rayleigh(int z, double e) {
  xrl_error* error = nullptr;
  double v = CS_Rayl(z, e, &error);
  Check(error, "CS_Rayl", z, e);
  return v;
}
double Compton(int z, double e) {
  xrl_error* error = nullptr;
  double v = CS_Compt(z, e, &error);
  Check(error, "CS_Compt", z, e);
  return v;
}
double FormFactor(int z, double x) {
  xrl_error* error = nullptr;
  double v = FF_Rayl(z, x, &error);
  Check(error, "FF_Rayl", z, x);
  return v;
}
// xraylib's S(x) tables start at x = 0.001 (except hydrogen's) and refuse
// smaller x; S(x) grows as x^2 from S(0) = 0, so that shape bridges the gap.
double ScatteringFunction(int z, double x) {
  constexpr double TABLE_START = 0.001;  // 1/angstrom
  if (x <= 0) return 0;
  if (x < TABLE_START) {
    return ScatteringFunction(z, TABLE_START) * (x / TABLE_START) * (x / TABLE_START);
  }
  xrl_error* error = nullptr;
  double v = SF_Compt(z, x, &error);
  Check(error, "SF_Compt", z, x);
  return v;
}
double Weight(int z) {
  xrl_error* error = nullptr;
  double v = AtomicWeight(z, &error);
  Check(error, "AtomicWeight", z, 0);
  return v;
}

Material NistMaterial(const char* name, double density) {
  xrl_error* error = nullptr;
  compoundDataNIST* data = GetCompoundDataNISTByName(name, &error);
  Check(error, "GetCompoundDataNISTByName", 0, 0);
  Material m;
  m.name = data->name;
  m.elements.assign(data->Elements, data->Elements + data->nElements);
  m.massFractions.assign(data->massFractions, data->massFractions + data->nElements);
  m.density = density > 0 ? density : data->density;
  FreeCompoundDataNIST(data);
  return m;
}

Material Element(const char* name, int z, double density) {
  return Material{name, {z}, {1.0}, density};
}

struct MassPercent {
  int z;
  double percent;
};

// A material typed in from a published table of mass percentages, which must
// add up to 100: a slip in typing shows here rather than as a few per cent
// in a dose.
Material PercentMaterial(const char* name, std::initializer_list<MassPercent> parts,
                         double density) {
  Material m{name, {}, {}, density};
  double total = 0;
  for (const MassPercent& part : parts) {
    m.elements.push_back(part.z);
    m.massFractions.push_back(part.percent / 100);
    total += part.percent;
  }
  if (std::abs(total - 100) > 1e-9) {
    throw std::runtime_error(std::string(name) + ": mass percentages add up to " +
                             std::to_string(total));
  }
  return m;
}

// ICRU Report 44 (1989) body tissues, percent by mass, as NIST tabulates them
// for its "(ICRU-44)" materials (Hubbell & Seltzer, NISTIR 5632, Table 2).
// xraylib's list holds only the ICRP versions of these tissues: other
// fractions, and traces of Fe and Zn whose K edges (7.1 and 9.7 keV) would
// fall among the energy rows.
Material Icru44Tissue(std::string_view name, double density) {
  if (name == "cortical_bone") {
    return PercentMaterial("Bone, Cortical (ICRU-44)",
                           {{1, 3.4},
                            {6, 15.5},
                            {7, 4.2},
                            {8, 43.5},
                            {11, 0.1},
                            {12, 0.2},
                            {15, 10.3},
                            {16, 0.3},
                            {20, 22.5}},
                           density);
  }
  if (name == "lung") {
    return PercentMaterial("Lung Tissue (ICRU-44)",
                           {{1, 10.3},
                            {6, 10.5},
                            {7, 3.1},
                            {8, 74.9},
                            {11, 0.2},
                            {15, 0.2},
                            {16, 0.3},
                            {17, 0.3},
                            {19, 0.2}},
                           density);
  }
  if (name == "adipose") {
    return PercentMaterial(
        "Adipose Tissue (ICRU-44)",
        {{1, 11.4}, {6, 59.8}, {7, 0.7}, {8, 27.8}, {11, 0.1}, {16, 0.1}, {17, 0.1}}, density);
  }
  throw std::runtime_error("no ICRU 44 composition for material " + std::string(name));
}

// Composite Simpson's rule with n (even) intervals.
double Simpson(const std::function<double(double)>& f, double a, double b, int n) {
  const double h = (b - a) / n;
  double sum = f(a) + f(b);
  for (int i = 1; i < n; ++i) sum += f(a + i * h) * (i % 2 == 1 ? 4 : 2);
  return sum * h / 3;
}

// Fraction of a K-shell photoabsorption's energy carried away by K x-rays:
// omega_K times the mean K-line energy over E. The K share of the
// photoabsorption is the ratio of xraylib's partial to total (both from the
// same subshell data); where those tables end (light elements above about
// 100 keV) the edge jump ratio stands in: there omega_K * E_K / E < 1e-4.
double KFluorescenceEscape(int z, double e) {
  xrl_error* error = nullptr;
  const double edge = EdgeEnergy(z, K_SHELL, &error);
  if (error != nullptr || e <= edge) {
    if (error != nullptr) xrl_error_free(error);
    return 0;
  }
  double share = -1;
  const double partial = CS_Photo_Partial(z, K_SHELL, e, &error);
  if (error == nullptr) {
    const double total = CS_Photo_Total(z, e, &error);
    if (error == nullptr && total > 0) share = partial / total;
  }
  if (error != nullptr) {
    xrl_error_free(error);
    error = nullptr;
  }
  if (!(share > 0 && share <= 1)) {
    const double jump = JumpFactor(z, K_SHELL, &error);
    Check(error, "JumpFactor", z, e);
    share = (jump - 1) / jump;
  }
  const double yield = FluorYield(z, K_SHELL, &error);
  Check(error, "FluorYield", z, e);
  const double rateA = RadRate(z, KA_LINE, &error);
  Check(error, "RadRate", z, KA_LINE);
  const double rateB = RadRate(z, KB_LINE, &error);
  if (error != nullptr) {  // light elements have no K-beta line
    xrl_error_free(error);
    error = nullptr;
  }
  const double energyA = LineEnergy(z, KA_LINE, &error);
  Check(error, "LineEnergy", z, KA_LINE);
  double energyB = 0;
  if (rateB > 0) {
    energyB = LineEnergy(z, KB_LINE, &error);
    Check(error, "LineEnergy", z, KB_LINE);
  }
  const double meanLine = (rateA * energyA + rateB * energyB) / (rateA + rateB);
  return share * yield * meanLine / e;
}

// Mean fraction of the photon energy given to the electron in incoherent
// scattering, averaged over Klein-Nishina times S(x) of element z.
double IncoherentTransferFraction(int z, double e) {
  auto weighted = [z, e](double theta, bool transfer) {
    xrl_error* error = nullptr;
    const double dcs = DCS_KN(e, theta, &error);
    Check(error, "DCS_KN", z, theta);
    const double x = MomentTransf(e, theta, &error);
    Check(error, "MomentTransf", z, theta);
    double w = dcs * ScatteringFunction(z, x) * std::sin(theta);
    if (transfer) {
      const double scattered = e / (1 + e / MEC2 * (1 - std::cos(theta)));
      w *= 1 - scattered / e;
    }
    return w;
  };
  const int n = 2000;
  const double num = Simpson([&](double t) { return weighted(t, true); }, 0, std::numbers::pi, n);
  const double den = Simpson([&](double t) { return weighted(t, false); }, 0, std::numbers::pi, n);
  return num / den;
}

}  // namespace

Material SoftTissue() { return NistMaterial("Tissue, Soft (ICRU four-component)", 1.00); }
Material DryAir() { return NistMaterial("Air, Dry (near sea level)", 0); }

std::vector<Material> FilterMaterials() {
  return {NistMaterial("Water, Liquid", 1.00), Element("Aluminium", 13, 2.699),
          Element("Copper", 29, 8.96), Element("Titanium", 22, 4.54)};
}

Material PhantomMaterial(std::string_view catalogName) {
  for (const tsl2::MaterialEntry& entry : tsl2::MATERIALS) {
    if (entry.Name != catalogName) continue;
    const double density = entry.NominalDensity;
    if (catalogName == "soft_tissue")
      return NistMaterial("Tissue, Soft (ICRU four-component)", density);
    if (catalogName == "water") return NistMaterial("Water, Liquid", density);
    // xraylib's spelling. Its fractions are NIST's for C5H8O2; the formula
    // with xraylib's atomic weights differs by less than 2e-4.
    if (catalogName == "pmma")
      return NistMaterial("Polymethyl Methacralate (Lucite, Perspex)", density);
    if (catalogName == "air") return NistMaterial("Air, Dry (near sea level)", density);
    return Icru44Tissue(catalogName, density);
  }
  throw std::runtime_error("not a material of the catalogue: " + std::string(catalogName));
}

SoftCoefficients MaterialCoefficients(const Material& material, double energyKeV) {
  SoftCoefficients c;
  for (std::size_t i = 0; i < material.elements.size(); ++i) {
    const int z = material.elements[i];
    const double w = material.massFractions[i] * material.density;
    c.coherent += w * Rayleigh(z, energyKeV);
    c.incoherent += w * Compton(z, energyKeV);
    c.photoelectric += w * Photo(z, energyKeV);
  }
  return c;
}

double MixtureFormFactorSquared(const Material& material, double x) {
  double sum = 0;
  for (std::size_t i = 0; i < material.elements.size(); ++i) {
    const int z = material.elements[i];
    const double f = FormFactor(z, x);
    sum += material.massFractions[i] / Weight(z) * f * f;
  }
  return sum;
}

double MixtureScatteringFunction(const Material& material, double x) {
  double sum = 0;
  for (std::size_t i = 0; i < material.elements.size(); ++i) {
    const int z = material.elements[i];
    sum += material.massFractions[i] / Weight(z) * ScatteringFunction(z, x);
  }
  return sum;
}

double CoherentCumulativeAt(const Material& material, double x) {
  if (x <= 0) return 0;
  const int n = 2 * std::max(1, int(std::ceil(x / FINE_STEP)));
  return Simpson([&](double t) { return MixtureFormFactorSquared(material, t) * 2 * t; }, 0, x, n);
}

double MassEnergyTransfer(const Material& material, double energyKeV) {
  double sum = 0;
  for (std::size_t i = 0; i < material.elements.size(); ++i) {
    const int z = material.elements[i];
    const double photo = Photo(z, energyKeV) * (1 - KFluorescenceEscape(z, energyKeV));
    const double incoherent = Compton(z, energyKeV) * IncoherentTransferFraction(z, energyKeV);
    sum += material.massFractions[i] * (photo + incoherent);
  }
  return sum;
}

double LinearAttenuation(const Material& material, double energyKeV) {
  double sum = 0;
  for (std::size_t i = 0; i < material.elements.size(); ++i) {
    const int z = material.elements[i];
    sum += material.massFractions[i] *
           (Photo(z, energyKeV) + Rayleigh(z, energyKeV) + Compton(z, energyKeV));
  }
  return sum * material.density;
}

}  // namespace physics_data
