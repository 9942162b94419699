#!/usr/bin/env bash
# CI stage: the player bundle (scripts/bundle.sh) on its own.
#
# - restool lists the same resources in the bundled launcher as in the built one,
#   and setwright writes the settings into it;
# - publish leaves lib/ and qt.conf out of files.xml and accepts the launcher;
# - under Xvfb, with an empty environment (env -i, only DISPLAY and HOME), the
#   bundle brings a game folder up to date from update-server, and
#   /proc/PID/maps shows Qt, ICU, libcurl and the Qt plugins mapped from the
#   bundle alone;
# - a newer launcher is published: the bundled launcher hands over to it, and
#   the new process maps the same lib/;
# - where the machine allows it (root, debootstrap, a Debian system with its
#   package sources), the bundle runs in a minimal Debian root made with
#   debootstrap, without Qt, ICU or libcurl, and maps nothing from outside it.
#   BUNDLE_DEBOOTSTRAP=0 skips this part, BUNDLE_DEBOOTSTRAP=1 makes its
#   absence an error.
#
# Usage: scripts/stage-bundle.sh [BUILD_DIR]     (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build}
cmake --build "$build" --target launcher publish update-server setwright restool >/dev/null
tools="$build/tools"
publish="$tools/publish/publish"
setwright="$tools/setwright/setwright"
restool="$tools/restool/restool"

for tool in Xvfb ldd readelf tar md5sum; do
    command -v "$tool" >/dev/null 2>&1 || { echo "stage-bundle: $tool is missing" >&2; exit 1; }
done

w="$build/test-output/player-bundle"
rm -rf "$w"
mkdir -p "$w/update" "$w/home" "$w/source/system" "$w/source/data"
w=$(cd "$w" && pwd)

pids=()
debian_root=""
cleanup() {
    local pid
    for pid in "${pids[@]}"; do
        kill "$pid" 2>/dev/null || true
    done
    if [ -n "$debian_root" ]; then
        umount "$debian_root/proc" 2>/dev/null || true
        rm -rf --one-file-system "$(dirname "$debian_root")"
    fi
}
trap cleanup EXIT

fail() {
    echo "stage-bundle: FAILED: $*" >&2
    exit 1
}
step() { echo "stage-bundle: $*"; }

