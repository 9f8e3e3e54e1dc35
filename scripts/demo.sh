#!/usr/bin/env bash
# Installs what is needed, builds the optimised plug-in, the project's browser and the demo's
# server, and runs the main job: the demo page (demo/tirov_demo.html) in tirov_host.
#   ./scripts/demo.sh [--out DIR] [--url URL] [--recognition-url URL] [--sample]
#                     [-- HOST_OPTIONS...]        (--help lists them)
set -euo pipefail
cd "$(dirname "$0")/.."

for arg in "$@"; do
    case $arg in
        --help | -h) exec demo/run_demo.sh --help ;;
        --) break ;;
    esac
done

./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIROV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target tirov_demo_plugin
exec demo/run_demo.sh "$build" "$@"
