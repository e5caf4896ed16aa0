// The primary dose of a job computed without random numbers: the expected
// energy that unscattered photons leave at their first interaction, from the
// same source sampling, entry-point rules, filtration weights and interaction
// tables as the engine, and the expected air-kerma reference it is divided by.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "conditions.h"
#include "phantom_geometry.h"
#include "physics_tables.h"
#include "source_sampling.h"
#include "transport_tables.h"

namespace tsl2::check {

struct CalculationOptions {
  // False leaves the filtration (bow-tie) weight out: a deliberately wrong
  // beam model, to show that the check notices one.
  bool FiltrationWeight = true;
};

// First and second moment of the energy (keV) the engine's incoherent sampler
// gives the recoil electron at one photon energy: Klein-Nishina times
// S(x) / S(max) below x = 10, as its rejection test accepts.
struct RecoilMoments {
  double Mean = 0;        // keV
  double MeanSquare = 0;  // keV^2
};
RecoilMoments IncoherentRecoil(const TransportTables& tables, float energy);

// Expected deposit per unit volume and its second moment at one point.
struct DepositDensity {
  double Mean = 0;    // keV / cm^3 over the whole run
  double Square = 0;  // keV^2 / cm^3: the variance density of the run's tally
};

// Expected air-kerma reference sum and its variance over the run.
struct ReferenceMoments {
  double Mean = 0;      // keV x unit of AirMuTr
  double Variance = 0;  // its square
};

class PrimaryDoseModel {
 public:
  // Prepares the per-bin terms and the reference; conditions must outlive
  // the model, tables need not.
  PrimaryDoseModel(const Conditions& conditions, const PhysicsTables& tables,
                   CalculationOptions options = {});

  // Primary deposit density at (x, y, z) (cm) from all projection steps; the
  // point as it stands, no folding. Zero outside the phantom or the beam.
  DepositDensity At(double x, double y, double z) const;

  // The same summed over the four mirror images a folded cell collects the
  // primary dose of: (+-x, y, +-z). Rays never go below Y = 0, so the images
  // at -y get no primary dose; y is taken as |y|.
  DepositDensity FoldedAt(double x, double y, double z) const;

  // True when an edge of the fan or of the cone passes through, or close
  // to, the box of half-widths (hx, hy, hz) (cm) around (x, y, z) for some
  // projection step and mirror image: the dose jumps there, so a box needs
  // more than its centre to be integrated.
  bool NearBeamEdge(double x, double y, double z, double hx, double hy, double hz) const;

  ReferenceMoments Reference() const { return reference_; }

  const Conditions& conditions() const { return conditions_; }

 private:
  struct BinTerm {
    int Bin = 0;
    double MuTotal = 0;   // 1/cm, the bin's flight coefficient
    double FilterMu = 0;  // 1/cm
    double Mean = 0;      // histories x keV/cm per unit of fan x cone angle
    double Square = 0;    // histories x keV^2/cm per unit of fan x cone angle
  };
  struct Step {
    float ProjectionAngle = 0;  // rad
    FocalSpot Focal;
  };

  ReferenceMoments ComputeReference() const;

  const Conditions& conditions_;
  CalculationOptions options_;
  std::unique_ptr<const TransportTables> transport_;
  PhantomGeometry geometry_;
  std::vector<BinTerm> bins_;
  std::array<Step, PROJECTION_STEPS> steps_{};
  ReferenceMoments reference_;
};

// Gauss-Legendre nodes and weights on [-1, 1], for n = 1 to 8.
struct GaussRule {
  std::vector<double> Nodes;
  std::vector<double> Weights;
};
GaussRule GaussLegendre(int n);

}  // namespace tsl2::check
