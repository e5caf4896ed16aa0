#include "phantom_shapes.h"

#include <algorithm>

namespace tsl2 {

RaySpan SlabSpan(double p, double d, double lo, double hi) {
  if (d == 0.0) {
    if (p >= lo && p <= hi) return {};
    return {NO_HIT, -NO_HIT};
  }
  const double a = (lo - p) / d;
  const double b = (hi - p) / d;
  return {std::fmin(a, b), std::fmax(a, b)};
}

RaySpan DiscSpan(const Vec3& p, const Vec3& d, double cx, double cz, double r) {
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
  // The two roots without cancellation: q and c / q.
  const double q = b >= 0.0 ? -(b + root) : -(b - root);
  double t1 = q / a;
  double t2 = q != 0.0 ? c / q : t1;
  if (t1 > t2) std::swap(t1, t2);
  return {t1, t2};
}

// --- Racetrack ---

RaySpan RacetrackShape::Span(const Vec3& p, const Vec3& d) const {
  const Vec3 q{p.x - centre.x, p.y - centre.y, p.z - centre.z};
  const RaySpan slab = SlabSpan(q.y, d.y, -halfLength, halfLength);
  const RaySpan box =
      Intersect(SlabSpan(q.x, d.x, -halfA, halfA), SlabSpan(q.z, d.z, -radius, radius));
  const RaySpan left = DiscSpan(q, d, -halfA, 0.0, radius);
  const RaySpan right = DiscSpan(q, d, halfA, 0.0, radius);
  // The cross-section is convex, so the three pieces' spans along a ray
  // join into one.
  RaySpan all{NO_HIT, -NO_HIT};
  for (const RaySpan& s : {box, left, right}) {
    if (s.Empty()) continue;
    all.enter = std::fmin(all.enter, s.enter);
    all.leave = std::fmax(all.leave, s.leave);
  }
  return Intersect(all, slab);
}

int RacetrackShape::Locate(const Vec3& p) const {
  const double y = p.y - centre.y;
  const double z = p.z - centre.z;
  if (std::fabs(y) > halfLength || std::fabs(z) > radius) return OUTSIDE;
  const double ax = std::fabs(p.x - centre.x);
  if (ax <= halfA) return 0;
  const double dx = ax - halfA;
  return dx * dx + z * z <= radius * radius ? 0 : OUTSIDE;
}

Boundary RacetrackShape::HowFar(int, const Vec3& p, const Vec3& d) const {
  const RaySpan s = Span(p, d);
  return {s.Empty() ? 0.0 : std::fmax(s.leave, 0.0), OUTSIDE};
}

double RacetrackShape::Entry(const Vec3& p, const Vec3& d) const {
  const RaySpan s = Span(p, d);
  if (s.Empty() || s.leave <= 0.0) return NO_HIT;
  return std::fmax(s.enter, 0.0);
}

ScanSymmetry RacetrackShape::Symmetry() const {
  return centre.x == 0.0 && centre.z == 0.0 ? ScanSymmetry::QuarterTurn : ScanSymmetry::None;
}

// --- Cylinder with inserts ---

RaySpan CylinderShape::BodySpan(const Vec3& p, const Vec3& d) const {
  return Intersect(DiscSpan(p, d, centre.x, centre.z, radius),
                   SlabSpan(p.y, d.y, centre.y - halfLength, centre.y + halfLength));
}

RaySpan CylinderShape::InsertSpan(const CylinderInsertShape& insert, const Vec3& p,
                                  const Vec3& d) const {
  return Intersect(DiscSpan(p, d, centre.x + insert.x, centre.z + insert.z, insert.radius),
                   SlabSpan(p.y, d.y, centre.y - insert.halfLength, centre.y + insert.halfLength));
}

int CylinderShape::Locate(const Vec3& p) const {
  const double dx = p.x - centre.x;
  const double dz = p.z - centre.z;
  const double y = std::fabs(p.y - centre.y);
  if (y > halfLength || dx * dx + dz * dz > radius * radius) return OUTSIDE;
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    const CylinderInsertShape& insert = inserts[i];
    const double ix = dx - insert.x;
    const double iz = dz - insert.z;
    if (y <= insert.halfLength && ix * ix + iz * iz <= insert.radius * insert.radius) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

Boundary CylinderShape::HowFar(int region, const Vec3& p, const Vec3& d) const {
  if (region > 0) {
    const RaySpan s = InsertSpan(inserts[static_cast<std::size_t>(region - 1)], p, d);
    const double out = s.Empty() ? 0.0 : std::fmax(s.leave, 0.0);
    return {out, LocateBeyond(*this, p, d, out)};
  }
  const RaySpan body = BodySpan(p, d);
  Boundary nearest{body.Empty() ? 0.0 : std::fmax(body.leave, 0.0), OUTSIDE};
  // A point on an insert's surface counts as having left it when the ray
  // goes away from it: the insert's span then ends (nearly) where we are.
  constexpr double ON_SURFACE = 1e-12;
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    const RaySpan s = InsertSpan(inserts[i], p, d);
    if (s.Empty() || s.leave <= ON_SURFACE) continue;
    const double in = std::fmax(s.enter, 0.0);
    if (in < nearest.distance) nearest = {in, static_cast<int>(i) + 1};
  }
  return nearest;
}

double CylinderShape::Entry(const Vec3& p, const Vec3& d) const {
  const RaySpan s = BodySpan(p, d);
  if (s.Empty() || s.leave <= 0.0) return NO_HIT;
  return std::fmax(s.enter, 0.0);
}

ScanSymmetry CylinderShape::Symmetry() const {
  return centre.x == 0.0 && centre.z == 0.0 && inserts.empty() ? ScanSymmetry::QuarterTurn
                                                               : ScanSymmetry::None;
}

}  // namespace tsl2
