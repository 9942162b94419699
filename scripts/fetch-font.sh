#!/usr/bin/env bash
# Fetches the launcher's font, Philosopher Bold (SIL Open Font License 1.1), from the
# npm package @fontsource/philosopher and turns its web font into TrueType.
#
#   fetch-font.sh [DEST_DIR]
#
# Writes DEST_DIR/Philosopher-Bold.ttf and DEST_DIR/Philosopher-LICENSE.txt
# (DEST_DIR defaults to build/cache/font under the repository). Does nothing when
# the TrueType file is already there. Nothing it produces is ever committed.
set -euo pipefail

package="@fontsource/philosopher@5"
member="package/files/philosopher-latin-700-normal.woff"

repo_dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dest="${1:-$repo_dir/build/cache/font}"
ttf="$dest/Philosopher-Bold.ttf"
license="$dest/Philosopher-LICENSE.txt"

if [ -s "$ttf" ] && [ -s "$license" ]; then
    exit 0
fi
mkdir -p "$dest"

# Debian's own interpreter: the machine's default python3 may be another build
# that lacks Debian's modules.
python=/usr/bin/python3
if ! "$python" -c 'import fontTools' >/dev/null 2>&1; then
    echo "fetch-font: installing python3-fonttools"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends python3-fonttools
fi
if ! command -v npm >/dev/null 2>&1; then
    echo "fetch-font: npm is missing; run scripts/install-deps.sh first" >&2
    exit 1
fi

work="$(mktemp -d "$dest/fetch.XXXXXX")"
trap 'rm -rf "$work"' EXIT

echo "fetch-font: fetching $package"
(cd "$work" && npm pack "$package" --pack-destination . --silent >/dev/null)
tarball="$(ls "$work"/*.tgz)"
tar -xzf "$tarball" -C "$work" "$member" package/LICENSE

# Write to temporary names first so that an interrupted run leaves nothing that
# looks finished.
"$python" - "$work/$member" "$work/font.ttf" <<'PY'
import sys
from fontTools.ttLib import TTFont

font = TTFont(sys.argv[1])
font.flavor = None
font.save(sys.argv[2])
PY
cp "$work/package/LICENSE" "$license.tmp"
mv "$license.tmp" "$license"
mv "$work/font.ttf" "$ttf"
echo "fetch-font: wrote $ttf"
