// The phantoms of phantom jobs behind one contract, in the manner of a
// region-based geometry library: a point is located in a region (each region
// one medium) or outside; from a point in a region, the distance along a
// direction to the region's boundary and the region beyond; the distance at
// which a ray from outside enters; and the symmetry a scan plan may use.
// Lengths in cm, on the engine's axes (X across, Y the rotation axis, Z
// through the thickness), origin at the rotation centre.
//
// Every shape is a union of prisms along Y (a disc or a box in the XZ plane
// times a Y slab), so all the distances come from the two interval helpers
// below. Doubles throughout: a boundary crossing must land on the boundary.
//
// HowFar takes the length the photon will fly if nothing stops it: a
// boundary beyond that length is of no use to the transport, so a shape may
// stop looking there and answer any distance greater than it (NO_HIT, or
// where its search ended), the region then its own. Most flights end inside
// their region, and proving that costs a point test instead of the
// crossings, or a walk over the voxels the flight itself crosses instead of
// those up to the next change of medium.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace tsl2 {

struct Vec3 {
  double x = 0;
  double y = 0;
  double z = 0;
};
inline Vec3 Along(const Vec3& p, const Vec3& d, double t) {
  return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t};
}

inline constexpr int OUTSIDE = -1;
inline constexpr double NO_HIT = std::numeric_limits<double>::infinity();

// The part of a ray p + t d inside a convex piece: t from `enter` to `leave`.
struct RaySpan {
  double enter = -NO_HIT;
  double leave = NO_HIT;
  bool Empty() const { return !(leave > enter); }
};
// std::max and std::min rather than fmax and fmin: no span bound is ever
// NaN, and these inline.
inline RaySpan Intersect(RaySpan a, RaySpan b) {
  return {std::max(a.enter, b.enter), std::min(a.leave, b.leave)};
}

// The ray within lo <= coordinate <= hi along one axis.
inline RaySpan SlabSpan(double p, double d, double lo, double hi) {
  if (d == 0.0) {
    if (p >= lo && p <= hi) return {};
    return {NO_HIT, -NO_HIT};
  }
  const double a = (lo - p) / d;
  const double b = (hi - p) / d;
  return {std::min(a, b), std::max(a, b)};
}

// The ray within the infinite cylinder along Y of radius r around (cx, cz).
inline RaySpan DiscSpan(const Vec3& p, const Vec3& d, double cx, double cz, double r) {
  const double px = p.x - cx;
  const double pz = p.z - cz;
  const double a = d.x * d.x + d.z * d.z;
  const double c = px * px + pz * pz - r * r;
  if (a == 0.0) {
    // Along the axis: inside for ever or never.
    if (c <= 0.0) return {};
    return {NO_HIT, -NO_HIT};
  }
  const double b = px * d.x + pz * d.z;  // half the linear coefficient
  const double discriminant = b * b - a * c;
  if (discriminant < 0.0) return {NO_HIT, -NO_HIT};
  const double root = std::sqrt(discriminant);
  // The two roots without cancellation: q / a and c / q.
  const double q = b >= 0.0 ? -(b + root) : -(b - root);
  double t1 = q / a;
  double t2 = q != 0.0 ? c / q : t1;
  if (t1 > t2) std::swap(t1, t2);
  return {t1, t2};
}

// From a point in a region, the way out of it.
struct Boundary {
  double distance = 0;  // cm, never negative
  int next = OUTSIDE;   // the region beyond
};

// How far inside a shape's surface the end of a flight must lie for a shape
// to answer without the crossings: far beyond the rounding of any crossing's
// distance (1e-14 cm at these sizes), far below any length that matters, so
// the answer is the one the crossings would have given.
inline constexpr double SURFACE_MARGIN_CM = 1e-9;

