#include "source_sampling.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <string>

#include "engine_error.h"

namespace tsl2 {
namespace {

int LastFilterRow(const Conditions& conditions) {
  return std::clamp(conditions.FilterRowCount + 2, 1,
                    static_cast<int>(conditions.FilterPosition.size()) - 1);
}

}  // namespace

float RayFiltration(const Conditions& c, float lateralOffset) {
  const int last = LastFilterRow(c);
  const auto& position = c.FilterPosition;
  const auto& thickness = c.FilterThickness;
  int j = 1;
  while (j <= last && !(position[j] >= lateralOffset)) ++j;
  if (j > last) return thickness[last];
  // Only an offset of 0 on a first row at position 0 meets a zero-width
  // interval (0 / 0); it is that row's direction.
  if (position[j] == position[j - 1]) return thickness[j];
  return (thickness[j] - thickness[j - 1]) * (lateralOffset - position[j - 1]) /
             (position[j] - position[j - 1]) +
         thickness[j - 1];
}

}  // namespace tsl2
