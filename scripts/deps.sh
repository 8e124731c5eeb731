#!/usr/bin/env bash
# Installs the Debian packages the build, the editor and the tests need,
# when some are missing. Sourced or run by the other scripts.
set -euo pipefail

ZAV_PACKAGES=(
  g++ cmake ninja-build
  qt6-base-dev libgl-dev libxcb1-dev
  googletest libgtest-dev libbenchmark-dev
  libsqlite3-dev  # benchmark only: the engine's baseline (bench/engine_*.cpp)
  sqlite3  # benchmark only: the transfer's peer (bench/xfer_bench.cpp)
  fonts-liberation
  xvfb xauth
  # fuzzing: clang with libFuzzer (scripts/fuzz.sh)
  clang-14 libclang-rt-14-dev
  poppler-utils  # tests: the PDF printer's pages rendered back (pdftoppm, pdftotext)
  # installation: desktop registration, the fonts an installation carries, packaging
  desktop-file-utils libglib2.0-bin shared-mime-info fonts-liberation2 dpkg-dev
  openbox xdotool x11-apps  # the real-display tests: a window manager, X input, xwd
)

zav_missing_packages() {
  local p missing=()
  for p in "${ZAV_PACKAGES[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  echo "${missing[@]:-}"
}

zav_install_deps() {
  local missing
  missing=$(zav_missing_packages)
  [ -z "$missing" ] && return 0
  local sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installing: $missing"
  $sudo apt-get update -qq
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq $missing
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  zav_install_deps
fi
