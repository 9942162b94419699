#!/usr/bin/env bash
# Update of an empty game folder from update-server over loopback, side by side
# with naive ways of fetching the same update and with bzip2 -dc of the same data.
#   sets:  small  2,000 files of 4-64 KiB
#          large  4 files of 50 MB
#          all    both in one game folder
#   ways:  launcher-cli     one update run of the engine
#          curl+bzip2+md5   one curl fetching every .bz2, then bzip2 -d, then md5sum
#          pipelines        curl URL | bzip2 -dc | md5sum per file
#          bzip2 -dc        decoding alone, the bound
# Usage: bench/run-update.sh [runs]      (data in $BENCH_DATA, default /tmp/launcher-bench-update)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD_DIR:-build}
data=${BENCH_DATA:-/tmp/launcher-bench-update}

bash scripts/install-deps.sh
command -v hyperfine >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo;
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq hyperfine; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target publish update-server launcher-cli
tools=$(cd "$build/tools" && pwd)

# Game-like data: text lines, sparse binary tables and incompressible stretches.
generate() {
    /usr/bin/env python3 - "$1" <<'EOF'
import os, random, sys
root = sys.argv[1]
rnd = random.Random(2026)
words = [b"sword ", b"shield ", b"level=", b"texture ", b"0.125 ", b"\n", b"map_", b"npc "]
def game_data(size):
    parts, n = [], 0
    while n < size:
        kind = rnd.randrange(3)
        if kind == 0:
            block = b"".join(rnd.choice(words) for _ in range(512))
        elif kind == 1:
            block = bytes(rnd.randrange(256) if rnd.randrange(4) == 0 else 0 for _ in range(4096))
        else:
            block = rnd.randbytes(2048)
        parts.append(block)
        n += len(block)
    return b"".join(parts)[:size]
pool = game_data(8 << 20)
def put(path, content):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(content)
for i in range(2000):
    size = rnd.randrange(4096, 65537)
    at = rnd.randrange(len(pool) - size)
    put(f"{root}/small/data/folder{i % 40}/file{i}.dat", pool[at:at + size])
for i in range(4):
    put(f"{root}/large/pak/archive{i}.pak", game_data(50_000_000))
EOF
}

if [ ! -f "$data/.ready" ]; then
    rm -rf "$data"
    mkdir -p "$data/source"
    echo "generating the data in $data"
    generate "$data/source"
    mkdir -p "$data/source/all"
    cp -al "$data/source/small/." "$data/source/all/"
    cp -al "$data/source/large/." "$data/source/all/"
    for set in small large all; do
        "$tools/publish/publish" "$data/source/$set" "$data/update/$set"
    done
    touch "$data/.ready"
fi
[ "${PREPARE_ONLY:-0}" = 1 ] && exit 0 # the data for bench/run-parallel.sh

"$tools/update-server/update-server" "$data/update" >"$data/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do grep -q 'http://127.0.0.1:' "$data/server.out" && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$data/server.out")

for set in small large all; do
    out="$data/update/$set"
    (cd "$out" && find . -name '*.bz2' | sed 's|^\./||' | sort) >"$data/$set.list"
    # One curl for every file: a config of url/output pairs.
    sed "s|.*|url = \"$url$set/&\"\noutput = \"$data/naive/&\"|" "$data/$set.list" >"$data/$set.curl"
    sed "s|.*|curl -s \"$url$set/&\" \| bzip2 -dc \| md5sum >/dev/null|" "$data/$set.list" >"$data/$set.pipes"
    echo "== $set: $(wc -l <"$data/$set.list") files, $(du -sh --apparent-size "$data/source/$set" | cut -f1) \
($(du -sh --apparent-size "$out" | cut -f1) compressed)"
    hyperfine --runs "$runs" --style basic --export-markdown "$data/$set.md" \
        --prepare "rm -rf '$data/game' '$data/naive'" \
        -n "launcher-cli" "'$tools/launcher-cli/launcher-cli' --url '$url$set/' --dir '$data/game' >/dev/null 2>>'$data/launcher-cli.err'" \
        -n "curl+bzip2+md5 (best naive)" \
        "curl -s --create-dirs -K '$data/$set.curl' && find '$data/naive' -name '*.bz2' -print0 | xargs -0 bzip2 -d && find '$data/naive' -type f -print0 | xargs -0 md5sum >/dev/null" \
        -n "curl | bzip2 -dc | md5sum per file" "bash '$data/$set.pipes'" \
        -n "bzip2 -dc (decoding alone)" "cd '$out' && xargs -d '\n' bzip2 -dc <'$data/$set.list' >/dev/null"
    cat "$data/$set.md"
done
