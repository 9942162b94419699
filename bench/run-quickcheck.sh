#!/usr/bin/env bash
# The quick check of a 100,000-file game, in the state a successful update leaves:
# the game is installed once by launcher-cli from update-server (which writes
# data.dat with the newest time stamp), then
#   bench_quickcheck   verifyFiles in the time-stamp mode against a bare stat pass
#                      over the same files, alternately, medians and their ratio
#   hyperfine          a whole launcher-cli run over the installed game (manifest
#                      transfer and parse included) beside find -printf
# Usage: bench/run-quickcheck.sh [runs]   (data in $BENCH_DATA, default /tmp/launcher-bench-quickcheck)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-7}
build=${BUILD_DIR:-build}
data=${BENCH_DATA:-/tmp/launcher-bench-quickcheck}

command -v hyperfine >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo;
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq hyperfine; }
[ -f "$build/build.ninja" ] || cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target publish update-server launcher-cli bench_quickcheck >/dev/null
tools=$(cd "$build/tools" && pwd)
bench=$(cd "$build/bench" && pwd)/bench_quickcheck

if [ ! -f "$data/.published" ]; then
    rm -rf "$data"
    echo "generating 100,000 files in $data/source"
    /usr/bin/env python3 - "$data/source" <<'EOF'
import os, sys
root = sys.argv[1]
for i in range(100000):
    folder = f"{root}/data/d{i % 500}"
    os.makedirs(folder, exist_ok=True)
    with open(f"{folder}/f{i}.txt", "w") as f:
        f.write(f"entry {i}\n")
EOF
    "$tools/publish/publish" "$data/source" "$data/update" >/dev/null
    touch "$data/.published"
fi

"$tools/update-server/update-server" "$data/update" >"$data/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do grep -q 'http://127.0.0.1:' "$data/server.out" && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$data/server.out")
cli=("$tools/launcher-cli/launcher-cli" --url "$url" --dir "$data/game")

# An update of an empty folder: every file fetched, data.dat written.
if [ ! -f "$data/.installed" ]; then
    rm -rf "$data/game"
    echo "installing the game through launcher-cli"
    "${cli[@]}" >"$data/install.out" 2>&1 || { tail -5 "$data/install.out"; exit 1; }
    touch "$data/.installed"
fi

echo "machine: $(nproc) logical processors; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$bench" "$data/game" "$data/update/files.xml" "$runs"
hyperfine --runs "$runs" --warmup 1 --style basic --export-markdown "$data/quickcheck.md" \
    -n "launcher-cli (whole run, quick check)" "${cli[*]} >/dev/null" \
    -n "find -printf (bare stat pass)" "find '$data/game' -type f -printf '%s %T@\n' >/dev/null"
cat "$data/quickcheck.md"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
