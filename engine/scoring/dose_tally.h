// The raw tallies of a run: deposited energy by component and folded cell,
// and the air-kerma reference sum.
#pragma once

#include <cassert>
#include <cstddef>
#include <vector>

#include "huge_page_allocator.h"
#include "result_format.h"

namespace tsl2 {

struct DoseTally {
  // Summed in double: every history of a bin adds the same amount to the
  // reference, so single-precision sums drift instead of averaging out.
  // Component fastest, then CellX, CellY, CellZ; indices from 1.
  std::vector<double, HugePageAllocator<double>> values =
      std::vector<double, HugePageAllocator<double>>(
          std::size_t{RESULT_COMPONENTS} * CELLS_X * CELLS_Y * CELLS_Z, 0.0);
  double AirKermaReference = 0.0;

  static std::size_t Index(int component, int cellX, int cellY, int cellZ) {
    assert(component >= 1 && component <= RESULT_COMPONENTS);
    assert(cellX >= 1 && cellX <= CELLS_X && cellY >= 1 && cellY <= CELLS_Y && cellZ >= 1 &&
           cellZ <= CELLS_Z);
    return static_cast<std::size_t>(component - 1) +
           2 * (static_cast<std::size_t>(cellX - 1) +
                CELLS_X * (static_cast<std::size_t>(cellY - 1) +
                           CELLS_Y * static_cast<std::size_t>(cellZ - 1)));
  }
  double& at(int component, int cellX, int cellY, int cellZ) {
    return values[Index(component, cellX, cellY, cellZ)];
  }
};

}  // namespace tsl2
