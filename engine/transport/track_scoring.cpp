/*
 * Adds a thread's cell lines into a rank's totals without changing them: the folded doses and low
 * square words, plus each cell's unfolded history sums and their squares.
 */
#include "track_scoring.h"

namespace tsl2 {

void TrackLengthTally::AddInto(FixedDoseTally& doses, FixedSquareTally& squares) const {
  for (std::size_t cell = 0; cell < GRID_CELLS; ++cell) {
    const CellLine& line = lines[cell];
    const std::int64_t p = line.current[0];
    const std::int64_t s = line.current[1];
    doses.values[2 * cell] += line.dose[0] + p;
    doses.values[2 * cell + 1] += line.dose[1] + s;
    // q[0] to q[2] receive the primary, scattered and total squares, in squareLow's order.
    Uint128* q = &squares.values[FixedSquareTally::Index(static_cast<std::uint32_t>(cell), 1)];
    q[0] += Uint128{line.squareLow[0]} + SquareOf(p);
    q[1] += Uint128{line.squareLow[1]} + SquareOf(s);
    q[2] += Uint128{line.squareLow[2]} + SquareOf(p + s);
  }
  doses.AirKermaReference += reference.AirKermaReference;
  squares.AirKermaSquares += reference.AirKermaSquares;
}

}  // namespace tsl2
