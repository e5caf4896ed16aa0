#include "phantom_regions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <stdexcept>
#include <variant>

namespace tsl2::check {
namespace {

constexpr double REGION_HALF_WIDTH = 1.0;  // cm across X and Z: 2 cm boxes
constexpr double REGION_HALF_DEPTH = 0.5;  // cm along Y on the plane of the source
constexpr double SURFACE_DEPTH = 1.5;      // cm from the surface to a sub-surface box's middle
constexpr double INSERT_GAP = 1.0;         // cm from an insert to the middle of a box beside it
constexpr double CONE_EDGE_MARGIN = 0.25;  // cm between the off-plane box and the cone's edge
constexpr double FAN_EDGE_SHARE = 0.95;    // of the radius the fan covers at every angle
constexpr double LATTICE_STEP = 0.1;       // cm between the points that test a box's medium
constexpr double PANEL = 1.0;              // cm per Gauss panel
constexpr int PANEL_POINTS = 3;

struct Box {
  double Low[3];   // cm
  double High[3];  // cm
};

struct Candidate {
  std::string Name;
  Box Wanted;
};

// The cells that lie wholly inside the wanted box; none when an axis has
// none or the box leaves the grid.
std::optional<PhantomRegion> CellsWithin(const VolumeGrid& grid, const Candidate& c) {
  PhantomRegion region;
  region.Name = c.Name;
  for (int a = 0; a < 3; ++a) {
    const auto i = static_cast<std::size_t>(a);
    const double low = (c.Wanted.Low[a] * 10.0 - grid.originMm[i]) / grid.cellMm[i];
    const double high = (c.Wanted.High[a] * 10.0 - grid.originMm[i]) / grid.cellMm[i];
    const int first = static_cast<int>(std::ceil(low - 1e-9));
    const int last = static_cast<int>(std::floor(high + 1e-9)) - 1;
    if (first < 0 || last >= grid.cells[i] || last < first) return std::nullopt;
    region.First[i] = first;
    region.Last[i] = last;
  }
  return region;
}

// Where along Y (cm) the cone's edge passes a point at in-plane distance
// radius from the rotation axis, on the side nearest a focal spot.
double ConeEdgeAt(const Conditions& beam, double radius) {
  return std::tan(static_cast<double>(beam.ConeHalfAngle)) * (beam.SourceAxisDistance - radius);
}

// The in-plane distance of a box's farthest corner from the rotation axis.
double FarthestRadius(const PhantomRegion& r, const VolumeGrid& grid) {
  double farthest = 0;
  for (int sx = 0; sx < 2; ++sx) {
    for (int sz = 0; sz < 2; ++sz) {
      farthest = std::max(farthest, std::hypot(r.FaceCm(grid, 0, sx), r.FaceCm(grid, 2, sz)));
    }
  }
  return farthest;
}

// True when the cells make a region the check can use: the wanted region of
// the phantom at every point of a fine lattice over the box, and the whole box
// in the fan at every source angle (the integral over the box would have to
// follow the fan's edge; the cone's it follows).
bool Usable(PhantomRegion& r, int wanted, const VolumeGrid& grid, const PhantomProblem& problem,
            const PhantomPrimaryModel& model) {
  const Conditions& beam = problem.beam;
  const double farthest = FarthestRadius(r, grid);
  const double fieldRadius =
      beam.SourceAxisDistance * std::sin(0.5 * static_cast<double>(beam.FanAngle));
  if (farthest > FAN_EDGE_SHARE * fieldRadius) return false;
  int steps[3];
  for (int a = 0; a < 3; ++a) {
    const double extent = r.FaceCm(grid, a, 1) - r.FaceCm(grid, a, 0);
    steps[a] = std::max(1, static_cast<int>(std::ceil(extent / LATTICE_STEP - 1e-9)));
  }
  for (int i = 0; i <= steps[0]; ++i) {
    for (int j = 0; j <= steps[1]; ++j) {
      for (int k = 0; k <= steps[2]; ++k) {
        auto at = [&](int a, int n) {
          const double f = static_cast<double>(n) / steps[a];
          return r.FaceCm(grid, a, 0) * (1 - f) + r.FaceCm(grid, a, 1) * f;
        };
        if (model.RegionAt({at(0, i), at(1, j), at(2, k)}) != wanted) return false;
      }
    }
  }
  r.PhantomRegionIndex = wanted;
  return true;
}

// A box of half-widths (hx, hy, hz) around (x, y, z) (cm).
Box Around(double x, double y, double z, double hx, double hy, double hz) {
  return {{x - hx, y - hy, z - hz}, {x + hx, y + hy, z + hz}};
}

// Distance (cm) from (x, z) on the plane of the source to the phantom's
// surface along the in-plane direction (dx, dz), by the shape's own entry
// of a ray coming back from far out.
double ToSurface(const PhantomProblem& problem, double x, double z, double dx, double dz) {
  constexpr double FAR = 1000;  // cm, beyond any phantom
  const Vec3 start{x + dx * FAR, 0.0, z + dz * FAR};
  const Vec3 back{-dx, 0.0, -dz};
  const double entry =
      std::visit([&](const auto& shape) { return shape.Entry(start, back); }, problem.shape);
  return entry < NO_HIT ? FAR - entry : 0.0;
}

}  // namespace

double PhantomRegion::FaceCm(const VolumeGrid& grid, int axis, int side) const {
  const auto a = static_cast<std::size_t>(axis);
  const int cell = side == 0 ? First[a] : Last[a] + 1;
  return (grid.originMm[a] + cell * grid.cellMm[a]) * 0.1;
}

std::vector<PhantomRegion> PhantomCheckRegions(const PhantomProblem& problem,
                                               const PhantomPrimaryModel& model) {
  const VolumeGrid& grid = problem.grid;
  const Vec3 centre = std::visit([](const auto& shape) { return shape.centre; }, problem.shape);
  const double cx = centre.x;
  const double cz = centre.z;

  std::vector<PhantomRegion> regions;
  // The first of the candidates that makes a usable region in the wanted
  // region of the phantom (0, the body, unless said), under its name.
  auto add = [&](const std::vector<Candidate>& candidates, int wanted = 0) {
    for (const Candidate& c : candidates) {
      std::optional<PhantomRegion> r = CellsWithin(grid, c);
      if (r && Usable(*r, wanted, grid, problem, model)) {
        regions.push_back(*r);
        return true;
      }
    }
    return false;
  };
  // A region away from the centre along the first of the in-plane
  // directions (dx, dz) whose box lands in the wanted medium.
  using Direction = std::array<double, 2>;
  auto along = [&](const std::string& name, const std::vector<Direction>& order, auto place) {
    std::vector<Candidate> candidates;
    for (const Direction& d : order) candidates.push_back({name, place(d[0], d[1])});
    return add(candidates);
  };
  const std::vector<Direction> outwards = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};

