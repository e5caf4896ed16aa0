#!/bin/bash
# The example racetrack two ways with the same 4e6 histories: the classic
# octant run (parallel mode, two threads, collision estimator) and the
# example phantom job of the same racetrack (36 projections, the classic
# cells, unfolded). Their doses must agree region by region, and the phantom
# job's primary dose must pass its own deterministic check. About 20 s,
# most of it the phantom job's 6.4 million cells.
# Usage: check_racetrack_job.sh TSL2-calc tessalin-check classic_against_phantom SOURCE_DIR
set -u
engine=$1 check=$2 compare=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$source"/data/*.dat .
mkdir spectra && cp "$source"/example/spectra/W120kV_body.csv spectra/
sed '8s/.*/4.000E+06\r/' "$source"/example/joken.dat > joken.dat
sed 's/"histories": [0-9.e+]*/"histories": 4e6/' "$source"/example/racetrack.json > racetrack.json
# The comparison means something only for these two settings of the example.
grep -q '"projections": 36' racetrack.json && grep -q '"cell_mm": \[1, 5, 1\]' racetrack.json ||
  { echo "FAIL: example/racetrack.json no longer has 36 projections and the classic cells"; exit 1; }
grep -q '"histories": 4e6' racetrack.json || { echo "FAIL: no history count set"; exit 1; }
failures=0

printf '\n\n' | "$engine" --threads 2 --estimator collision --batch > classic.log 2>&1 ||
  { echo "classic run failed"; cat classic.log; exit 1; }
"$engine" --job racetrack.json --batch --threads 2 > job.log 2>&1 ||
  { echo "phantom job failed"; cat job.log; exit 1; }

"$compare" . W120kV_body.tsl2 racetrack.json
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the two runs differ (exit $status)"; failures=$((failures + 1)); }
"$check" --job racetrack.json
status=$?
[ "$status" -eq 0 ] || { echo "FAIL: the phantom job's own check (exit $status)"; failures=$((failures + 1)); }
exit $((failures > 0))
