// Scoring history by history, for the uncertainty: besides adding every
// deposit to the dose tally, each history's deposits are gathered per cell,
// and at the history's end each cell's sum is squared into the sums of
// squares (primary, scattered and total).
//
// Why histories and not batches: the histories of a run are independent, so
// the spread of one history's contribution, over N histories, gives a cell's
// variance with N - 1 degrees of freedom; ten batches would give 9, leaving
// every cell's error estimate itself uncertain by about 24 %, and would need
// ten tallies or a batch-first order of the work.
//
// Nothing here allocates, does I/O or calls through a virtual function; the
// list of a history's cells is a small array searched linearly (a history
// deposits in a handful of cells).
#pragma once

#include <algorithm>
#include <cstdint>

#include "dose_scoring.h"
#include "fixed_tally.h"
#include "photon_state.h"
#include "square_tally.h"

namespace tsl2 {

template <class Tally>
struct SquaresOf;
template <>
struct SquaresOf<DoseTally> {
  using Type = SquareTally;
};
template <>
struct SquaresOf<FixedDoseTally> {
  using Type = FixedSquareTally;
};

// Cells one history may deposit in before its scoring falls back to a replay
// (see ScoreSquaresByReplay). Reaching it takes dozens of incoherent
// scatterings in one history.
inline constexpr int HISTORY_CELLS = 64;

// A cell's sums of one history, in the tally's units.
template <class Value>
struct HistoryCell {
  std::uint32_t cell = 0;  // CellNumber
  Value primary = 0;
  Value scattered = 0;

  void Add(int component, Value amount) { (component == 1 ? primary : scattered) += amount; }
};

// Adds the squares of one history's sums in one cell.
template <class Squares, class Value>
inline void FoldHistoryCell(Squares& squares, const HistoryCell<Value>& c) {
  auto* q = &squares.values[Squares::Index(c.cell, 1)];
  q[0] += SquareOf(c.primary);
  q[1] += SquareOf(c.scattered);
  q[2] += SquareOf(c.primary + c.scattered);
}

template <class Tally, int CAPACITY>
class ReplayScorer;

// The scorer of a run with its uncertainty: deposits go into the tally (as
// BasicDoseScorer adds them, so the sums are exactly those of a run without
// it) and into the list of the history's cells.
template <class Tally, int CAPACITY = HISTORY_CELLS>
class HistoryScorer {
 public:
  using Value = typename TallyAmount<Tally>::Value;
  using Squares = typename SquaresOf<Tally>::Type;
  // Gathers the squares of a history that overflowed the list.
  using Replay = ReplayScorer<Tally, CAPACITY>;

  HistoryScorer(Tally& tally, Squares& squares) : doses_(tally), squares_(squares) {}
  ~HistoryScorer() { Flush(); }
  HistoryScorer(const HistoryScorer&) = delete;
  HistoryScorer& operator=(const HistoryScorer&) = delete;

  // Scores energy (keV) times weight in a cell under component (1 primary, 2
  // scattered); a position off the grid scores nothing. Inlined into the
  // flight loop, as the plain scorer is: a call here would spill the
  // photon's state at every deposit.
  [[gnu::always_inline]] void Deposit(const CellIndex& cell, float energy, float weight,
                                      int component) {
    if (!cell.onGrid) return;
    const float amount = energy * weight;
    const Value value = TallyAmount<Tally>::Of(amount);
    doses_.Add(cell, value, component);
    // A zero amount changes no sum and no square.
    if (value == 0 || overflowed_) return;
    const std::uint32_t number = CellNumber(cell);
    // Nearly every deposit is in a cell new to its history, so the list is
    // searched only when a cell with the same low six bits is in it.
    const std::uint64_t bit = std::uint64_t{1} << (number & 63);
    HistoryCell<Value>* entry = nullptr;
    if ((seen_ & bit) != 0) {
      for (int i = 0; i < count_; ++i) {
        if (cells_[i].cell == number) {
          entry = &cells_[i];
          break;
        }
      }
    }
    if (entry == nullptr) {
      if (count_ == CAPACITY) {
        overflowed_ = true;
        return;
      }
      entry = &cells_[count_++];
      *entry = HistoryCell<Value>{number, 0, 0};
      seen_ |= bit;
      // The squares are added when the history ends; by then the line
      // (or the two a cell's 24 or 48 bytes may straddle) is at hand.
      const char* line = reinterpret_cast<const char*>(&squares_.values[Squares::Index(number, 1)]);
      __builtin_prefetch(line, 1);
      __builtin_prefetch(line + SQUARE_COMPONENTS * sizeof(squares_.values[0]) - 1, 1);
    }
    entry->Add(component, value);
  }

