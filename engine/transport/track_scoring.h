// The track-length estimator's scoring: every flight adds k(E) x chord x
// weight to each cell it crosses (deposition_table.h, cell_walk.h), in the
// parallel mode's whole fixed units.
//
// Its uncertainty is scored history by history, as the collision estimator's
// is, but a history now crosses hundreds of cells, too many for a list per
// history. So every cell keeps, in one cache line of the thread's own, the
// number of the history that last touched it and that history's sums; when a
// later history touches the cell, the finished sums are squared into the
// cell's sums of squares (folded) before the new history's amount is added.
// What a history leaves in a cell is thus complete before it is squared, and
// each square is an exact integer: the sums of squares are the same for any
// split of the histories over threads and ranks. Cells the thread's last
// histories touched are folded when its work is summed.
//
// A line holds the squares' low 64 bits; a square that would carry past them
// goes, with the line's low word, into the rank's 128-bit total under a lock
// (in a long run a busy cell carries every few million histories).
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "cell_walk.h"
#include "deposition_table.h"
#include "dose_scoring.h"
#include "fixed_tally.h"
#include "huge_page_allocator.h"
#include "photon_state.h"
#include "photon_transport.h"
#include "square_tally.h"
#include "wide_integer.h"

namespace tsl2 {

// A thread's air-kerma reference when its dose lives in cell lines.
struct FixedReference {
  std::int64_t AirKermaReference = 0;
  Uint128 AirKermaSquares = 0;
};
template <>
struct TallyAmount<FixedReference> {
  using Value = std::int64_t;
  static std::int64_t Of(float amount) { return ToFixedUnits(amount); }
};

// One cell of one thread: 64 bytes, one cache line.
struct alignas(64) CellLine {
  std::uint32_t history = 0;  // the history whose sums current holds
  std::uint32_t unused = 0;
  std::int64_t current[2] = {0, 0};        // that history's primary and scattered sums
  std::int64_t dose[2] = {0, 0};           // the sums of the histories folded before
  std::uint64_t squareLow[3] = {0, 0, 0};  // primary, scattered, total: low 64 bits
};
static_assert(sizeof(CellLine) == 64);

// The rank's 128-bit sums of squares, where the lines' carries go.
class SquareCarry {
 public:
  explicit SquareCarry(FixedSquareTally& squares) : squares_(squares) {}
  void Add(std::uint32_t cell, int component, Uint128 amount) {
    const std::lock_guard<std::mutex> lock(mutex_);
    squares_.values[FixedSquareTally::Index(cell, component + 1)] += amount;
  }

 private:
  std::mutex mutex_;
  FixedSquareTally& squares_;
};

// A thread's sums for the track-length estimator with its uncertainty
// (51.2 MB).
struct TrackLengthTally {
  std::vector<CellLine, HugePageAllocator<CellLine>> lines =
      std::vector<CellLine, HugePageAllocator<CellLine>>(GRID_CELLS);
  FixedReference reference;
  // The number of the thread's last history: it goes on from scorer to
  // scorer, since the lines remember it.
  std::uint32_t history = 0;

  // Adds everything into a rank's totals, the histories not yet folded
  // included, and leaves the lines as they are. Exact.
  void AddInto(FixedDoseTally& doses, FixedSquareTally& squares) const;
};

// A crossing's amount waiting to be scored: the cell, asked for when the walk
// reached it, is added to some crossings later, when its line has arrived,
// so that the walk's arithmetic and the lines' cache misses overlap. The
// crossings are scored in the order they were made, each under its own
// history, so the sums are those of scoring at once.
struct PendingCrossing {
  std::uint32_t cell = 0;     // CellNumber, the component in the top bit
  std::uint32_t history = 0;  // the history that made it
  std::int64_t units = 0;     // fixed units
};
inline constexpr std::uint32_t COMPONENT_BIT = 0x80000000u;
inline constexpr unsigned CROSSINGS_AHEAD = 32;  // a power of 2

// The scorer of the track-length estimator with its uncertainty.
class TrackLengthScorer {
 public:
  // TransportPhoton calls Flight for every flight and never Deposit.
  static constexpr bool SCORES_FLIGHTS = true;

