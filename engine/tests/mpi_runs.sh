#!/usr/bin/env bash
# The parallel mode's promise across processes: the result file of a job and
# its uncertainty sidecar are the same bit for bit on 1, 2 or 3 threads and on
# 1 or 2 MPI ranks, with either dose estimator, and only rank 0 talks. Small
# history counts: each run takes well under a second.
# Usage: mpi_runs.sh <TSL2-calc> <mpiexec> <repository root>
set -euo pipefail
engine=$1 mpiexec=$2 root=$3
source "$(dirname "${BASH_SOURCE[0]}")/mpi_work_folder.sh"
sidecar=${result%.tsl2}.err

fail() { echo "mpi_runs: $*" >&2; exit 1; }

# run NAME COMMAND...: runs the engine in batch mode, keeps its file and console.
run() {
  local name=$1
  shift
  rm -f "$result" "$sidecar"
  "$@" --batch > "$name.out" 2> "$name.stderr" ||
    fail "$name: exit status $? ($(cat "$name.stderr"))"
  [ -s "$result" ] || fail "$name: no result file"
  [ -s "$sidecar" ] || fail "$name: no uncertainty sidecar"
  mv "$result" "$name.tsl2"
  mv "$sidecar" "$name.err"
}

run threads1 "$engine" --threads 1
run threads2 "$engine" --threads 2
run threads3 "$engine" --threads 3
run ranks1 "$mpiexec" --oversubscribe -np 1 "$engine" --threads 1
run ranks2 "$mpiexec" --oversubscribe -np 2 "$engine" --threads 1
run ranks2threads2 "$mpiexec" --oversubscribe -np 2 "$engine" --threads 2
# The collision estimator's files, the same way.
run collision1 "$engine" --threads 1 --estimator collision
run collision2ranks "$mpiexec" --oversubscribe -np 2 "$engine" --threads 2 --estimator collision
cmp -s collision1.tsl2 collision2ranks.tsl2 || fail "collision2ranks.tsl2 differs"
cmp -s collision1.err collision2ranks.err || fail "collision2ranks.err differs"

for name in threads2 threads3 ranks1 ranks2 ranks2threads2; do
  cmp -s threads1.tsl2 "$name.tsl2" || fail "$name.tsl2 differs from threads1.tsl2"
  # 128-bit sums of squares reduced across ranks: exact too.
  cmp -s threads1.err "$name.err" || fail "$name.err differs from threads1.err"
done

# One console: rank 0's, with every progress line once and in order, the same
# as a single process shows (times and the mode line aside).
lines() { grep -v -e 'time =' -e 'Parallel mode' "$1"; }
[ "$(grep -c '^Stop - Program terminated.$' ranks2.out)" -eq 1 ] || fail "not one closing line"
diff <(lines threads1.out) <(lines ranks2.out) > /dev/null || fail "rank 0's console differs"
grep -q '^  Parallel mode: 1 thread x 2 MPI ranks, seed 0, track-length estimator$' ranks2.out ||
  fail "no mode line"

# The classic run is one sequence: it cannot be shared among ranks.
rm -f "$result"
if "$mpiexec" --oversubscribe -np 2 "$engine" --batch > classic.out 2> classic.err; then
  fail "a classic run under two ranks was accepted"
fi
grep -q 'add --threads' classic.err || fail "no message for a classic run under two ranks"
[ ! -e "$result" ] || fail "a refused run wrote a result file"

# A phantom job: the same volumes and CTDI figures on one process and on two
# ranks of two threads (its material files and spectrum beside it).
cp "$root"/data/material_*.dat .
mkdir -p spectra
cp "$root"/example/spectra/W120kV_body.csv spectra/
sed 's/"histories": [0-9e.]*/"histories": 2e5/' "$root"/example/ctdi32.json > ctdi.json
phantom() {
  local name=$1
  shift
  "$@" --job ctdi.json --batch > "$name.out" 2> "$name.stderr" ||
    fail "$name: exit status $? ($(cat "$name.stderr"))"
  mkdir -p "$name"
  mv ctdi32_120kV_total.nrrd ctdi32_120kV_total_error.nrrd ctdi32_120kV.ctdi.json "$name"/
}
phantom job1 "$engine" --threads 1
phantom job2ranks "$mpiexec" --oversubscribe -np 2 "$engine" --threads 2
for f in ctdi32_120kV_total.nrrd ctdi32_120kV_total_error.nrrd ctdi32_120kV.ctdi.json; do
  cmp -s "job1/$f" "job2ranks/$f" || fail "phantom job: $f differs between 1 process and 2 ranks"
done
[ "$(grep -c '^Stop - Program terminated.$' job2ranks.out)" -eq 1 ] || fail "phantom job: not one closing line"

echo "mpi runs: the same result and sidecar for 1, 2, 3 threads and 1, 2 ranks, either estimator;"
echo "          the same phantom job files on 1 process and 2 ranks"
