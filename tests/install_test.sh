#!/usr/bin/env bash
# The installed programs on their own: installs the build into a temporary
# prefix and, from an empty folder, with HOME another temporary folder and
# only the prefix's bin/ and the system's folders on the PATH, runs the
# installed engine on the installed example job (few histories), the
# self-check on its result, the headless picture, the spectrum tool, and
# starts Tessalin off screen as from the menu, which must make the user's
# folder, fill it from the installed data and find the engine.
# Usage: install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
prefix=$top/prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" > "$top/install.log"

# The files an installation holds.
for file in bin/TSL2-calc bin/Tessalin bin/tessalin-check bin/tessalin-spectrum \
  share/tessalin/ICRUSoft.dat share/tessalin/AirMUtr.dat share/tessalin/Mus.dat \
  share/tessalin/material_water.dat share/tessalin/material_pmma.dat \
  share/tessalin/material_air.dat share/tessalin/material_cortical_bone.dat \
  share/tessalin/material_lung.dat share/tessalin/material_adipose.dat \
  share/tessalin/joken.dat share/tessalin/spectra/W120kV_body.csv \
  share/applications/tessalin.desktop share/icons/hicolor/scalable/apps/tessalin.svg \
  share/icons/hicolor/16x16/apps/tessalin.png share/icons/hicolor/256x256/apps/tessalin.png \
  share/man/man1/TSL2-calc.1.gz share/man/man1/Tessalin.1.gz \
  share/man/man1/tessalin-check.1.gz share/man/man1/tessalin-spectrum.1.gz \
  share/doc/tessalin/README.md share/doc/tessalin/physics-data.md; do
  [ -s "$prefix/$file" ] || fail "$file not installed"
done
for page in "$prefix"/share/man/man1/*.1.gz; do
  zcat "$page" | grep -q '^\.SH OPTIONS\|^\.SH DESCRIPTION' || fail "$page has no sections"
done

# Nothing installed points into the build folder: no text file names it and
# no program looks for libraries there.
if grep -rIl -- "$build" "$prefix"; then fail "installed files name the build folder"; fi
for program in "$prefix"/bin/*; do
  if readelf -d "$program" | grep -E 'RPATH|RUNPATH' | grep -q -- "$build"; then
    fail "$program looks for libraries in the build folder"
  fi
done

# From here on: a user's shell with the installed programs only.
export HOME=$top/home
export PATH=$prefix/bin:/usr/local/bin:/usr/bin:/bin
export QT_QPA_PLATFORM=offscreen
unset TESSALIN_TERMINAL TESSALIN_ENGINE_ARGS TESSALIN_ENGINE_LAUNCHER TESSALIN_WORK
mkdir -p "$HOME" "$top/work" "$top/empty"

# One version everywhere.
for program in TSL2-calc Tessalin tessalin-check tessalin-spectrum; do
  got=$("$program" --version | head -n 1)
  [ "$got" = "$program $version" ] || fail "$program --version says \"$got\", not \"$program $version\""
done

# The example job as installed, with few histories (line 8).
cd "$top/work"
share=$prefix/share/tessalin
cp "$share"/ICRUSoft.dat "$share"/AirMUtr.dat "$share"/Mus.dat .
sed '8s/.*/1.000E+06\r/' "$share"/joken.dat > joken.dat
TSL2-calc --batch > engine.log 2>&1 || { cat engine.log >&2; fail "the installed engine failed"; }
result=$(sed -n 2p joken.dat | tr -d '\r')
[ -s "$result" ] || fail "the engine wrote no $result"
[ -s "${result%.tsl2}.err" ] || fail "the engine wrote no sidecar"

tessalin-check "$result" > check.log 2>&1 || { cat check.log >&2; fail "the self-check failed"; }
grep -q '^made by: ' check.log || fail "the self-check does not say what made the result"
# With the run record beside the result, the check names the engine's version.
if [ -e "${result%.tsl2}.run.json" ]; then
  grep -q "^made by: TSL2-calc $version" check.log || { cat check.log >&2; fail "the record's version is not shown"; }
fi

Tessalin --render "$result" dose.png --plane 1 2> render.log || { cat render.log >&2; fail "render"; }
head -c 8 dose.png | od -An -tx1 | grep -q '89 50 4e 47' || fail "the picture is not a PNG"

# The spectrum tool finds the engine's coefficients in the installed data.
tessalin-spectrum --kv 100 -o W100kV_test.csv > spectrum.log 2>&1 ||
  { cat spectrum.log >&2; fail "tessalin-spectrum did not find the installed data"; }
