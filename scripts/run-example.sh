#!/usr/bin/env bash
# The main job: builds both programs, runs a simulation on the bundled example
# job in a fresh working folder, then shows its result: the viewer on a
# desktop, or a PNG picture of the dose maps when there is no display.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
WORK=${TESSALIN_WORK:-$ROOT/out/work}

bash scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$(nproc)" --target TSL2-calc Tessalin tessalin-check

mkdir -p "$WORK"
cp data/ICRUSoft.dat data/AirMUtr.dat data/Mus.dat data/material_*.dat "$WORK"/
cp example/joken.dat "$WORK"/
cp example/spectra/*.csv "$WORK"/ 2>/dev/null || true
# The phantom jobs name their spectrum as spectra/NAME.csv beside them.
mkdir -p "$WORK/spectra"
cp example/spectra/*.csv "$WORK/spectra/"
cp example/ctdi32.json example/water_bone.json example/racetrack.json "$WORK"/
cp build/engine/TSL2-calc "$WORK"/

cd "$WORK"
RESULT=$(sed -n 2p joken.dat | tr -d '\r' | cut -c1-30 | sed 's/ *$//')
echo "== Running TSL2-calc on every core in $WORK (result: $RESULT)"
# Batch mode asks for no Enter; with its output in a log it writes one
# progress line per projection step and energy bin.
./TSL2-calc --threads 0 --batch > engine.log
grep -v '^([1-9*]/9)' engine.log
echo "   ($(grep -c '^([1-9*]/9)' engine.log) progress lines in $WORK/engine.log)"
echo "== Result file: $WORK/$RESULT ($(stat -c %s "$RESULT") bytes), uncertainties in ${RESULT%.tsl2}.err"

echo "== Primary-dose self-check"
check=0
"$ROOT/build/tools/check/tessalin-check" "$RESULT" || check=$?
if ((check != 0)); then echo "   (tessalin-check ended with status $check)"; fi

echo "== Exports for 3D tools and spreadsheets"
STEM=${RESULT%.tsl2}
"$ROOT/build/frontend/Tessalin" --export "$RESULT" "${STEM}_total.nrrd"
"$ROOT/build/frontend/Tessalin" --export "$RESULT" "${STEM}_profile_plane1.csv" --view profile

echo "== A phantom job: the 32 cm CTDI phantom (ctdi32.json), its CTDI figures and dose volumes"
./TSL2-calc --job ctdi32.json --batch > ctdi32.log
grep -E "Histories simulated|Median|CTDI|\.nrrd|\.json" ctdi32.log

if [ -n "${DISPLAY:-}" ] && [ -z "${CI:-}" ]; then
  echo "== Starting Tessalin in $WORK (結果検索 opens the viewer)"
  exec "$ROOT/build/frontend/Tessalin"
else
  QT_QPA_PLATFORM=offscreen "$ROOT/build/frontend/Tessalin" --render "$RESULT" dose.png
  QT_QPA_PLATFORM=offscreen "$ROOT/build/frontend/Tessalin" --render "$RESULT" uncertainty.png --uncertainty
  echo "== Dose maps written to $WORK/dose.png, their uncertainty to $WORK/uncertainty.png"
fi