  TrackLengthScorer(const DepositionTable& deposition, TrackLengthTally& tally, SquareCarry& carry)
      : deposition_(deposition),
        lines_(tally.lines.data()),
        tally_(tally),
        carry_(carry),
        history_(tally.history) {}
  ~TrackLengthScorer() {
    Flush();
    tally_.history = history_;
  }
  TrackLengthScorer(const TrackLengthScorer&) = delete;
  TrackLengthScorer& operator=(const TrackLengthScorer&) = delete;

  FixedReference& reference() { return tally_.reference; }

  // The history's air-kerma contribution (as formed, in single precision).
  void AddReferenceSquare(float amount) {
    tally_.reference.AirKermaSquares += SquareOf(ToFixedUnits(amount));
  }

  // A new history: its number tells its sums from the earlier ones'. After
  // 2^32 - 1 histories every line is folded and the numbers start again.
  void BeginHistory() {
    if (++history_ == 0) [[unlikely]] {
      FoldEveryLine();
      history_ = 1;
    }
  }

  void Flight(const PhotonState& photon, float length) {
    const float kw = deposition_.At(photon.PhotonEnergy) * photon.PhotonWeight;
    const std::uint32_t component = photon.DoseComponent == 1 ? 0 : COMPONENT_BIT;
    const std::uint32_t history = history_;
    WalkCells(FlightOf(photon, length), [&](std::uint32_t cell, double chord) {
      const float amount = kw * static_cast<float>(chord);
      const std::int64_t units = ToFixedUnits(amount);
      if (units == 0) return;
      __builtin_prefetch(&lines_[cell], 1);
      PendingCrossing& slot = pending_[next_ % CROSSINGS_AHEAD];
      if (slot.units != 0) Score(slot);
      slot = PendingCrossing{cell | component, history, units};
      ++next_;
    });
  }

  void Deposit(const CellIndex&, float, float, int) {}
  bool EndHistory() { return true; }

  // Scores every waiting crossing, oldest first.
  void Flush() {
    for (unsigned i = 0; i < CROSSINGS_AHEAD; ++i) {
      PendingCrossing& slot = pending_[(next_ + i) % CROSSINGS_AHEAD];
      if (slot.units != 0) Score(slot);
      slot = PendingCrossing{};
    }
  }

 private:
  [[gnu::always_inline]] void Score(const PendingCrossing& crossing) {
    const std::uint32_t cell = crossing.cell & ~COMPONENT_BIT;
    CellLine& line = lines_[cell];
    if (line.history != crossing.history) Fold(line, cell, crossing.history);
    line.current[crossing.cell >> 31] += crossing.units;
  }

  // Squares the sums of the history that last touched the line and hands
  // the line to the given one.
  [[gnu::always_inline]] void Fold(CellLine& line, std::uint32_t cell, std::uint32_t history) {
    line.history = history;
    const std::int64_t p = line.current[0];
    const std::int64_t s = line.current[1];
    if ((p | s) == 0) return;
    line.current[0] = 0;
    line.current[1] = 0;
    line.dose[0] += p;
    line.dose[1] += s;
    // A history's sums in a cell nearly always fit 31 bits, and then their
    // squares, and the total's, fit 64: one multiplication each, not the
    // 128-bit one.
    if (((p | s) >> 31) == 0) [[likely]] {
      const auto up = static_cast<std::uint64_t>(p), us = static_cast<std::uint64_t>(s);
      AddSquareLow(line, cell, 0, up * up);
      AddSquareLow(line, cell, 1, us * us);
      AddSquareLow(line, cell, 2, (up + us) * (up + us));
      return;
    }
    AddSquare(line, cell, 0, p);
    AddSquare(line, cell, 1, s);
    AddSquare(line, cell, 2, p + s);
  }

