#!/usr/bin/env bash
# Builds the libFuzzer programs with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs each for the given time.
# Usage: scripts/fuzz.sh [SECONDS_PER_TARGET] [TARGET...]   (default 60 s, all)
# New findings land in fuzz/findings/<target>/; copy a fixed one into
# fuzz/corpus/<target>/ so that the normal tests replay it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
command -v clang++ >/dev/null || apt-get install -y -qq clang libclang-rt-14-dev

seconds=${1:-60}
shift || true
build=build-fuzz
cmake -S . -B "$build" -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DLAUNCHER_FUZZ=ON -DLAUNCHER_WERROR=OFF \
    -DLAUNCHER_SANITIZE=address,undefined -DLAUNCHER_TESTS=OFF -DLAUNCHER_BENCH=OFF >/dev/null
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    targets=($(ls fuzz/corpus))
fi
for t in "${targets[@]}"; do
    cmake --build "$build" --target "fuzz_$t" >/dev/null
    work="$build/work/$t"
    mkdir -p "$work" "fuzz/findings/$t"
    echo "fuzzing $t for $seconds s"
    "$build/fuzz/fuzz_$t" -max_total_time="$seconds" -artifact_prefix="fuzz/findings/$t/" "$work" "fuzz/corpus/$t" \
        2>&1 | tail -n 3
done
