#!/usr/bin/env bash
# A rank that fails during the run must end the whole job with status 1 and
# its report, never leave the other ranks waiting in the reduction for ever.
# Each run is bounded by timeout, so a hang fails the test instead of holding
# up CI; a healthy run takes about a second.
# Usage: mpi_failures.sh <TSL2-calc> <mpiexec> <repository root>
set -euo pipefail
engine=$1 mpiexec=$2 root=$3
source "$(dirname "${BASH_SOURCE[0]}")/mpi_work_folder.sh"

fail() { echo "mpi_failures: $*" >&2; exit 1; }

# Rank 0's standard output on a full device, the other ranks' as usual: the
# launcher's own forwarding would hide the failure from the engine.
cat > rank0_on_full.sh <<'WRAP'
#!/bin/sh
if [ "${OMPI_COMM_WORLD_RANK:-0}" = 0 ]; then exec "$@" > /dev/full; fi
exec "$@"
WRAP
chmod +x rank0_on_full.sh

# expect_failure NAME PATTERN COMMAND...: the job must end within the time
# limit, with status 1, and rank 0's report (PATTERN) on standard error.
expect_failure() {
  local name=$1 pattern=$2 status=0
  shift 2
  timeout 30 "$@" > "$name.out" 2> "$name.stderr" || status=$?
  [ "$status" -ne 124 ] || fail "$name: the job hung (stopped by timeout)"
  [ "$status" -eq 1 ] || fail "$name: exit status $status, not 1 ($(cat "$name.stderr"))"
  grep -q -e "$pattern" "$name.stderr" || fail "$name: no report ($(cat "$name.stderr"))"
}

for threads in 1 2; do
  # Before the reduction: the console fails at the start line while rank 1
  # runs its share and then waits in the reduction for rank 0.
  expect_failure console$threads '^- No space left on device: the console takes no more lines$' \
    "$mpiexec" --oversubscribe -np 2 ./rank0_on_full.sh "$engine" --threads "$threads" --batch
  [ ! -e "$result" ] || fail "console$threads: a failed run wrote a result file"
done

# After the reduction: rank 0 cannot write the result (a folder has its
# name) while the other rank waits for it to finish.
mkdir "$result"
expect_failure folder "^Run-time error 2: open failed (./$result)$" \
  "$mpiexec" --oversubscribe -np 2 "$engine" --threads 1 --batch
rmdir "$result"

# A rank killed outright while the histories run: the job ends, and rank 0's
# status file says how it ended instead of "running" for ever.
sed -i '8s/.*/2.000E+07\r/' joken.dat
"$mpiexec" --oversubscribe -np 2 "$engine" --threads 1 --batch --status-file rank.status \
  > kill.out 2> kill.stderr &
launcher=$!
for _ in $(seq 600); do
  grep -q '^state = running$' rank.status 2> /dev/null && break
  sleep 0.1
done
rank1=""
for pid in $(pgrep -P "$launcher"); do
  if tr '\0' '\n' < "/proc/$pid/environ" | grep -qx 'OMPI_COMM_WORLD_RANK=1'; then rank1=$pid; fi
done
[ -n "$rank1" ] || { kill "$launcher"; fail "rank kill: rank 1 not found among the launcher's children"; }
kill -9 "$rank1"
timeout 30 tail --pid="$launcher" -f /dev/null || fail "rank kill: the job hung"
wait "$launcher" || true
grep -q '^state = failed$' rank.status ||
  fail "rank kill: the status file does not say that the run failed ($(cat rank.status))"
grep -q '^status = [1-9]' rank.status || fail "rank kill: no exit status ($(cat rank.status))"

echo "mpi failures: a failure on rank 0 before or after the reduction ends the job with status 1"
