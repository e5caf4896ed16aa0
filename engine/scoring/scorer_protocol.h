// What the history loop asks of every scorer, whichever estimator it scores
// with: one protocol, so that there is one history loop.
//
// A history starts with its air-kerma reference contribution, added to the
// tally reference() names and, for a scorer of the uncertainty, squared by
// AddReferenceSquare. A history whose ray enters the phantom is then
// transported between BeginHistory and EndHistory; transport hands the scorer
// every deposit (Deposit) of the collision estimator or every flight
// (Flight) of the track-length one, as the scorer's SCORES_FLIGHTS says, and
// the scorer ignores the other kind. EndHistory returns false when the
// history's squares are still to be scored by a replay, which only a scorer
// that names its Replay scorer may ask for.
#pragma once

#include <concepts>

#include "phantom_geometry.h"
#include "photon_state.h"

namespace tsl2 {

template <class Scorer>
concept HistoryScoring = requires(Scorer& scorer, const CellIndex& cell, const PhotonState& photon,
                                  float amount) {
  scorer.reference();
  scorer.AddReferenceSquare(amount);
  scorer.BeginHistory();
  scorer.Deposit(cell, amount, amount, 1);
  scorer.Flight(photon, amount);
  { scorer.EndHistory() } -> std::convertible_to<bool>;
};

// A scorer whose list of a history's cells can overflow: its Replay scorer
// gathers the remaining cells' sums on a run of the history again.
template <class Scorer>
concept ReplaysOverflowingHistories = requires {
  typename Scorer::Replay;
};

}  // namespace tsl2
