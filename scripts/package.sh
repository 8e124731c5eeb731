#!/usr/bin/env bash
# Builds the release and makes the two packages in build-release/packages/:
# the Debian package zelmorant-zav_<version>_<arch>.deb and the installation
# set zelmorant-zav-<version>-Linux.tar.gz (unpack it and run
# ./zelmorant-zav-install from its top directory).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zav_install_deps
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_TESTS=OFF -DZAV_WERROR=OFF >/dev/null
cmake --build build-release -j "$(nproc)"
cpack --config build-release/CPackConfig.cmake -B build-release/packages
ls -l build-release/packages/*.deb build-release/packages/*.tar.gz
