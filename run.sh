#!/usr/bin/env bash
# Installs what is missing, builds Qel++ and starts it. Arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")"
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQELPP_BUILD_TESTS=OFF -DQELPP_BUILD_BENCH=OFF
cmake --build build --target qelpp
exec build/bin/qelpp "$@"
