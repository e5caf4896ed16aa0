// The primary dose of a phantom job computed without random numbers: for a
// point, every ray of the rotation that reaches it, the attenuation along the
// ray through the regions it crosses (each medium's coefficient times its
// density scale), the filtration weight, and the energy the first
// interaction leaves there; and the expected air-kerma reference the dose
// is divided by. The source and the run's histories are the phantom
// simulation's: a full rotation (continuous or in equally spaced
// projections), the fan and the whole cone uniform in angle, each energy
// bin's histories as the run's plan gives them.
#pragma once

#include <cstdint>
#include <vector>

#include "phantom_shapes.h"
#include "phantom_simulation.h"
#include "primary_dose.h"

namespace tsl2::check {

class PhantomPrimaryModel {
 public:
  // Prepares the per-bin terms and the reference; problem must outlive the
  // model. batches is the run's (its record says how many).
  PhantomPrimaryModel(const PhantomProblem& problem, int batches, CalculationOptions options = {});

  // Primary deposit density at a point (cm), unfolded: keV/cm^3 over the
  // whole run and its second moment. Zero outside the phantom or the beam.
  DepositDensity At(const Vec3& point) const;

  // The same integrated along Y from yLow to yHigh (cm) at (x, z):
  // keV/cm^2 and its second moment. The cone's edge cuts each source
  // angle's rays at its own height, so the integral is taken per angle up to
  // that edge, with Gauss-Legendre points a few per centimetre: the jump at
  // the edge costs no accuracy.
  DepositDensity AlongY(double x, double z, double yLow, double yHigh) const;

  ReferenceMoments Reference() const { return reference_; }

  // The region of the phantom a point lies in (OUTSIDE when none) and that
  // region's density (g/cm^3), as the engine weighs a cell's mass.
  int RegionAt(const Vec3& point) const;
  double DensityOf(int region) const;

  // The histories the run simulates, by the plan of its batches.
  std::int64_t Histories() const { return histories_; }

  // Source angles the continuous rotation is integrated over: the dose at a
  // point is smooth in the angle apart from the kinks of rays that graze an
  // insert, so the midpoint rule on this many is well below 0.1 %.
  static constexpr int CONTINUOUS_ANGLES = 720;

 private:
  struct Angle {
    double Radians = 0;
    Vec3 Focal;  // cm
  };
  struct BinTerm {
    int Bin = 0;
    double FilterMu = 0;  // 1/cm
    // Histories at each source angle: Base, plus Extra at the first
    // ExtraAngles of them (the round-robin of a projection run).
    double Base = 0;
    double Extra = 0;
    int ExtraAngles = 0;
    std::vector<double> Mu;      // 1/cm per region, the density scale in it
    std::vector<double> Mean;    // keV/cm per region per history and unit of fan x cone angle
    std::vector<double> Square;  // keV^2/cm the same
  };

  // Whether a source angle's fan reaches (x, z), and the filtration beyond
  // the central ray's (cm of filter) of the ray that does.
  bool InFan(const Angle& source, double x, double z, double& extraFiltration) const;
  // Adds the deposit density at point from the source angle k's one ray
  // through it, times weight; inPlane is the point's in-plane distance
  // (cm) from the focal spot.
  void AddRay(std::size_t k, const Vec3& point, double inPlane, double extraFiltration,
              double weight, std::vector<double>& lengths, DepositDensity& sum) const;
  ReferenceMoments ComputeReference() const;

  const PhantomProblem& problem_;
  CalculationOptions options_;
  std::vector<Angle> angles_;
  std::vector<BinTerm> bins_;
  std::vector<double> densities_;  // g/cm^3 by region
  std::int64_t histories_ = 0;
  ReferenceMoments reference_;
};

}  // namespace tsl2::check
