#!/usr/bin/env bash
# The parallel bzip2 decoder in a whole update, paired in one run with the decoders
# it is measured against, on the data of bench/run-update.sh:
#   large  4 files of 50 MB      small  2,000 files of 4-64 KiB
#   launcher-cli          one update run of an empty folder from update-server
#   bzip2 -dc             libbz2 on one core, decoding alone (the baseline)
#   lbzip2 -dc -n2        a parallel decoder of its own, decoding alone
#   curl + lbzip2 -n2     every .bz2 fetched by one curl, then decoded
# then the peak resident memory of the large update. Prints the medians' ratios to
# `bzip2 -dc` beside the targets, and the load average with every figure.
# Usage: bench/run-parallel.sh [runs]    (data in $BENCH_DATA, default /tmp/launcher-bench-update)
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
build=${BUILD_DIR:-build}
data=${BENCH_DATA:-/tmp/launcher-bench-update}

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
missing=()
command -v hyperfine >/dev/null || missing+=(hyperfine)
command -v lbzip2 >/dev/null || missing+=(lbzip2)
[ -x /usr/bin/time ] || missing+=(time)
if [ "${#missing[@]}" -gt 0 ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
fi

# Builds the tools and generates and publishes the data once (cached in $data).
PREPARE_ONLY=1 BUILD_DIR="$build" BENCH_DATA="$data" bench/run-update.sh
tools=$(cd "$build/tools" && pwd)
cli="$tools/launcher-cli/launcher-cli"

"$tools/update-server/update-server" "$data/update" >"$data/server.out" 2>&1 &
server=$!
trap 'kill "$server" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do grep -q 'http://127.0.0.1:' "$data/server.out" && break; sleep 0.05; done
url=$(grep -o 'http://127.0.0.1:[0-9]*/' "$data/server.out")

load() { cut -d' ' -f1-3 /proc/loadavg; }

echo "machine: $(nproc) logical processors"
for set in large small; do
    out="$data/update/$set"
    (cd "$out" && find . -name '*.bz2' | sed 's|^\./||' | sort) >"$data/$set.list"
    sed "s|.*|url = \"$url$set/&\"\noutput = \"$data/naive/&\"|" "$data/$set.list" >"$data/$set.curl"
    echo "== $set: $(wc -l <"$data/$set.list") files, $(du -sh --apparent-size "$data/source/$set" | cut -f1)" \
        "($(du -sh --apparent-size "$out" | cut -f1) compressed); load average before: $(load)"
    hyperfine --runs "$runs" --style basic --export-markdown "$data/parallel-$set.md" \
        --export-json "$data/parallel-$set.json" \
        --prepare "rm -rf '$data/game' '$data/naive'" \
        -n "launcher-cli" "'$cli' --url '$url$set/' --dir '$data/game' >/dev/null 2>>'$data/launcher-cli.err'" \
        -n "bzip2 -dc" "cd '$out' && xargs -d '\n' bzip2 -dc <'$data/$set.list' >/dev/null" \
        -n "lbzip2 -dc -n2" "cd '$out' && xargs -d '\n' lbzip2 -dc -n2 <'$data/$set.list' >/dev/null" \
        -n "curl + lbzip2 -n2" \
        "curl -s --create-dirs -K '$data/$set.curl' && find '$data/naive' -name '*.bz2' -print0 | xargs -0 lbzip2 -d -n2"
    cat "$data/parallel-$set.md"
    target=0.60
    [ "$set" = small ] && target=0.75
    python3 - "$data/parallel-$set.json" "$set" "$target" "$(load)" <<'PY'
import json, sys
results = {r["command"]: r for r in json.load(open(sys.argv[1]))["results"]}
base = results["bzip2 -dc"]["median"]
for name, r in results.items():
    print(f"{sys.argv[2]}: {name}: median {r['median']:.3f} s, {r['median'] / base:.2f}x bzip2 -dc")
ratio = results["launcher-cli"]["median"] / base
verdict = "met" if ratio <= float(sys.argv[3]) else "NOT met"
print(f"{sys.argv[2]}: launcher-cli / bzip2 -dc = {ratio:.2f} (target at most {sys.argv[3]}: {verdict});"
      f" load average after: {sys.argv[4]}")
PY
done

rm -rf "$data/game"
/usr/bin/time -o "$data/rss.txt" -f "%M" "$cli" --url "${url}large/" --dir "$data/game" >/dev/null
rss=$(cat "$data/rss.txt")
echo "peak RSS of the large update: $((rss / 1024)) MiB ($rss KiB; target at most 64 MB:" \
    "$([ "$rss" -le 62500 ] && echo met || echo NOT met)); load average: $(load)"
