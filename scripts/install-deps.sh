#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
# A fresh machine has only the toolchain, GoogleTest and Google Benchmark.
set -euo pipefail

packages=(
    cmake ninja-build g++ pkg-config
    libcurl4-openssl-dev libssl-dev libbz2-dev libpugixml-dev libicu-dev
    qt6-base-dev libgl-dev libcpp-httplib-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    xvfb x11-utils xdotool imagemagick python3-fonttools bzip2 curl openssl dbus-daemon
    libxcb1-dev openbox picom xcompmgr hsetroot x11-xserver-utils dbus-bin hyperfine
    binutils debootstrap clang-format-14
    nginx php-fpm php-bz2
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
    echo "install-deps: installing ${missing[*]}"
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    export DEBIAN_FRONTEND=noninteractive
    $SUDO apt-get update -qq
    $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# npm fetches the launcher's font package; Debian's npm conflicts with a Node.js
# that the machine may already carry, so it is only installed when none is there.
if ! command -v npm >/dev/null 2>&1; then
    SUDO=""
    [ "$(id -u)" -eq 0 ] || SUDO="sudo"
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends npm
fi
