/*
 * Writes the texts of the phantom read-outs and scales: position, material, dose in per cent or in
 * mGy, round full scales with their eleven tick labels, and the CTDI table. A KermaScale holds the
 * kerma in mGy that 100 % stands for, its relative standard error and a source text.
 * KermaFromCtdiVol makes one from a console CTDIvol and the CTDI result's CTDIw. The dose and
 * table texts combine its error with each value's own error in quadrature. Each number not finite
 * is written "*****" through Safe.
 */
#include "phantom_readout.h"

#include <cmath>

#include "milligray_readout.h"
#include "number_pattern.h"
#include "uncertainty_readout.h"

namespace tessalin {
namespace {

using tsl2::FormatNumber;

std::string Safe(double value, const char* pattern) {
  return std::isfinite(value) ? FormatNumber(value, pattern) : std::string("*****");
}

}  // namespace

std::string PositionText(const std::array<double, 3>& mm) {
  return "X " + Safe(mm[0], "#0.0") + " mm, Y " + Safe(mm[1], "#0.0") + " mm, Z " +
         Safe(mm[2], "#0.0") + " mm";
}

std::string MaterialText(const std::string& name) {
  struct Known {
    const char* Name;
    const char* Japanese;
  };
  static constexpr Known KNOWN[] = {
      {"soft_tissue", "軟部組織"}, {"water", "水"}, {"pmma", "アクリル"}, {"air", "空気"},
      {"cortical_bone", "皮質骨"}, {"lung", "肺"},  {"adipose", "脂肪"}};
  // Checked before the table; a name not in the table is returned as it stands.
  if (name == "outside") return "ファントムの外";
  for (const Known& k : KNOWN) {
    if (name == k.Name) return std::string(k.Japanese) + " (" + name + ")";
  }
  return name;
}

double CombinedRelativeError(double relativeError, const std::optional<KermaScale>& scale) {
  if (!scale) return relativeError;
  // In quadrature: 0.03 and 0.04 give 0.05.
  return std::sqrt(relativeError * relativeError + scale->RelativeSigma * scale->RelativeSigma);
}

std::vector<std::string> PhantomDoseTexts(double percent, double relativeError,
                                          const std::optional<KermaScale>& scale) {
  const double fraction = percent / 100;
  if (!scale) return DoseReadoutTexts(fraction, relativeError);
  // A cell without dose has no error of its own; the kerma's alone would
  // claim one for a zero.
  const double error = relativeError > 0 ? CombinedRelativeError(relativeError, scale) : 0.0;
  return MilliGrayReadoutTexts(fraction, error, scale->MilliGray);
}

std::string DoseUnitText(const std::optional<KermaScale>& scale) {
  return scale ? "mGy" : "% of air kerma";
}

double DoseFullScalePercent(double largestPercent, const std::optional<KermaScale>& scale) {
  if (!scale) return RoundFullScale(largestPercent);
  const double perPercent = scale->MilliGray / 100;  // mGy
  // Rounded in mGy so that the full scale is a round dose, then turned back into per cent: 73 % of
  // 20 mGy is 14.6 mGy, rounded to 20 mGy, which is 100 %.
  return RoundFullScale(largestPercent * perPercent) / perPercent;
}

double RoundFullScale(double largest) {
  // Zero, negative, NaN and infinite maxima all fall back to 100.
  if (!(largest > 0) || !std::isfinite(largest)) return 100;
  double decade = std::pow(10.0, std::floor(std::log10(largest)));
  for (int guard = 0; guard < 4; ++guard, decade *= 10) {
    // Steps of 1, 2, 5 times a decade from the largest's own decade up: 73 tries 10, 20, 50, then
    // 100, which it returns.
    for (const double step : {1.0, 2.0, 5.0}) {
      // A hair of tolerance: 100.0000001 % is 100 % drawn in floats.
      if (step * decade >= largest * (1 - 1e-9)) return step * decade;
    }
  }
  return 10 * decade;
}

std::array<std::string, 11> DoseScaleLabels(double fullScalePercent,
                                            const std::optional<KermaScale>& scale) {
  std::array<std::string, 11> labels;
  // The ticks are written in mGy when a kerma is in effect.
  const double top = scale ? fullScalePercent / 100 * scale->MilliGray : fullScalePercent;
  // Enough decimals that two neighbouring ticks never read the same.
  const double step = top / 10;
  int decimals = 0;
  while (decimals < 6 && step < 1 / std::pow(10.0, decimals) - 1e-12) ++decimals;
  const std::string pattern = decimals == 0 ? "#0" : "#0." + std::string(decimals, '0');
  for (int i = 0; i <= 10; ++i)
    labels[static_cast<std::size_t>(i)] = Safe(top * (10 - i) / 10, pattern.c_str());
  return labels;
}

std::optional<KermaScale> KermaFromCtdiVol(double ctdiVolMilliGray, const CtdiFigures& ctdi,
                                           const std::string& resultName) {
  // A zero, negative or NaN CTDIw or CTDIvol gives no kerma.
  if (!(ctdi.Weighted.Value > 0) || !(ctdiVolMilliGray > 0)) return std::nullopt;
  KermaScale scale;
  // The CTDI values are dose fractions, so the kerma is CTDIvol / CTDIw: 12 mGy over 0.15 gives 80
  // mGy.
  scale.MilliGray = ctdiVolMilliGray / ctdi.Weighted.Value;
  scale.RelativeSigma = ctdi.Weighted.Sigma / ctdi.Weighted.Value;
  // The " cm), " in this text is where the strip's SourceLines breaks its note into two lines.
  scale.Source = "CTDIvol " + tsl2::PlainNumberText(ctdiVolMilliGray) + " mGy (" +
                 tsl2::PlainNumberText(ctdi.PhantomDiameterCm) + " cm), from " + resultName;
  return scale;
}

std::vector<CtdiRow> CtdiTableRows(const CtdiFigures& ctdi,
                                   const std::optional<KermaScale>& scale) {
  std::vector<CtdiRow> rows;
  auto add = [&](const std::string& label, const CtdiFigure& f) {
    CtdiRow row{label, Safe(f.Value, "0.0000") + " \u00b1 " + Safe(f.Sigma, "0.0000"), ""};
    if (scale) {
      // A zero value has no relative error, which also keeps the division away from zero.
      const double relative = f.Value != 0 ? f.Sigma / std::fabs(f.Value) : 0.0;
      const double mgy = f.Value * scale->MilliGray;
      const double sigma = std::fabs(mgy) * CombinedRelativeError(relative, scale);
      // Same decimals as the mGy read-outs, so the table and the boxes agree.
      const int decimals = MilliGrayDecimals(scale->MilliGray);
      const std::string pattern = decimals == 0 ? "##0" : "##0." + std::string(decimals, '0');
      row.MilliGray = Safe(mgy, pattern.c_str()) + " \u00b1 " + Safe(sigma, pattern.c_str());
    }
    rows.push_back(row);
  };
  // Eight rows in order: centre, the four holes, their mean, CTDIw, in air.
  add("CTDI100 中心", ctdi.Centre);
  const char* holes[4] = {"0°", "90°", "180°", "270°"};
  for (std::size_t h = 0; h < 4; ++h) add(std::string("CTDI100 周辺 ") + holes[h], ctdi.Holes[h]);
  add("CTDI100 周辺の平均", ctdi.Periphery);
  add("CTDIw", ctdi.Weighted);
  add("CTDI100 空中", ctdi.Air);
  return rows;
}

}  // namespace tessalin
