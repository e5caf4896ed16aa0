// The contract every phantom shape keeps, checked on each by the same table:
// a point just short of the boundary distance is still in the region, one
// just past it is in the region the boundary names; a ray's entry point lies
// on the surface; and the racetrack locates points as the classic inside
// test does.
#include "phantom_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "grid_walk.h"
#include "mirror_fold.h"
#include "phantom_geometry.h"
#include "voxel_shape.h"

namespace tsl2 {
namespace {

using AnyShape = std::variant<RacetrackShape, CylinderShape, VoxelShape>;

// A few voxels of unequal sizes, each of its own medium, off the origin.
VoxelShape Voxels(std::array<int, 3> cells, std::array<double, 3> size, std::array<double, 3> low) {
  VoxelShape s;
  s.Place(cells, size, low);
  s.voxels.resize(static_cast<std::size_t>(cells[0] * cells[1] * cells[2]));
  for (std::size_t i = 0; i < s.voxels.size(); ++i) {
    s.voxels[i] = {1.0f + 0.1f * static_cast<float>(i % 3), static_cast<std::uint8_t>(i % 5)};
  }
  return s;
}

// A body of voxels larger than a brick: one medium with a ball of another
// and a few odd voxels in it, in air, so that the walk crosses runs of equal
// voxels, whole bricks of them where surveyed, and single changes.
VoxelShape VoxelBody(bool surveyed) {
  VoxelShape s;
  const std::array<int, 3> n{21, 18, 19};
  s.Place(n, {0.4, 0.7, 0.35}, {-4.0, -6.0, -3.0});
  s.voxels.resize(static_cast<std::size_t>(n[0] * n[1] * n[2]));
  std::size_t i = 0;
  for (int z = 0; z < n[2]; ++z) {
    for (int y = 0; y < n[1]; ++y) {
      for (int x = 0; x < n[0]; ++x, ++i) {
        const double bx = x - 10.0, by = y - 9.0, bz = z - 9.0;
        VoxelMedium m{1.0f, 0};
        if (x < 2 || z > 16) m = {1.0f, 1};
        if (bx * bx + by * by + bz * bz < 16.0) m = {1.3f, 2};
        if (i % 997 == 5) m = {0.9f, 0};
        s.voxels[i] = m;
      }
    }
  }
  if (surveyed) s.SurveyBricks();
  return s;
}

RacetrackShape Racetrack(double a, double b, double length, Vec3 centre = {}) {
  RacetrackShape s;
  s.halfA = a / 2;
  s.radius = b / 2;
  s.halfLength = length / 2;
  s.centre = centre;
  return s;
}

CylinderShape Cylinder(double diameter, double length, Vec3 centre = {},
                       std::vector<CylinderInsertShape> inserts = {}) {
  CylinderShape s;
  s.radius = diameter / 2;
  s.halfLength = length / 2;
  s.centre = centre;
  s.inserts = std::move(inserts);
  for (std::size_t i = 0; i < s.inserts.size(); ++i) s.inserts[i].medium.material = int(i) + 1;
  return s;
}

struct ShapeCase {
  std::string name;
  AnyShape shape;
  friend void PrintTo(const ShapeCase& c, std::ostream* out) { *out << c.name; }
};

std::vector<ShapeCase> Shapes() {
  // The CTDI phantom's holes run its whole length and one touches nothing;
  // the short insert ends inside the body, so rays leave it through a cap.
  const double depth = 16.0 - 1.0;
  std::vector<CylinderInsertShape> holes;
  for (auto [x, z] :
       {std::pair{0.0, 0.0}, {depth, 0.0}, {0.0, depth}, {-depth, 0.0}, {0.0, -depth}}) {
    holes.push_back({x, z, 0.655, 7.5, {}});
  }
  return {
      {"racetrack", Racetrack(10, 20, 40)},
      {"racetrack off centre", Racetrack(4, 12, 30, {3, -2, 1.5})},
      {"flat racetrack", Racetrack(0, 8, 40)},
      {"water cylinder", Cylinder(20, 30)},
      {"cylinder with bone and a short insert",
       Cylinder(20, 30, {1, 0, -2}, {{5, 0, 1.5, 15, {}}, {-4, 3, 2, 3, {}}})},
      {"CTDI 32", Cylinder(32, 15, {}, holes)},
      {"voxels", Voxels({3, 4, 2}, {2.5, 1.0, 4.0}, {-4, -1.5, -3})},
      {"one voxel", Voxels({1, 1, 1}, {0.25, 1.0, 0.25}, {0.5, 0, -0.125})},
      {"voxel body", VoxelBody(false)},
      {"voxel body in bricks", VoxelBody(true)},
  };
}

Vec3 RandomDirection(std::mt19937_64& random) {
  std::normal_distribution<double> n;
  for (;;) {
    const Vec3 d{n(random), n(random), n(random)};
    const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (l > 1e-6) return {d.x / l, d.y / l, d.z / l};
  }
}

class ShapeContract : public testing::TestWithParam<ShapeCase> {};

TEST_P(ShapeContract, BoundaryDistanceEndsTheRegion) {
  std::visit(
      [](const auto& shape) {
        std::mt19937_64 random(11);
        const auto half = shape.HalfExtent();
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        int tested = 0;
        for (int trial = 0; trial < 20000 && tested < 3000; ++trial) {
          const Vec3 p{shape.centre.x + u(random) * half[0], shape.centre.y + u(random) * half[1],
                       shape.centre.z + u(random) * half[2]};
          const int region = shape.Locate(p);
          if (region == OUTSIDE) continue;
          ++tested;
          const Vec3 d = RandomDirection(random);
          // Walk on through every region the ray crosses.
          Vec3 at = p;
          int in = region;
          for (int crossing = 0; crossing < 20 && in != OUTSIDE; ++crossing) {
            const Boundary b = shape.HowFar(in, at, d);
            ASSERT_GE(b.distance, 0.0);
            const double margin = 1e-7;
            if (b.distance > 2 * margin) {
              // A voxel's boundary is where the medium changes: short of it
              // lies the voxel or one of its run.
              const int before = shape.Locate(Along(at, d, b.distance - margin));
              if constexpr (std::is_same_v<std::decay_t<decltype(shape)>, VoxelShape>) {
                ASSERT_NE(before, OUTSIDE);
                EXPECT_EQ(shape.MediumOf(before).material, shape.MediumOf(in).material);
                EXPECT_EQ(shape.MediumOf(before).densityScale, shape.MediumOf(in).densityScale);
              } else {
                EXPECT_EQ(before, in) << "short of the boundary, crossing " << crossing;
              }
            }
            EXPECT_EQ(shape.Locate(Along(at, d, b.distance + margin)), b.next)
                << "past the boundary, crossing " << crossing;
            at = Along(at, d, b.distance);
            in = b.next;
          }
          EXPECT_EQ(in, OUTSIDE) << "a ray must leave the phantom";
        }
        EXPECT_GT(tested, 1000);
      },
      GetParam().shape);
}

// A search bounded by the flight's length finds the same boundary, or
// says only that there is none before the bound.
TEST_P(ShapeContract, BoundedSearchAgreesUpToItsLimit) {
  std::visit(
      [](const auto& shape) {
        std::mt19937_64 random(14);
        const auto half = shape.HalfExtent();
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        int tested = 0;
        for (int trial = 0; trial < 20000 && tested < 2000; ++trial) {
          const Vec3 p{shape.centre.x + u(random) * half[0], shape.centre.y + u(random) * half[1],
                       shape.centre.z + u(random) * half[2]};
          const int region = shape.Locate(p);
          if (region == OUTSIDE) continue;
          ++tested;
          const Vec3 d = RandomDirection(random);
          const Boundary whole = shape.HowFar(region, p, d);
          for (double fraction : {0.0, 0.3, 0.999999, 1.000001, 2.0}) {
            const double limit = whole.distance * fraction;
            const Boundary bounded = shape.HowFar(region, p, d, limit);
            if (bounded.distance > limit && whole.distance > limit) continue;
            EXPECT_NEAR(bounded.distance, whole.distance, 1e-9) << "limit " << limit;
            EXPECT_EQ(bounded.next, whole.next) << "limit " << limit;
          }
        }
        EXPECT_GT(tested, 1000);
      },
      GetParam().shape);
}

TEST_P(ShapeContract, EntryLiesOnTheSurface) {
  std::visit(
      [](const auto& shape) {
        std::mt19937_64 random(12);
        std::uniform_real_distribution<double> angle(0.0, 2 * 3.141592653589793);
        std::uniform_real_distribution<double> u(-1.0, 1.0);
        const auto half = shape.HalfExtent();
        int hits = 0;
        for (int trial = 0; trial < 3000; ++trial) {
          // From a focal spot 60 cm out, towards a point of the shape's box.
          const double a = angle(random);
          const Vec3 source{60 * std::sin(a), 0, -60 * std::cos(a)};
          const Vec3 target{shape.centre.x + u(random) * half[0] * 1.2,
                            shape.centre.y + u(random) * half[1] * 1.2,
                            shape.centre.z + u(random) * half[2] * 1.2};
          Vec3 d{target.x - source.x, target.y - source.y, target.z - source.z};
          const double l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
          d = {d.x / l, d.y / l, d.z / l};
          const double t = shape.Entry(source, d);
          if (!(t < NO_HIT)) {
            // A miss: no point of the line lies in the shape.
            for (double s = 0; s < 120; s += 0.05) {
              ASSERT_EQ(shape.Locate(Along(source, d, s)), OUTSIDE)
                  << "missed ray meets it at " << s;
            }
            continue;
          }
          ++hits;
          EXPECT_EQ(shape.Locate(Along(source, d, t - 1e-7)), OUTSIDE);
          EXPECT_NE(LocateBeyond(shape, source, d, t), OUTSIDE);
        }
        EXPECT_GT(hits, 500);
      },
      GetParam().shape);
}

INSTANTIATE_TEST_SUITE_P(EveryShape, ShapeContract, testing::ValuesIn(Shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           std::string name;
                           for (char c : info.param.name) name += std::isalnum(c) ? c : '_';
                           return name;
                         });

TEST(RacetrackShape, LocatesAsTheClassicInsideTest) {
  PhantomGeometry classic;
  classic.PhantomA = 10;
  classic.HalfPhantomA = 5;
  classic.HalfPhantomB = 10;
  classic.PhantomHalfLength = 20;
  const RacetrackShape shape = Racetrack(10, 20, 40);
  std::mt19937_64 random(13);
  std::uniform_real_distribution<float> u(-1.1f, 1.1f);
  int disagreements = 0;
  for (int i = 0; i < 100000; ++i) {
    const float x = u(random) * 15, y = u(random) * 20, z = u(random) * 10;
    const bool inside = shape.Locate({x, y, z}) != OUTSIDE;
    if (inside != classic.Inside(x, y, z)) ++disagreements;
  }
  // The classic test works in singles: only points within rounding of the
  // surface may decide otherwise.
  EXPECT_LE(disagreements, 2);
}

TEST(CylinderShape, InsertsAndBodyAreTheirOwnRegions) {
  const CylinderShape s = Cylinder(20, 30, {}, {{5, 0, 1.5, 15, {}}});
  EXPECT_EQ(s.Locate({5, 0, 0}), 1);
  EXPECT_EQ(s.Locate({5, 14.9, 1.4}), 1);
  EXPECT_EQ(s.Locate({0, 0, 0}), 0);
  EXPECT_EQ(s.Locate({0, 15.1, 0}), OUTSIDE);
  EXPECT_EQ(s.Locate({10.01, 0, 0}), OUTSIDE);
  // From the axis along +X: into the insert at 3.5 cm, out of it at 6.5 cm,
  // out of the body at 10 cm.
  const Boundary first = s.HowFar(0, {0, 0, 0}, {1, 0, 0});
  EXPECT_NEAR(first.distance, 3.5, 1e-12);
  EXPECT_EQ(first.next, 1);
  const Boundary second = s.HowFar(1, {3.5, 0, 0}, {1, 0, 0});
  EXPECT_NEAR(second.distance, 3.0, 1e-12);
  EXPECT_EQ(second.next, 0);
  const Boundary third = s.HowFar(0, {6.5, 0, 0}, {1, 0, 0});
  EXPECT_NEAR(third.distance, 3.5, 1e-12);
  EXPECT_EQ(third.next, OUTSIDE);
}

TEST(VoxelShape, EachVoxelIsARegionWithItsOwnMedium) {
  const VoxelShape s = Voxels({3, 4, 2}, {2.5, 1.0, 4.0}, {-4, -1.5, -3});
  // Voxel (1, 2, 1): X fastest, then Y, then Z.
  EXPECT_EQ(s.Locate({0, 1, 2}), 1 + 3 * (2 + 4 * 1));
  EXPECT_EQ(s.Locate({-4.01, 0, 0}), OUTSIDE);
  EXPECT_EQ(s.MediumOf(22).material, 22 % 5);
  EXPECT_DOUBLE_EQ(s.MediumOf(22).densityScale, 1.0f + 0.1f * 1);
  // Along -Z from voxel (0, 0, 1): its low face at 1 cm, then voxel (0, 0,
  // 0) and out at -3 cm.
  const Boundary b = s.HowFar(12, {-3, -1, 1.5}, {0, 0, -1});
  EXPECT_DOUBLE_EQ(b.distance, 0.5);
  EXPECT_EQ(b.next, 0);
  EXPECT_EQ(s.HowFar(0, {-3, -1, 1}, {0, 0, -1}).next, OUTSIDE);
}

TEST(VoxelShape, BricksFindTheBoundaryTheVoxelWalkFinds) {
  const VoxelShape plain = VoxelBody(false);
  const VoxelShape bricked = VoxelBody(true);
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const auto half = plain.HalfExtent();
  int crossings = 0;
  for (int trial = 0; trial < 2000; ++trial) {
    Vec3 at{plain.centre.x + u(random) * half[0], plain.centre.y + u(random) * half[1],
            plain.centre.z + u(random) * half[2]};
    const Vec3 d = RandomDirection(random);
    int in = plain.Locate(at);
    while (in != OUTSIDE) {
      const Boundary a = plain.HowFar(in, at, d);
      const Boundary b = bricked.HowFar(in, at, d);
      ASSERT_EQ(a.next, b.next);
      ASSERT_NEAR(a.distance, b.distance, 1e-9);
      at = Along(at, d, a.distance);
      in = a.next;
      ++crossings;
    }
  }
  EXPECT_GT(crossings, 2000);
  // The map holds whole bricks of one medium and marks the mixed ones.
  const auto uniform = std::count_if(bricked.brickMedia.begin(), bricked.brickMedia.end(),
                                     [](const VoxelBrick& b) { return b.uniform; });
  EXPECT_GT(uniform, 0);
  EXPECT_LT(uniform, static_cast<std::ptrdiff_t>(bricked.brickMedia.size()));
}

TEST(ShapeSymmetry, OnlyACentredShapeWithoutInsertsRepeatsEveryQuarterTurn) {
  EXPECT_EQ(Racetrack(10, 20, 40).Symmetry(), ScanSymmetry::QuarterTurn);
  EXPECT_EQ(Racetrack(10, 20, 40, {1, 0, 0}).Symmetry(), ScanSymmetry::None);
  EXPECT_EQ(Cylinder(20, 30).Symmetry(), ScanSymmetry::QuarterTurn);
  EXPECT_EQ(Cylinder(20, 30, {}, {{5, 0, 1, 30, {}}}).Symmetry(), ScanSymmetry::None);
}

TEST(ShapeSymmetry, AMirrorPlaneNeedsTheImageOfEveryInsert) {
  auto same = [](CylinderShape s) {
    for (CylinderInsertShape& insert : s.inserts) insert.medium.material = 1;
    return s;
  };
  const CylinderInsertShape east{5, 0, 1, 30, {}};
  const CylinderInsertShape west{-5, 0, 1, 30, {}};
  const CylinderInsertShape north{0, 5, 1, 30, {}};
  const CylinderInsertShape south{0, -5, 1, 30, {}};
  CylinderShape westBone = same(Cylinder(20, 30, {}, {east, west}));
  westBone.inserts[1].medium.material = 2;
  const struct {
    const char* name;
    MirrorPlanes planes;
    MirrorPlanes expected;
  } cases[] = {
      {"centred racetrack", Racetrack(10, 20, 40).Mirrors(), {true, true, true}},
      {"racetrack moved along Y", Racetrack(10, 20, 40, {0, 2, 0}).Mirrors(), {true, false, true}},
      {"one insert on +X", same(Cylinder(20, 30, {}, {east})).Mirrors(), {false, true, true}},
      {"inserts on +X and -X",
       same(Cylinder(20, 30, {}, {east, west})).Mirrors(),
       {true, true, true}},
      {"the -X insert of another material", westBone.Mirrors(), {false, true, true}},
      {"CTDI holes",
       same(Cylinder(32, 15, {}, {{0, 0, 0.655, 7.5, {}}, east, west, north, south})).Mirrors(),
       {true, true, true}},
      {"cylinder moved along X", Cylinder(20, 30, {1, 0, 0}).Mirrors(), {false, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.planes, c.expected) << c.name;
}

}  // namespace
}  // namespace tsl2

namespace tsl2 {
namespace {

// The grid walk against the plain way: many points along the piece, each in
// the cell its coordinates fall in.
TEST(GridWalk, ChordsAreThePieceSharedAmongTheCellsItCrosses) {
  std::mt19937_64 random(14);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const VolumeGrid grids[] = {
      {{10, 4, 8}, {2, 5, 2}, {-10, -10, -8}, GridFold::None},
      {{7, 3, 5}, {1.5, 4, 3}, {-3, 2, -7.5}, GridFold::None},
  };
  for (const VolumeGrid& grid : grids) {
    const GridWalk walk = GridWalk::Of(grid);
    for (int trial = 0; trial < 200; ++trial) {
      const Vec3 p{u(random) * 2, u(random) * 2, u(random) * 2};  // cm, inside or near the grid
      const Vec3 d = RandomDirection(random);
      const double length = 3.0 * (u(random) + 1.0);
      std::map<std::size_t, double> walked;
      std::size_t last = SIZE_MAX;
      double total = 0;
      WalkGrid(walk, p, d, length, [&](std::size_t cell, double chord) {
        ASSERT_GE(chord, 0.0);
        ASSERT_NE(cell, last) << "a cell visited twice in a row";
        last = cell;
        walked[cell] += chord;
        total += chord;
      });
      constexpr int POINTS = 20000;
      std::map<std::size_t, double> sampled;
      double inside = 0;
      for (int i = 0; i < POINTS; ++i) {
        const Vec3 q = Along(p, d, (i + 0.5) * length / POINTS);
        const double at[3] = {q.x * 10, q.y * 10, q.z * 10};
        int index[3];
        bool in = true;
        for (int a = 0; a < 3; ++a) {
          const double g = (at[a] - grid.originMm[a]) / grid.cellMm[a];
          in = in && g >= 0 && g < grid.cells[a];
          index[a] = static_cast<int>(std::floor(g));
        }
        if (!in) continue;
        sampled[grid.Index(index[0], index[1], index[2])] += length / POINTS;
        inside += length / POINTS;
      }
      EXPECT_NEAR(total, inside, 2.0 * length / POINTS);
      for (const auto& [cell, chord] : sampled) {
        EXPECT_NEAR(walked[cell], chord, 2.0 * length / POINTS) << "cell " << cell;
      }
    }
  }
}

// The folded walk against the whole one: each folded cell gets the chords
// of all its images, on grids of even and odd counts (an odd one has a
// middle cell on the plane).
TEST(MirrorFold, AFoldedCellGetsTheChordsOfItsImages) {
  std::mt19937_64 random(15);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const VolumeGrid grids[] = {
      {{10, 4, 8}, {2, 5, 2}, {-10, -10, -8}, GridFold::None},
      {{7, 3, 5}, {1.5, 4, 3}, {-5.25, -6, -7.5}, GridFold::None},
  };
  for (const VolumeGrid& grid : grids) {
    const MirrorFold fold = MirrorFold::Of(grid, {true, true, true});
    ASSERT_TRUE(fold.Any());
    const GridWalk whole = GridWalk::Of(grid);
    const GridWalk folded = GridWalk::Of(fold.scoring);
    auto foldedCell = [&](std::size_t cell) {
      const int ix = static_cast<int>(cell % static_cast<std::size_t>(grid.cells[0]));
      const std::size_t rest = cell / static_cast<std::size_t>(grid.cells[0]);
      const int iy = static_cast<int>(rest % static_cast<std::size_t>(grid.cells[1]));
      const int iz = static_cast<int>(rest / static_cast<std::size_t>(grid.cells[1]));
      return fold.scoring.Index(fold.Folded(0, ix), fold.Folded(1, iy), fold.Folded(2, iz));
    };
    for (int trial = 0; trial < 300; ++trial) {
      const Vec3 p{u(random) * 1.5, u(random) * 1.5, u(random) * 1.5};
      const Vec3 d = RandomDirection(random);
      const double length = 3.0 * (u(random) + 1.0);
      std::map<std::size_t, double> expected;
      WalkGrid(whole, p, d, length,
               [&](std::size_t cell, double chord) { expected[foldedCell(cell)] += chord; });
      std::map<std::size_t, double> walked;
      WalkMirroredGrid(folded, fold.mirrored, p, d, length, [&](std::size_t cell, double chord) {
        ASSERT_LT(cell, fold.scoring.CellCount());
        walked[cell] += chord;
      });
      for (const auto& [cell, chord] : expected) {
        EXPECT_NEAR(walked[cell], chord, 1e-9) << "folded cell " << cell;
      }
      for (const auto& [cell, chord] : walked) {
        EXPECT_NEAR(expected[cell], chord, 1e-9) << "folded cell " << cell;
      }
    }
    // Handed back, every cell gets its share and the whole is kept.
    std::vector<double> sums(fold.scoring.CellCount());
    for (std::size_t c = 0; c < sums.size(); ++c) sums[c] = 1.0 + static_cast<double>(c);
    const std::vector<double> back = fold.Unfold(sums, 1);
    double before = 0;
    double after = 0;
    for (double v : sums) before += v;
    for (double v : back) after += v;
    EXPECT_NEAR(after, before, 1e-9 * before);
  }
}

TEST(MirrorFold, OnlyAGridCentredOnThePlaneFolds) {
  const VolumeGrid offCentre{{10, 4, 8}, {2, 5, 2}, {-8, -10, -8}, GridFold::None};
  const MirrorFold fold = MirrorFold::Of(offCentre, {true, true, false});
  EXPECT_EQ(fold.mirrored, (std::array<bool, 3>{false, true, false}));
  EXPECT_EQ(fold.scoring.cells, (std::array<int, 3>{10, 2, 8}));
  EXPECT_EQ(fold.scoring.originMm, (std::array<double, 3>{-8, 0, -8}));
}

}  // namespace
}  // namespace tsl2
