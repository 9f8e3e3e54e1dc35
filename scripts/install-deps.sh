#!/usr/bin/env bash
# Installs every Debian package the build, the tests, the benchmarks and the demo need.
# Idempotent and quiet: packages already present are skipped by apt itself.
#   --bench  also the reference tools that only the benchmarks run (not needed by CI)
set -euo pipefail

packages=(
    # toolchain and test framework
    build-essential cmake ninja-build pkg-config libgtest-dev libgmock-dev
    # the linker of every build, cmake/TirovLinker.cmake
    lld
    # the fuzz targets: clang with its sanitizer and libFuzzer runtimes
    clang libclang-rt-14-dev
    # libraries the plug-in links
    libboost-dev libboost-thread-dev libboost-filesystem-dev libboost-system-dev
    libboost-regex-dev libboost-date-time-dev libboost-chrono-dev
    liblog4cplus-dev libcurl4-openssl-dev portaudio19-dev libasound2-dev
    libspeex-dev libspeexdsp-dev libmp3lame-dev libogg-dev libopus-dev libopusenc-dev
    libutfcpp-dev libglib2.0-dev
    # the project's browser: its script engine and HTML parser
    duktape-dev libgumbo-dev
    # drawing: the CoreGraphics stand-in over cairo, with a font for its text
    libcairo2-dev fonts-dejavu-core
    # audio without a sound card, fixtures and independent decoders used as test oracles
    alsa-utils libasound2-plugins espeak-ng sox libsox-fmt-all speex opus-tools lame
    # the tests' loopback HTTP server and the reference upload tool
    python3 curl coreutils
    # the backtrace of a crashed test process, from its core
    gdb
    # the module's pages in a real browser engine: QtWebKit for Debian's Python, under Xvfb
    libqt5webkit5 python3-pyqt5.qtwebkit xvfb xauth
)
if [ "${1:-}" = "--bench" ]; then
    # libsndfile's converter, the IMA ADPCM reference of bench_adpcm
    packages+=(sndfile-programs)
fi

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
    apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
