#!/usr/bin/env bash
# Fuzzes the readers of outside input with libFuzzer, in a clang build
# beside the gcc one (build-fuzz):
#   scripts/fuzz.sh image|model|password|params|xfer_import|xfer_params [SECONDS]   one target (default 1200 s)
#   scripts/fuzz.sh all [SECONDS]                            all of them at once (CI: 60 s)
# Findings go to build-fuzz/findings/; what a run finds new is kept in
# build-fuzz/corpus/TARGET beside the committed seeds of db/fuzz/corpus/
# (the report and transfer parameter files' and transfer files':
# transfer/fuzz/corpus/).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?"usage: scripts/fuzz.sh image|model|password|params|xfer_import|xfer_params|all [SECONDS]"}
seconds=${2:-1200}
source scripts/deps.sh
zav_install_deps
if [ ! -f build-fuzz/build.ninja ]; then
  cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++-14 \
    -DZAV_FUZZ=ON -DZAV_WERROR=OFF -DZAV_TESTS=OFF -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" >/dev/null
fi
targets=("$target")
[ "$target" = all ] && targets=(image model password params xfer_import xfer_params)
cmake --build build-fuzz -j "${ZAV_FUZZ_JOBS:-$(nproc)}" --target "${targets[@]/#/zav_fuzz_}"
mkdir -p build-fuzz/findings
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  seeds="db/fuzz/corpus/$t"
  [ -d "$seeds" ] || seeds="transfer/fuzz/corpus/$t"
  dict=db/fuzz/modfile.dict
  case $t in xfer_*) dict=transfer/fuzz/transfer.dict ;; esac
  "build-fuzz/zav_fuzz_$t" -max_total_time="$seconds" -max_len=8192 -timeout=10 \
    -dict="$dict" -artifact_prefix="build-fuzz/findings/$t-" \
    "build-fuzz/corpus/$t" "$seeds" >"build-fuzz/fuzz-$t.log" 2>&1 &
  pids+=($!)
done
status=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "fuzz target ${targets[$i]} found a fault: build-fuzz/fuzz-${targets[$i]}.log" >&2
    tail -40 "build-fuzz/fuzz-${targets[$i]}.log" >&2
    status=1
  fi
done
exit $status
