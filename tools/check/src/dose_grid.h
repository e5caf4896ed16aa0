// The folded dose grid as the result file and its sidecar lay it out: one
// line per (CellY, CellZ), CellZ inner, 200 values over CellX on each line.
#pragma once

#include <cstddef>

namespace tsl2::check {

inline constexpr int GRID_X = 200;
inline constexpr int GRID_Y = 40;
inline constexpr int GRID_Z = 100;
inline constexpr std::size_t GRID_CELLS = std::size_t{GRID_X} * GRID_Y * GRID_Z;
inline constexpr int HEADER_LINES = 7;  // comment, five conditions, histories

// Position of a cell (1-based indices) in a block stored in file order.
inline std::size_t GridIndex(int cellX, int cellY, int cellZ) {
  return static_cast<std::size_t>(cellX - 1) +
         GRID_X *
             (static_cast<std::size_t>(cellZ - 1) + GRID_Z * static_cast<std::size_t>(cellY - 1));
}

}  // namespace tsl2::check
