#!/usr/bin/env bash
# Installs what is needed, builds the optimised plug-in and runs the main job.
set -euo pipefail
cd "$(dirname "$0")/.."

./scripts/install-deps.sh

build=build/release
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIROV_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)"
"$build"/demo/tirov_demo "$@"
