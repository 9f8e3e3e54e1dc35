#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer,
# and runs every test. Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

./scripts/install-deps.sh

jobs=$(nproc)
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIROV_SANITIZE=ON -DTIROV_WERROR=ON \
      -DTIROV_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --parallel "$jobs"

export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
(cd "$build" && ctest --output-on-failure --parallel "$jobs" --timeout 600)

# The threads once more under ThreadSanitizer: the audio buffer, the studio's workers on real
# PortAudio, the studio torn down mid-action, events and page calls queued from workers, and the
# road of calls to the main thread (run loop, call manager, main-thread queue, a repaint asked
# for by a worker).
tsan=build/tsan
tsan_tests=(audio_buffer_test audio_stream_test studio_test studio_fault_test scripting_events_test
            run_loop_test async_call_manager_test one_shot_manager_test plugin_mac_window_test)
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIROV_SANITIZE_THREAD=ON -DTIROV_WERROR=ON \
      >/dev/null
cmake --build "$tsan" --parallel "$jobs" --target "${tsan_tests[@]}"
for t in "${tsan_tests[@]}"; do
    (cd "$tsan/tests/bin/$t" && TIROV_SOURCE_DIR="$root" TIROV_BINARY_DIR="$root/$tsan" \
        TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp \
        ./"$t" --gtest_brief=1)
done
