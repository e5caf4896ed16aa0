// What a history adds to the tallies: deposits by folded cell and component,
// and the one air-kerma reference contribution of a ray through the window.
#pragma once

#include "dose_tally.h"
#include "fixed_tally.h"
#include "phantom_geometry.h"
#include "photon_state.h"

namespace tsl2 {

// How an amount (keV, formed in single precision) enters a tally's sums: as a
// double in the classic tally, as whole fixed units in the parallel one.
template <class Tally>
struct TallyAmount;
template <>
struct TallyAmount<DoseTally> {
  using Value = double;
  static double Of(float amount) { return static_cast<double>(amount); }
};
template <>
struct TallyAmount<FixedDoseTally> {
  using Value = std::int64_t;
  static std::int64_t Of(float amount) { return ToFixedUnits(amount); }
};

// Adds deposits to a tally a few deposits late. The tally is far larger than
// the caches, so each deposit's cell is first asked for (prefetched) and only
// added to once several later events have been simulated; by then the cell
// is at hand. The adds happen in the order the deposits were made, so the
// sums are exactly those of adding at once. Flushed when destroyed. A scorer
// of the collision estimator without the uncertainty (scorer_protocol.h).
template <class Tally>
class BasicDoseScorer {
 public:
  using Value = typename TallyAmount<Tally>::Value;

  explicit BasicDoseScorer(Tally& tally) : tally_(tally) {}
  ~BasicDoseScorer() { Flush(); }
  BasicDoseScorer(const BasicDoseScorer&) = delete;
  BasicDoseScorer& operator=(const BasicDoseScorer&) = delete;

  Tally& reference() { return tally_; }
  void AddReferenceSquare(float) {}
  void BeginHistory() {}
  bool EndHistory() { return true; }
  void Flight(const PhotonState&, float) {}

  // Scores energy (keV) times weight in a cell under component (1 primary, 2
  // scattered); a position off the grid scores nothing.
  void Deposit(const CellIndex& cell, float energy, float weight, int component) {
    if (!cell.onGrid) return;
    // The amount is formed in single precision; only the running sum is wider.
    const float amount = energy * weight;
    Add(cell, TallyAmount<Tally>::Of(amount), component);
  }

  // Adds an amount already in the tally's units to a cell on the grid.
  void Add(const CellIndex& cell, Value amount, int component) {
    Value* target = &tally_.at(component, cell.CellX, cell.CellY, cell.CellZ);
    __builtin_prefetch(target, 1);
    Pending& slot = pending_[next_];
    if (slot.target != nullptr) *slot.target += slot.amount;
    slot.target = target;
    slot.amount = amount;
    next_ = (next_ + 1) % DEPTH;
  }

  // Applies every waiting deposit, oldest first.
  void Flush() {
    for (int i = 0; i < DEPTH; ++i) {
      Pending& slot = pending_[(next_ + i) % DEPTH];
      if (slot.target != nullptr) *slot.target += slot.amount;
      slot.target = nullptr;
    }
  }

  Tally& tally() { return tally_; }

 private:
  static constexpr int DEPTH = 8;
  struct Pending {
    Value* target = nullptr;
    Value amount = 0;
  };
  Tally& tally_;
  Pending pending_[DEPTH];
  int next_ = 0;
};

using DoseScorer = BasicDoseScorer<DoseTally>;
using FixedDoseScorer = BasicDoseScorer<FixedDoseTally>;

// Rays passing the rotation centre within 0.5 cm laterally and 0..0.5 cm
// axially (measured at the source-axis distance) form the reference window.
inline bool InReferenceWindow(float lateralOffset, float axialOffset) {
  return lateralOffset <= 0.5f && axialOffset <= 0.5f;
}

// Adds the free-in-air kerma contribution of one history: the starting
// energy (keV) times its filtration weight times the air energy-transfer
// coefficient of its bin. Returns the amount as formed, in single precision.
template <class Tally>
float AddAirKerma(Tally& tally, float airMuTr, float photonEnergy, float weight) {
  const float amount = airMuTr * photonEnergy * weight;
  tally.AirKermaReference += TallyAmount<Tally>::Of(amount);
  return amount;
}

}  // namespace tsl2
