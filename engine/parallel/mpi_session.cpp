#include "mpi_session.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#if defined(TSL2_HAVE_MPI)
#include <mpi.h>
#endif

namespace tsl2 {

#if defined(TSL2_HAVE_MPI)

namespace {

// Launchers announce themselves in the environment: Open MPI's mpirun, and
// PMIx or PMI for Slurm's srun and other launchers.
bool StartedByLauncher() {
  for (const char* name : {"OMPI_COMM_WORLD_SIZE", "PMIX_RANK", "PMI_RANK", "PMI_SIZE"}) {
    if (std::getenv(name) != nullptr) return true;
  }
  return false;
}

void WaitSleeping(MPI_Request& request) {
  int done = 0;
  MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  while (!done) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    MPI_Test(&request, &done, MPI_STATUS_IGNORE);
  }
}

}  // namespace

MpiSession::MpiSession(int& argc, char**& argv) {
  if (!StartedByLauncher()) return;
  int provided = 0;
  // Only the main thread calls MPI; the worker threads never do.
  MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
  ranks_.mpi_ = true;
  if (provided < MPI_THREAD_FUNNELED) {
    // A library that cannot promise even this would let the worker threads
    // disturb the main thread's calls: no run rather than a wrong one.
    std::fprintf(stderr, "TSL2-calc: the MPI library offers no thread support (level %d)\n",
                 provided);
    MPI_Abort(MPI_COMM_WORLD, 1);
  }
  MPI_Comm_rank(MPI_COMM_WORLD, &ranks_.rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_.size_);
}

MpiSession::~MpiSession() {
  if (ranks_.mpi_) MPI_Finalize();
}

bool MpiSession::Available() { return true; }

namespace {

// Reduces count values onto rank 0, in place there. MPI counts are int:
// large arrays go in pieces.
template <class Value>
void ReduceToRoot(Value* values, std::size_t count, int rank, MPI_Datatype type, MPI_Op op) {
  constexpr std::size_t PIECE = (std::size_t{1} << 29) / sizeof(Value);  // 512 MB
  for (std::size_t first = 0; first < count; first += PIECE) {
    const int n = static_cast<int>(std::min(PIECE, count - first));
    if (rank == 0) {
      MPI_Reduce(MPI_IN_PLACE, values + first, n, type, op, 0, MPI_COMM_WORLD);
    } else {
      MPI_Reduce(values + first, nullptr, n, type, op, 0, MPI_COMM_WORLD);
    }
  }
}

// Adds 128-bit integers held as (low, high) pairs of 64-bit words, the high
// word taking the low word's carry: exact, and the same in any order. Word
// by word, since MPI's buffers need not have a 128-bit type's alignment.
void AddUint128Pairs(void* in, void* inout, int* length, MPI_Datatype*) {
  static_assert(std::endian::native == std::endian::little, "low word first");
  const auto* a = static_cast<const std::uint64_t*>(in);
  auto* b = static_cast<std::uint64_t*>(inout);
  for (int i = 0; i < *length; ++i) {
    const std::uint64_t low = b[2 * i] + a[2 * i];
    const std::uint64_t carry = low < a[2 * i] ? 1 : 0;
    b[2 * i] = low;
    b[2 * i + 1] += a[2 * i + 1] + carry;
  }
}

}  // namespace

void RankGroup::SumToRoot(std::int64_t* values, std::size_t count) const {
  if (!mpi_ || size_ == 1) return;
  ReduceToRoot(values, count, rank_, MPI_INT64_T, MPI_SUM);
}

void RankGroup::SumToRoot(Uint128* values, std::size_t count) const {
  if (!mpi_ || size_ == 1) return;
  static_assert(sizeof(Uint128) == 2 * sizeof(std::uint64_t));
  MPI_Datatype pair;
  MPI_Type_contiguous(2, MPI_UINT64_T, &pair);
  MPI_Type_commit(&pair);
  MPI_Op add;
  MPI_Op_create(&AddUint128Pairs, 1 /* commutative */, &add);
  ReduceToRoot(values, count, rank_, pair, add);
  MPI_Op_free(&add);
  MPI_Type_free(&pair);
}

RankGroup::Agreement RankGroup::Agree(bool ok) const {
  if (!mpi_ || size_ == 1) return {ok, ok};
  int flags[2] = {ok ? 0 : 1, (rank_ == 0 && !ok) ? 1 : 0};
  int sums[2] = {0, 0};
  // Asleep while it waits: the other ranks reach this point while rank 0
  // waits for its user's Enter.
  MPI_Request request;
  MPI_Iallreduce(flags, sums, 2, MPI_INT, MPI_SUM, MPI_COMM_WORLD, &request);
  WaitSleeping(request);
  return {sums[0] == 0, sums[1] == 0};
}

void RankGroup::WaitForAll() const {
  if (!mpi_ || size_ == 1) return;
  MPI_Request request;
  MPI_Ibarrier(MPI_COMM_WORLD, &request);
  WaitSleeping(request);
}

void RankGroup::AbortAll(int status) const {
  if (!mpi_ || size_ == 1) return;
  MPI_Abort(MPI_COMM_WORLD, status);
}

#else  // built without MPI: always the lone process

MpiSession::MpiSession(int&, char**&) {}
MpiSession::~MpiSession() = default;
bool MpiSession::Available() { return false; }
void RankGroup::SumToRoot(std::int64_t*, std::size_t) const {}
void RankGroup::SumToRoot(Uint128*, std::size_t) const {}
RankGroup::Agreement RankGroup::Agree(bool ok) const { return {ok, ok}; }
void RankGroup::WaitForAll() const {}
void RankGroup::AbortAll(int) const {}

#endif

}  // namespace tsl2
