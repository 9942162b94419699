#!/usr/bin/env bash
# Makes the player bundle: a folder that runs the launcher on a Linux system
# without Qt, ICU or libcurl installed, and a .tar.gz of it. The operator copies
# (or unpacks) it into the game folder:
#
#   launcher                 the executable, copied byte for byte
#   qt.conf                  points Qt at lib/plugins
#   lib/*.so.*               the shared-library closure, minus scripts/bundle-exclude.txt
#   lib/plugins/...          Qt's xcb platform plugin and compose input context
#   lib/player-bundle.txt    marks the folder; publish leaves it out of files.xml
#
# The launcher finds lib/ through the DT_RPATH "$ORIGIN/lib" set when it is
# linked (app/CMakeLists.txt). Nothing here rewrites it: strip, objcopy and
# patchelf would drop the resources appended to it.
#
# Usage: scripts/bundle.sh [--build DIR] [--launcher FILE] [--out DIR]
#   --build DIR      the build folder (default: build)
#   --launcher FILE  the launcher to bundle, e.g. one with its settings written
#                    by setwright (default: DIR/app/launcher)
#   --out DIR        the bundle folder to write (default: DIR/player-bundle);
#                    the archive is DIR.tar.gz beside it
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

build=build launcher="" out=""
while (($#)); do
    case $1 in
    --build) build=$2; shift 2 ;;
    --launcher) launcher=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
    *) echo "bundle: unknown argument $1" >&2; exit 2 ;;
    esac
done
launcher=${launcher:-$build/app/launcher}
out=${out:-$build/player-bundle}

fail() {
    echo "bundle: $*" >&2
    exit 1
}

for tool in ldd readelf tar gzip; do
    command -v "$tool" >/dev/null 2>&1 || fail "$tool is missing (packages libc-bin, binutils, tar, gzip)"
done
[ -f "$launcher" ] || fail "no launcher at $launcher (build the target launcher first)"
# The loader ignores a DT_RPATH beside a DT_RUNPATH.
dynamic=$(readelf -d "$launcher")
if ! grep -q '(RPATH).*\$ORIGIN/lib' <<<"$dynamic" || grep -q '(RUNPATH)' <<<"$dynamic"; then
    fail "$launcher does not search \$ORIGIN/lib through a DT_RPATH; build it with this project's CMake files"
fi

# The excluded names, one per line, without comments.
mapfile -t excluded < <(sed 's/#.*//; s/[[:space:]]//g; /^$/d' "$here/bundle-exclude.txt")
declare -A is_excluded=()
for name in "${excluded[@]}"; do is_excluded[$name]=1; done

# The folder is made anew, so an existing one is replaced only when it is an earlier bundle.
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ] && [ ! -f "$out/lib/player-bundle.txt" ]; then
    fail "$out exists and is not an earlier bundle; name another --out folder"
fi
rm -rf "$out" "$out.tar.gz"
mkdir -p "$out/lib"
out=$(cd "$out" && pwd)
lib="$out/lib"
# A plain copy keeps every byte, the appended resources included.
cp "$launcher" "$out/launcher"
chmod 755 "$out/launcher"

