#include "physics_data.h"

#include <cstdio>
#include <string>

#include "fixed_format.h"

namespace physics_data {
namespace {

namespace pf = tsl2::physics_files;
constexpr double MEV_PER_KEV = 1e-3;

}  // namespace

std::string FormatE(double value, int w, int d) { return tsl2::fixed_format::FormatE(value, w, d); }

double RoundedE(double value, int d) { return std::stod(FormatE(value, d + 8, d)); }

namespace {

// A value in its column's width with the column's written digits.
std::string Put(double value, const pf::Column& column) {
  return FormatE(value, column.Width, column.WrittenDigits);
}

// The density of line 2 with as few decimals as give it back exactly, but
// at least two: ICRUSoft.dat has always said " 1.00".
std::string DensityText(double density) {
  char text[32];
  for (int decimals = 2;; ++decimals) {
    std::snprintf(text, sizeof text, " %.*f", decimals, density);
    if (std::stod(text) == density || decimals >= 9) return text;
  }
}

}  // namespace

std::string IcruSoftText(const SoftTable& t) {
  std::string out;
  char line[32];
  std::snprintf(line, sizeof line, "%5zu\r\n", t.energyKeV.size());
  out += line;
  out += DensityText(t.density) + "\r\n";  // g/cm^3, that of the linear coefficients
  for (std::size_t r = 0; r < t.energyKeV.size(); ++r) {
    const SoftCoefficients& c = t.coefficients[r];
    out += Put(t.energyKeV[r] * MEV_PER_KEV, pf::SOFT_ENERGY) + Put(c.coherent, pf::SOFT_COHERENT) +
           Put(c.incoherent, pf::SOFT_INCOHERENT) + Put(c.photoelectric, pf::SOFT_PHOTOELECTRIC) +
           "\r\n";
  }
  for (std::size_t r = 0; r < t.formX.size(); ++r) {
    out += Put(t.formX[r], pf::FORM_X) +
           Put(t.coherentCumulative[r], pf::FORM_COHERENT_CUMULATIVE) +
           Put(t.incoherentS[r], pf::FORM_INCOHERENT_S) + "\r\n";
  }
  return out;
}

std::string AirMuTrText() {
  const Material air = DryAir();
  std::string out;
  for (int i = 1; i <= ENERGY_BINS; ++i) {
    const double e = ENERGY_BIN_WIDTH * i;
    // Nine columns hold the bin energy in MeV with four digits and no blank.
    out += Put(e * MEV_PER_KEV, pf::AIR_ENERGY) + Put(MassEnergyTransfer(air, e), pf::AIR_MU_TR) +
           "\r\n";
  }
  return out;
}

std::string MusText() {
  const std::vector<Material> materials = FilterMaterials();
  std::string out;
  for (int i = 1; i <= ENERGY_BINS; ++i) {
    const double e = ENERGY_BIN_WIDTH * i;
    out += Put(e * MEV_PER_KEV, pf::MUS_ENERGY);
    for (std::size_t m = 0; m < materials.size(); ++m)
      out += Put(LinearAttenuation(materials[m], e), pf::MUS_MATERIAL[m]);
    out += "\r\n";
  }
  return out;
}

}  // namespace physics_data
