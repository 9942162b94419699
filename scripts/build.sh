#!/usr/bin/env bash
# Installs what is missing and builds the launcher and the operators' tools into
# build/ (or $BUILD_DIR): build/app/launcher and build/tools/*/.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
build=${BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target launcher setwright restool packwriter publish update-server launcher-cli
echo "build.sh: the launcher is $build/app/launcher; the tools are in $build/tools/"
