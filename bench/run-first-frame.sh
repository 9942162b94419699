#!/usr/bin/env bash
# The time from process start to the first painted frame: the launcher's entry
# sequence (first_frame_launcher, with the resources of a built launcher whose
# settings name a small game served by update-server on 127.0.0.1 and make no
# shortcut; its update runs beside the first frame as it does for a player)
# against a bare Qt frameless window painting the skin's background
# (first_frame_bare), both under Xvfb with the openbox window manager, timed by
# hyperfine.
# Usage: bench/run-first-frame.sh [runs]   (build folder: $BUILD_DIR, default build/)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
runs=${1:-30}

for tool in Xvfb openbox hyperfine xprop; do
    command -v "$tool" >/dev/null || { echo "$tool is needed: scripts/install-deps.sh installs it" >&2; exit 1; }
done
log=$(mktemp)
if ! { cmake -S "$root" -B "$build" -G Ninja >/dev/null &&
    cmake --build "$build" --target first_frame_launcher first_frame_bare launcher setwright publish update-server
} >"$log" 2>&1; then
    tail -30 "$log" >&2
    exit 1
fi
rm -f "$log"

work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/source/system" "$work/game"
printf '#!/bin/sh\n' >"$work/source/system/client"
seq 1 20000 >"$work/source/system/data.txt"
"$build/tools/publish/publish" "$work/source" "$work/update" >/dev/null
"$build/tools/update-server/update-server" "$work/update" >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do grep 'http://127.0.0.1:' "$work/server.log" >/dev/null && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$work/server.log")
cp "$build/app/launcher" "$work/game/launcher"
"$build/tools/setwright/setwright" write "$work/game/launcher" --url "$url" --client 'system\client' \
    --no-shortcut >/dev/null
picture=$(ls "$build"/skin-artwork/pack-images/-1.png)

exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 1 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(cat "$work/display")" QT_QPA_PLATFORM=xcb
openbox --sm-disable >"$work/openbox.log" 2>&1 &
pids+=($!)
for _ in $(seq 1 100); do
    xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep 'window id' >/dev/null && break
    sleep 0.05
done

cd "$work/game"
# Other work on the machine slows the launcher's threads more than the bare
# window: the load is printed with the figures.
before=$(uptime)
hyperfine --warmup 3 --runs "$runs" --export-markdown "$work/result.md" --export-json "$work/result.json" \
    -n "bare Qt window, one picture" "$build/bench/first_frame_bare $picture" \
    -n "launcher" "$build/bench/first_frame_launcher $work/game/launcher"
after=$(uptime)
cat "$work/result.md"
# Mean and median of each command (in that order in the export), in seconds.
figures=$(grep -oE '"(mean|median)": *[0-9.eE+-]+' "$work/result.json" | sed 's/.*: *//' | tr '\n' ' ')
echo
awk -v f="$figures" 'BEGIN {
    split(f, v, " ")
    printf "bare window: mean %.1f ms, median %.1f ms\n", v[1] * 1000, v[2] * 1000
    printf "launcher:    mean %.1f ms, median %.1f ms\n", v[3] * 1000, v[4] * 1000
    printf "launcher / bare window: %.2f by the mean, %.2f by the median\n", v[3] / v[1], v[4] / v[2]
}'
echo "load before: ${before##*load average: }"
echo "load after:  ${after##*load average: }"
