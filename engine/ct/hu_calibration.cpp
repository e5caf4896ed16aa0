/*
 * Turns a calibration table's text into an HuCalibration and evaluates it. ParseHuCalibration
 * reads the text line by line, strips each '#' comment, splits the rest into words and dispatches
 * on the first word, throwing FileError at the first bad line. It keeps the ramp's HU
 * non-decreasing with at most two points at one HU, and the bins' HU strictly rising. Density and
 * BinOf rely on these rules and on the ramp and bins being non-empty.
 */
#include "hu_calibration.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "file_error.h"
#include "material_catalog.h"

namespace tsl2 {
namespace {

// The default, byte for byte as data/ct_calibration.txt (a test holds them
// together).
constexpr char DEFAULT_TEXT[] =
    R"(# Tessalin CT calibration: Hounsfield units to material and density.
# Default after Schneider, Bortfeld and Schlegel, Phys. Med. Biol. 45 (2000)
# 459-478: the density ramp of their fitted sections, their tissue bins
# gathered onto the materials of the catalogue (see data/README.md).
# Replace it with your scanner's own: keep the keywords, change the numbers.

# Below this, air at 0.001205 g/cm3: the room, and what is as thin as it.
air_below -950

# HU -> density (g/cm3), piecewise linear; two points at one HU are a step.
density -1000 0.00121
density -98 0.9305
density 14 1.0305
density 23 1.0299
density 101 1.1211
density 101 1.0768
density 1600 1.9642
density 3000 2.7930

# Material from this HU up to the next line's.
material -950 lung
material -120 adipose
material -20 soft_tissue
material 101 cortical_bone
)";

[[noreturn]] void Refuse(const std::string& name, long line, const std::string& reason) {
  throw FileError(FailedOperation::Input, name, reason, line);
}

// std::from_chars accepts no leading '+', so one is skipped here. The whole word must be consumed,
// so "1.5x" is refused. The finiteness test rejects the "inf" and "nan" that from_chars parses.
double NumberOf(const std::string& word, const std::string& name, long line, const char* what) {
  double v = 0;
  const char* b = word.data();
  const char* e = b + word.size();
  if (b != e && *b == '+') ++b;
  const auto [ptr, ec] = std::from_chars(b, e, v);
  if (word.empty() || ec != std::errc() || ptr != e || !std::isfinite(v)) {
    Refuse(name, line, std::string(what) + " \"" + word + "\" is not a number");
  }
  return v;
}

}  // namespace

// The size minus one leaves out the array's terminating null.
std::string_view DefaultHuCalibrationText() { return {DEFAULT_TEXT, sizeof DEFAULT_TEXT - 1}; }

// ramp must be non-empty, as the parser ensures. Inside the ramp, b.hu > hu >= a.hu, so the
// division never meets zero. For example, hu 50 falls between (23, 1.0299) and (101, 1.1211),
// giving 1.0299 + 0.0912 × 27/78 ≈ 1.0615.
double HuCalibration::Density(double hu) const {
  if (hu <= ramp.front().hu) return ramp.front().density;
  if (hu >= ramp.back().hu) return ramp.back().density;
  // The last segment that starts at or below hu: at a step, the upper value.
  std::size_t k = 0;
  while (k + 1 < ramp.size() && ramp[k + 1].hu <= hu) ++k;
  const RampPoint& a = ramp[k];
  const RampPoint& b = ramp[k + 1];
  return a.density + (b.density - a.density) * (hu - a.hu) / (b.hu - a.hu);
}

// For example, hu 0 against the default starts -950, -120, -20 and 101 stops at k = 2
// (soft_tissue). With no bins the result is 0.
std::size_t HuCalibration::BinOf(double hu) const {
  std::size_t k = 0;
  while (k + 1 < bins.size() && bins[k + 1].from <= hu) ++k;
  return k;
}

HuCalibration ParseHuCalibration(const std::string& name, std::string_view text) {
  HuCalibration c;
  bool airSeen = false;
  std::istringstream lines{std::string(text)};
  std::string raw;
  long number = 0;
  while (std::getline(lines, raw)) {
    ++number;
    if (const auto hash = raw.find('#'); hash != std::string::npos) raw.erase(hash);
    std::istringstream words(raw);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (w.empty()) continue;
    const std::string& key = w[0];
    auto expect = [&](std::size_t n, const char* form) {
      if (w.size() != n) Refuse(name, number, "\"" + key + "\" takes " + form);
    };
    if (key == "air_below") {
      expect(2, "one number (HU)");
      c.airBelow = NumberOf(w[1], name, number, "HU");
      airSeen = true;
    } else if (key == "density") {
      expect(3, "two numbers (HU and g/cm3)");
      const double hu = NumberOf(w[1], name, number, "HU");
      const double density = NumberOf(w[2], name, number, "density");
      if (!(density > 0)) Refuse(name, number, "a density must be positive");
      // An equal HU is allowed and makes a step.
      if (!c.ramp.empty() && hu < c.ramp.back().hu) {
        Refuse(name, number, "the density points' HU must rise");
      }
      // A third point at one HU would make the step ambiguous.
      if (c.ramp.size() >= 2 && hu == c.ramp.back().hu && c.ramp[c.ramp.size() - 2].hu == hu) {
        Refuse(name, number, "three density points at one HU");
      }
      c.ramp.push_back({hu, density});
    } else if (key == "material") {
      expect(3, "a number (HU) and a material");
      const double from = NumberOf(w[1], name, number, "HU");
      if (!MaterialLabel(w[2])) {
        Refuse(name, number, "unknown material \"" + w[2] + "\"");
      }
      // Unlike the ramp, two material lines may not share an HU.
      if (!c.bins.empty() && !(from > c.bins.back().from)) {
        Refuse(name, number, "the material lines' HU must rise");
      }
      c.bins.push_back({from, w[2]});
    } else {
      Refuse(name, number, "unknown keyword \"" + key + "\"");
    }
  }
  if (!airSeen) Refuse(name, 0, "no \"air_below\" line");
  if (c.ramp.empty()) Refuse(name, 0, "no \"density\" line");
  if (c.bins.empty()) Refuse(name, 0, "no \"material\" line");
  return c;
}

}  // namespace tsl2
