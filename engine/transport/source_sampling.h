// The X-ray source: the start of one history (ray sampling, entry point,
// direction, filtration weight and the air-kerma reference contribution).
#pragma once

#include <cmath>
#include <cstdint>

#include "conditions.h"
#include "dose_scoring.h"
#include "dose_tally.h"
#include "phantom_geometry.h"
#include "photon_transport.h"
#include "projection_plan.h"
#include "math_constants.h"
#include "random_generator.h"
#include "transport_tables.h"

namespace tsl2 {

// Filtration thickness (cm of filter material) on a ray passing the centre at
// lateralOffset (cm at the source-axis distance), interpolated in the table
// whose row 0 is (0, 0). Past the last row the last thickness holds; an
// offset on a row's position takes that row's thickness.
float RayFiltration(const Conditions& conditions, float lateralOffset);

// The per-history quantities a test may want to look at.
struct HistoryStart {
  bool entered = false;
  float FanOffsetAngle = 0;  // rad
  float ConeAngle = 0;       // rad
  float RayAngle = 0;        // rad
  float RaySlope = 0;
  float LateralOffset = 0;  // cm
  float AxialOffset = 0;    // cm
  bool addedAirKerma = false;
  float AirKermaAmount = 0;  // what was added to the reference, when it was
};

// Run-wide source data: the beam of the conditions.
struct BeamSource {
  explicit BeamSource(const Conditions& c) : conditions(c) {}
  const Conditions& conditions;
};

// What a classic run simulates, built once: the beam, the racetrack of the
// conditions it scans and the medium's tables. The source only aims at the
// geometry; it does not own it.
struct ClassicProblem {
  ClassicProblem(const Conditions& c, const TransportTables& t)
      : source(c), geometry(PhantomGeometry::FromConditions(c)), tables(t) {}
  BeamSource source;
  PhantomGeometry geometry;
  const TransportTables& tables;
};

// Starts one history of energyBin from the focal spot: two draws, the ray, its
// entry point and, when it enters, the photon state, its weight and the
// reference contribution (into tally, classic or fixed). photon is ready for transport when entered
// is true.
template <class Uniforms, class Tally>
HistoryStart StartHistory(const BeamSource& source, const PhantomGeometry& geometry,
                          const TransportTables& tables, float projectionAngle, FocalSpot focal,
                          int energyBin, Uniforms& random, PhotonState& photon, Tally& tally) {
  const Conditions& c = source.conditions;
  HistoryStart h;
  photon.PhotonEnergy = static_cast<float>(energyBin) * 0.5f;
  const float u1 = random.NextUniform();
  const float u2 = random.NextUniform();
  h.FanOffsetAngle = (u1 - 0.5f) * c.FanAngle;
  h.ConeAngle = u2 * c.ConeHalfAngle;
  h.RayAngle = -projectionAngle + h.FanOffsetAngle;
  h.RaySlope = std::tan(h.RayAngle);
  const float tanCone = std::tan(h.ConeAngle);

  SourceRay ray;
  ray.SourceX = focal.SourceX;
  ray.SourceZ = focal.SourceZ;
  ray.RayAngle = h.RayAngle;
  ray.RaySlope = h.RaySlope;
  ray.TanConeAngle = tanCone;
  const RayEntry entry = FindEntryPoint(geometry, ray);
  if (!entry.hit) return h;
  h.entered = true;
  photon.PosX = entry.X;
  photon.PosY = entry.Y;
  photon.PosZ = entry.Z;

  const float dX = photon.PosX - focal.SourceX;
  const float dY = photon.PosY;
  const float dZ = photon.PosZ - focal.SourceZ;
  const float lxy = std::sqrt(dY * dY + dX * dX);
  const float l = std::sqrt(dY * dY + dZ * dZ + dX * dX);
  photon.DirCosZ = dZ / l;
  photon.DirSinZ = lxy / l;
  if (lxy == 0.0f) {
    // A ray along Z has no azimuth of its own.
    photon.DirCosPhi = 1.0f;
    photon.DirSinPhi = 0.0f;
  } else {
    photon.DirCosPhi = dX / lxy;
    photon.DirSinPhi = dY / lxy;
  }

  h.LateralOffset = std::fabs(std::tan(h.FanOffsetAngle) * c.SourceAxisDistance);
  h.AxialOffset = tanCone * c.SourceAxisDistance;
  const float extraFiltration = RayFiltration(c, h.LateralOffset) - c.FilterThickness[1];
  photon.PhotonWeight = std::exp(-(extraFiltration * tables.FilterMu[energyBin]));
  if (InReferenceWindow(h.LateralOffset, h.AxialOffset)) {
    h.AirKermaAmount =
        AddAirKerma(tally, tables.AirMuTr[energyBin], photon.PhotonEnergy, photon.PhotonWeight);
    h.addedAirKerma = true;
  }
  photon.DoseComponent = 1;
  return h;
}

}  // namespace tsl2
