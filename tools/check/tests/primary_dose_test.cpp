#include "primary_dose.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "check_regions.h"
#include "check_test_support.h"
#include "dose_tally.h"
#include "photon_transport.h"
#include "random_generator.h"
#include "source_sampling.h"
#include "transport_tables.h"

namespace tsl2::check {
namespace {

using testing::DataDir;
using testing::ExampleJob;
using testing::TestUniforms;

// The example job's model, built once for the tests that only look at it;
// the conditions it refers to live as long as it does.
const PrimaryDoseModel& ExampleModel() {
  static const Conditions conditions = ReadConditions(ExampleJob());
  static const PrimaryDoseModel model(conditions, ReadPhysicsTables(DataDir()));
  return model;
}

TEST(GaussLegendreTest, IntegratesPolynomialsUpToDegreeTwoNMinusOneExactly) {
  for (int n = 1; n <= 8; ++n) {
    SCOPED_TRACE(n);
    const GaussRule rule = GaussLegendre(n);
    for (int degree = 0; degree <= 2 * n - 1; ++degree) {
      double sum = 0;
      for (std::size_t i = 0; i < rule.Nodes.size(); ++i) {
        sum += rule.Weights[i] * std::pow(rule.Nodes[i], degree);
      }
      const double exact = degree % 2 == 1 ? 0.0 : 2.0 / (degree + 1);
      EXPECT_NEAR(sum, exact, 1e-13) << "degree " << degree;
    }
  }
}

// The deterministic recoil moments against the engine's own incoherent
// sampler, fed with independent uniform numbers: agreement within four
// standard errors of the sample means.
TEST(IncoherentRecoilTest, MatchesTheEngineSamplersMeanAndMeanSquare) {
  const PhysicsTables tables = ReadPhysicsTables(DataDir());
  const auto transport = std::make_unique<const TransportTables>(PrepareTransportTables(tables));
  TestUniforms random(12345);
  constexpr int SAMPLES = 200000;
  for (float energy : {10.0f, 30.0f, 60.0f, 120.0f, 150.0f}) {
    SCOPED_TRACE(energy);
    double sum = 0, sumSquare = 0, sumFourth = 0;
    for (int i = 0; i < SAMPLES; ++i) {
      const ScatterOutcome outcome = SampleIncoherent(*transport, energy, random);
      const double recoil = energy - outcome.ScatteredEnergy;
      sum += recoil;
      sumSquare += recoil * recoil;
      sumFourth += recoil * recoil * recoil * recoil;
    }
    const double mean = sum / SAMPLES;
    const double meanSquare = sumSquare / SAMPLES;
    const double meanError = std::sqrt((meanSquare - mean * mean) / SAMPLES);
    const double squareError = std::sqrt((sumFourth / SAMPLES - meanSquare * meanSquare) / SAMPLES);
    const RecoilMoments moments = IncoherentRecoil(*transport, energy);
    EXPECT_NEAR(moments.Mean, mean, 4 * meanError);
    EXPECT_NEAR(moments.MeanSquare, meanSquare, 4 * squareError);
  }
}

// Drives the engine's own source sampling (StartHistory, no transport) for
// every step and bin of a job and compares its air-kerma reference sum with
// the deterministic expectation, within four predicted standard errors. The
// narrow beam puts an eighth of its rays through the window, so the window's
// edges are tested to a fraction of a per cent.
TEST(PrimaryDoseModelTest, ReferenceMatchesTheEnginesSourceSampling) {
  struct Beam {
    float rotation, axial;  // cm
    double largestError;    // relative, predicted
  };
  for (const Beam& beam : {Beam{40, 10, 0.015}, Beam{4, 2, 0.003}}) {
    SCOPED_TRACE(beam.rotation);
    Conditions conditions = ReadConditions(ExampleJob());
    conditions.HistoryCount = 3.0e6f;
    conditions.BeamWidthRotation = beam.rotation;
    conditions.BeamWidthAxial = beam.axial;
    DeriveQuantities(conditions);
    const PhysicsTables tables = ReadPhysicsTables(DataDir());
    const PrimaryDoseModel model(conditions, tables);

    const auto transport = std::make_unique<const TransportTables>(PrepareTransportTables(tables));
    const BeamSource source(conditions);
    const PhantomGeometry geometry = PhantomGeometry::FromConditions(conditions);
    RandomGenerator random;
    auto tally = std::make_unique<DoseTally>();
    PhotonState photon;
    for (int step = 1; step <= PROJECTION_STEPS; ++step) {
      const float angle = ProjectionAngleOf(step);
      const FocalSpot focal = FocalSpotAt(angle, conditions.SourceAxisDistance);
      for (int bin = FIRST_ENERGY_BIN; bin <= conditions.TopEnergyBin; ++bin) {
        for (std::int32_t h = 0; h < BinHistories(conditions, bin); ++h) {
          StartHistory(source, geometry, *transport, angle, focal, bin, random, photon, *tally);
        }
      }
    }
    const ReferenceMoments expected = model.Reference();
    const double sigma = std::sqrt(expected.Variance);
    EXPECT_LT(sigma / expected.Mean, beam.largestError);
    EXPECT_NEAR(tally->AirKermaReference, expected.Mean, 4 * sigma);
  }
}

TEST(PrimaryDoseModelTest, DepositDensityIsZeroOutsideThePhantomAndTheBeam) {
  const PrimaryDoseModel& model = ExampleModel();
  struct Case {
    const char* what;
    double x, y, z;
    bool dose;
  };
  const Case cases[] = {
      {"centre", 0.05, 0.25, 0.05, true},
      {"beyond the flat face", 0.5, 0.25, 10.05, false},
      {"beyond the half-disc", 19.5, 0.25, 5.0, false},
      {"inside the half-disc", 15.0, 0.25, 5.0, true},
      {"below Y = 0: the cone is simulated on +Y only", 0.05, -0.25, 0.05, false},
      {"past the cone's edge", 0.05, 6.5, 0.05, false},
      {"inside the cone", 0.05, 4.5, 0.05, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DepositDensity d = model.At(c.x, c.y, c.z);
    EXPECT_EQ(d.Mean > 0, c.dose);
    EXPECT_EQ(d.Square > 0, c.dose);
  }
}

TEST(PrimaryDoseModelTest, FoldedDensityCollectsTheFourMirrorImagesOnPositiveY) {
  const PrimaryDoseModel& model = ExampleModel();
  const double x = 3.05, y = 1.25, z = 4.05;
  double sum = 0;
  for (double sx : {1.0, -1.0}) {
    for (double sz : {1.0, -1.0}) sum += model.At(sx * x, y, sz * z).Mean;
  }
  EXPECT_DOUBLE_EQ(model.FoldedAt(x, y, z).Mean, sum);
  EXPECT_DOUBLE_EQ(model.FoldedAt(-x, -y, -z).Mean, sum);
  // The source circles on one side, so the images differ.
  EXPECT_NE(model.At(x, y, z).Mean, model.At(-x, y, -z).Mean);
}

TEST(PrimaryDoseModelTest, FindsTheCellsThatAnEdgeOfTheBeamCrosses) {
  const PrimaryDoseModel& model = ExampleModel();
  struct Case {
    const char* what;
    double x, y, z;
    bool nearEdge;
  };
  const Case cases[] = {
      {"the centre", 0.05, 0.25, 0.05, false},
      // The fan's edge of the first step, 60 cm from its focal spot.
      {"on the fan's edge", 19.17, 0.25, 1.41, true},
      {"a cm inside the fan's edge", 18.2, 0.25, 1.41, false},
      // The cone's edge lies at 5 cm above the centre.
      {"a mm below the cone's edge", 0.05, 4.9, 0.05, true},
      {"1.25 cm below the cone's edge", 0.05, 3.75, 0.05, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(model.NearBeamEdge(c.x, c.y, c.z, 0.05, 0.25, 0.05), c.nearEdge);
  }
}

// The cell centres the check integrates with against two points per cell and
// axis, region by region: the scheme's own error stays far below the 2 %
// the comparison allows.
TEST(PrimaryDoseModelTest, CellCentresIntegrateTheRegionsToATenthOfAPerMille) {
  const PrimaryDoseModel& model = ExampleModel();
  for (const Region& region : CheckRegions(model.conditions())) {
    SCOPED_TRACE(region.Name);
    double centres = 0;
    double finer = 0;
    for (const CellMoments& cell : IntegrateCells(model, region, 1)) centres += cell.Mean;
    for (const CellMoments& cell : IntegrateCells(model, region, 2)) finer += cell.Mean;
    EXPECT_NEAR(centres / finer, 1.0, 1e-4);
  }
}

}  // namespace
}  // namespace tsl2::check
