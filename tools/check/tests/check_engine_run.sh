#!/bin/bash
# The self-check on a real engine run of the example job with 3e6 histories
# (a couple of seconds): it must agree on the run, differ when the check's
# calculation leaves the filtration weight out, and refuse a result without
# its sidecar or one that is not the job's, and use the job the run record
# holds once joken.dat is another job's.
# The check uses the sidecar the engine wrote beside its result.
# Usage: check_engine_run.sh TSL2-calc tessalin-check SOURCE_DIR
set -u
engine=$1 check=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$source"/data/ICRUSoft.dat "$source"/data/AirMUtr.dat "$source"/data/Mus.dat .
sed '8s/.*/3.000E+06\r/' "$source"/example/joken.dat > joken.dat
result=W120kV_body.tsl2
failures=0

expect() {  # expect STATUS WHAT COMMAND...
  local want=$1 what=$2
  shift 2
  "$@" > out.txt 2> err.txt
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit status $got, expected $want"
    cat out.txt err.txt
    failures=$((failures + 1))
  else
    echo "ok: $what (exit $got)"
    cat out.txt err.txt
  fi
}

printf '\n\n' | "$engine" > engine.log 2>&1 || { echo "engine run failed"; cat engine.log; exit 1; }
sidecar=${result%.tsl2}.err
[ -s "$sidecar" ] || { echo "FAIL: the engine wrote no sidecar"; exit 1; }
mv "$sidecar" sidecar.kept
expect 2 "a result without its sidecar is refused" "$check" "$result"
grep -q "no uncertainty sidecar" err.txt || { echo "FAIL: no word of the missing sidecar"; failures=$((failures + 1)); }
mv sidecar.kept "$sidecar"
expect 0 "the engine's result agrees" "$check" "$result"
expect 1 "the calculation without the filtration weight differs" \
  "$check" --without-filtration-weight "$result"
grep -q "Monte Carlo (%)" out.txt || { echo "FAIL: the table's doses have no unit"; failures=$((failures + 1)); }
# The next setup writes another job into joken.dat: the result is still
# checked against its own, which its run record holds.
sed -i '5s/.*/008.0\r/' joken.dat
expect 0 "after a new setup, the run record's job is used" "$check" "$result"
grep -q "from its run record" out.txt || { echo "FAIL: the job's source is not named"; failures=$((failures + 1)); }
expect 2 "a result against another job file is refused" "$check" --conditions joken.dat "$result"
grep -q "BeamWidthAxial" err.txt || { echo "FAIL: the mismatched field is not named"; failures=$((failures + 1)); }
rm "${result%.tsl2}.run.json"
expect 2 "without its record, a result of another job is refused" "$check" "$result"
grep -q -- "--conditions" err.txt || { echo "FAIL: no word of --conditions"; failures=$((failures + 1)); }
exit $((failures > 0))
