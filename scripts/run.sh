#!/usr/bin/env bash
# Installs what is missing, builds the editor in release mode and starts it.
# Arguments are passed to the editor (model files to open, /D directory).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
zav_install_deps
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAV_TESTS=OFF -DZAV_WERROR=OFF >/dev/null
cmake --build build-release --target zelmorant-zav
exec ./build-release/appl/exec/main/zelmorant-zav "$@"