  const double h = REGION_HALF_WIDTH;
  const double hy = REGION_HALF_DEPTH;
  // An insert on the axis (a CTDI phantom's centre hole) takes the centre's
  // place: its own region below stands for it.
  add({{"centre", Around(cx, 0, cz, h, hy, h)}});
  along("mid-radius", outwards, [&](double dx, double dz) {
    const double s = 0.5 * ToSurface(problem, cx, cz, dx, dz);
    return Around(cx + dx * s, 0, cz + dz * s, h, hy, h);
  });
  along("lateral", {{1, 0}, {-1, 0}}, [&](double dx, double dz) {
    const double s = 0.5 * ToSurface(problem, cx, cz, dx, dz);
    return Around(cx + dx * s, 0, cz + dz * s, h, hy, h);
  });
  along("sub-surface", outwards, [&](double dx, double dz) {
    const double s = ToSurface(problem, cx, cz, dx, dz) - SURFACE_DEPTH;
    // Half a centimetre deep along the way out, 2 cm across it.
    const double hx = dx != 0 ? 0.5 : h;
    const double hz = dz != 0 ? 0.5 : h;
    return Around(cx + dx * s, 0, cz + dz * s, hx, hy, hz);
  });
  {
    // Beside the centre along Y: from 0.4 of the way to the cone's edge to
    // the margin inside it, at the box's reach.
    const double edge = ConeEdgeAt(problem.beam, std::hypot(std::fabs(cx) + h, std::fabs(cz) + h));
    const double low = 0.4 * edge;
    const double high = edge - CONE_EDGE_MARGIN;
    add({{"off-plane", {{cx - h, low, cz - h}, {cx + h, high, cz + h}}}});
  }

