#include "primary_dose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "photon_transport.h"

namespace tsl2::check {
namespace {

constexpr double REFERENCE_HALF_WINDOW = 0.5;  // cm at the source-axis distance

// Integrates f over [a, b] with an n-point Gauss rule on each of panels
// equal pieces.
template <class F>
double Integrate(F&& f, double a, double b, const GaussRule& rule, int panels) {
  double sum = 0;
  const double width = (b - a) / panels;
  for (int p = 0; p < panels; ++p) {
    const double mid = a + (p + 0.5) * width;
    for (std::size_t i = 0; i < rule.Nodes.size(); ++i) {
      sum += rule.Weights[i] * f(mid + 0.5 * width * rule.Nodes[i]);
    }
  }
  return sum * 0.5 * width;
}

// The pieces of [a, b] between the sorted break points that fall inside it.
std::vector<double> Pieces(double a, double b, std::vector<double> breaks) {
  std::vector<double> edges{a};
  std::sort(breaks.begin(), breaks.end());
  for (double x : breaks) {
    if (x > edges.back() && x < b) edges.push_back(x);
  }
  edges.push_back(b);
  return edges;
}

}  // namespace

GaussRule GaussLegendre(int n) {
  // Newton's iteration on the Legendre polynomial from the usual cosine
  // start; converges to the last bit in a few steps for small n.
  GaussRule rule;
  rule.Nodes.resize(static_cast<std::size_t>(n));
  rule.Weights.resize(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    double x = std::cos(std::numbers::pi * (i + 0.75) / (n + 0.5));
    double derivative = 0;
    for (int iteration = 0; iteration < 100; ++iteration) {
      double p0 = 1;
      double p1 = x;
      for (int k = 2; k <= n; ++k) {
        const double p2 = ((2 * k - 1) * x * p1 - (k - 1) * p0) / k;
        p0 = p1;
        p1 = p2;
      }
      derivative = n * (x * p1 - p0) / (x * x - 1);
      const double dx = p1 / derivative;
      x -= dx;
      if (std::fabs(dx) < 1e-16) break;
    }
    rule.Nodes[static_cast<std::size_t>(i)] = x;
    rule.Weights[static_cast<std::size_t>(i)] = 2 / ((1 - x * x) * derivative * derivative);
  }
  return rule;
}

RecoilMoments IncoherentRecoil(const TransportTables& tables, float energy) {
  // Integrated over t = sin(theta / 2), in which x = t E / 12.4 is linear:
  // S(x) is linear between its table rows, so pieces split at the rows (and
  // at x = 10, where the test stops) carry smooth integrands only.
  const double e = energy;
  const double k = e / ELECTRON_REST_ENERGY;
  const double tPerX = ENERGY_TO_INVERSE_LENGTH / e;
  std::vector<double> breaks{INCOHERENT_TEST_LIMIT * tPerX};
  for (int j = 1; j <= FORM_ROWS; ++j) breaks.push_back(tables.FormX[j] * tPerX);
  const std::vector<double> edges = Pieces(0.0, 1.0, breaks);
  const GaussRule rule = GaussLegendre(8);

  auto density = [&](double t, int power) {
    const double cosTheta = 1 - 2 * t * t;
    const double ratio = 1 / (1 + k * (1 - cosTheta));  // E' / E
    const double kleinNishina = ratio * ratio * (ratio + 1 / ratio - (1 - cosTheta * cosTheta));
    const float x = static_cast<float>(t / tPerX);
    const double acceptance =
        x < INCOHERENT_TEST_LIMIT ? tables.IncoherentSAt(x) / tables.IncoherentSMax : 1.0;
    const double recoil = e * (1 - ratio);
    // d(cos theta) = 4 t dt
    return 4 * t * kleinNishina * acceptance * std::pow(recoil, power);
  };
  double norm = 0;
  double first = 0;
  double second = 0;
  for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
    norm += Integrate([&](double t) { return density(t, 0); }, edges[p], edges[p + 1], rule, 2);
    first += Integrate([&](double t) { return density(t, 1); }, edges[p], edges[p + 1], rule, 2);
    second += Integrate([&](double t) { return density(t, 2); }, edges[p], edges[p + 1], rule, 2);
  }
  return {first / norm, second / norm};
}

