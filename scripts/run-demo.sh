#!/usr/bin/env bash
# The main job: installs what is missing, builds, generates a sample game,
# publishes it, serves it with update-server on 127.0.0.1, writes the launcher's
# settings with setwright (when the launcher is built), and brings an empty game
# folder up to date with launcher-cli.
# Usage: scripts/run-demo.sh            (build folder: build/, demo folder: demo/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${BUILD_DIR:-build}
demo=${DEMO_DIR:-demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(publish update-server launcher-cli setwright)
if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^launcher:'; then
    targets+=(launcher)
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"
tools="$build/tools"

# A sample game: a client program, text and binary data in folders, and one file
# above the large-file limit (9 MiB) so that both request kinds are used.
make_sample_game() {
    local root=$1
    rm -rf "$root"
    mkdir -p "$root/system" "$root/data/maps" "$root/data/sounds" "$root/docs"
    printf '#!/bin/sh\necho "The sample game would start here."\n' >"$root/system/client"
    chmod +x "$root/system/client"
    printf 'volume=7\nlanguage=en\n' >"$root/system/options.cfg"
    printf 'Welcome to the sample game.\n' >"$root/docs/read me.txt"
    local i
    for i in $(seq 1 40); do
        { seq "$i" 3 40000 | sed "s/^/tile $i /"; head -c 20000 /dev/urandom; } >"$root/data/maps/map$i.dat"
    done
    for i in $(seq 1 10); do
        head -c $((50000 + i * 7000)) /dev/urandom >"$root/data/sounds/sound$i.ogg"
    done
    { for i in $(seq 1 6); do seq 1 400000; head -c 1000000 /dev/urandom; done; } >"$root/data/world.pak"
}

echo "== generating the sample game in $demo/source"
make_sample_game "$demo/source"
echo "== publishing it into $demo/update"
"$tools/publish/publish" --critical 'system/*' --once 'system/options.cfg' "$demo/source" "$demo/update"

echo "== serving $demo/update"
"$tools/update-server/update-server" "$demo/update" >"$demo/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    grep -q 'http://127.0.0.1:' "$demo/server.out" 2>/dev/null && break
    sleep 0.05
done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$demo/server.out")
echo "   $url"

if [ -x "$build/app/launcher" ]; then
    mkdir -p "$demo/launcher"
    cp "$build/app/launcher" "$demo/launcher/launcher"
    "$tools/setwright/setwright" write "$demo/launcher/launcher" --url "$url" --client 'system\client' --no-shortcut
    echo "== launcher with these settings in $demo/launcher/launcher:"
    "$tools/setwright/setwright" show "$demo/launcher/launcher"
fi

echo "== updating the empty game folder $demo/game"
rm -rf "$demo/game"
"$tools/launcher-cli/launcher-cli" --url "$url" --dir "$demo/game"
echo "== a second start finds it up to date"
"$tools/launcher-cli/launcher-cli" --url "$url" --dir "$demo/game"
