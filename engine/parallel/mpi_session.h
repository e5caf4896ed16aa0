// The MPI ranks of a run, as far as the engine needs them. The same program
// runs without an MPI launcher: MPI is then never started and the run is one
// rank of one.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wide_integer.h"

namespace tsl2 {

// The ranks that share a run. A default-made group is the lone process; the
// collective operations then do nothing. Called only from the thread that
// started MPI.
class RankGroup {
 public:
  RankGroup() = default;
  // One rank's place in a group without MPI: the collectives do nothing, so
  // a caller runs each rank's share itself and sums the results.
  RankGroup(int rank, int size) : rank_(rank), size_(size) {}

  int rank() const { return rank_; }
  int size() const { return size_; }
  bool isRoot() const { return rank_ == 0; }
  // Started by an MPI launcher (even as a single rank).
  bool underLauncher() const { return mpi_; }

  // Sums values over every rank into rank 0's values, exactly (64-bit
  // integer addition). The other ranks' values are left as they were.
  void SumToRoot(std::int64_t* values, std::size_t count) const;
  // The same for 128-bit sums (of squares): added with the carry from the
  // low to the high 64 bits, so the sum is exact in any order.
  void SumToRoot(Uint128* values, std::size_t count) const;

  // Whether every rank reached this point without a failure of its own, and
  // whether rank 0 did. Waits asleep, like WaitForAll.
  struct Agreement {
    bool everyRankOk = true;
    bool rootOk = true;
  };
  Agreement Agree(bool ok) const;

  // Returns once every rank has called it; waits by sleeping, not by
  // spinning, so ranks held by rank 0's prompt leave their cores alone.
  void WaitForAll() const;

  // Ends every rank of the job with status, for a failure that leaves the
  // other ranks in a collective this rank will never join (a reduction in
  // the middle of the run). Returns only when there is no launcher's job to
  // end; the caller then returns status itself.
  void AbortAll(int status) const;

 private:
  friend class MpiSession;
  int rank_ = 0;
  int size_ = 1;
  bool mpi_ = false;
};

// Starts MPI when an MPI launcher (mpirun, srun) started this process, and
// finalises it when destroyed. Without a launcher nothing is started.
class MpiSession {
 public:
  MpiSession(int& argc, char**& argv);
  ~MpiSession();
  MpiSession(const MpiSession&) = delete;
  MpiSession& operator=(const MpiSession&) = delete;

  const RankGroup& ranks() const { return ranks_; }

  // True when this program was built with MPI.
  static bool Available();

 private:
  RankGroup ranks_;
};

}  // namespace tsl2