PrimaryDoseModel::PrimaryDoseModel(const Conditions& conditions, const PhysicsTables& tables,
                                   CalculationOptions options)
    : conditions_(conditions),
      options_(options),
      transport_(std::make_unique<const TransportTables>(PrepareTransportTables(tables))),
      geometry_(PhantomGeometry::FromConditions(conditions)) {
  // The engine samples the fan offset and the cone angle uniformly in angle,
  // so every history stands for 1 / (FanAngle x ConeHalfAngle) of ray density
  // per unit of fan and cone angle.
  const double perAngle =
      1.0 / (static_cast<double>(conditions.FanAngle) * conditions.ConeHalfAngle);
  for (int bin = FIRST_ENERGY_BIN; bin <= std::min(conditions.TopEnergyBin, ENERGY_BINS); ++bin) {
    const std::int32_t histories = BinHistories(conditions, bin);
    if (histories < 1) continue;
    const FlightCoefficients& mu = transport_->BinCoefficients[bin];
    const double energy = bin * 0.5;
    const RecoilMoments recoil = IncoherentRecoil(*transport_, static_cast<float>(energy));
    // The first interaction deposits the whole energy when it is
    // photoelectric (u2 < P1), the recoil when incoherent (u2 >= P2), and
    // nothing when coherent.
    const double photo = mu.P1;
    const double incoherent = 1.0 - mu.P2;
    BinTerm term;
    term.Bin = bin;
    term.MuTotal = mu.MuTotal;
    term.FilterMu = transport_->FilterMu[bin];
    term.Mean = histories * perAngle * mu.MuTotal * (photo * energy + incoherent * recoil.Mean);
    term.Square = histories * perAngle * mu.MuTotal *
                  (photo * energy * energy + incoherent * recoil.MeanSquare);
    bins_.push_back(term);
  }
  for (int s = 0; s < PROJECTION_STEPS; ++s) {
    steps_[static_cast<std::size_t>(s)].ProjectionAngle = ProjectionAngleOf(s + 1);
    steps_[static_cast<std::size_t>(s)].Focal = FocalSpotAt(
        steps_[static_cast<std::size_t>(s)].ProjectionAngle, conditions.SourceAxisDistance);
  }
  reference_ = ComputeReference();
}

DepositDensity PrimaryDoseModel::At(double x, double y, double z) const {
  DepositDensity density;
  if (y < 0) return density;
  if (!geometry_.Inside(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z))) {
    return density;
  }
  const Conditions& c = conditions_;
  for (const Step& step : steps_) {
    const double dx = x - step.Focal.SourceX;
    const double dz = z - step.Focal.SourceZ;
    const double inPlane = std::hypot(dx, dz);  // cm, focal spot to point in X-Z
    // The one ray through the point: its direction in the plane of rotation
    // and its angle towards +Y, as the engine's two draws would make them.
    const double rayAngle = std::atan2(dx, dz);
    const double fanOffset = rayAngle + step.ProjectionAngle;
    if (!(fanOffset >= -0.5 * c.FanAngle && fanOffset < 0.5 * c.FanAngle)) continue;
    const double tanCone = y / inPlane;
    if (!(std::atan(tanCone) < c.ConeHalfAngle)) continue;

    SourceRay ray;
    ray.SourceX = step.Focal.SourceX;
    ray.SourceZ = step.Focal.SourceZ;
    ray.RayAngle = static_cast<float>(rayAngle);
    ray.RaySlope = std::tan(ray.RayAngle);
    ray.TanConeAngle = static_cast<float>(tanCone);
    const RayEntry entry = FindEntryPoint(geometry_, ray);
    if (!entry.hit) continue;
    const double ex = entry.X - step.Focal.SourceX;
    const double ez = entry.Z - step.Focal.SourceZ;
    const double toEntry = std::sqrt(ex * ex + static_cast<double>(entry.Y) * entry.Y + ez * ez);
    const double toPoint = std::sqrt(inPlane * inPlane + y * y);
    double path = toPoint - toEntry;  // cm in the phantom before the point
    // An entry beyond the point (by more than rounding) means the engine's
    // photon starts past it: no primary dose from this ray.
    if (path < -1e-4) continue;
    path = std::max(path, 0.0);

    double extraFiltration = 0;  // cm of filter material beyond the central ray's
    if (options_.FiltrationWeight) {
      const float lateralOffset =
          std::fabs(std::tan(static_cast<float>(fanOffset)) * c.SourceAxisDistance);
      extraFiltration = RayFiltration(c, lateralOffset) - c.FilterThickness[1];
    }
    // Rays per unit volume: a ray bundle d(fan) d(cone) spreads over
    // r^2 cos(cone) = r x in-plane distance per unit length.
    const double jacobian = 1.0 / (toPoint * inPlane);
    for (const BinTerm& bin : bins_) {
      const double filtration = extraFiltration * bin.FilterMu;
      const double reach = std::exp(-(bin.MuTotal * path + filtration));
      density.Mean += bin.Mean * reach * jacobian;
      density.Square += bin.Square * reach * std::exp(-filtration) * jacobian;
    }
  }
  return density;
}

