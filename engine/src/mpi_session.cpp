#include "mpi_session.h"

#include <algorithm>
#include <chrono>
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
  MPI_Comm_rank(MPI_COMM_WORLD, &ranks_.rank_);
  MPI_Comm_size(MPI_COMM_WORLD, &ranks_.size_);
}

MpiSession::~MpiSession() {
  if (ranks_.mpi_) MPI_Finalize();
}

bool MpiSession::Available() { return true; }

void RankGroup::SumToRoot(std::int64_t* values, std::size_t count) const {
  if (!mpi_ || size_ == 1) return;
  // MPI counts are int: large arrays go in pieces.
  constexpr std::size_t PIECE = std::size_t{1} << 26;
  for (std::size_t first = 0; first < count; first += PIECE) {
    const int n = static_cast<int>(std::min(PIECE, count - first));
    if (rank_ == 0) {
      MPI_Reduce(MPI_IN_PLACE, values + first, n, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    } else {
      MPI_Reduce(values + first, nullptr, n, MPI_INT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    }
  }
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

#else  // built without MPI: always the lone process

MpiSession::MpiSession(int&, char**&) {}
MpiSession::~MpiSession() = default;
bool MpiSession::Available() { return false; }
void RankGroup::SumToRoot(std::int64_t*, std::size_t) const {}
RankGroup::Agreement RankGroup::Agree(bool ok) const { return {ok, ok}; }
void RankGroup::WaitForAll() const {}

#endif

}  // namespace tsl2
