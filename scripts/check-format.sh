#!/usr/bin/env bash
# Fails when a C++ file of the project differs from what clang-format makes of it.
# The version is pinned: another clang-format lays out some constructs differently.
#   scripts/check-format.sh         report the files that differ
#   scripts/check-format.sh --fix   format them in place
set -euo pipefail
cd "$(dirname "$0")/.."

formatter=clang-format-14
if ! command -v "$formatter" >/dev/null 2>&1; then
    echo "check-format: $formatter is missing (scripts/install-deps.sh installs it)" >&2
    exit 1
fi

mapfile -t files < <(git ls-files '*.cpp' '*.h')
if [ "${1:-}" = "--fix" ]; then
    "$formatter" -i "${files[@]}"
    exit 0
fi

differing=()
for f in "${files[@]}"; do
    "$formatter" --dry-run -Werror "$f" >/dev/null 2>&1 || differing+=("$f")
done
if ((${#differing[@]})); then
    echo "check-format: these files differ from $formatter's layout (scripts/check-format.sh --fix):" >&2
    printf '  %s\n' "${differing[@]}" >&2
    exit 1
fi
echo "check-format: ${#files[@]} files laid out as .clang-format says"