# Where the build machine's loader finds each library. ldd runs on the copy,
# whose lib/ is still empty, so that an older bundle beside the given launcher
# cannot answer instead of the system.
declare -A found=()
resolve() { # file: records "name => path" for its whole closure
    local line name path
    while read -r line; do
        case $line in
        *'=> not found'*) fail "$1 needs ${line%% *}, which this machine does not have" ;;
        *' => /'*)
            name=${line%% =>*}
            path=${line#*=> }
            found[$name]=${path% (*}
            ;;
        esac
    done < <(env -u LD_LIBRARY_PATH -u LD_PRELOAD ldd "$1")
}
needed() { # file: its DT_NEEDED names
    readelf -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p'
}

resolve "$out/launcher"
qtcore=${found[libQt6Core.so.6]:-}
[ -n "$qtcore" ] || fail "the launcher does not use libQt6Core.so.6"
plugin_dir=$(dirname "$qtcore")/qt6/plugins
if [ ! -f "$plugin_dir/platforms/libqxcb.so" ] && command -v qtpaths6 >/dev/null 2>&1; then
    plugin_dir=$(qtpaths6 --query QT_INSTALL_PLUGINS)
fi
[ -f "$plugin_dir/platforms/libqxcb.so" ] || fail "Qt's xcb platform plugin is not in $plugin_dir/platforms"

# On X11 Qt needs its xcb platform plugin; the compose input context gives
# dead keys and compose sequences. The launcher draws with the raster engine
# (no xcbglintegrations) and reads PNG only, which Qt Gui decodes itself.
plugins=(platforms/libqxcb.so platforminputcontexts/libcomposeplatforminputcontextplugin.so)
queue=("$out/launcher")
for p in "${plugins[@]}"; do
    [ -f "$plugin_dir/$p" ] || fail "Qt plugin $plugin_dir/$p is missing"
    mkdir -p "$lib/plugins/$(dirname "$p")"
    cp -L "$plugin_dir/$p" "$lib/plugins/$p"
    resolve "$lib/plugins/$p"
    queue+=("$lib/plugins/$p")
done

# The closure: every DT_NEEDED name, walked from the launcher and the plugins,
# stopping at excluded libraries (their dependencies come with them).
declare -A bundled=()
while ((${#queue[@]})); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r name; do
        [ -n "$name" ] || continue
        [ -z "${is_excluded[$name]:-}" ] && [ -z "${bundled[$name]:-}" ] || continue
        path=${found[$name]:-}
        [ -n "$path" ] || fail "cannot find $name, needed by $file"
        cp -L "$path" "$lib/$name"
        chmod 644 "$lib/$name"
        bundled[$name]=1
        queue+=("$lib/$name")
    done < <(needed "$file")
done

# A library with a DT_RUNPATH of its own ignores the launcher's RPATH for its
# dependencies, which would then come from the system.
for f in "$lib"/*.so* "$lib"/plugins/*/*.so; do
    if [[ $(readelf -d "$f") == *'(RUNPATH)'* ]]; then
        fail "$(basename "$f") carries a DT_RUNPATH; its dependencies would not be looked for in lib/"
    fi
done

cat >"$out/qt.conf" <<'EOF'
[Paths]
Prefix = lib
Plugins = plugins
EOF

# The oldest C library and C++ run-time library the bundle runs on: the highest
# GLIBC_ and GLIBCXX_ symbol versions that any of its files needs.
highest_version() { # prefix
    for f in "$out/launcher" "$lib"/*.so* "$lib"/plugins/*/*.so; do readelf -V --wide "$f"; done |
        grep -o "Name: $1_[0-9.]*" | sed "s/Name: $1_//" | sort -V | tail -n 1
}
glibc=$(highest_version GLIBC)
glibcxx=$(highest_version GLIBCXX)

cat >"$lib/player-bundle.txt" <<EOF
The launcher's shared libraries and Qt plugins, made by scripts/bundle.sh.

The launcher maps these files while it runs: they are never part of an update
(publish leaves this folder out of files.xml), because writing a library in
place kills every launcher that has it mapped. A launcher that needs other
libraries comes with a new bundle.

libraries: ${#bundled[@]}
oldest glibc: $glibc
oldest libstdc++: GLIBCXX_$glibcxx
EOF

# The entries are named without a top folder, and without "." so that unpacking
# into a game folder leaves that folder's own owner and mode alone.
tar --sort=name --owner=0 --group=0 --numeric-owner -C "$out" -czf "$out.tar.gz" launcher qt.conf lib

size_dir=$(du -sb "$out" | cut -f1)
size_tar=$(stat -c %s "$out.tar.gz")
echo "bundle: $out (${#bundled[@]} libraries, $((size_dir / 1048576)) MiB)"
echo "bundle: $out.tar.gz ($((size_tar / 1048576)) MiB)"
echo "bundle: needs glibc $glibc and a libstdc++ with GLIBCXX_$glibcxx or newer (the highest versions its files need)"
