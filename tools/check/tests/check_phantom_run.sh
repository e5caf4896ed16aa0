#!/bin/bash
# The primary-dose check on a real engine run of a small phantom job, a
# water cylinder with a bone insert, 5e6 histories on coarse cells (a few
# seconds): it must agree on the run, differ when the check's calculation
# leaves the filtration weight out, and refuse a run it cannot tie to the
# job (no run record, a job edited since, a volume of another run).
# Usage: check_phantom_run.sh TSL2-calc tessalin-check SOURCE_DIR
set -u
engine=$1 check=$2 source=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$source"/data/*.dat .
mkdir spectra && cp "$source"/example/spectra/W120kV_body.csv spectra/
cat > water_bone.json <<'JOB'
{
  "result": "water_bone",
  "spectrum": "spectra/W120kV_body.csv",
  "sad_cm": 60.0,
  "beam_cm": [24.0, 4.0],
  "histories": 5e6,
  "phantom": {
    "shape": "cylinder",
    "diameter_cm": 20,
    "length_cm": 20,
    "material": "water",
    "inserts": [
      { "x_cm": 5, "z_cm": 0, "diameter_cm": 3, "length_cm": 20, "material": "cortical_bone" }
    ]
  },
  "grid": { "cell_mm": [5, 5, 5] }
}
JOB
failures=0

expect() {  # expect STATUS WHAT COMMAND...
  local want=$1 what=$2
  shift 2
  "$@" > out.txt 2> err.txt
  local got=$?
  if [ "$got" -ne "$want" ]; then
    echo "FAIL: $what: exit status $got, expected $want"
    failures=$((failures + 1))
  else
    echo "ok: $what (exit $got)"
  fi
  cat out.txt err.txt
}
mentions() {  # mentions TEXT WHAT: the last command's error names TEXT
  grep -q "$1" err.txt || { echo "FAIL: $2"; failures=$((failures + 1)); }
}

"$engine" --job water_bone.json --batch --threads 2 > engine.log 2>&1 ||
  { echo "engine run failed"; cat engine.log; exit 1; }
expect 0 "the engine's run agrees" "$check" --job water_bone.json
for region in centre mid-radius lateral sub-surface off-plane "insert 1" "beside 1"; do
  grep -q "^$region " out.txt || { echo "FAIL: no $region region"; failures=$((failures + 1)); }
done
expect 1 "the calculation without the filtration weight differs" \
  "$check" --without-filtration-weight --job water_bone.json

mv water_bone.run.json record.kept
expect 2 "a run without its record is refused" "$check" --job water_bone.json
mentions "no run record" "no word of the missing record"
mv record.kept water_bone.run.json

cp water_bone.json job.kept
sed -i 's/"histories": 5e6/"histories": 6e6/' water_bone.json
expect 2 "a job edited since the run is refused" "$check" --job water_bone.json
mentions "has changed since the run" "no word of the edited job"
mv job.kept water_bone.json

cp water_bone_primary.nrrd primary.kept
cp water_bone_scattered.nrrd water_bone_primary.nrrd
expect 2 "a volume the record does not name is refused" "$check" --job water_bone.json
mentions "not the volume the run record names" "no word of the other volume"
mv primary.kept water_bone_primary.nrrd
exit $((failures > 0))
