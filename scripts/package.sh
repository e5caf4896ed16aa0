#!/usr/bin/env bash
# Builds the Debian package tessalin_<version>_amd64.deb: a release build
# installed under /usr, packed by CPack with its run-time dependencies from
# dpkg-shlibdeps. Writes the package into the folder given (default out/)
# and prints its name and dependencies. Install it with
#   apt install ./out/tessalin_<version>_amd64.deb
set -euo pipefail
cd "$(dirname "$0")/.."
OUT=$(mkdir -p "${1:-out}" && cd "${1:-out}" && pwd)
# A build folder of its own: the package's configuration builds only what the
# package ships (cmake/PackageBuild.cmake), which the tests' build does not.
BUILD=${PACKAGE_BUILD_DIR:-build-package}
bash scripts/setup.sh
launcher=()
if command -v ccache > /dev/null 2>&1; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi
cmake -S . -B "$BUILD" -C cmake/PackageBuild.cmake "${launcher[@]}"
cmake --build "$BUILD" -j "$(nproc)"
(cd "$BUILD" && cpack -G DEB -B "$OUT/.cpack")
mv "$OUT"/.cpack/tessalin_*.deb "$OUT"/
rm -rf "$OUT/.cpack"
for deb in "$OUT"/tessalin_*.deb; do
  echo "$deb"
  dpkg-deb --field "$deb" Depends
done
