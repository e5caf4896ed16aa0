// The folded dose grid as the check holds one block of it (primary dose, or
// its relative errors): CellX fastest, then CellZ, then CellY, so that each
// row of the result file is 200 consecutive values.
#pragma once

#include <cstddef>

#include "result_format.h"

namespace tsl2::check {


// Position of a cell (1-based indices) in a block.
inline std::size_t GridIndex(int cellX, int cellY, int cellZ) {
  return static_cast<std::size_t>(cellX - 1) +
         CELLS_X *
             (static_cast<std::size_t>(cellZ - 1) + CELLS_Z * static_cast<std::size_t>(cellY - 1));
}

}  // namespace tsl2::check
