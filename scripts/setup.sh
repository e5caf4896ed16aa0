#!/usr/bin/env bash
# Installs everything the build, the tests and the main job need, from Debian's
# packages. Safe to run again: apt-get skips what is already there.
set -euo pipefail

PACKAGES=(
  build-essential cmake pkg-config ccache
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libxrl-dev
  librandom123-dev libcli11-dev openmpi-bin libopenmpi-dev
  libteem-dev teem-apps zlib1g-dev libgdcm-dev python3-pydicom python3-numpy
  nettle-dev nlohmann-json3-dev
  clang-14 clang-format-14 libfuzzer-14-dev libclang-rt-14-dev
  fonts-motoya-l-maruberi fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  xvfb xauth xterm xdotool imagemagick openbox
  dpkg-dev help2man desktop-file-utils librsvg2-bin lintian
  locales
  strace
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# A decimal-comma locale, so that the tests can check that no number in a
# file or a typed box depends on the user's locale.
if ! locale -a 2>/dev/null | grep -qix 'de_DE.utf8'; then
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  $SUDO localedef -i de_DE -f UTF-8 de_DE.UTF-8
fi
