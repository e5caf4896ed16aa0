// The generator against xraylib: the committed files are what it writes
// today, and the transport's use of them reproduces xraylib's physics.
#include <gtest/gtest.h>
#include <xraylib.h>

#include <cmath>
#include <numbers>
#include <stdexcept>

#include "material_catalog.h"
#include "physics_data.h"
#include "physics_files.h"

namespace {

const std::filesystem::path DATA_DIR = PHYSICS_DATA_DIR;
const char* const TISSUE = "Tissue, Soft (ICRU four-component)";

TEST(PhysicsDataGenerator, RegeneratedFilesMatchCommittedFiles) {
  EXPECT_EQ(physics_data::IcruSoftText(physics_data::MakeSoftTable(physics_data::SoftTissue())),
            physics_files::ReadBytes(DATA_DIR / "ICRUSoft.dat"));
  EXPECT_EQ(physics_data::AirMuTrText(), physics_files::ReadBytes(DATA_DIR / "AirMUtr.dat"));
  EXPECT_EQ(physics_data::MusText(), physics_files::ReadBytes(DATA_DIR / "Mus.dat"));
}

TEST(PhysicsDataGenerator, FormatEWritesTheEngineRendering) {
  struct Case {
    double value;
    int w, d;
    const char* text;
  };
  const Case cases[] = {
      {0.00123, 9, 3, " .123E-02"},  {1, 9, 3, " .100E+01"},
      {0.5, 9, 3, " .500E+00"},      {0, 9, 3, " .000E+00"},
      {0.9996, 9, 3, " .100E+01"},   {-0.00123, 9, 3, "-.123E-02"},
      {0.1495, 9, 4, ".1495E+00"},   {1.0e100, 9, 3, "*********"},
      {0.0005, 10, 4, " .5000E-03"}, {12345.6, 13, 6, "  .123456E+05"},
      {-1, 8, 3, "********"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(physics_data::FormatE(c.value, c.w, c.d), c.text);
  }
}

// The transport's log-log interpolation of the stored coefficients, in
// single precision, against xraylib at every 0.02 keV from 5 to 150 keV.
TEST(PhysicsDataGenerator, InterpolatedCoefficientsFollowXraylib) {
  const physics_files::Tables t = physics_files::ReadTables(DATA_DIR);
  double worst[3] = {0, 0, 0};
  for (int i = 250; i <= 7500; ++i) {
    const double e = i * 0.02;
    const physics_files::Coefficients c = physics_files::Lookup(t, float(e));
    const double exact[3] = {CS_Rayl_CP(TISSUE, e, nullptr), CS_Compt_CP(TISSUE, e, nullptr),
                             CS_Photo_CP(TISSUE, e, nullptr)};
    const double got[3] = {c.coherent, c.incoherent, c.photo};
    for (int k = 0; k < 3; ++k) worst[k] = std::max(worst[k], std::abs(got[k] / exact[k] - 1));
  }
  EXPECT_LT(worst[0], physics_data::INTERPOLATION_TOLERANCE) << "coherent";
  EXPECT_LT(worst[1], physics_data::INTERPOLATION_TOLERANCE) << "incoherent";
  EXPECT_LT(worst[2], physics_data::INTERPOLATION_TOLERANCE) << "photoelectric";
}

// Mean cos(theta) of xraylib's coherent differential cross section of the tissue.
double ReferenceMeanCos(double e) {
  const int n = 4000;
  double num = 0, den = 0;
  for (int i = 0; i <= n; ++i) {
    const double theta = std::numbers::pi * i / n;
    const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
    const double d = DCS_Rayl_CP(TISSUE, e, theta, nullptr) * std::sin(theta) * w;
    num += d * std::cos(theta);
    den += d;
  }
  return num / den;
}

// The coherent angles the transport samples from the cumulative table carry
// xraylib's angular distribution. A table of the integral of F^2 dx instead
// of F^2 d(x^2) would give a mean of 0.91 instead of 0.63 at 20 keV.
TEST(PhysicsDataGenerator, SampledCoherentAnglesFollowXraylib) {
  const physics_files::Tables t = physics_files::ReadTables(DATA_DIR);
  physics_files::Uniform uniform(20240611);
  const int samples = 200000;  // standard error of the mean below 0.001
  for (float e : {20.0f, 60.0f, 100.0f}) {
    double sum = 0;
    for (int i = 0; i < samples; ++i) sum += physics_files::SampleCoherentCos(t, e, uniform);
    SCOPED_TRACE(e);
    EXPECT_NEAR(sum / samples, ReferenceMeanCos(e), 0.01);
  }
}

// The incoherent rejection's S(x), linearly interpolated between the rows,
// against the tissue's S(x) from xraylib, relative to its maximum.
TEST(PhysicsDataGenerator, InterpolatedScatteringFunctionFollowsXraylib) {
  const physics_files::Tables t = physics_files::ReadTables(DATA_DIR);
  const physics_data::Material tissue = physics_data::SoftTissue();
  double worst = 0;
  for (int i = 1; i < 10000; ++i) {
    const double x = i * 0.001;
    const double exact = physics_data::MixtureScatteringFunction(tissue, x);
    worst = std::max(worst, std::abs(physics_files::IncoherentSAt(t, float(x)) - exact));
  }
  EXPECT_LT(worst / t.incoherentSMax, 0.005);
}

// The file of every material of the catalogue, ICRUSoft.dat included, is
// what the generator writes today.
TEST(PhysicsDataGenerator, RegeneratedMaterialFilesMatchCommittedFiles) {
  for (const tsl2::MaterialEntry& entry : tsl2::MATERIALS) {
    SCOPED_TRACE(std::string(entry.FileName));
    EXPECT_EQ(physics_data::IcruSoftText(
                  physics_data::MakeSoftTable(physics_data::PhantomMaterial(entry.Name))),
              physics_files::ReadBytes(DATA_DIR / std::string(entry.FileName)));
  }
}

// Standard atomic weights (g/mol) of the catalogue's elements, those NIST's
// Z/A values use. xraylib's are rounder (hydrogen 1.01), which would move
// water's Z/A by 2e-4, four times the precision of the check below.
double StandardAtomicWeight(int z) {
  switch (z) {
    case 1:
      return 1.00794;
    case 6:
      return 12.0107;
    case 7:
      return 14.0067;
    case 8:
      return 15.9994;
    case 11:
      return 22.989770;
    case 12:
      return 24.3050;
    case 15:
      return 30.973761;
    case 16:
      return 32.065;
    case 17:
      return 35.453;
    case 18:
      return 39.948;
    case 19:
      return 39.0983;
    case 20:
      return 40.078;
  }
  throw std::runtime_error("no atomic weight for Z=" + std::to_string(z));
}

// A material's composition against what NISTIR 5632 (Table 2) lists for it:
// the mean Z/A over the elements, which an element's fraction typed wrong
// moves (hydrogen's 0.99 against 0.5 for most others; a tenth of a per cent
// of hydrogen moves it by 5e-4), the fractions adding up to one, and the
// catalogue's density. Z/A is tabulated with five digits.
TEST(PhysicsDataGenerator, PhantomMaterialsHaveTheirPublishedComposition) {
  struct Case {
    const char* name;
    double zOverA;
  };
  const Case cases[] = {
      {"soft_tissue", 0.54975},   {"water", 0.55508}, {"pmma", 0.53937},    {"air", 0.49919},
      {"cortical_bone", 0.51478}, {"lung", 0.55048},  {"adipose", 0.55579},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const physics_data::Material m = physics_data::PhantomMaterial(c.name);
    double sum = 0, zOverA = 0;
    for (std::size_t i = 0; i < m.elements.size(); ++i) {
      sum += m.massFractions[i];
      zOverA += m.massFractions[i] * m.elements[i] / StandardAtomicWeight(m.elements[i]);
    }
    EXPECT_NEAR(sum, 1.0, 1e-5);
    EXPECT_NEAR(zOverA, c.zOverA, 2e-5);
    EXPECT_DOUBLE_EQ(m.density, tsl2::MATERIALS[*tsl2::MaterialLabel(c.name) - 1].NominalDensity);
  }
  EXPECT_EQ(std::size(cases), tsl2::MATERIALS.size());
}

// PMMA is taken from xraylib's NIST list; the formula C5H8O2 must give the
// same fractions.
TEST(PhysicsDataGenerator, PmmaFractionsAreThoseOfItsFormula) {
  const physics_data::Material pmma = physics_data::PhantomMaterial("pmma");
  compoundData* formula = CompoundParser("C5H8O2", nullptr);
  ASSERT_NE(formula, nullptr);
  ASSERT_EQ(pmma.elements.size(), std::size_t(formula->nElements));
  for (int i = 0; i < formula->nElements; ++i) {
    SCOPED_TRACE(formula->Elements[i]);
    EXPECT_EQ(pmma.elements[i], formula->Elements[i]);
    EXPECT_NEAR(pmma.massFractions[i], formula->massFractions[i], 2e-4);
  }
  FreeCompoundData(formula);
}

// The rows cannot follow a curve across an absorption edge, so a material
// with one among them is refused rather than written with a smeared jump:
// iodine's K edge at 33.2 keV, lead's L edges at 13 to 16 keV.
TEST(PhysicsDataGenerator, MaterialWithAnEdgeAmongTheRowsIsRefused) {
  const physics_data::Material cases[] = {
      {"iodinated water", {1, 8, 53}, {0.1, 0.85, 0.05}, 1.05},
      {"lead", {82}, {1.0}, 11.35},
  };
  for (const physics_data::Material& m : cases) {
    SCOPED_TRACE(m.name);
    EXPECT_THROW(physics_data::ChooseSoftEnergies(m), std::runtime_error);
  }
}

// Each material's file, read as the transport reads it, against xraylib
// directly (mass-fraction weighted elemental cross sections).
class MaterialTable : public ::testing::TestWithParam<std::string> {
 protected:
  static const tsl2::MaterialEntry& Entry() {
    return tsl2::MATERIALS[*tsl2::MaterialLabel(GetParam()) - 1];
  }
  static physics_files::Tables Read() {
    return physics_files::ReadSoftTable(DATA_DIR / std::string(Entry().FileName));
  }
  static physics_data::Material Composition() { return physics_data::PhantomMaterial(GetParam()); }

  // Sum over the elements of w_i f(Z_i), cm^2/g when f is per gram of element.
  template <typename F>
  static double Weighted(const physics_data::Material& m, F f) {
    double sum = 0;
    for (std::size_t i = 0; i < m.elements.size(); ++i)
      sum += m.massFractions[i] * f(m.elements[i]);
    return sum;
  }
};

std::vector<std::string> CatalogNames() {
  std::vector<std::string> names;
  for (const tsl2::MaterialEntry& entry : tsl2::MATERIALS) names.emplace_back(entry.Name);
  return names;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, MaterialTable, ::testing::ValuesIn(CatalogNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

// The transport's log-log interpolation in single precision, at every
// 0.02 keV from 5 to 150 keV, for each of the three coefficients.
TEST_P(MaterialTable, InterpolatedCoefficientsFollowXraylib) {
  const physics_files::Tables t = Read();
  const physics_data::Material m = Composition();
  double worst[3] = {0, 0, 0};
  for (int i = 250; i <= 7500; ++i) {
    const double e = i * 0.02;
    const physics_files::Coefficients c = physics_files::Lookup(t, float(e));
    const double exact[3] = {Weighted(m, [e](int z) { return CS_Rayl(z, e, nullptr); }),
                             Weighted(m, [e](int z) { return CS_Compt(z, e, nullptr); }),
                             Weighted(m, [e](int z) { return CS_Photo(z, e, nullptr); })};
    const double got[3] = {c.coherent, c.incoherent, c.photo};
    for (int k = 0; k < 3; ++k) {
      worst[k] = std::max(worst[k], std::abs(got[k] / (exact[k] * t.density) - 1));
    }
  }
  EXPECT_LT(worst[0], physics_data::INTERPOLATION_TOLERANCE) << "coherent";
  EXPECT_LT(worst[1], physics_data::INTERPOLATION_TOLERANCE) << "incoherent";
  EXPECT_LT(worst[2], physics_data::INTERPOLATION_TOLERANCE) << "photoelectric";
}

// Total mu/rho from the file over its density against xraylib's own total
// (CS_Total, not the generator's sum of the three parts), at the energies of
// the published spot checks. Lung and adipose tissue, without transcribed
// published rows, rest on this and on the composition check.
TEST_P(MaterialTable, TotalAttenuationFollowsXraylibTotal) {
  const physics_files::Tables t = Read();
  const physics_data::Material m = Composition();
  for (double e : {20.0, 40.0, 60.0, 80.0, 100.0, 150.0}) {
    SCOPED_TRACE(e);
    const physics_files::Coefficients c = physics_files::Lookup(t, float(e));
    const double total = (double(c.coherent) + c.incoherent + c.photo) / t.density;
    const double exact = Weighted(m, [e](int z) { return CS_Total(z, e, nullptr); });
    EXPECT_NEAR(total / exact, 1.0, physics_data::INTERPOLATION_TOLERANCE);
  }
}

// Mean cos(theta) of coherent scattering sampled as the transport does from
// the file's cumulative table, against the material's differential cross
// section from xraylib (for bone, calcium's form factor pulls it forward).
TEST_P(MaterialTable, SampledCoherentAnglesFollowXraylib) {
  const physics_files::Tables t = Read();
  const physics_data::Material m = Composition();
  physics_files::Uniform uniform(20240611);
  const int samples = 200000;  // standard error of the mean below 0.001
  for (float e : {20.0f, 60.0f, 100.0f}) {
    const int n = 4000;
    double num = 0, den = 0;
    for (int i = 0; i <= n; ++i) {
      const double theta = std::numbers::pi * i / n;
      const double w = (i == 0 || i == n) ? 1 : (i % 2 == 1 ? 4 : 2);
      const double d =
          Weighted(m, [&](int z) { return DCS_Rayl(z, e, theta, nullptr); }) * std::sin(theta) * w;
      num += d * std::cos(theta);
      den += d;
    }
    double sum = 0;
    for (int i = 0; i < samples; ++i) sum += physics_files::SampleCoherentCos(t, e, uniform);
    SCOPED_TRACE(e);
    EXPECT_NEAR(sum / samples, num / den, 0.01);
  }
}

// S(x) as the incoherent rejection interpolates it, against the material's
// S(x), relative to its maximum.
TEST_P(MaterialTable, InterpolatedScatteringFunctionFollowsXraylib) {
  const physics_files::Tables t = Read();
  const physics_data::Material m = Composition();
  double worst = 0;
  for (int i = 1; i < 10000; ++i) {
    const double x = i * 0.001;
    const double exact = physics_data::MixtureScatteringFunction(m, x);
    worst = std::max(worst, std::abs(physics_files::IncoherentSAt(t, float(x)) - exact));
  }
  EXPECT_LT(worst / t.incoherentSMax, 0.005);
}

}  // namespace
