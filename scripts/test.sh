#!/usr/bin/env bash
# Installs what is needed, builds everything with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs every test, then the QtWebKit pages with the optimised module, then the whole suite
# again under ThreadSanitizer, then every fuzz target for 20 seconds. A build that fails ends the
# run; failing tests fail it too, but the later stages still run, so that one run shows every
# stage's failures. Each stage prints how long it took, and the run ends with the list of them.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

start=$SECONDS
stage_start=$SECONDS
stages=()
# stage_done <name>: the stage that ends here, with its duration and the time since the start.
stage_done() {
    local line
    line=$(printf '%-22s %5d s   (%3d min %02d s since the start)' "$1" $((SECONDS - stage_start)) \
        $(((SECONDS - start) / 60)) $(((SECONDS - start) % 60)))
    echo "== stage $line"
    stages+=("$line")
    stage_start=$SECONDS
}
failed=()
# A process that a signal ends leaves its core as a file, and the log a backtrace of each of its
# threads (tests/support/core_backtrace.py: the runners print their browsers', run_tests what is
# left). Cores have no size limit; a core pattern that pipes cores to a program this machine
# lacks is set to "core" (the crashed process's working folder) for the run, and put back at its
# end.
ulimit -c unlimited 2>/dev/null || ulimit -c "$(ulimit -H -c)"
core_pattern=$(cat /proc/sys/kernel/core_pattern 2>/dev/null || true)
restore_core_pattern() { :; }
if [[ $core_pattern == "|"* ]]; then
    handler=${core_pattern#|}
    handler=${handler%% *}
    if [ ! -x "$handler" ] && { echo core >/proc/sys/kernel/core_pattern; } 2>/dev/null; then
        echo "== cores: $handler is missing, so core_pattern is \"core\" until the run ends"
        restore_core_pattern() { printf '%s\n' "$core_pattern" >/proc/sys/kernel/core_pattern; }
    fi
fi
summary() {
    local status=$?
    restore_core_pattern || echo "== could not put core_pattern back: $core_pattern"
    echo "== stages (exit status $status):"
    if [ ${#stages[@]} -gt 0 ]; then printf '   %s\n' "${stages[@]}"; fi
    if [ ${#failed[@]} -gt 0 ]; then echo "== failed: ${failed[*]}"; fi
}
trap summary EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# Each stage's tests get a /dev/shm of their own where the machine lets a process make a mount
# namespace (root): PortAudio's probe of JACK opens JACK's database there, and a process that
# ended inside that open (a test killed at its time limit, say) leaves its lock held for good,
# after which every probe on the machine waits for ever (tests/support/page_sandbox.cpp gives
# each browser of a page test its own as well).
own_shm=()
if unshare --mount --propagation private true 2>/dev/null; then
    own_shm=(unshare --mount --propagation private sh -c
             'mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs /dev/shm && exec "$@"' own_shm)
fi
# run_tests <stage> <build folder> <tests at once> [ctest options]: a stage's tests; a failure is
# noted for the end of the run, with a backtrace of every core its tests left that no runner
# has shown (a test program's lies in its folder under tests/bin).
run_tests() {
    local stage=$1 dir=$2 parallel=$3 since
    shift 3
    since=$(date +%s)
    if ! (cd "$dir" &&
          "${own_shm[@]}" ctest --output-on-failure --parallel "$parallel" --timeout 600 "$@"); then
        failed+=("$stage")
    fi
    /usr/bin/python3 tests/support/core_backtrace.py --since "$since" --recursive "$dir"
    stage_done "$stage"
}

./scripts/install-deps.sh
stage_done "packages"

jobs=$(nproc)
# The sanitizer builds keep line tables only (-g1): their reports still name file and line, and
# the two builds take a fraction of the disk full debug information would (each test program
# links most of the plug-in).
debug_info=(-DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1)
# Each build makes only what its tests run: the benchmarks are programs no test runs
# (-DTIROV_BUILD_BENCH=ON builds them).
build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" -DTIROV_SANITIZE=ON \
      -DTIROV_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$jobs"
stage_done "asan build"

# disable_coredump=0: the sanitizers leave a core too (without their shadow memory).
export ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:abort_on_error=1:disable_coredump=0
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
run_tests "asan tests" "$build" "$jobs"

# The module's pages in QtWebKit once more, with the optimised module: only what they need, in a
# build of its own (tests/webkit).
webkit=build/webkit
cmake -S . -B "$webkit" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTIROV_WERROR=ON >/dev/null
cmake --build "$webkit" --parallel "$jobs" --target tirov_webkit_tests
stage_done "webkit build"
run_tests "webkit tests" "$webkit" "$jobs" -L webkit

# The whole suite once more under ThreadSanitizer. tests/tsan.supp says what it suppresses
# and why. No test checks a wall-clock bound in this build (tests/support/timing.h), so twice as
# many tests as cores run at once: those that wait on a time-out or a stuck device leave a core
# to the others.
tsan=build/tsan
cmake -S . -B "$tsan" -G Ninja -DCMAKE_BUILD_TYPE=Debug "${debug_info[@]}" \
      -DTIROV_SANITIZE_THREAD=ON -DTIROV_WERROR=ON >/dev/null
cmake --build "$tsan" --parallel "$jobs"
stage_done "tsan build"
export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:disable_coredump=0:suppressions=$root/tests/tsan.supp"
run_tests "tsan tests" "$tsan" $((2 * jobs))

# Every fuzz target for a short, bounded while (clang, AddressSanitizer and UBSan); any
# finding fails the run.
if ! ./scripts/fuzz.sh 20; then failed+=("fuzz"); fi
stage_done "fuzz build and run"
[ ${#failed[@]} -eq 0 ]
