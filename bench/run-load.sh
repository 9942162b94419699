#!/usr/bin/env bash
# Load: N launcher-cli clients (default 50) update empty game folders at the same
# time, once from nginx + php-fpm (started from deploy/ by scripts/webstack-lib.sh)
# and once from update-server, both on loopback. Every folder must end up
# byte-identical to the game and no request may fail. Prints per server: total
# time, requests and requests per second, bytes sent, and the peak resident
# memory of the server processes (update-server: its peak; nginx + php-fpm: the
# sum of the peaks of the masters and workers), and the machine's load.
# Usage: bench/run-load.sh [clients]   (BENCH_FILES small files, default 2000)
set -euo pipefail
cd "$(dirname "$0")/.."
clients=${1:-50}
files=${BENCH_FILES:-2000}
build=${BUILD_DIR:-build}

bash scripts/install-deps.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target publish update-server launcher-cli >/dev/null
tools=$(cd "$build/tools" && pwd)
source scripts/webstack-lib.sh

tmp=$(mktemp -d)
chmod 755 "$tmp"
server_pid=
cleanup() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    webstack_stop
    rm -rf "$tmp"
}
trap cleanup EXIT

# The game: FILES small files of 0.2-8 KiB (one batch per client) and one file of
# 12 MB above the large-file limit (a GET per client), game-like content.
/usr/bin/python3 - "$tmp/game" "$files" <<'EOF'
import os, random, sys
root, count = sys.argv[1], int(sys.argv[2])
rnd = random.Random(2026)
words = [b"sword ", b"shield ", b"level=", b"texture ", b"0.125 ", b"\n", b"map_", b"npc "]
def data(size):
    out = b"".join(rnd.choice(words) for _ in range(size // 5)) + rnd.randbytes(size // 8)
    return out[:size]
os.makedirs(os.path.join(root, "system"))
open(os.path.join(root, "system", "client"), "wb").write(data(50000))
for i in range(count):
    folder = os.path.join(root, "data", "set%02d" % (i % 50))
    os.makedirs(folder, exist_ok=True)
    open(os.path.join(folder, "item%05d.dat" % i), "wb").write(data(rnd.randrange(200, 8192)))
os.makedirs(os.path.join(root, "pak"))
open(os.path.join(root, "pak", "world.pak"), "wb").write(data(12_000_000))
EOF
"$tools/publish/publish" --critical 'system/*' "$tmp/game" "$tmp/update" >/dev/null
cp tools/update-server/download.php "$tmp/update/"
game_bytes=$(du -sb "$tmp/game" | cut -f1)
echo "game: $((files + 2)) files, $game_bytes bytes; $clients clients; $(nproc) cores"

peak_kb() { # pids...: the sum of their peak resident sizes (VmHWM)
    local total=0 pid kb
    for pid in "$@"; do
        kb=$(awk '/^VmHWM:/ { print $2 }' "/proc/$pid/status" 2>/dev/null || echo 0)
        total=$((total + ${kb:-0}))
    done
    echo "$total"
}

# Runs the clients against URL at once; checks every folder; prints the row.
run_clients() { # name url requests-log
    local name=$1 url=$2 log=$3 start end failed=0 i
    start=$(date +%s.%N)
    for i in $(seq "$clients"); do
        "$tools/launcher-cli/launcher-cli" --url "$url" --dir "$tmp/$name/$i" >"$tmp/$name.$i.out" 2>&1 &
    done
    for job in $(jobs -p); do
        [ "$job" = "$server_pid" ] && continue
        wait "$job" || failed=$((failed + 1))
    done
    end=$(date +%s.%N)
    for i in $(seq "$clients"); do
        diff -r --exclude=data.dat "$tmp/game" "$tmp/$name/$i" >/dev/null \
            || { echo "$name: folder $i differs from the game" >&2; cat "$tmp/$name.$i.out" >&2; exit 1; }
    done
    [ "$failed" = 0 ] || { echo "$name: $failed clients failed" >&2; exit 1; }
    local requests seconds
    requests=$(grep -cv "^GET / " "$log")
    seconds=$(/usr/bin/python3 -c "print(round($end - $start, 2))")
    echo "$name: total $seconds s, $requests requests ($(/usr/bin/python3 -c "print(round($requests / ($end - $start), 1))") per second), every folder identical"
}

mkdir -p "$tmp/nginx-php" "$tmp/update-server"
webstack_start "$tmp/stack" "$tmp/update"
run_clients nginx-php "$webstack_url" "$tmp/stack/nginx/access.log"
bad=$(awk '$3 != 200 && $2 != "/"' "$tmp/stack/nginx/access.log" | wc -l)
[ "$bad" = 0 ] || { echo "nginx-php: $bad requests without status 200" >&2; exit 1; }
echo "nginx-php: peak memory $(( $(peak_kb $(webstack_pids)) / 1024 )) MiB (nginx and php-fpm masters and workers, summed); load $(cut -d' ' -f1-3 /proc/loadavg)"
webstack_stop

"$tools/update-server/update-server" --log "$tmp/update-server.log" "$tmp/update" > "$tmp/update-server.out" &
server_pid=$!
for _ in $(seq 50); do grep -q http "$tmp/update-server.out" && break; sleep 0.1; done
run_clients update-server "$(grep -o 'http://127.0.0.1:[0-9]*/' "$tmp/update-server.out")" "$tmp/update-server.log"
! grep -q refused "$tmp/update-server.log" || { echo "update-server refused requests" >&2; exit 1; }
echo "update-server: peak memory $(( $(peak_kb "$server_pid") / 1024 )) MiB; load $(cut -d' ' -f1-3 /proc/loadavg)"
