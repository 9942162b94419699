#!/usr/bin/env bash
# The main job: installs what is missing, builds, generates a sample game,
# publishes it, serves it with update-server on 127.0.0.1, writes the launcher's
# settings with setwright, and runs the launcher's window in an empty game folder
# until the update has finished: on your display, or under Xvfb with a screenshot
# (and the Start button pressed) when there is none.
# Usage: scripts/run-demo.sh            (build folder: build/, demo folder: demo/)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

build=${BUILD_DIR:-build}
demo=${DEMO_DIR:-demo}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(publish update-server setwright launcher)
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

echo "== the launcher with its settings in the empty game folder $demo/game"
rm -rf "$demo/game"
mkdir -p "$demo/game"
cp "$build/app/launcher" "$demo/game/launcher"
"$tools/setwright/setwright" write "$demo/game/launcher" --url "$url" --client 'system\client' --no-shortcut
"$tools/setwright/setwright" show "$demo/game/launcher"

start_help="Press the round START button once the status line says the game may be started:
it runs system/client and closes the launcher. The x button closes it at once."

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "== running the launcher on your display $DISPLAY"
    echo "$start_help"
    (cd "$demo/game" && ./launcher)
    exit 0
fi

# No display: a virtual one with a window manager on a white desktop, as a player
# has it, a screenshot once the update has finished, then the Start button
# pressed for you.
echo "== no display: running the launcher under Xvfb with the openbox window manager"
for tool in Xvfb openbox hsetroot xprop import xdotool; do
    command -v "$tool" >/dev/null 2>&1 || { echo "run-demo: $tool is missing" >&2; exit 1; }
done
exec 3>"$demo/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$demo/xvfb.out" 2>&1 &
xvfb=$!
exec 3>&-
trap 'kill "$server" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    [ -s "$demo/display" ] && break
    sleep 0.05
done
export DISPLAY=":$(cat "$demo/display")"
openbox --sm-disable >"$demo/openbox.out" 2>&1 &
wm=$!
trap 'kill "$server" "$wm" "$xvfb" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null && break
    sleep 0.05
done
hsetroot -solid '#ffffff' >/dev/null
(cd "$demo/game" && exec ./launcher) >"$demo/launcher.out" 2>&1 &
launcher=$!
for _ in $(seq 1 1200); do
    [ -s "$demo/game/system/data.dat" ] && break
    kill -0 "$launcher" 2>/dev/null || { echo "run-demo: the launcher ended early" >&2; cat "$demo/launcher.out" >&2; exit 1; }
    sleep 0.1
done
[ -s "$demo/game/system/data.dat" ] || { echo "run-demo: the update did not finish" >&2; exit 1; }
sleep 1
shot="$demo/launcher.png"
import -window root "$shot"
echo "== the update has finished; screenshot: $(cd "$(dirname "$shot")" && pwd)/$(basename "$shot")"
echo "$start_help"
read -r x y < <(xdotool search --sync --name '^Brindleway$' getwindowgeometry %1 |
    sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
# The Start button lies at 807, 589 (142 x 141) in the window.
echo "== pressing START: xdotool mousemove $((x + 878)) $((y + 659)) click 1 (DISPLAY=$DISPLAY)"
xdotool mousemove $((x + 878)) $((y + 659)) click 1
wait "$launcher" || true
sleep 1 # the client runs on after the launcher has closed
echo "== the launcher has closed; what it and the game client printed:"
cat "$demo/launcher.out"
