#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ and runs them, two at a time.
#   scripts/fuzz.sh [runs per target, default 1000000] [corpus name ...]
# New inputs collect in build-fuzz/corpus/<name>, crashes in build-fuzz/findings/, each
# run's output in build-fuzz/logs/<name>.log. Copy an input that found a fault into
# fuzz/corpus/<name>/regression/ once it is mended: the tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --clang
runs="${1:-1000000}"
shift || true
names=("$@")
if [ ${#names[@]} -eq 0 ]; then
  # Every target of fuzz/targets.list.
  mapfile -t names < <(grep -vE '^[[:space:]]*(#|$)' fuzz/targets.list | awk '{ print $1 }')
fi
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DQELPP_FUZZ=ON -DQELPP_BUILD_TESTS=OFF -DQELPP_BUILD_BENCH=OFF
cmake --build build-fuzz --target "${names[@]/#/fuzz_}"
mkdir -p build-fuzz/logs build-fuzz/findings
for n in "${names[@]}"; do mkdir -p "build-fuzz/corpus/$n"; done
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}"
printf '%s\n' "${names[@]}" | xargs -P 2 -I{} sh -c \
  'build-fuzz/bin/fuzz_{} -runs='"$runs"' -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
     -artifact_prefix=build-fuzz/findings/{}- build-fuzz/corpus/{} fuzz/corpus/{}/seed fuzz/corpus/{}/regression \
     > build-fuzz/logs/{}.log 2>&1; echo "{}: exit $?, $(grep -Eo "Done [0-9]+ runs" build-fuzz/logs/{}.log || tail -1 build-fuzz/logs/{}.log)"'