DepositDensity PrimaryDoseModel::FoldedAt(double x, double y, double z) const {
  DepositDensity sum;
  for (double sx : {1.0, -1.0}) {
    for (double sz : {1.0, -1.0}) {
      const DepositDensity d = At(sx * std::fabs(x), std::fabs(y), sz * std::fabs(z));
      sum.Mean += d.Mean;
      sum.Square += d.Square;
    }
  }
  return sum;
}

bool PrimaryDoseModel::NearBeamEdge(double x, double y, double z, double hx, double hy,
                                    double hz) const {
  const Conditions& c = conditions_;
  const double inPlaneHalf = std::hypot(hx, hz);  // cm, the box's reach in X-Z
  for (double sx : {1.0, -1.0}) {
    for (double sz : {1.0, -1.0}) {
      for (const Step& step : steps_) {
        const double dx = sx * std::fabs(x) - step.Focal.SourceX;
        const double dz = sz * std::fabs(z) - step.Focal.SourceZ;
        const double inPlane = std::hypot(dx, dz);
        // Angles the box spans as seen from the focal spot, doubled for
        // safety; the box is small against its distance from the focal spot.
        const double fanReach = 2 * inPlaneHalf / inPlane;
        const double fanOffset = std::atan2(dx, dz) + step.ProjectionAngle;
        if (std::fabs(std::fabs(fanOffset) - 0.5 * c.FanAngle) < fanReach) return true;
        const double cone = std::atan(std::fabs(y) / inPlane);
        const double coneReach = 2 * (hy + inPlaneHalf * std::fabs(y) / inPlane) / inPlane;
        if (std::fabs(cone - c.ConeHalfAngle) < coneReach) return true;
      }
    }
  }
  return false;
}

ReferenceMoments PrimaryDoseModel::ComputeReference() const {
  // Rays through the window: |tan(fan) D| <= 0.5 and tan(cone) D <= 0.5. The
  // cone integral is the window's cone width; the fan integral is numerical,
  // in pieces between the filtration table's rows, where the weight has kinks.
  const Conditions& c = conditions_;
  const double distance = c.SourceAxisDistance;
  const double fanHalf =
      std::min(std::atan(REFERENCE_HALF_WINDOW / distance), 0.5 * static_cast<double>(c.FanAngle));
  const double coneWidth =
      std::min(std::atan(REFERENCE_HALF_WINDOW / distance), static_cast<double>(c.ConeHalfAngle));
  const double perAngle = 1.0 / (static_cast<double>(c.FanAngle) * c.ConeHalfAngle);
  std::vector<double> breaks{0.0};
  for (int r = 1; r <= c.FilterRowCount + 2; ++r) {
    const double angle = std::atan(c.FilterPosition[static_cast<std::size_t>(r)] / distance);
    breaks.push_back(angle);
    breaks.push_back(-angle);
  }
  const std::vector<double> edges = Pieces(-fanHalf, fanHalf, breaks);
  const GaussRule rule = GaussLegendre(8);

  ReferenceMoments reference;
  for (int bin = FIRST_ENERGY_BIN; bin <= std::min(c.TopEnergyBin, ENERGY_BINS); ++bin) {
    const std::int32_t histories = BinHistories(c, bin);
    if (histories < 1) continue;
    const double energy = bin * 0.5;
    const double airMuTr = transport_->AirMuTr[bin];
    const double filterMu = transport_->FilterMu[bin];
    for (const Step& step : steps_) {
      auto contribution = [&](double fanOffset, int power) {
        SourceRay ray;
        ray.SourceX = step.Focal.SourceX;
        ray.SourceZ = step.Focal.SourceZ;
        ray.RayAngle = static_cast<float>(fanOffset - step.ProjectionAngle);
        ray.RaySlope = std::tan(ray.RayAngle);
        if (!FindEntryPoint(geometry_, ray).hit) return 0.0;  // a miss adds nothing
        double weight = 1;
        if (options_.FiltrationWeight) {
          const float lateralOffset =
              std::fabs(std::tan(static_cast<float>(fanOffset)) * c.SourceAxisDistance);
          weight = std::exp(-(RayFiltration(c, lateralOffset) - c.FilterThickness[1]) * filterMu);
        }
        return std::pow(airMuTr * energy * weight, power);
      };
      double first = 0;
      double second = 0;
      for (std::size_t p = 0; p + 1 < edges.size(); ++p) {
        first += Integrate([&](double f) { return contribution(f, 1); }, edges[p], edges[p + 1],
                           rule, 2);
        second += Integrate([&](double f) { return contribution(f, 2); }, edges[p], edges[p + 1],
                            rule, 2);
      }
      // Mean and variance of one history's contribution, times the histories.
      const double mean = perAngle * coneWidth * first;
      const double meanSquare = perAngle * coneWidth * second;
      reference.Mean += histories * mean;
      reference.Variance += histories * (meanSquare - mean * mean);
    }
  }
  return reference;
}

}  // namespace tsl2::check
