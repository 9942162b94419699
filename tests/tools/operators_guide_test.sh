#!/usr/bin/env bash
# Runs the README's operators' guide exactly as printed: every indented command
# line of its section, in order, as one script, in a fresh folder that holds a
# small game in my-game/, the build (as build/) and the repository's tools/.
# Then checks what an operator relies on: the launcher published is the
# configured one, and a player's folder ends up with the game.
# Usage: operators_guide_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir=$(cd "$1" && pwd)
build_dir=$(cd "$2" && pwd)

work=$(mktemp -d)
trap 'jobs -p | xargs -r kill 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "operators_guide_test: FAIL: $*" >&2; exit 1; }

# The guide's commands: indented lines from its heading to the next heading,
# with "\" continuations joined.
awk '/^## Operators. guide/ { inside = 1; next }
     inside && /^#/ { exit }
     inside && /^    / { sub(/^ +/, ""); print }' "$source_dir/README.md" \
    | sed -e ':a' -e '/\\$/N; s/\\\n */ /; ta' > "$work/guide-lines"
[ -s "$work/guide-lines" ] || fail "no commands found in the README's operators' guide"
echo "== the guide's commands"
cat "$work/guide-lines"
# A server started in the background gets a moment to listen before the next line.
sed 's/&$/\&\nsleep 1/' "$work/guide-lines" > "$work/guide.sh"

cd "$work"
ln -s "$build_dir" build
ln -s "$source_dir/tools" tools
# The build step is the build this test belongs to: its stand-in only checks that
# the programs the guide names are there.
mkdir scripts
cat > scripts/build.sh <<'STUB'
#!/bin/sh
for program in build/app/launcher build/tools/setwright/setwright build/tools/publish/publish \
    build/tools/update-server/update-server build/tools/launcher-cli/launcher-cli build/tools/restool/restool; do
    [ -x "$program" ] || { echo "build.sh stand-in: $program is not built" >&2; exit 1; }
done
STUB
chmod +x scripts/build.sh
grep -qx 'scripts/build.sh' guide.sh || fail "the guide no longer builds with scripts/build.sh"

mkdir -p my-game/system my-game/data
printf 'client program\n' > my-game/system/client
printf 'volume=3\n' > my-game/options.cfg
head -c 300000 /dev/urandom > my-game/data/level.pak

echo "== running them"
# One script, so that the background server of one line is there for the next
# ones, and "kill %1" ends it.
bash -euo pipefail guide.sh > guide.out 2>&1 || { cat guide.out >&2; fail "the guide's commands failed"; }
cat guide.out

# The published launcher is the configured one (same digest), so players'
# launchers do not replace themselves with an unconfigured build.
published=$(grep -o '<self path="launcher" size="[0-9]*" hash="[0-9a-f]*"' update/files.xml | grep -o 'hash="[0-9a-f]*' | cut -d'"' -f2)
[ "$published" = "$(md5sum < my-game/launcher | cut -d' ' -f1)" ] || fail "the published launcher is not the configured one"
grep -q '^updateUrl: https://updates.example/my-game/$' guide.out || fail "setwright show did not print the address"
grep -q '^link website: https://www.example.org/$' guide.out || fail "setwright show did not print the links"
diff -r --exclude=data.dat --exclude=launcher my-game trial >/dev/null || fail "the trial folder differs from the game"
tar -tzf my-game.tar.gz > archive.list
grep -qx './launcher' archive.list || fail "the archive lacks the launcher"
grep -q '^GET /files.xml' update-server.log || fail "update-server logged no request"
echo "operators_guide_test: passed"
