/*
 * Implements the racetrack and the cylinder with inserts as unions of Y prisms, with every
 * distance built from slab and disc spans. Locate classifies a point, and Entry clips the outer
 * span to the forward ray. HowFar first tries the cheap test of the flight's end point, held
 * SURFACE_MARGIN_CM inside, and only falls back to the crossings when that test fails. Symmetry
 * and Mirrors compare the centre with the origin and, for the cylinder, pair up the inserts.
 */
#include "phantom_shapes.h"

#include <algorithm>

namespace tsl2 {

// --- Racetrack ---

RaySpan RacetrackShape::Span(const Vec3& p, const Vec3& d) const {
  const Vec3 q{p.x - centre.x, p.y - centre.y, p.z - centre.z};
  // Works in coordinates relative to the centre: the Y slab bounds the length, and the box is the
  // rectangle |x| <= halfA, |z| <= radius.
  const RaySpan slab = SlabSpan(q.y, d.y, -halfLength, halfLength);
  const RaySpan box =
      Intersect(SlabSpan(q.x, d.x, -halfA, halfA), SlabSpan(q.z, d.z, -radius, radius));
  // Each end is a full disc centred at x = ±halfA. Every such disc lies within the racetrack, so
  // the union with the box is exactly the cross-section.
  const RaySpan left = DiscSpan(q, d, -halfA, 0.0, radius);
  const RaySpan right = DiscSpan(q, d, halfA, 0.0, radius);
  // The cross-section is convex, so the three pieces' spans along a ray
  // join into one.
  RaySpan all{NO_HIT, -NO_HIT};
  // Empty spans are skipped so that their {NO_HIT, -NO_HIT} bounds cannot widen the union. If
  // every piece is empty, `all` stays empty and so does the result.
  for (const RaySpan& s : {box, left, right}) {
    if (s.Empty()) continue;
    all.enter = std::min(all.enter, s.enter);
    all.leave = std::max(all.leave, s.leave);
  }
  return Intersect(all, slab);
}

int RacetrackShape::Locate(const Vec3& p) const {
  const double y = p.y - centre.y;
  const double z = p.z - centre.z;
  if (std::fabs(y) > halfLength || std::fabs(z) > radius) return OUTSIDE;
  const double ax = std::fabs(p.x - centre.x);
  // Between the two disc centres, the |z| test already done is enough.
  if (ax <= halfA) return 0;
  const double dx = ax - halfA;
  // For example, with halfA = 5 and radius = 3, the point x = 7, z = 2 gives dx = 2 and 4 + 4 = 8
  // <= 9, so it is inside.
  return dx * dx + z * z <= radius * radius ? 0 : OUTSIDE;
}

bool RacetrackShape::InsideBy(const Vec3& p, double margin) const {
  const double y = p.y - centre.y;
  const double z = p.z - centre.z;
  // The margin shrinks both the slabs and the disc radius, so a true result means the point is at
  // least margin from every face.
  if (std::fabs(y) > halfLength - margin || std::fabs(z) > radius - margin) return false;
  const double ax = std::fabs(p.x - centre.x);
  if (ax <= halfA) return true;
  const double dx = ax - halfA;
  const double r = radius - margin;
  return dx * dx + z * z <= r * r;
}

Boundary RacetrackShape::HowFar(int, const Vec3& p, const Vec3& d, double limit) const {
  // The cross-section is convex: a flight that ends inside never left.
  if (limit < NO_HIT && InsideBy(Along(p, d, limit), SURFACE_MARGIN_CM)) return {NO_HIT, 0};
  const RaySpan s = Span(p, d);
  // The leave distance is clamped at 0 for a start already on or past the surface, so the distance
  // is never negative.
  return {s.Empty() ? 0.0 : std::max(s.leave, 0.0), OUTSIDE};
}

double RacetrackShape::Entry(const Vec3& p, const Vec3& d) const {
  const RaySpan s = Span(p, d);
  // A span lying wholly behind the start has no entry, and a start already inside enters at 0.
  if (s.Empty() || s.leave <= 0.0) return NO_HIT;
  return std::max(s.enter, 0.0);
}

ScanSymmetry RacetrackShape::Symmetry() const {
  // Only the X and Z offsets break the quarter turn; a Y offset leaves it intact.
  return centre.x == 0.0 && centre.z == 0.0 ? ScanSymmetry::QuarterTurn : ScanSymmetry::None;
}

MirrorPlanes RacetrackShape::Mirrors() const {
  return {centre.x == 0.0, centre.y == 0.0, centre.z == 0.0};
}

// --- Cylinder with inserts ---

RaySpan CylinderShape::BodySpan(const Vec3& p, const Vec3& d) const {
  return Intersect(DiscSpan(p, d, centre.x, centre.z, radius),
                   SlabSpan(p.y, d.y, centre.y - halfLength, centre.y + halfLength));
}

RaySpan CylinderShape::InsertSpan(const CylinderInsertShape& insert, const Vec3& p,
                                  const Vec3& d) const {
  // Insert positions are offsets from the phantom's centre, and each insert's Y slab is centred on
  // centre.y.
  return Intersect(DiscSpan(p, d, centre.x + insert.x, centre.z + insert.z, insert.radius),
                   SlabSpan(p.y, d.y, centre.y - insert.halfLength, centre.y + insert.halfLength));
}

int CylinderShape::Locate(const Vec3& p) const {
  const double dx = p.x - centre.x;
  const double dz = p.z - centre.z;
  const double y = std::fabs(p.y - centre.y);
  if (y > halfLength || dx * dx + dz * dz > radius * radius) return OUTSIDE;
  // The first insert that holds the point wins, so where inserts overlap the lower index is
  // returned, as region i + 1.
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

Boundary CylinderShape::HowFar(int region, const Vec3& p, const Vec3& d, double limit) const {
  if (limit < NO_HIT) {
    // An insert is convex, and so is the body but for the inserts: a flight
    // that ends inside its region and passes clear of every insert never
    // left it.
    const Vec3 end = Along(p, d, limit);
    constexpr double M = SURFACE_MARGIN_CM;
    // In an insert, only that insert's surface bounds the region, so one shrunken point test
    // suffices.
    if (region > 0) {
      const CylinderInsertShape& insert = inserts[static_cast<std::size_t>(region - 1)];
      const double ex = end.x - centre.x - insert.x;
      const double ez = end.z - centre.z - insert.z;
      const double r = insert.radius - M;
      if (std::fabs(end.y - centre.y) <= insert.halfLength - M && ex * ex + ez * ez <= r * r) {
        return {NO_HIT, region};
      }
    } else {
      const double ex = end.x - centre.x;
      const double ez = end.z - centre.z;
      const double r = radius - M;
      bool inside = std::fabs(end.y - centre.y) <= halfLength - M && ex * ex + ez * ez <= r * r;
      // Most flights pass far from the inserts: the box around the flight
      // in the XZ plane clears an insert's box with four comparisons.
      const double xLow = std::min(p.x, end.x) - centre.x;
      const double xHigh = std::max(p.x, end.x) - centre.x;
      const double zLow = std::min(p.z, end.z) - centre.z;
      const double zHigh = std::max(p.z, end.z) - centre.z;
      // The loop stops at the first insert the flight cannot be shown to clear.
      for (std::size_t i = 0; inside && i < inserts.size(); ++i) {
        const CylinderInsertShape& insert = inserts[i];
        // Reach is widened by the margin so the box test never skips an insert that
        // ClearOfCylinder would reject.
        const double reach = insert.radius + M;
        if (xHigh < insert.x - reach || xLow > insert.x + reach || zHigh < insert.z - reach ||
            zLow > insert.z + reach) {
          continue;
        }
        inside =
            ClearOfCylinder(p, d, limit, centre.x + insert.x, centre.z + insert.z, insert.radius,
                            centre.y - insert.halfLength, centre.y + insert.halfLength, M);
      }
      if (inside) return {NO_HIT, 0};
    }
  }
  if (region > 0) {
    const RaySpan s = InsertSpan(inserts[static_cast<std::size_t>(region - 1)], p, d);
    const double out = s.Empty() ? 0.0 : std::max(s.leave, 0.0);
    // Leaving an insert can lead into the body, another insert or outside, so the point just past
    // the exit is located.
    return {out, LocateBeyond(*this, p, d, out)};
  }
  const RaySpan body = BodySpan(p, d);
  // Starts from the body's exit; any insert entered sooner replaces it.
  Boundary nearest{body.Empty() ? 0.0 : std::max(body.leave, 0.0), OUTSIDE};
  // A point on an insert's surface counts as having left it when the ray
  // goes away from it: the insert's span then ends (nearly) where we are.
  constexpr double ON_SURFACE = 1e-12;
  for (std::size_t i = 0; i < inserts.size(); ++i) {
    const RaySpan s = InsertSpan(inserts[i], p, d);
    // A start on an insert's surface heading away gives leave of about 0 and is skipped, so the
    // ray does not re-enter the insert it just left.
    if (s.Empty() || s.leave <= ON_SURFACE) continue;
    const double in = std::max(s.enter, 0.0);
    // Strict < keeps the lower index when two inserts are entered at the same distance.
    if (in < nearest.distance) nearest = {in, static_cast<int>(i) + 1};
  }
  return nearest;
}

double CylinderShape::Entry(const Vec3& p, const Vec3& d) const {
  const RaySpan s = BodySpan(p, d);
  if (s.Empty() || s.leave <= 0.0) return NO_HIT;
  return std::max(s.enter, 0.0);
}

ScanSymmetry CylinderShape::Symmetry() const {
  return centre.x == 0.0 && centre.z == 0.0 && inserts.empty() ? ScanSymmetry::QuarterTurn
                                                               : ScanSymmetry::None;
}

MirrorPlanes CylinderShape::Mirrors() const {
  // Every insert needs its image among the inserts; the inserts are centred
  // on the phantom along Y.
  auto imaged = [&](double sx, double sz) {
    return std::all_of(inserts.begin(), inserts.end(), [&](const CylinderInsertShape& a) {
      return std::any_of(inserts.begin(), inserts.end(), [&](const CylinderInsertShape& b) {
        // Exact double comparison: the image must have the same radius, length and medium at the
        // mirrored x or z.
        return b.x == sx * a.x && b.z == sz * a.z && b.radius == a.radius &&
               b.halfLength == a.halfLength && b.medium.material == a.medium.material &&
               b.medium.densityScale == a.medium.densityScale;
      });
    });
  };
  // The Y plane needs no insert test, because every insert is centred on centre.y.
  return {centre.x == 0.0 && imaged(-1, 1), centre.y == 0.0, centre.z == 0.0 && imaged(1, -1)};
}

}  // namespace tsl2
