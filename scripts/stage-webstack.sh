#!/usr/bin/env bash
# CI stage: the update folder served as docs/deploy.md tells operators to serve it,
# nginx for the static files and php-fpm for download.php, from the site and pool
# files in deploy/, and launcher-cli run against it: first install, a change, a
# repair, a missing file, a game of many small files in the largest batch (also
# through update-server), and a static-only host that cannot answer batches.
#
# Usage: scripts/stage-webstack.sh [BUILD_DIR]     (default: $BUILD_DIR or build)
#        STAGE_WEBSTACK_FILES=N   files of the many-files game (default: 20000)
# nginx and php-fpm run on 127.0.0.1 from a temporary folder that holds all their
# state (pid files, logs, sockets, buffers); it is removed at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
build=$(cd "${1:-${BUILD_DIR:-build}}" && pwd)
many=${STAGE_WEBSTACK_FILES:-20000}

bash scripts/install-deps.sh
publish=$build/tools/publish/publish
cli=$build/tools/launcher-cli/launcher-cli
server=$build/tools/update-server/update-server
for tool in "$publish" "$cli" "$server"; do
    [ -x "$tool" ] || { echo "stage-webstack: $tool is not built" >&2; exit 1; }
done
python=/usr/bin/python3
source scripts/webstack-lib.sh

