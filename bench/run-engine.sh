#!/usr/bin/env bash
# Update engine benchmarks, each side by side with its baseline in one run:
#   verification: bench_verify (verifyFiles, full check) against two md5sum
#                 processes over halves of the same files;
#   decoding:     bench_decode (onFileData: decode, MD5, write) against bzip2 -dc,
#                 and its peak memory for a 20 MB and a 200 MB reply.
# Usage: bench/run-engine.sh [rounds]   (data in $BENCH_DATA, default /tmp/launcher-bench)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build-bench}
data=${BENCH_DATA:-/tmp/launcher-bench}
rounds=${1:-3}

command -v bzip2 >/dev/null || { echo "bzip2 is needed: apt-get install bzip2" >&2; exit 1; }
log=$(mktemp)
if ! { cmake -S "$root" -B "$build" -G Ninja -DLAUNCHER_TESTS=OFF && cmake --build "$build" --target bench_verify bench_decode; } >"$log" 2>&1; then
    tail -30 "$log" >&2
    exit 1
fi
rm -f "$log"

verify=$build/bench/bench_verify
decode=$build/bench/bench_decode

[ -d "$data/verify/data" ] || "$verify" prepare "$data/verify" 1024 1024
[ -f "$data/decode200/game.bin.bz2" ] || "$decode" prepare "$data/decode200" 200
[ -f "$data/decode20/game.bin.bz2" ] || "$decode" prepare "$data/decode20" 20

seconds() { # runs "$@", prints the wall time in seconds
    local start=$EPOCHREALTIME
    "$@"
    awk -v a="$EPOCHREALTIME" -v b="$start" 'BEGIN { print a - b }'
}

md5sum_halves() {
    (cd "$data/verify" && find data -type f | sort >files.txt &&
        awk 'NR % 2' files.txt >half1.txt && awk '!(NR % 2)' files.txt >half2.txt &&
        { xargs -a half1.txt md5sum >/dev/null & xargs -a half2.txt md5sum >/dev/null & wait; })
}

bzip2_dc() {
    mkdir -p "$data/decode200/bzip2-out"
    bzip2 -dc "$data/decode200/game.bin.bz2" >"$data/decode200/bzip2-out/game.bin"
}

gib=$(du -sb "$data/verify/data" | cut -f1)
echo "machine: $(nproc) logical processors, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2 | sed 's/^ //')"
awk -v b="$gib" 'BEGIN { printf "verification of %.2f GB in the page cache\n", b / 1e9 }'
for ((r = 1; r <= rounds; r++)); do
    "$verify" run "$data/verify"
    t=$(seconds md5sum_halves)
    awk -v t="$t" -v b="$gib" 'BEGIN { printf "two md5sum: %.3f s = %.2f GB/s\n", t, b / 1e9 / t }'
done

echo "decoding a 200 MB reply ($(stat -c %s "$data/decode200/game.bin.bz2") bytes of bzip2)"
for ((r = 1; r <= rounds; r++)); do
    rm -rf "$data/decode200/out" "$data/decode200/bzip2-out"
    "$decode" run "$data/decode200"
    t=$(seconds bzip2_dc)
    awk -v t="$t" 'BEGIN { printf "bzip2 -dc: %.3f s = %.1f MB/s decoded\n", t, 200 / t }'
done
cmp "$data/decode200/out/game.bin" "$data/decode200/game.bin"

echo "peak memory by reply size"
"$decode" run "$data/decode20"
rm -rf "$data/decode200/out"
"$decode" run "$data/decode200"