  if (const auto* cylinder = std::get_if<CylinderShape>(&problem.shape)) {
    for (std::size_t i = 0; i < cylinder->inserts.size(); ++i) {
      const CylinderInsertShape& insert = cylinder->inserts[i];
      const std::string name = "insert " + std::to_string(i + 1);
      const double ix = cx + insert.x;
      const double iz = cz + insert.z;
      // Inside: the largest box of 2 cm or less across whose corners the
      // insert holds.
      const double inside = std::min(h, insert.radius / std::sqrt(2.0));
      add({{name, Around(ix, 0, iz, inside, hy, inside)}}, static_cast<int>(i) + 1);
      // Beside it, in the body: 1 cm deep and 2 cm across, outwards from
      // the phantom's axis first.
      const double r = std::hypot(insert.x, insert.z);
      const double ox = r > 0 ? insert.x / r : 1.0;
      const double oz = r > 0 ? insert.z / r : 0.0;
      along("beside " + std::to_string(i + 1), {{ox, oz}, {-ox, -oz}, {-oz, ox}, {oz, -ox}},
            [&](double dx, double dz) {
              const double s = insert.radius + INSERT_GAP;
              const double hx = std::fabs(dx) > std::fabs(dz) ? 0.5 : h;
              const double hz = std::fabs(dx) > std::fabs(dz) ? h : 0.5;
              return Around(ix + dx * s, 0, iz + dz * s, hx, hy, hz);
            });
    }
  }
  if (regions.empty()) {
    throw std::invalid_argument(
        "no region of whole cells in one medium fits on the plane of the source inside the fan "
        "(a phantom off that plane, too narrow a fan, or cells too large)");
  }
  return regions;
}

RegionMoments IntegrateRegion(const PhantomPrimaryModel& model, const VolumeGrid& grid,
                              const PhantomRegion& region) {
  const GaussRule rule = GaussLegendre(PANEL_POINTS);
  // The points and weights (cm) across X and Z; Y is the model's own.
  std::vector<double> points[2];
  std::vector<double> weights[2];
  for (int a = 0; a < 2; ++a) {
    const int axis = a == 0 ? 0 : 2;
    const double low = region.FaceCm(grid, axis, 0);
    const double high = region.FaceCm(grid, axis, 1);
    const int panels = std::max(1, static_cast<int>(std::ceil((high - low) / PANEL - 1e-9)));
    const double width = (high - low) / panels;
    for (int p = 0; p < panels; ++p) {
      const double mid = low + (p + 0.5) * width;
      for (std::size_t n = 0; n < rule.Nodes.size(); ++n) {
        points[a].push_back(mid + 0.5 * width * rule.Nodes[n]);
        weights[a].push_back(0.5 * width * rule.Weights[n]);
      }
    }
  }
  const double yLow = region.FaceCm(grid, 1, 0);
  const double yHigh = region.FaceCm(grid, 1, 1);
  RegionMoments moments;
  for (std::size_t i = 0; i < points[0].size(); ++i) {
    for (std::size_t k = 0; k < points[1].size(); ++k) {
      const double w = weights[0][i] * weights[1][k];
      const DepositDensity d = model.AlongY(points[0][i], points[1][k], yLow, yHigh);
      moments.Mean += w * d.Mean;
      moments.Variance += w * d.Square;
    }
  }
  return moments;
}

}  // namespace tsl2::check