  // Adds a square below 2^64 to a line's low word; a carry goes with the word
  // into the rank's totals.
  [[gnu::always_inline]] void AddSquareLow(CellLine& line, std::uint32_t cell, int component,
                                           std::uint64_t square) {
    std::uint64_t sum;
    if (__builtin_add_overflow(line.squareLow[component], square, &sum)) [[unlikely]] {
      carry_.Add(cell, component, Uint128{line.squareLow[component]} + square);
      line.squareLow[component] = 0;
      return;
    }
    line.squareLow[component] = sum;
  }

  [[gnu::always_inline]] void AddSquare(CellLine& line, std::uint32_t cell, int component,
                                        std::int64_t value) {
    const Uint128 square = SquareOf(value);
    const auto low = static_cast<std::uint64_t>(square);
    std::uint64_t sum;
    const bool carries = __builtin_add_overflow(line.squareLow[component], low, &sum);
    if ((square >> 64) != 0 || carries) [[unlikely]] {
      carry_.Add(cell, component, Uint128{line.squareLow[component]} + square);
      line.squareLow[component] = 0;
      return;
    }
    line.squareLow[component] = sum;
  }

  [[gnu::cold, gnu::noinline]] void FoldEveryLine() {
    Flush();
    for (std::size_t cell = 0; cell < GRID_CELLS; ++cell) {
      Fold(lines_[cell], static_cast<std::uint32_t>(cell), 0);
    }
  }

  const DepositionTable& deposition_;
  CellLine* lines_;
  TrackLengthTally& tally_;
  SquareCarry& carry_;
  std::uint32_t history_ = 0;
  unsigned next_ = 0;
  PendingCrossing pending_[CROSSINGS_AHEAD];
};

// The same estimator without the uncertainty: the amounts go straight into a
// dose tally, a few crossings late (for the benchmark's comparison).
class TrackLengthDoseScorer {
 public:
  static constexpr bool SCORES_FLIGHTS = true;

  TrackLengthDoseScorer(const DepositionTable& deposition, FixedDoseTally& tally)
      : deposition_(deposition), doses_(tally.values.data()), tally_(tally) {
    for (Pending& slot : pending_) slot = Pending{&sink_, 0};
  }
  ~TrackLengthDoseScorer() { Flush(); }
  TrackLengthDoseScorer(const TrackLengthDoseScorer&) = delete;
  TrackLengthDoseScorer& operator=(const TrackLengthDoseScorer&) = delete;

  FixedDoseTally& reference() { return tally_; }
  void AddReferenceSquare(float) {}
  void BeginHistory() {}

  void Flight(const PhotonState& photon, float length) {
    const float kw = deposition_.At(photon.PhotonEnergy) * photon.PhotonWeight;
    const std::uint32_t component = photon.DoseComponent == 1 ? 0 : 1;
    WalkCells(FlightOf(photon, length), [&](std::uint32_t cell, double chord) {
      const std::int64_t units = ToFixedUnits(kw * static_cast<float>(chord));
      std::int64_t* target = &doses_[2 * std::size_t{cell} + component];
      __builtin_prefetch(target, 1);
      Pending& slot = pending_[next_ % CROSSINGS_AHEAD];
      *slot.target += slot.units;
      slot = Pending{target, units};
      ++next_;
    });
  }

  void Deposit(const CellIndex&, float, float, int) {}
  bool EndHistory() { return true; }

  void Flush() {
    for (Pending& slot : pending_) {
      *slot.target += slot.units;
      slot = Pending{&sink_, 0};
    }
  }

 private:
  struct Pending {
    std::int64_t* target;
    std::int64_t units;
  };
  const DepositionTable& deposition_;
  std::int64_t* doses_;
  FixedDoseTally& tally_;
  std::int64_t sink_ = 0;  // where an empty slot adds its 0
  unsigned next_ = 0;
  Pending pending_[CROSSINGS_AHEAD];
};

}  // namespace tsl2