tmp=$(mktemp -d)
chmod 755 "$tmp" # the workers run as www-data under root
server_pid=
stop_all() {
    [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
    webstack_stop
    rm -rf "$tmp"
}
trap stop_all EXIT

fail() { echo "stage-webstack: FAIL: $*" >&2; exit 1; }
row() { echo "stage-webstack: $*"; }

# ------------------------------------------------------------------ the web stack
mkdir -p "$tmp/update"
webstack_start "$tmp/stack" "$tmp/update"
url=$webstack_url
row "nginx on $url, php-fpm on $tmp/stack/php-fpm.sock"

# ------------------------------------------------------------------ helpers
cp tools/update-server/download.php "$tmp/update/"
run_cli() { # name url folder [options]: launcher-cli's output in $tmp/NAME.out/.err
    local name=$1 address=$2 folder=$3
    shift 3
    set +e
    "$cli" --url "$address" --dir "$folder" "$@" >"$tmp/$name.out" 2>"$tmp/$name.err"
    cli_status=$?
    set -e
}
expect_ok() { # name
    [ "$cli_status" = 0 ] || { cat "$tmp/$1.out" "$tmp/$1.err" >&2; fail "$1: launcher-cli exited $cli_status"; }
}
same_files() { # source game
    diff -r --exclude=data.dat "$1" "$2" >/dev/null || fail "$2 differs from $1"
}
publish_game() { # source
    "$publish" --critical 'system/*' "$1" "$tmp/update" >/dev/null
}

# ------------------------------------------------------------------ rows
src=$tmp/source
mkdir -p "$src/system" "$src/data/maps" "$src/data/Ünïcode folder"
printf 'client build 1\n' > "$src/system/client"
"$python" - "$src" <<'EOF'
import os, sys
src = sys.argv[1]
# Above the launcher's large-file limit: fetched by its own GET.
with open(os.path.join(src, "data", "big.pak"), "wb") as f:
    f.write(b"".join(b"block %08d of the large pack\n" % i for i in range(350000)))
for i in range(60):
    with open(os.path.join(src, "data", "maps", "map %02d.dat" % i), "wb") as f:
        f.write(os.urandom(200 + 37 * i))
with open(os.path.join(src, "data", "Ünïcode folder", "naïve café.txt"), "w") as f:
    f.write("accents\n")
EOF
publish_game "$src"

curl -sI "${url}files.xml" | grep -qi '^Cache-Control: no-cache' || fail "files.xml lacks Cache-Control: no-cache"
curl -sI "${url}system/client.bz2" | grep -qi '^Cache-Control: public, no-cache' || fail ".bz2 lacks its Cache-Control"
curl -s -o /dev/null -w '%{http_code}' "${url}download.php" | grep -q 403 || fail "GET download.php is not refused"

game=$tmp/game
run_cli install "$url" "$game"
expect_ok install
same_files "$src" "$game"
grep -q '^GET /data/big.pak.bz2 200' "$tmp/stack/nginx/access.log" || fail "the large file was not fetched by GET"
grep -q '^POST /download.php 200' "$tmp/stack/nginx/access.log" || fail "no batch went through php-fpm"
row "first install: ok"

printf 'client build 2\n' > "$src/system/client"
printf 'new\n' > "$src/data/maps/new map.dat"
publish_game "$src"
run_cli change "$url" "$game"
expect_ok change
same_files "$src" "$game"
grep -q ', 2 fetched;' "$tmp/change.out" || fail "change: not exactly the two changed files fetched: $(cat "$tmp/change.out")"
row "change: ok, the two changed files fetched"

printf 'XXXX' | dd of="$game/data/maps/map 07.dat" bs=1 seek=10 conv=notrunc status=none
rm "$game/data/maps/map 08.dat"
run_cli repair "$url" "$game" --full
expect_ok repair
same_files "$src" "$game"
grep -q ', 2 fetched;' "$tmp/repair.out" || fail "repair: $(cat "$tmp/repair.out")"
row "repair: ok, the damaged and the deleted file fetched"

rm "$game/data/maps/map 09.dat" "$tmp/update/data/maps/map 09.dat.bz2"
run_cli missing "$url" "$game"
[ "$cli_status" != 0 ] || fail "missing: launcher-cli succeeded without a file the server lacks"
grep -qF 'Unable to download...: data\maps\map 09.dat' "$tmp/missing.err" || fail "missing: $(cat "$tmp/missing.err")"
grep -qF 'Path is case-sensitive - try to correct it.' "$tmp/missing.err" || fail "missing: no hint"
publish_game "$src"
row "missing file: refused with the file's name, as the server says"

rm -rf "$game/data/maps"
run_cli static "$webstack_static_url" "$game"
[ "$cli_status" != 0 ] || fail "static: launcher-cli succeeded against a host without PHP"
# What README and docs/deploy.md tell operators to look for.
grep -qF 'reason: HTTP status 405' "$tmp/static.err" || fail "static: $(cat "$tmp/static.err")"
grep -qF '405 Not Allowed' "$tmp/static.err" || fail "static: $(cat "$tmp/static.err")"
row "static-only host: the batch is refused with 405 Not Allowed"

# Many small files with names that do not compress: every name of the game in
# one batch, a body far above the 8 KiB that form readers often stop at.
big=$tmp/many
"$python" - "$big" "$many" <<'EOF'
import hashlib, os, sys
root, count = sys.argv[1], int(sys.argv[2])
os.makedirs(os.path.join(root, "system"))
open(os.path.join(root, "system", "client"), "w").write("client\n")
for i in range(count):
    name = hashlib.md5(b"%d" % i).hexdigest()
    folder = os.path.join(root, "objects", name[:2])
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(hashlib.sha512(b"%d" % i).digest() * (1 + i % 5))
EOF
start=$(date +%s.%N)
publish_game "$big"
row "published $many small files in $("$python" -c "import time; print(round(time.time() - $start, 1))") s"
start=$(date +%s.%N)
run_cli many-nginx "$url" "$tmp/many-nginx"
expect_ok many-nginx
same_files "$big" "$tmp/many-nginx"
largest=$(awk '$1 == "POST" { if ($4 > max) max = $4 } END { print max + 0 }' "$tmp/stack/nginx/access.log")
[ "$largest" -gt 8192 ] || fail "the largest batch body was only $largest bytes"
row "$many files through nginx + php-fpm: ok in $("$python" -c "import time; print(round(time.time() - $start, 1))") s (largest batch body: $largest bytes)"

"$server" --port 0 "$tmp/update" > "$tmp/update-server.out" &
server_pid=$!
for _ in $(seq 50); do grep -q http "$tmp/update-server.out" && break; sleep 0.1; done
server_url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$tmp/update-server.out")
start=$(date +%s.%N)
run_cli many-server "$server_url" "$tmp/many-server"
expect_ok many-server
same_files "$big" "$tmp/many-server"
row "$many files through update-server: ok in $("$python" -c "import time; print(round(time.time() - $start, 1))") s"

# A batch far beyond any real game's: 200,000 names that do not compress (a body
# of about 8 MB). Both servers read it whole and answer for its first absent name.
"$python" - "$tmp/names" <<'EOF'
import hashlib, sys
names = ["system\\client.bz2"] + [hashlib.md5(b"%d" % i).hexdigest() + ".absent.bz2" for i in range(200000)]
open(sys.argv[1], "w").write("*".join(names))
EOF
bzip2 -f "$tmp/names"
first_absent="$("$python" -c 'import hashlib; print(hashlib.md5(b"0").hexdigest())').absent.bz2"
for address in "$url" "$server_url"; do
    reply=$(curl -s --data-urlencode "files@$tmp/names.bz2" "${address}download.php")
    [ "$reply" = "Missing $first_absent" ] || fail "the batch of 200,000 names at $address: ${reply:0:200}"
done
row "a batch of 200,000 names ($(stat -c %s "$tmp/names.bz2") bytes of bzip2): read whole by both servers"

grep -qE 'ERROR|WARNING' "$tmp/stack/php-fpm.log" && { cat "$tmp/stack/php-fpm.log" >&2; fail "php-fpm logged problems"; }
row "passed"
