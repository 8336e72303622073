#!/usr/bin/env bash
# Installs what is missing, builds everything (benchmarks included) and runs every test.
# The tests and benchmarks are switched on whatever an earlier configure (./run.sh) left in
# the cache; a run that finds no test fails.
# QELPP_SANITIZE=ON builds with clang, AddressSanitizer and UndefinedBehaviorSanitizer, so
# that run (CI's) also keeps the whole tree building with clang.
set -euo pipefail
cd "$(dirname "$0")"
sanitize="${QELPP_SANITIZE:-OFF}"
dir=build
compilers=()
deps=()
if [ "$sanitize" = "ON" ]; then
  dir=build-asan
  compilers=(-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++)
  deps=(--clang)
fi
bash scripts/install-deps.sh "${deps[@]}"
bash scripts/check-layers.sh
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELPP_SANITIZE="$sanitize" \
  "${compilers[@]}" -DQELPP_BUILD_TESTS=ON -DQELPP_BUILD_BENCH=ON
cmake --build "$dir"
export QT_QPA_PLATFORM=offscreen
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:quarantine_size_mb=16}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"
jobs=$(nproc 2>/dev/null || echo 2)
ctest --test-dir "$dir" --no-tests=error --output-on-failure -j "$jobs" --timeout 600
