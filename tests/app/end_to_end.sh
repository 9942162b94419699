#!/usr/bin/env bash
# The whole launcher on a virtual display against the update server: a sample game
# is published and served on 127.0.0.1, setwright writes the settings into a copy
# of the launcher, the launcher brings an empty game folder up to date, a
# screenshot shows the skin and the status line, and the Close button ends it with
# exit code 0.
#
#   end_to_end.sh LAUNCHER SETWRIGHT PUBLISH UPDATE_SERVER OUTPUT_DIR
#
# Exits 77 (skipped) when Xvfb, ImageMagick or xdotool is missing.
set -euo pipefail

launcher=$1 setwright=$2 publish=$3 server_program=$4 out=$5

for tool in Xvfb import convert xdotool; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "end_to_end: $tool is missing; skipped"
        exit 77
    fi
done

rm -rf "$out"
mkdir -p "$out"
out=$(cd "$out" && pwd)
work="$out/work"
mkdir -p "$work/source/system" "$work/source/data/maps" "$work/game" "$work/home/Desktop"

pids=()
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
}
trap cleanup EXIT

fail() {
    echo "end_to_end: $*" >&2
    exit 1
}

# The sample game: a client, some small files and one large file.
printf '#!/bin/sh\necho started >"$(dirname "$0")/started.txt"\n' >"$work/source/system/client"
chmod +x "$work/source/system/client"
for i in 1 2 3 4 5 6; do
    seq "$i" 7 30000 >"$work/source/data/maps/map$i.txt"
done
head -c 10000000 /dev/urandom >"$work/source/data/world.pak"
"$publish" "$work/source" "$work/update" >"$out/publish.log"

"$server_program" "$work/update" >"$out/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    grep -q 'http://127.0.0.1:' "$out/server.log" && break
    sleep 0.05
done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$out/server.log") || fail "the update server did not start"

# A display of our own; Xvfb picks a free number.
exec 3>"$out/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do
    [ -s "$out/display" ] && break
    sleep 0.05
done
[ -s "$out/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(cat "$out/display")"

cp "$launcher" "$work/game/launcher"
"$setwright" write "$work/game/launcher" --url "$url" --client 'system\client' --shortcut 'Play Brindleway' >/dev/null

# The launcher in its game folder, with a home of its own for the desktop entry.
(
    cd "$work/game"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        QT_QPA_PLATFORM=xcb exec ./launcher
) >"$out/launcher.log" 2>&1 &
launcher_pid=$!
pids+=("$launcher_pid")

# The run has finished when data.dat holds the newest time stamp.
for _ in $(seq 1 600); do
    [ -s "$work/game/system/data.dat" ] && break
    kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended early: $(cat "$out/launcher.log")"
    sleep 0.1
done
[ -s "$work/game/system/data.dat" ] || fail "the update did not finish"
sleep 1
for f in system/client data/world.pak data/maps/map1.txt data/maps/map6.txt; do
    cmp -s "$work/source/$f" "$work/game/$f" || fail "$f differs from the published file"
done

read -r x y < <(xdotool search --sync --name '^Brindleway$' getwindowgeometry %1 |
    sed -n 's/.*Position: \([0-9-]*\),\([0-9-]*\).*/\1 \2/p')
[ -n "${x:-}" ] || fail "no launcher window"
shot="$out/launcher.png"
import -window root "$shot"
echo "end_to_end: screenshot $shot"

# The skin: the picture's middle is drawn; its fully transparent corner shows the
# empty screen. The status line: text on the label's place.
measure() { # W H X Y (in the window) -> standard deviation and mean of the grey
    convert "$shot" -crop "$1x$2+$((x + $3))+$((y + $4))" -colorspace gray \
        -format '%[fx:standard_deviation] %[fx:mean]\n' info:
}
read -r sky_sd sky_mean < <(measure 300 150 400 250)
read -r corner_sd corner_mean < <(measure 20 20 0 0)
read -r status_sd _ < <(measure 475 19 166 700)
read -r below_sd _ < <(measure 475 19 166 740)
awk -v a="$sky_mean" -v b="$sky_sd" 'BEGIN { exit !(a > 0.05 && b > 0.02) }' || fail "no skin in the window ($sky_mean, $sky_sd)"
awk -v a="$corner_mean" 'BEGIN { exit !(a < 0.01) }' || fail "the window's corner is not see-through ($corner_mean)"
awk -v s="$status_sd" -v b="$below_sd" 'BEGIN { exit !(s > 0.05 && s > 4 * b) }' ||
    fail "no status line ($status_sd, blank $below_sd)"

entry="$work/home/Desktop/Play Brindleway.desktop"
[ -f "$entry" ] || fail "no desktop entry"
grep -qx "Exec=\"$work/game/launcher\"" "$entry" || fail "the desktop entry starts something else: $(cat "$entry")"

# A second launcher in the same game folder says so in a box and ends with code 0;
# the first goes on.
(
    cd "$work/game"
    HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share" \
        QT_QPA_PLATFORM=xcb exec ./launcher
) >"$out/second-launcher.log" 2>&1 &
second_pid=$!
pids+=("$second_pid")
box=$(timeout 20 xdotool search --sync --onlyvisible --name '^Launcher already running$' | head -n 1) ||
    fail "the second launcher showed no box"
xdotool windowactivate --sync "$box" 2>/dev/null || true
xdotool key --window "$box" Return 2>/dev/null || xdotool key Return
for _ in $(seq 1 100); do
    kill -0 "$second_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$second_pid" 2>/dev/null && fail "the second launcher did not end after its box"
set +e
wait "$second_pid"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the second launcher ended with $code"
kill -0 "$launcher_pid" 2>/dev/null || fail "the first launcher ended with the second"

# Close: the button at 946, 233 (24 x 24) ends the process at once with code 0.
xdotool mousemove $((x + 958)) $((y + 245)) click 1
for _ in $(seq 1 100); do
    kill -0 "$launcher_pid" 2>/dev/null || break
    sleep 0.05
done
kill -0 "$launcher_pid" 2>/dev/null && fail "Close did not end the launcher"
set +e
wait "$launcher_pid"
code=$?
set -e
[ "$code" -eq 0 ] || fail "the launcher ended with $code"
[ ! -e "$work/game/system/started.txt" ] || fail "Close started the game"
echo "end_to_end: passed"
