#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test with CTest.
# Usage: scripts/test.sh            (build folders: build/, build-asan/, build-tsan/)
#        SANITIZERS=0 scripts/test.sh   (without the sanitizer stages)
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
bash scripts/check-format.sh

build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"

# Widget tests render on Qt's offscreen platform; nothing needs a display.
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
bash scripts/stage-bundle.sh "$build"
bash scripts/stage-webstack.sh "$build"

# Sanitizer stages (SANITIZERS=0 skips them): the whole suite under
# AddressSanitizer and UndefinedBehaviorSanitizer, then the engine's thread tests
# under ThreadSanitizer. The tools the tests start are built the same way; every
# process writes its reports into one folder, and any report fails the run, also
# one from a child process whose exit status no test looks at.
if [ "${SANITIZERS:-1}" = 0 ]; then
    exit 0
fi

reports=$(mktemp -d)
trap 'rm -rf "$reports"' EXIT
check_reports() {
    if compgen -G "$reports/*" >/dev/null; then
        echo "sanitizer reports ($1):"
        cat "$reports"/*
        exit 1
    fi
}
sanitized_build() { # dir sanitizers target...
    local dir=$1 sanitizers=$2
    shift 2
    # -O1 with line tables only: reports name files and lines, and the build stays
    # quick enough for CI. Warnings are the main build's business.
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
        -DLAUNCHER_SANITIZE="$sanitizers" -DLAUNCHER_WERROR=OFF -DLAUNCHER_BENCH=OFF >/dev/null
    cmake --build "$dir" -j"$(nproc)" "$@"
}

asan=${ASAN_BUILD_DIR:-build-asan}
sanitized_build "$asan" address,undefined
# Leaks are not checked: Qt and the tests keep some objects for the whole process
# on purpose (see docs/reliability.md).
status=0
ASAN_OPTIONS="log_path=$reports/asan:detect_leaks=0:abort_on_error=1" \
UBSAN_OPTIONS="log_path=$reports/ubsan:print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$asan" --output-on-failure -j"$(nproc)" --timeout 1200 || status=$?
check_reports "address,undefined"
[ "$status" = 0 ] || exit "$status"

tsan=${TSAN_BUILD_DIR:-build-tsan}
sanitized_build "$tsan" thread --target engine_tests
TSAN_OPTIONS="log_path=$reports/tsan:halt_on_error=1:second_deadlock_stack=1" \
    ctest --test-dir "$tsan" --output-on-failure -j"$(nproc)" --timeout 1200 \
    -L '^threads$' \
    || status=$?
check_reports "thread"
exit "$status"
