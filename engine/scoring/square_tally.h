// The second moments behind a run's statistical uncertainty: for every cell
// and for the primary, scattered and total dose, the sum over the histories of
// the square of what one history deposited there (all its deposits in the
// cell added first), and the sum of the squares of the histories' air-kerma
// contributions. With the plain sums of DoseTally they give each cell's
// variance, history by history.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dose_tally.h"
#include "huge_page_allocator.h"
#include "phantom_geometry.h"
#include "result_format.h"
#include "wide_integer.h"

namespace tsl2 {

inline constexpr int SQUARE_COMPONENTS = 3;  // primary, scattered, total

// A cell's number from 0: CellX fastest, then CellY, then CellZ, the order of
// DoseTally, whose index of (component, cell) is 2 x number + component - 1.
inline std::uint32_t CellNumber(const CellIndex& cell) {
  return static_cast<std::uint32_t>((cell.CellX - 1) +
                                    CELLS_X * ((cell.CellY - 1) + CELLS_Y * (cell.CellZ - 1)));
}
inline std::uint32_t CellNumber(int cellX, int cellY, int cellZ) {
  return CellNumber(CellIndex{true, cellX, cellY, cellZ});
}

// What both kinds of squares hold, in their own Value type: per cell the
// three components side by side, so that the end of a history touches one or
// two cache lines per cell, and the sum of the air-kerma contributions'
// squares.
template <class V>
struct SquareSums {
  using Value = V;
  std::vector<V, HugePageAllocator<V>> values =
      std::vector<V, HugePageAllocator<V>>(SQUARE_COMPONENTS * GRID_CELLS, V(0));
  V AirKermaSquares = 0;

  // component 1 primary, 2 scattered, 3 total.
  static std::size_t Index(std::uint32_t cellNumber, int component) {
    return SQUARE_COMPONENTS * std::size_t{cellNumber} + static_cast<std::size_t>(component - 1);
  }
  V at(int component, int cellX, int cellY, int cellZ) const {
    return values[Index(CellNumber(cellX, cellY, cellZ), component)];
  }
};

// The classic run's squares, in double: its order of additions is fixed, so
// the sums repeat exactly. Units: keV^2 (the reference: its own unit squared).
// 24 bytes per cell.
struct SquareTally : SquareSums<double> {};

// The parallel mode's squares: exact 128-bit sums of the squares of whole
// fixed units (2^-42 keV^2), so that any split of the histories over threads
// and ranks gives the same sums, bit for bit.
//
// Range: every square is at most its history's amount times the largest
// amount of the run, and each amount is at most the cell's whole sum, which
// CheckFixedTallyRange keeps below 2^63; so every sum of squares stays below
// 2^63 x 2^63 = 2^126, and no further check is needed.
//
// 48 bytes per cell; 38.4 MB for the grid.
struct FixedSquareTally : SquareSums<Uint128> {
  // Adds another tally, element by element (exact, modulo 2^128).
  void Add(const FixedSquareTally& other);
};

// The sums in keV^2 for the estimate: each count times 2^-42, rounded to
// double.
void ConvertToSquareTally(const FixedSquareTally& fixed, SquareTally& squares);

// The square of an amount as a tally sums it.
inline double SquareOf(double amount) { return amount * amount; }
inline Uint128 SquareOf(std::int64_t amount) {
  const auto a = static_cast<Uint128>(static_cast<std::uint64_t>(amount));
  return a * a;
}

}  // namespace tsl2
