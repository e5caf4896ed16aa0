// How the parallel mode scores the dose: at the interaction points (the
// collision estimator, as the classic run does) or along every flight (the
// track-length estimator). Both have the same expected value in every cell.
#pragma once

#include <optional>
#include <string_view>

namespace tsl2 {

enum class Estimator { TrackLength, Collision };

// The name used on the command line, on the console and in the files:
// "track-length" or "collision".
constexpr std::string_view EstimatorName(Estimator estimator) {
  return estimator == Estimator::TrackLength ? "track-length" : "collision";
}

// The estimator of a name, or nothing for an unknown name.
constexpr std::optional<Estimator> EstimatorNamed(std::string_view name) {
  if (name == "track-length") return Estimator::TrackLength;
  if (name == "collision") return Estimator::Collision;
  return std::nullopt;
}

}  // namespace tsl2