wait_for() { # seconds command...: polls every 0.1 s
    local tries=$(($1 * 10))
    shift
    while ((tries-- > 0)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# The .so files a process maps, one path per line.
mapped() {
    grep -o '/[^ ]*\.so[.0-9]*\( (deleted)\)\{0,1\}$' "/proc/$1/maps" | sort -u
}

# Qt, ICU, libcurl and Qt's plugins come from BUNDLE/lib alone, the bundle's
# own libraries all from there; with ROOT, nothing at all from outside ROOT.
check_maps() { # pid bundle [root]
    local pid=$1 bundle=$2 root=${3:-} maps
    maps=$(mapped "$pid")
    local need
    for need in libQt6Core.so. libQt6Gui.so. libQt6Widgets.so. libQt6XcbQpa.so. libicuuc.so. libicudata.so. \
        libcurl.so. plugins/platforms/libqxcb.so; do
        grep -qF "$bundle/lib/$need" <<<"$maps" || fail "$need* is not mapped from $bundle/lib (pid $pid):
$maps"
    done
    local outside
    outside=$(grep -v "^$bundle/lib/" <<<"$maps" || true)
    if grep -E '/(libQt6|libicu|libcurl)[^/]*$|/plugins/' <<<"$outside"; then
        fail "the lines above are mapped from outside $bundle/lib"
    fi
    local f
    for f in "$bundle"/lib/*.so*; do
        if grep -q "/$(basename "$f")\$" <<<"$outside"; then
            fail "$(basename "$f") is in the bundle but mapped from elsewhere: $(grep "/$(basename "$f")\$" <<<"$outside")"
        fi
    done
    if [ -n "$root" ] && grep -v "^$root/" <<<"$maps"; then
        fail "the lines above are mapped from outside the Debian root $root"
    fi
    step "pid $pid maps $(grep -c "^$bundle/lib/" <<<"$maps") libraries and plugins from the bundle," \
        "$(grep -vc "^$bundle/lib/" <<<"$maps") from the system${root:+ (the Debian root)}"
}

# ------------------------------------------------------------------ the bundle
step "making the bundle"
scripts/bundle.sh --build "$build" --out "$w/bundle" | sed 's/^/  /'
[ -f "$w/bundle.tar.gz" ] || fail "no $w/bundle.tar.gz"
grep -q '^oldest glibc: [0-9]' "$w/bundle/lib/player-bundle.txt" || fail "the bundle does not state its glibc"

"$restool" list "$build/app/launcher" >"$w/resources.built"
"$restool" list "$w/bundle/launcher" >"$w/resources.bundled"
[ "$(wc -l <"$w/resources.built")" -gt 10 ] || fail "the built launcher lists too few resources"
diff -u "$w/resources.built" "$w/resources.bundled" || fail "the bundled launcher's resources differ from the built one's"
step "restool lists the same $(wc -l <"$w/resources.bundled") resources in the bundled launcher"

# ------------------------------------------------------------------ server, player, source
"$tools/update-server/update-server" "$w/update" >"$w/server.log" 2>&1 &
pids+=($!)
wait_for 10 grep -q 'http://127.0.0.1:' "$w/server.log" || fail "the update server did not start"
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$w/server.log")

# The player unpacks the archive into the game folder; setwright writes into the
# launcher there (the operator does the same before handing it out).
player="$w/player"
mkdir -p "$player"
tar -xzf "$w/bundle.tar.gz" -C "$player"
"$setwright" write "$player/launcher" --url "$url" --client 'system\client' --no-shortcut >/dev/null
grep -qF "$url" <<<"$("$setwright" show "$player/launcher")" || fail "setwright show does not print the address"
grep -q '64832' <<<"$("$restool" list "$player/launcher")" || fail "restool does not list the settings resource"
step "setwright wrote the settings into the bundled launcher"

# The operator's game folder holds the same bundle beside the game.
printf '#!/bin/sh\necho started\n' >"$w/source/system/client"
chmod +x "$w/source/system/client"
for i in 1 2 3 4 5; do seq "$i" 3 20000 >"$w/source/data/part$i.txt"; done
seq 1 1500000 >"$w/source/data/world.pak" # above the large-file limit
cp "$player/launcher" "$w/source/launcher"
cp -r "$player/lib" "$player/qt.conf" "$w/source/"
"$publish" --critical 'system/*' --self launcher "$w/source" "$w/update" >"$w/publish.log" 2>&1 ||
    fail "publish refused the bundled launcher: $(cat "$w/publish.log")"
grep -q '<self path="launcher"' "$w/update/files.xml" || fail "no self entry"
if grep -E 'path="(lib\\|qt\.conf)' "$w/update/files.xml"; then
    fail "files.xml lists the bundle's files above"
fi
step "publish left lib/ and qt.conf out of files.xml"

# ------------------------------------------------------------------ display
exec 3>"$w/display"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp >"$w/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
wait_for 10 test -s "$w/display" || fail "Xvfb did not start"
display=":$(cat "$w/display")"

start_player() { # folder log: starts ./launcher there with an empty environment
    (cd "$1" && exec env -i DISPLAY="$display" HOME="$w/home" ./launcher) >"$2" 2>&1 &
    pids+=($!)
    launcher_pid=$!
}

# ------------------------------------------------------------------ env -i run
step "running the bundle with env -i under Xvfb"
start_player "$player" "$w/launcher.log"
finished() { [ -s "$player/system/data.dat" ] || { kill -0 "$launcher_pid" 2>/dev/null || fail "the launcher ended: $(cat "$w/launcher.log")"; false; }; }
wait_for 120 finished || fail "the update did not finish: $(cat "$w/launcher.log")"
for f in system/client data/part1.txt data/part5.txt data/world.pak; do
    cmp -s "$w/source/$f" "$player/$f" || fail "$f differs from the published file"
done
step "the game folder is up to date"
wait_for 20 grep -q 'libqxcb.so' "/proc/$launcher_pid/maps" || fail "the launcher did not load Qt's xcb plugin"
check_maps "$launcher_pid" "$player"
kill "$launcher_pid"
wait "$launcher_pid" 2>/dev/null || true

# ------------------------------------------------------------------ self-update
step "publishing a newer launcher"
cp "$player/launcher" "$w/newer"
echo "a newer build" >"$w/newer.txt"
"$restool" add "$w/newer" rcdata STAGENOTE "$w/newer.txt"
cp "$w/newer" "$w/source/launcher"
"$publish" --critical 'system/*' --self launcher "$w/source" "$w/update" >"$w/publish2.log" 2>&1 ||
    fail "publish refused the newer launcher: $(cat "$w/publish2.log")"
newer_md5=$(md5sum <"$w/newer" | cut -d' ' -f1)

start_player "$player" "$w/launcher2.log"
old_pid=$launcher_pid
# The hand-over removes the old file before the new one takes its name.
handed_over() { [ "$({ md5sum <"$player/launcher"; } 2>/dev/null | cut -d' ' -f1)" = "$newer_md5" ]; }
wait_for 60 handed_over || fail "the launcher was not replaced: $(cat "$w/launcher2.log")"
new_pid=""
find_new() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(readlink "$p/exe" 2>/dev/null)" = "$player/launcher" ] && [ "${p#/proc/}" != "$old_pid" ] &&
            new_pid=${p#/proc/} && return 0
    done
    return 1
}
wait_for 30 find_new || fail "the new launcher did not start"
pids+=("$new_pid")
wait_for 20 grep -q 'libqxcb.so' "/proc/$new_pid/maps" || fail "the new launcher did not load Qt's xcb plugin"
check_maps "$new_pid" "$player"
left_nothing() { [ ! -e "$player/launcher.new" ] && [ ! -e "$player/update.sh" ]; }
wait_for 10 left_nothing || fail "the hand-over left launcher.new or update.sh behind"
step "the bundled launcher handed over to the newer one (pid $new_pid), which runs from the same lib/"
kill "$new_pid"

# ------------------------------------------------------------------ refusal
# A launcher that needs a library the players' bundle lacks is refused.
mv "$w/source/lib/libQt6Widgets.so.6" "$w/libQt6Widgets.so.6"
if "$publish" --self launcher "$w/source" "$w/update" >"$w/publish3.log" 2>&1; then
    fail "publish accepted a launcher whose library the bundle lacks"
fi
grep -q 'Players need a new bundle' "$w/publish3.log" || fail "the refusal does not say so: $(cat "$w/publish3.log")"
mv "$w/libQt6Widgets.so.6" "$w/source/lib/"
step "publish refuses a launcher that the players' bundle cannot run"

# ------------------------------------------------------------------ Debian root
debian_sources() { # prints "MIRROR SUITE" of the machine's Debian package sources
    local f
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk '/^URIs:/ && !u { u = $2 } /^Suites:/ && !s { s = $2 } END { if (u && s) print u, s }' "$f"
        return 0
    done
    awk '$1 == "deb" && $2 !~ /^\[/ { print $2, $3; exit }' /etc/apt/sources.list 2>/dev/null
}

# Debian packages that hold the libraries the bundle leaves to the system.
system_packages() {
    local names name path pkg
    names=$(for f in "$player/launcher" "$player"/lib/*.so* "$player"/lib/plugins/*/*.so; do
        readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
    done | sort -u)
    for name in $names; do
        [ -e "$player/lib/$name" ] && continue
        path=$(ldconfig -p | awk -v n="$name" '$1 == n && /x86-64|x86_64|64bit/ { print $NF; exit }')
        [ -n "$path" ] || path=$(ldconfig -p | awk -v n="$name" '$1 == n { print $NF; exit }')
        [ -n "$path" ] || continue
        pkg=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
        pkg=${pkg%%:*}
        [ -n "$pkg" ] && echo "$pkg"
    done | sort -u
}

debootstrap_mode=${BUNDLE_DEBOOTSTRAP:-auto}
skip_debian() {
    [ "$debootstrap_mode" = 1 ] && fail "no Debian root: $*"
    step "no Debian root: $*"
}
sources=$(debian_sources || true)
if [ "$debootstrap_mode" = 0 ]; then
    step "Debian root skipped (BUNDLE_DEBOOTSTRAP=0)"
elif [ "$(id -u)" != 0 ]; then
    skip_debian "debootstrap and chroot need root"
elif ! command -v debootstrap >/dev/null 2>&1 || ! command -v dpkg >/dev/null 2>&1; then
    skip_debian "debootstrap is missing"
elif [ -z "$sources" ]; then
    skip_debian "no Debian package sources on this machine"
else
    read -r mirror suite <<<"$sources"
    packages=$(system_packages | paste -sd, -)
    debian_root=$(mktemp -d /tmp/stage-bundle.XXXXXX)/root
    step "making a minimal Debian $suite root with debootstrap (with $packages)"
    start=$SECONDS
    debootstrap --variant=minbase --include="$packages" "$suite" "$debian_root" "$mirror" >"$w/debootstrap.log" 2>&1 ||
        fail "debootstrap failed: $(tail -n 20 "$w/debootstrap.log")"
    step "debootstrap took $((SECONDS - start)) s"
    # Some graphics packages pull ICU in through libxml2; a player's system need
    # not have it, so it goes.
    strays=$(cd "$debian_root" && find usr lib* -name 'libQt6*' -o -name 'libicu*.so*' -o -name 'libcurl*.so*' 2>/dev/null |
        sed 's|^|/|' | xargs -r chroot "$debian_root" dpkg -S 2>/dev/null | cut -d: -f1 | sort -u | tr '\n' ' ')
    if [ -n "$strays" ]; then
        # shellcheck disable=SC2086
        chroot "$debian_root" dpkg --purge --force-depends $strays >>"$w/debootstrap.log" 2>&1
    fi
    if (cd "$debian_root" && find . -name 'libQt6*' -o -name 'libicu*.so*' -o -name 'libcurl*.so*' | grep .); then
        fail "the Debian root holds the libraries above"
    fi
    mkdir -p "$debian_root/game"
    tar -xzf "$w/bundle.tar.gz" -C "$debian_root/game"
    "$setwright" write "$debian_root/game/launcher" --url "$url" --client 'system\client' --no-shortcut >/dev/null
    mount -t proc proc "$debian_root/proc"
    # The published launcher is the newer one: the bundle's hands over to it first.
    step "running the bundle in the Debian root"
    # X11 reaches Xvfb through its abstract socket, which a chroot shares.
    chroot "$debian_root" /usr/bin/env -i DISPLAY="$display" HOME=/root /bin/sh -c 'cd /game && exec ./launcher' \
        >"$w/launcher-debian.log" 2>&1 &
    pids+=($!)
    chroot_pid=$!
    game="$debian_root/game"
    root_launcher() {
        local p
        for p in /proc/[0-9]*; do
            [ "$(readlink "$p/exe" 2>/dev/null)" = "$game/launcher" ] && [ -s "$game/system/data.dat" ] &&
                root_pid=${p#/proc/} && return 0
        done
        return 1
    }
    wait_for 120 root_launcher || fail "the update in the Debian root did not finish: $(cat "$w/launcher-debian.log")"
    pids+=("$root_pid")
    [ "$(md5sum <"$game/launcher" | cut -d' ' -f1)" = "$newer_md5" ] || fail "the launcher in the Debian root was not replaced"
    for f in system/client data/world.pak; do
        cmp -s "$w/source/$f" "$game/$f" || fail "$f differs from the published file in the Debian root"
    done
    wait_for 20 grep -q 'libqxcb.so' "/proc/$root_pid/maps" || fail "no xcb plugin in the Debian root"
    check_maps "$root_pid" "$game" "$debian_root"
    step "the bundle (after its self-update, pid $root_pid) updated the game in the Debian root"
    kill "$root_pid" "$chroot_pid" 2>/dev/null || true
    sleep 0.5
fi

step "passed"
