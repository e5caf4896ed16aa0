// The median the programs report of relative errors: the middle value, or
// the mean of the two middle values of an even count.
#pragma once

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

namespace tsl2 {

// Reorders values; they must not be empty.
inline double MedianOf(std::vector<double>& values) {
  assert(!values.empty());
  const std::size_t half = values.size() / 2;
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(half);
  std::nth_element(values.begin(), middle, values.end());
  const double upper = *middle;
  if (values.size() % 2 == 1) return upper;
  const double lower = *std::max_element(values.begin(), middle);
  return (lower + upper) / 2;
}

}  // namespace tsl2
