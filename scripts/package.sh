#!/usr/bin/env bash
# Builds the Debian package tessalin_<version>_amd64.deb: a release build
# installed under /usr, packed by CPack with its run-time dependencies from
# dpkg-shlibdeps. Writes the package into the folder given (default out/)
# and prints its name and dependencies. Install it with
#   apt install ./out/tessalin_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(mkdir -p "${1:-out}" && cd "${1:-out}" && pwd)
BUILD=${PACKAGE_BUILD_DIR:-build}
bash scripts/setup.sh
launcher=()
if command -v ccache > /dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
# /usr is where the package puts everything, so it is also the place the
# programs fall back on for their data.
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr "${launcher[@]}"
cmake --build "$BUILD" -j "$(nproc)" \
  --target TSL2-calc Tessalin tessalin-check tessalin-spectrum man_pages
(cd "$BUILD" && cpack -G DEB -B "$OUT/.cpack")
mv "$OUT"/.cpack/tessalin_*.deb "$OUT"/
rm -rf "$OUT/.cpack"
for deb in "$OUT"/tessalin_*.deb; do
  echo "$deb"
  dpkg-deb --field "$deb" Depends
done
