#include "phantom_primary.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <variant>

#include "source_sampling.h"

namespace tsl2::check {
namespace {

constexpr double REFERENCE_HALF_WINDOW = 0.5;  // cm at the rotation centre
constexpr double PANEL_CM = 1.0;               // cm per Gauss panel along Y
constexpr int PANEL_POINTS = 3;

// Lengths (cm) of the ray focal + t d in each region of the shape between
// where it enters the phantom and t = reach. Found from the shapes' spans
// rather than by the engine's walk from region to region, so that the walk
// is checked too: a racetrack is convex and one region; a cylinder's body
// keeps what its inserts (inside it and apart, as the job reader demands)
// do not take. False when the ray meets the phantom only past reach.
bool PathLengths(const RacetrackShape& shape, const Vec3& focal, const Vec3& d, double reach,
                 std::vector<double>& lengths) {
  const double entry = shape.Entry(focal, d);
  if (!(entry < NO_HIT) || entry > reach) return false;
  lengths[0] = reach - entry;
  return true;
}

bool PathLengths(const CylinderShape& shape, const Vec3& focal, const Vec3& d, double reach,
                 std::vector<double>& lengths) {
  const RaySpan body = shape.BodySpan(focal, d);
  if (body.Empty() || body.leave <= 0.0) return false;
  const double entry = std::fmax(body.enter, 0.0);
  if (entry > reach) return false;
  double inBody = reach - entry;
  for (std::size_t i = 0; i < shape.inserts.size(); ++i) {
    const RaySpan chord =
        Intersect(shape.InsertSpan(shape.inserts[i], focal, d), RaySpan{entry, reach});
    lengths[i + 1] = chord.Empty() ? 0.0 : chord.leave - chord.enter;
    inBody -= lengths[i + 1];
  }
  lengths[0] = std::fmax(inBody, 0.0);
  return true;
}

// A CT is refused before a model of it is made (see RunPhantomCheck).
bool PathLengths(const VoxelShape&, const Vec3&, const Vec3&, double, std::vector<double>&) {
  throw std::invalid_argument("the primary-dose model takes the analytic phantoms only");
}

// Integrates f over [a, b] with an 8-point Gauss rule on each of two equal
// pieces.
template <class F>
double Integrate(F&& f, double a, double b, const GaussRule& rule) {
  double sum = 0;
  const double width = (b - a) / 2;
  for (int p = 0; p < 2; ++p) {
    const double mid = a + (p + 0.5) * width;
    for (std::size_t i = 0; i < rule.Nodes.size(); ++i) {
      sum += rule.Weights[i] * f(mid + 0.5 * width * rule.Nodes[i]);
    }
  }
  return sum * 0.5 * width;
}

}  // namespace

PhantomPrimaryModel::PhantomPrimaryModel(const PhantomProblem& problem, int batches,
                                         CalculationOptions options)
    : problem_(problem), options_(options) {
  const Conditions& beam = problem.beam;
  const double sad = beam.SourceAxisDistance;
  const int projections = problem.projections;
  const int angleCount = projections > 0 ? projections : CONTINUOUS_ANGLES;
  for (int k = 0; k < angleCount; ++k) {
    // The engine's projection angles; the midpoints of as many equal steps
    // for a continuous rotation.
    const double angle = (k + 0.5) * 2.0 * std::numbers::pi / angleCount;
    angles_.push_back({angle, Vec3{std::sin(angle) * sad, 0.0, -std::cos(angle) * sad}});
  }

  std::vector<RegionMedium> media;
  std::visit(
      [&](const auto& shape) {
        for (int r = 0; r < shape.Regions(); ++r) media.push_back(shape.MediumOf(r));
      },
      problem.shape);
  for (const RegionMedium& m : media) {
    densities_.push_back(problem.mediumDensities[static_cast<std::size_t>(m.material)] *
                         m.densityScale);
  }

  // Every history stands for 1 / (FanAngle x 2 ConeHalfAngle) of ray
  // density per unit of fan and cone angle: both are uniform in angle, the
  // cone over its whole width.
  const double perAngle =
      1.0 / (static_cast<double>(beam.FanAngle) * 2.0 * static_cast<double>(beam.ConeHalfAngle));
  const PhantomPlan plan = PlanPhantomRun(problem, batches);
  histories_ = plan.TotalHistories();
  for (int bin = FIRST_ENERGY_BIN; bin <= ENERGY_BINS; ++bin) {
    const std::int64_t perBatch = plan.perBatch[static_cast<std::size_t>(bin)];
    if (perBatch < 1) continue;
    BinTerm term;
    term.Bin = bin;
    term.FilterMu = problem.filterMu[static_cast<std::size_t>(bin)];
    if (projections > 0) {
      // A batch's histories of the bin go round the projections in turn.
      term.Base = static_cast<double>(batches) * static_cast<double>(perBatch / projections);
      term.Extra = batches;
      term.ExtraAngles = static_cast<int>(perBatch % projections);
    } else {
      term.Base = static_cast<double>(batches) * static_cast<double>(perBatch) / angleCount;
    }
    const float energy = static_cast<float>(bin) * 0.5f;
    for (const RegionMedium& m : media) {
      const TransportTables& tables = *problem.media.tables[static_cast<std::size_t>(m.material)];
      const FlightCoefficients c = tables.CoefficientsAt(energy);
      const RecoilMoments recoil = IncoherentRecoil(tables, energy);
      const double mu = static_cast<double>(c.MuTotal) * m.densityScale;
      // The first interaction leaves the whole energy when photoelectric,
      // the recoil when incoherent, nothing when coherent; the shares do
      // not depend on the density.
      const double photo = c.P1;
      const double incoherent = 1.0 - static_cast<double>(c.P2);
      const double e = energy;
      term.Mu.push_back(mu);
      term.Mean.push_back(perAngle * mu * (photo * e + incoherent * recoil.Mean));
      term.Square.push_back(perAngle * mu * (photo * e * e + incoherent * recoil.MeanSquare));
    }
    bins_.push_back(std::move(term));
  }
  reference_ = ComputeReference();
}

int PhantomPrimaryModel::RegionAt(const Vec3& point) const {
  return std::visit([&](const auto& shape) { return shape.Locate(point); }, problem_.shape);
}

double PhantomPrimaryModel::DensityOf(int region) const {
  return region == OUTSIDE ? 0.0 : densities_[static_cast<std::size_t>(region)];
}

bool PhantomPrimaryModel::InFan(const Angle& source, double x, double z,
                                double& extraFiltration) const {
  const Conditions& beam = problem_.beam;
  // The engine's ray angle is the fan offset less the source angle.
  const double fan = std::remainder(
      std::atan2(x - source.Focal.x, z - source.Focal.z) + source.Radians, 2 * std::numbers::pi);
  const double halfFan = 0.5 * static_cast<double>(beam.FanAngle);
  if (!(fan >= -halfFan && fan < halfFan)) return false;
  extraFiltration = 0;
  if (options_.FiltrationWeight) {
    const auto lateral = static_cast<float>(std::fabs(std::tan(fan)) * beam.SourceAxisDistance);
    extraFiltration = RayFiltration(beam, lateral) - beam.FilterThickness[1];
  }
  return true;
}

void PhantomPrimaryModel::AddRay(std::size_t k, const Vec3& point, double inPlane,
                                 double extraFiltration, double weight,
                                 std::vector<double>& lengths, DepositDensity& sum) const {
  const int region = RegionAt(point);
  if (region == OUTSIDE) return;
  const auto r = static_cast<std::size_t>(region);
  const Vec3& focal = angles_[k].Focal;
  const double reach = std::hypot(inPlane, point.y);
  const Vec3 d{(point.x - focal.x) / reach, point.y / reach, (point.z - focal.z) / reach};
  const bool met =
      std::visit([&](const auto& shape) { return PathLengths(shape, focal, d, reach, lengths); },
                 problem_.shape);
  if (!met) return;
  // Rays per unit volume: a bundle d(fan) d(cone) spreads over reach x
  // in-plane distance per unit length.
  const double jacobian = weight / (reach * inPlane);
  for (const BinTerm& bin : bins_) {
    const double filtration = extraFiltration * bin.FilterMu;
    double depth = filtration;
    for (std::size_t i = 0; i < lengths.size(); ++i) depth += bin.Mu[i] * lengths[i];
    const double histories = bin.Base + (static_cast<int>(k) < bin.ExtraAngles ? bin.Extra : 0.0);
    const double reached = histories * std::exp(-depth) * jacobian;
    sum.Mean += bin.Mean[r] * reached;
    // The second moment carries the filtration weight squared.
    sum.Square += bin.Square[r] * reached * std::exp(-filtration);
  }
}

DepositDensity PhantomPrimaryModel::At(const Vec3& point) const {
  DepositDensity density;
  if (RegionAt(point) == OUTSIDE) return density;
  const double cone = problem_.beam.ConeHalfAngle;
  std::vector<double> lengths(densities_.size(), 0.0);
  for (std::size_t k = 0; k < angles_.size(); ++k) {
    double extraFiltration = 0;
    if (!InFan(angles_[k], point.x, point.z, extraFiltration)) continue;
    const double inPlane = std::hypot(point.x - angles_[k].Focal.x, point.z - angles_[k].Focal.z);
    const double coneAngle = std::atan(point.y / inPlane);
    if (!(coneAngle >= -cone && coneAngle < cone)) continue;
    AddRay(k, point, inPlane, extraFiltration, 1.0, lengths, density);
  }
  return density;
}

DepositDensity PhantomPrimaryModel::AlongY(double x, double z, double yLow, double yHigh) const {
  DepositDensity integral;
  const double tanCone = std::tan(static_cast<double>(problem_.beam.ConeHalfAngle));
  const GaussRule rule = GaussLegendre(PANEL_POINTS);
  std::vector<double> lengths(densities_.size(), 0.0);
  for (std::size_t k = 0; k < angles_.size(); ++k) {
    double extraFiltration = 0;
    if (!InFan(angles_[k], x, z, extraFiltration)) continue;
    const double inPlane = std::hypot(x - angles_[k].Focal.x, z - angles_[k].Focal.z);
    const double edge = inPlane * tanCone;  // cm, the cone's edge above and below
    const double low = std::max(yLow, -edge);
    const double high = std::min(yHigh, edge);
    if (!(high > low)) continue;
    const int panels = std::max(1, static_cast<int>(std::ceil((high - low) / PANEL_CM)));
    const double width = (high - low) / panels;
    for (int p = 0; p < panels; ++p) {
      const double mid = low + (p + 0.5) * width;
      for (std::size_t n = 0; n < rule.Nodes.size(); ++n) {
        const Vec3 point{x, mid + 0.5 * width * rule.Nodes[n], z};
        AddRay(k, point, inPlane, extraFiltration, 0.5 * width * rule.Weights[n], lengths,
               integral);
      }
    }
  }
  return integral;
}

ReferenceMoments PhantomPrimaryModel::ComputeReference() const {
  // Rays through the window: |tan(fan)| SAD <= 0.5 and |tan(cone)| SAD <=
  // 0.5, whatever the source angle and whether or not they meet the
  // phantom. The cone's share is the window's; the fan integral is
  // numerical, in pieces between the filtration table's rows, where the
  // weight has kinks.
  const Conditions& c = problem_.beam;
  const double sad = c.SourceAxisDistance;
  const double windowAngle = std::atan(REFERENCE_HALF_WINDOW / sad);
  const double fanHalf = std::min(windowAngle, 0.5 * static_cast<double>(c.FanAngle));
  const double coneShare =
      std::min(windowAngle, static_cast<double>(c.ConeHalfAngle)) / c.ConeHalfAngle;
  std::vector<double> edges{-fanHalf};
  {
    std::vector<double> breaks{0.0};
    for (int row = 1; row <= c.FilterRowCount + 2; ++row) {
      const double angle = std::atan(c.FilterPosition[static_cast<std::size_t>(row)] / sad);
      breaks.push_back(angle);
      breaks.push_back(-angle);
    }
    std::sort(breaks.begin(), breaks.end());
    for (double b : breaks) {
      if (b > edges.back() && b < fanHalf) edges.push_back(b);
    }
    edges.push_back(fanHalf);
  }
  const GaussRule rule = GaussLegendre(8);

  ReferenceMoments reference;
  for (const BinTerm& bin : bins_) {
    const double histories =
        bin.Base * static_cast<double>(angles_.size()) + bin.Extra * bin.ExtraAngles;
    const double energy = bin.Bin * 0.5;
    const double airMuTr = problem_.airMuTr[static_cast<std::size_t>(bin.Bin)];
    auto contribution = [&](double fan, int power) {
      double weight = 1;
      if (options_.FiltrationWeight) {
        const auto lateral = static_cast<float>(std::fabs(std::tan(fan)) * sad);
        weight = std::exp(-(RayFiltration(c, lateral) - c.FilterThickness[1]) * bin.FilterMu);
      }
      return std::pow(airMuTr * energy * weight, power);
    };
    double first = 0;
    double second = 0;
    for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
      first +=
          Integrate([&](double f) { return contribution(f, 1); }, edges[p], edges[p + 1], rule);
      second +=
          Integrate([&](double f) { return contribution(f, 2); }, edges[p], edges[p + 1], rule);
    }
    // One history's contribution: its mean and mean square.
    const double mean = coneShare * first / c.FanAngle;
    const double meanSquare = coneShare * second / c.FanAngle;
    reference.Mean += histories * mean;
    reference.Variance += histories * (meanSquare - mean * mean);
  }
  return reference;
}

}  // namespace tsl2::check