grep -q "share/tessalin" spectrum.log || { cat spectrum.log >&2; fail "the coefficients' source is not named"; }

# Tessalin as from the menu: started in a folder without physics data. The
# check opens no window, so it needs no display at all.
cd "$top/empty"
env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY Tessalin --check-setup > "$top/setup.log" 2>&1 ||
  { cat "$top/setup.log" >&2; fail "Tessalin's first start is not ready to run (or needed a display)"; }
folder=$HOME/Tessalin
grep -qx "working folder: $folder (made now)" "$top/setup.log" || { cat "$top/setup.log" >&2; fail "no user folder"; }
grep -qx "engine: $prefix/bin/TSL2-calc" "$top/setup.log" || { cat "$top/setup.log" >&2; fail "engine not found beside Tessalin"; }
for file in ICRUSoft.dat AirMUtr.dat Mus.dat material_water.dat material_adipose.dat joken.dat \
  W80kV_body.csv W120kV_body.csv; do
  [ -s "$folder/$file" ] || fail "$file not copied into the user's folder"
done
cmp -s "$folder/Mus.dat" "$share/Mus.dat" || fail "Mus.dat copied wrongly"
[ -z "$(ls -A "$top/empty")" ] || fail "Tessalin wrote into the folder it was started in"

# A second start uses the folder as it is: the user's files stay.
printf 'mine\r\n' > "$folder/joken.dat"
rm "$folder/W80kV_body.csv"
Tessalin --check-setup > "$top/setup2.log" 2>&1 || { cat "$top/setup2.log" >&2; fail "second start"; }
grep -qx "working folder: $folder (the user's folder)" "$top/setup2.log" || { cat "$top/setup2.log" >&2; fail "second start's folder"; }
[ "$(cat "$folder/joken.dat")" = $'mine\r' ] || fail "the user's joken.dat was overwritten"
[ ! -e "$folder/W80kV_body.csv" ] || fail "a spectrum the user removed came back"
# A first start cut short: the next one brings what is missing, examples
# included, and keeps what is there.
export HOME=$top/home2
mkdir -p "$HOME/Tessalin"
printf 'mine\r\n' > "$HOME/Tessalin/joken.dat"
cp "$share/Mus.dat" "$HOME/Tessalin/"
Tessalin --check-setup > "$top/setup3.log" 2>&1 || { cat "$top/setup3.log" >&2; fail "start after a cut first start"; }
for file in ICRUSoft.dat AirMUtr.dat material_lung.dat W80kV_body.csv W140kV_body.csv; do
  [ -s "$HOME/Tessalin/$file" ] || fail "$file not copied after a first start cut short"
done
[ "$(cat "$HOME/Tessalin/joken.dat")" = $'mine\r' ] || fail "the user's joken.dat was overwritten"

# A physics data file that is a link is not the data: the check says so.
rm "$HOME/Tessalin/Mus.dat"
ln -s /etc/hostname "$HOME/Tessalin/Mus.dat"
if Tessalin --check-setup > "$top/setup4.log" 2>&1; then cat "$top/setup4.log" >&2; fail "a linked Mus.dat passed"; fi
grep -q '^physics data: Mus.dat is a link to /etc/hostname, not a file$' "$top/setup4.log" ||
  { cat "$top/setup4.log" >&2; fail "the link is not named"; }
[ -L "$HOME/Tessalin/Mus.dat" ] || fail "the user's link was replaced"

# Without installed data (a build tree, a damaged installation): where the
# data were looked for and what to do.
export HOME=$top/home3
mkdir -p "$HOME" "$top/bare/bin"
cp "$prefix/bin/Tessalin" "$top/bare/bin/"
"$top/bare/bin/Tessalin" --check-setup > "$top/setup5.log" 2>&1 && status=0 || status=$?
if grep -q '^installed data: /' "$top/setup5.log"; then
  echo "note: this machine has data in the build's own prefix; the start without data is not tried"
else
  [ "$status" = 1 ] || { cat "$top/setup5.log" >&2; fail "a start without data ended with status $status"; }
  grep -q "^installed data: not found (looked in $top/bare/share/tessalin, " "$top/setup5.log" ||
    { cat "$top/setup5.log" >&2; fail "the places looked in are not named"; }
  grep -q '^to do: reinstall the package' "$top/setup5.log" || { cat "$top/setup5.log" >&2; fail "no advice"; }
fi
echo "install test: installed programs, data, desktop entry, icon and manual pages OK"
