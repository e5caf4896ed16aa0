// The classic octant run of the example racetrack against the same racetrack
// run as a phantom job, region by region: the check's regions and a few
// more (lateral, in the rounded end, beyond the beam's edge along the body
// axis, where all the dose is scattered). The total dose is compared with
// the errors both runs give for it, the primary dose with the classic
// sidecar's errors and the phantom job's predicted by the deterministic
// calculation. Prints a table; exit status 0 when every row agrees within
// 3 sigma + 1 %, 1 when one does not, 2 for bad input.
// Usage: classic_against_phantom CLASSIC_FOLDER RESULT.tsl2 JOB.json
#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "check_error.h"
#include "check_regions.h"
#include "classic_comparison.h"
#include "phantom_primary.h"
#include "phantom_run.h"
#include "printable_text.h"
#include "result_reader.h"
#include "sidecar_reader.h"

namespace {

using namespace tsl2;
using namespace tsl2::check;

// True when the phantom job is the classic job's racetrack and beam: a
// comparison of two other problems would say nothing.
std::string Differences(const Conditions& c, const PhantomProblem& p) {
  std::string differences;
  auto differ = [&](const char* what, double classic, double phantom) {
    if (std::fabs(classic - phantom) > 1e-6 * std::fmax(1.0, std::fabs(classic))) {
      char line[160];
      std::snprintf(line, sizeof line, "\n  %s: classic %g, phantom job %g", what, classic,
                    phantom);
      differences += line;
    }
  };
  const auto* racetrack = std::get_if<RacetrackShape>(&p.shape);
  if (racetrack == nullptr) return "\n  the phantom job's phantom is not a racetrack";
  differ("half a (cm)", c.HalfPhantomA, racetrack->halfA);
  differ("b / 2 (cm)", c.HalfPhantomB, racetrack->radius);
  differ("half length (cm)", c.PhantomHalfLength, racetrack->halfLength);
  differ("centre x (cm)", 0, racetrack->centre.x);
  differ("centre y (cm)", 0, racetrack->centre.y);
  differ("centre z (cm)", 0, racetrack->centre.z);
  differ("SAD (cm)", c.SourceAxisDistance, p.beam.SourceAxisDistance);
  differ("fan angle (rad)", c.FanAngle, p.beam.FanAngle);
  differ("cone half angle (rad)", c.ConeHalfAngle, p.beam.ConeHalfAngle);
  for (int bin = FIRST_ENERGY_BIN; bin <= ENERGY_BINS; ++bin) {
    const auto b = static_cast<std::size_t>(bin);
    differ(("spectrum bin " + std::to_string(bin)).c_str(), c.Spectrum[b], p.beam.Spectrum[b]);
  }
  for (std::size_t row = 0; row < c.FilterPosition.size(); ++row) {
    differ("filter position", c.FilterPosition[row], p.beam.FilterPosition[row]);
    differ("filter thickness", c.FilterThickness[row], p.beam.FilterThickness[row]);
  }
  return differences;
}

struct Row {
  std::string Region;
  std::string Component;
  DoseEstimate Classic;
  DoseEstimate Phantom;  // in the classic's units
  DoseAgreement Agreement;
};

int Compare(const std::filesystem::path& folder, const std::filesystem::path& resultFile,
            const std::filesystem::path& jobFile) {
  const Conditions conditions = ReadConditions(folder / "joken.dat");
  const ResultDose classic = ReadResultDose(folder / resultFile);
  const Sidecar sidecar = ReadSidecar(SidecarPathFor(folder / resultFile));
  if (!sidecar.ResultSha256.empty() && sidecar.ResultSha256 != classic.Sha256) {
    throw CheckInputError("the sidecar beside " + PrintableText(resultFile.string()) +
                          " is another run's");
  }
  const PhantomRun run = ReadPhantomRun(jobFile);
  const PhantomProblem& problem = run.Inputs.problem;
  if (const std::string d = Differences(conditions, problem); !d.empty()) {
    throw CheckInputError("the phantom job is not the classic job's racetrack and beam:" + d);
  }
  const FloatVolume primary = ReadRunVolume(run, "primary");
  const FloatVolume total = ReadRunVolume(run, "total");
  std::vector<float> totalError = ReadRunVolume(run, "total_error").Values;
  for (float& e : totalError) e /= 100.0f;  // the volume holds per cent

  // The phantom job's dose is 100 x energy / (mass x the reference); the
  // classic's energy / (volume x 8 x its reference), its 8 undoing the eight
  // mirror images every cell collects and the half cone it samples, which
  // put twice the rays through its half window. For the same histories both
  // references expect the same sum, so a phantom job's value times the
  // density / 100 is the classic's.
  const double toClassic = problem.mediumDensities[0] *
                           std::get<RacetrackShape>(problem.shape).medium.densityScale / 100.0;

  const PhantomPrimaryModel model(problem, run.Batches);
  const ReferenceMoments reference = model.Reference();
  const double referenceError = std::sqrt(reference.Variance) / reference.Mean;

  std::vector<Region> regions = CheckRegions(conditions);
  regions.push_back({"lateral", 91, 110, 1, 2, 1, 10});
  regions.push_back({"rounded end", 161, 180, 1, 2, 1, 10});
  regions.push_back({"beyond beam", 1, 20, 17, 20, 1, 10});
  std::vector<float> classicTotal(classic.Primary.size());
  for (std::size_t i = 0; i < classicTotal.size(); ++i) {
    classicTotal[i] = classic.Primary[i] + classic.Scattered[i];
  }

  std::vector<Row> rows;
  for (const Region& region : regions) {
    const std::vector<PhantomRegion> images = MirrorImages(problem.grid, region);
    Row t{region.Name,
          "total",
          ClassicRegionDose(region, classicTotal, sidecar.Total, sidecar.ReferenceError),
          ImagesDose(problem.grid, images, total.Values, &totalError, referenceError),
          {}};
    Row p{region.Name,
          "primary",
          ClassicRegionDose(region, classic.Primary, sidecar.Primary, sidecar.ReferenceError),
          ImagesDose(problem.grid, images, primary.Values, nullptr, 0.0),
          {}};
    // The phantom job's primary error as the deterministic calculation
    // predicts it: a history leaves its primary energy in one place.
    RegionMoments expected;
    for (const PhantomRegion& image : images) {
      const RegionMoments m = IntegrateRegion(model, problem.grid, image);
      expected.Mean += m.Mean;
      expected.Variance += m.Variance;
    }
    p.Phantom.RelativeError = expected.Mean > 0
                                  ? std::sqrt(expected.Variance / (expected.Mean * expected.Mean) +
                                              referenceError * referenceError)
                                  : 0.0;
    for (Row* row : {&p, &t}) {
      row->Phantom.Mean *= toClassic;
      row->Agreement = Agreement(row->Phantom, row->Classic);
      rows.push_back(*row);
    }
  }

  std::printf("Classic run %s against the phantom job %s, %lld histories\n",
              PrintableText((folder / resultFile).string()).c_str(),
              PrintableText(jobFile.string()).c_str(), static_cast<long long>(run.Histories));
  std::printf("relative dose as the classic result holds it; the phantom job's x %g\n\n",
              toClassic);
  std::printf("%-12s %-9s %11s  %11s  %-17s %6s  %s\n", "region", "dose", "classic", "phantom job",
              "job/classic ± sd", "limit", "verdict");
  bool all = true;
  for (const Row& r : rows) {
    std::printf("%-12s %-9s %11.4e  %11.4e  %6.3f ± %5.3f     %6.3f  %s\n", r.Region.c_str(),
                r.Component.c_str(), r.Classic.Mean, r.Phantom.Mean, r.Agreement.Ratio,
                r.Agreement.RelativeError * r.Agreement.Ratio, r.Agreement.Limit,
                r.Agreement.Agrees ? "agrees" : "DIFFERS");
    all = all && r.Agreement.Agrees;
  }
  std::printf("\n%s\n", all ? "Every region agrees: |ratio - 1| <= 3 sigma + 1 %."
                            : "At least one region differs by more than 3 sigma + 1 %.");
  return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "Usage: classic_against_phantom CLASSIC_FOLDER RESULT.tsl2 JOB.json\n";
    return 2;
  }
  try {
    return Compare(argv[1], argv[2], argv[3]);
  } catch (const std::exception& error) {
    std::cerr << "classic_against_phantom: " << tsl2::PrintableMessage(error.what()) << "\n";
  }
  return 2;
}
