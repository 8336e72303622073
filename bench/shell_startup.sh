#!/usr/bin/env bash
# Cold start of Qel++ to its main window with the default database open, measured offscreen
# over repeated runs (each start in fresh directories; the time runs until the start-up
# marker appears in Error.log). Usage: bench/shell_startup.sh [build directory]
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build}"
cmake --build "$build" --target bench_shell qelpp
QT_QPA_PLATFORM=offscreen "$build/bin/bench_shell" --benchmark_counters_tabular=true
