#!/usr/bin/env bash
# The Debian package of the build: cpack makes tessalin_VERSION_amd64.deb in
# a temporary folder; its control data names the package and version, its
# dependencies come from dpkg-shlibdeps (the run-time libraries the programs
# link, no development package), and it holds the programs, the data, the
# desktop entry, the icon, the manual pages and the documentation under /usr.
# Usage: package_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$(cd "$1" && pwd) version=$2
for tool in cpack dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" > /dev/null || { echo "no $tool: skipped (scripts/setup.sh installs dpkg-dev)"; exit 77; }
done
top=$(mktemp -d)
trap 'rm -rf "$top"' EXIT
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$top" > "$top/cpack.log" 2>&1) || { cat "$top/cpack.log" >&2; fail "cpack"; }
deb=$top/tessalin_${version}_$(dpkg --print-architecture).deb
[ -s "$deb" ] || { ls "$top" >&2; fail "no $(basename "$deb")"; }

dpkg-deb --info "$deb" > "$top/info.txt"
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = tessalin ] || fail "package name $(field Package)"
[ "$(field Version)" = "$version" ] || fail "package version $(field Version)"
depends=$(field Depends)
echo "Depends: $depends"
# dpkg-shlibdeps's work: versioned run-time libraries of every linked part.
for library in 'libc6 (>=' 'libstdc++6 (>=' 'libqt6widgets6 (>=' 'libqt6gui6 (>=' \
  'libqt6core6 (>=' 'libopenmpi3 (>=' 'libteem2 (>=' 'libnettle8' 'qt6-qpa-plugins'; do
  [[ $depends == *"$library"* ]] || fail "Depends lacks $library"
done
if tr ',|' '\n\n' <<< "$depends" | grep -E -- '-dev( |$)'; then fail "a development package among the dependencies"; fi
for other in Recommends Suggests; do
  if tr ',|' '\n\n' <<< "$(field "$other")" | grep -E -- '-dev( |$)'; then fail "a development package in $other"; fi
done

dpkg-deb --contents "$deb" | awk '{print $NF}' > "$top/contents.txt"
for file in usr/bin/TSL2-calc usr/bin/Tessalin usr/bin/tessalin-check usr/bin/tessalin-spectrum \
  usr/share/tessalin/ICRUSoft.dat usr/share/tessalin/AirMUtr.dat usr/share/tessalin/Mus.dat \
  usr/share/tessalin/material_water.dat usr/share/tessalin/material_pmma.dat \
  usr/share/tessalin/material_air.dat usr/share/tessalin/material_cortical_bone.dat \
  usr/share/tessalin/material_lung.dat usr/share/tessalin/material_adipose.dat \
  usr/share/tessalin/joken.dat usr/share/tessalin/spectra/W120kV_body.csv \
  usr/share/applications/tessalin.desktop usr/share/icons/hicolor/scalable/apps/tessalin.svg \
  usr/share/icons/hicolor/48x48/apps/tessalin.png usr/share/man/man1/Tessalin.1.gz \
  usr/share/man/man1/TSL2-calc.1.gz usr/share/doc/tessalin/README.md \
  usr/share/doc/tessalin/copyright usr/share/doc/tessalin/changelog.gz; do
  grep -qx "\./$file" "$top/contents.txt" || fail "$file not in the package"
done
# Nothing outside /usr, and nothing of the build (libraries, headers, tests).
if grep -v '^\./usr/' "$top/contents.txt" | grep -vx '\./'; then fail "files outside /usr"; fi
if grep -E '\.(a|h|so)$|/include/|_test$' "$top/contents.txt"; then fail "build files in the package"; fi

# The menu entry as installed.
dpkg-deb -x "$deb" "$top/root"
entry=$top/root/usr/share/applications/tessalin.desktop
if command -v desktop-file-validate > /dev/null; then desktop-file-validate "$entry"; fi
grep -qx 'Exec=Tessalin' "$entry" || fail "the menu entry does not start Tessalin"
grep -q '^Name\[ja\]=' "$entry" || fail "no Japanese name"
grep -qx 'Categories=Science;MedicalSoftware;' "$entry" || fail "categories"

# Tessalin's own terms (MIT, "Expat" in Debian's names) for its files, and the
# bow-tie profiles' BSD notice kept for theirs.
copyright=$top/root/usr/share/doc/tessalin/copyright
awk '/^Files: \*$/{f=1} f&&/^License:/{print; exit}' "$copyright" | grep -qx 'License: Expat' ||
  fail "the copyright file does not give Tessalin's files the MIT (Expat) licence"
awk '/^Files: tools\/spectrum\/data\/\*$/{f=1} f&&/^License:/{print; exit}' "$copyright" |
  grep -qx 'License: BSD-3-Clause' || fail "the bow-tie profiles lost their BSD notice"

# Debian's own checks of a binary package: an error (a missing copyright file,
# a changelog that is not gzipped, a misplaced file) fails the test; warnings
# are shown.
if command -v lintian > /dev/null; then
  lintian --tag-display-limit 0 --fail-on error "$deb" || fail "lintian found errors"
else
  echo "no lintian: its checks skipped (scripts/setup.sh installs it)"
fi
# The package's own configuration (scripts/package.sh) builds what the package
# ships and nothing else: CPack builds every target of it before it installs,
# and a test or a benchmark there is minutes of building for nothing.
source_dir=$(cd "$(dirname "$0")/.." && pwd)
generator=$(sed -n 's/^CMAKE_GENERATOR:INTERNAL=//p' "$build/CMakeCache.txt")
cmake -S "$source_dir" -B "$top/package-build" -G "$generator" -C "$source_dir/cmake/PackageBuild.cmake" \
  > "$top/configure.log" 2>&1 || { cat "$top/configure.log" >&2; fail "the package's configuration"; }
cmake --build "$top/package-build" --target help | sed 's/^\.\.\. //; s/:.*//' > "$top/targets.txt"
for target in TSL2-calc Tessalin tessalin-check tessalin-spectrum man_pages; do
  grep -qx -- "$target" "$top/targets.txt" || fail "the package's configuration lacks $target"
done
if grep -E '_test$|_tests$|^tsl2_bench|^viewer_bench|^fuzz_|generate_physics_data|gtest|gmock' "$top/targets.txt"; then
  fail "the package's configuration builds the targets above, which the package does not ship"
fi
echo "package test: $(basename "$deb") OK"
