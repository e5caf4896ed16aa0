// The dose cell grid over one octant of the phantom and the dose components
// scored on it: the one place every program takes them from.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "volume_grid.h"

namespace tsl2 {

// Cells by the absolute coordinates, so one cell stands for its eight mirror
// images: 1 mm across (X), 5 mm along the body axis (Y), 1 mm through (Z);
// all of it from the one constant OCTANT_GRID.
inline constexpr int CELLS_X = OCTANT_GRID.cells[0];
inline constexpr int CELLS_Y = OCTANT_GRID.cells[1];
inline constexpr int CELLS_Z = OCTANT_GRID.cells[2];
inline constexpr double CELL_SIZE_X_MM = OCTANT_GRID.cellMm[0];
inline constexpr double CELL_SIZE_Y_MM = OCTANT_GRID.cellMm[1];
inline constexpr double CELL_SIZE_Z_MM = OCTANT_GRID.cellMm[2];
// Cells per cm along each axis: whole numbers, exact as singles.
inline constexpr double CELLS_PER_CM_X = 10.0 / CELL_SIZE_X_MM;
inline constexpr double CELLS_PER_CM_Y = 10.0 / CELL_SIZE_Y_MM;
inline constexpr double CELLS_PER_CM_Z = 10.0 / CELL_SIZE_Z_MM;
inline constexpr std::size_t GRID_CELLS = std::size_t{CELLS_X} * CELLS_Y * CELLS_Z;

// Position of a cell (1-based indices) in a block of the whole grid in the
// result file's order: CellX fastest, then CellZ, then CellY, so that each
// row of the file is CELLS_X consecutive values.
constexpr std::size_t GridIndex(int cellX, int cellY, int cellZ) {
  return static_cast<std::size_t>(cellX - 1) +
         CELLS_X *
             (static_cast<std::size_t>(cellZ - 1) + CELLS_Z * static_cast<std::size_t>(cellY - 1));
}

// The engine scores Primary and Scattered (a photon's component is 1 until
// its first scattering, 2 afterwards); Total is their sum, which the sidecar
// stores as its third block and the viewer and exports show.
enum class DoseComponent : int { Primary = 1, Scattered = 2, Total = 3 };

constexpr std::string_view DoseComponentName(DoseComponent component) {
  switch (component) {
    case DoseComponent::Primary:
      return "primary";
    case DoseComponent::Scattered:
      return "scattered";
    case DoseComponent::Total:
      break;
  }
  return "total";
}

constexpr std::optional<DoseComponent> DoseComponentNamed(std::string_view name) {
  for (DoseComponent c : {DoseComponent::Primary, DoseComponent::Scattered, DoseComponent::Total}) {
    if (DoseComponentName(c) == name) return c;
  }
  return std::nullopt;
}

}  // namespace tsl2