  Tally& reference() { return doses_.tally(); }

  // The history's air-kerma contribution (as formed, in single precision).
  void AddReferenceSquare(float amount) {
    squares_.AirKermaSquares += SquareOf(TallyAmount<Tally>::Of(amount));
  }

  void BeginHistory() {}
  void Flight(const PhotonState&, float) {}

  // Ends the history: the squares of its cells' sums join the sums of
  // squares. Returns false, having added nothing, when the history touched
  // more than CAPACITY cells; its squares must then come from a replay.
  bool EndHistory() {
    const bool complete = !overflowed_;
    if (complete) {
      for (int i = 0; i < count_; ++i) Fold(cells_[i]);
    }
    count_ = 0;
    seen_ = 0;
    overflowed_ = false;
    return complete;
  }

  // Adds the squares of one history's sums in one cell, a few cells late:
  // a history often ends at its first deposit (a photoelectric absorption),
  // before the line asked for at that deposit has arrived. The folds keep
  // the order of the histories, so the sums are those of folding at once.
  // An empty slot holds cell 0 with zero sums: folding it adds +0 to sums
  // of squares that are never negative, which leaves them exactly as they
  // are, so no slot needs a flag.
  void Fold(const HistoryCell<Value>& cell) {
    HistoryCell<Value>& slot = pending_[next_];
    FoldHistoryCell(squares_, slot);
    slot = cell;
    next_ = (next_ + 1) % PENDING;  // unsigned: a mask, not a division
  }

  // Folds every waiting cell, oldest first.
  void Flush() {
    for (unsigned i = 0; i < PENDING; ++i) {
      const unsigned k = (next_ + i) % PENDING;
      FoldHistoryCell(squares_, pending_[k]);
      pending_[k] = HistoryCell<Value>{};
    }
  }

 private:
  static constexpr unsigned PENDING = 16;
  BasicDoseScorer<Tally> doses_;
  Squares& squares_;
  int count_ = 0;
  bool overflowed_ = false;
  unsigned next_ = 0;
  std::uint64_t seen_ = 0;  // bit (cell & 63) of each cell in cells_
  HistoryCell<Value> cells_[CAPACITY];
  HistoryCell<Value> pending_[PENDING];
};

// A replay's scorer: the sums of the CAPACITY lowest-numbered cells above a
// bound that the history deposits in, complete. It keeps the list full of the
// lowest cells seen so far: a new cell above all of them is passed over, one
// below the highest takes its place. The highest kept only ever falls, so a
// cell passed over or put out is never taken back, and every cell kept has
// its sums from its first deposit on.
template <class Tally, int CAPACITY>
class ReplayScorer {
 public:
  using Value = typename TallyAmount<Tally>::Value;

  explicit ReplayScorer(std::int64_t bound) : bound_(bound) {}

  void Deposit(const CellIndex& cell, float energy, float weight, int component) {
    if (!cell.onGrid) return;
    const float amount = energy * weight;
    const Value value = TallyAmount<Tally>::Of(amount);
    const std::uint32_t number = CellNumber(cell);
    if (value == 0 || std::int64_t{number} <= bound_) return;
    for (int i = 0; i < count_; ++i) {
      if (cells_[i].cell == number) {
        cells_[i].Add(component, value);
        return;
      }
    }
    if (count_ < CAPACITY) {
      cells_[count_] = HistoryCell<Value>{number, 0, 0};
      cells_[count_++].Add(component, value);
      return;
    }
    more_ = true;
    int highest = 0;
    for (int i = 1; i < count_; ++i) {
      if (cells_[i].cell > cells_[highest].cell) highest = i;
    }
    if (number > cells_[highest].cell) return;
    cells_[highest] = HistoryCell<Value>{number, 0, 0};
    cells_[highest].Add(component, value);
  }

  // Whether cells above the ones kept were passed over.
  bool more() const { return more_; }
  // The highest cell number kept: the next replay's bound.
  std::int64_t highest() const {
    std::int64_t h = bound_;
    for (int i = 0; i < count_; ++i) h = std::max<std::int64_t>(h, cells_[i].cell);
    return h;
  }
  // Hands each kept cell's sums to scorer's Fold.
  template <class Scorer>
  void FoldInto(Scorer& scorer) const {
    for (int i = 0; i < count_; ++i) scorer.Fold(cells_[i]);
  }

 private:
  std::int64_t bound_;
  int count_ = 0;
  bool more_ = false;
  HistoryCell<Value> cells_[CAPACITY];
};

}  // namespace tsl2