// Whether the straight piece from p along d over length stays farther than
// margin from the cylinder along Y of radius r around (cx, cz), or off its Y
// slab from yLow to yHigh: no crossing of it on the piece.
inline bool ClearOfCylinder(const Vec3& p, const Vec3& d, double length, double cx, double cz,
                            double r, double yLow, double yHigh, double margin) {
  const double y1 = p.y + d.y * length;
  if (std::max(p.y, y1) < yLow - margin || std::min(p.y, y1) > yHigh + margin) return true;
  // The point of the piece nearest the axis in the XZ plane.
  const double wx = cx - p.x;
  const double wz = cz - p.z;
  const double a = d.x * d.x + d.z * d.z;
  double s = 0;
  if (a > 0.0) s = std::clamp((wx * d.x + wz * d.z) / a, 0.0, length);
  const double ex = wx - s * d.x;
  const double ez = wz - s * d.z;
  const double clear = r + margin;
  return ex * ex + ez * ez > clear * clear;
}

// Which turn of the source repeats the dose: a phantom that is symmetric in
// X and Z about the rotation axis lets a scan use a quarter turn.
enum class ScanSymmetry { None, QuarterTurn };

// Which of the planes X = 0, Y = 0 and Z = 0 a shape is its own mirror image
// in (the rotation centre at the origin).
using MirrorPlanes = std::array<bool, 3>;

// A region's medium: an index into the run's materials and the density as a
// multiple of the density its data file was made for.
struct RegionMedium {
  int material = 0;
  double densityScale = 1.0;
};

// The racetrack: a rectangle of width a between two half-discs of diameter
// b, along Y for its length. One region.
struct RacetrackShape {
  double halfA = 0;       // cm
  double radius = 0;      // cm, b / 2
  double halfLength = 0;  // cm
  Vec3 centre;
  RegionMedium medium;

  int Regions() const { return 1; }
  const RegionMedium& MediumOf(int) const { return medium; }
  int Locate(const Vec3& p) const;
  Boundary HowFar(int region, const Vec3& p, const Vec3& d, double limit = NO_HIT) const;
  double Entry(const Vec3& p, const Vec3& d) const;
  ScanSymmetry Symmetry() const;
  MirrorPlanes Mirrors() const;
  // Half-widths of the box that holds the shape, about its centre (cm).
  std::array<double, 3> HalfExtent() const { return {halfA + radius, halfLength, radius}; }

 private:
  RaySpan Span(const Vec3& p, const Vec3& d) const;
  // Inside, at least margin from the surface.
  bool InsideBy(const Vec3& p, double margin) const;
};

// A cylinder along Y with cylindrical inserts parallel to it, each centred
// on the phantom's middle along Y. Region 0 is the body, region i the i-th
// insert.
struct CylinderInsertShape {
  double x = 0;  // cm, from the phantom's axis
  double z = 0;
  double radius = 0;
  double halfLength = 0;
  RegionMedium medium;
};

struct CylinderShape {
  double radius = 0;      // cm
  double halfLength = 0;  // cm
  Vec3 centre;
  RegionMedium medium;
  std::vector<CylinderInsertShape> inserts;

  int Regions() const { return 1 + static_cast<int>(inserts.size()); }
  const RegionMedium& MediumOf(int region) const {
    return region == 0 ? medium : inserts[static_cast<std::size_t>(region - 1)].medium;
  }
  int Locate(const Vec3& p) const;
  Boundary HowFar(int region, const Vec3& p, const Vec3& d, double limit = NO_HIT) const;
  double Entry(const Vec3& p, const Vec3& d) const;
  ScanSymmetry Symmetry() const;
  MirrorPlanes Mirrors() const;
  std::array<double, 3> HalfExtent() const { return {radius, halfLength, radius}; }

  RaySpan BodySpan(const Vec3& p, const Vec3& d) const;
  RaySpan InsertSpan(const CylinderInsertShape& insert, const Vec3& p, const Vec3& d) const;
};

// The region a point a hair past distance t along a ray lies in: where a
// crossing leads when the boundary itself cannot say.
template <class Shape>
int LocateBeyond(const Shape& shape, const Vec3& p, const Vec3& d, double t) {
  return shape.Locate(Along(p, d, t + 1e-9 * (1.0 + std::fabs(t))));
}

}  // namespace tsl2
