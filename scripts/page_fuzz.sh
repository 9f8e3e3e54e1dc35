#!/usr/bin/env bash
# Runs the page fuzzer (tests/fuzz/page) for many seeds against the sanitized module, a few at a
# time, and prints a line per seed and a summary. Exits non-zero when any seed fails; the output
# of each failed seed is kept in <build>/page_fuzz/seed-<n>.log and its work folder beside it.
#
#   scripts/page_fuzz.sh [first seed] [seeds] [calls per seed]     (default: 1 200 2000)
#
# PAGE_FUZZ_BUILD picks the build folder (default build/test, the AddressSanitizer and UBSan
# build of scripts/test.sh; build/tsan for ThreadSanitizer), PAGE_FUZZ_JOBS how many seeds run
# at once (default 3), PAGE_FUZZ_TIMEOUT the seconds one seed may take (default 600).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

first=${1:-1}
count=${2:-200}
calls=${3:-2000}
build=${PAGE_FUZZ_BUILD:-build/test}
jobs=${PAGE_FUZZ_JOBS:-3}
limit=${PAGE_FUZZ_TIMEOUT:-600}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTIROV_SANITIZE=ON -DTIROV_WERROR=ON \
        >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)" --target tirov_module tirov_host tirov_page_sandbox

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/lsan.supp}
export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$root/tests/tsan.supp}

out=$root/$build/page_fuzz
mkdir -p "$out"
params=$root/$build/tests/fuzz/page/page_fuzz_params.cmake

# One seed in a process group of its own, so that a seed past its time is ended whole.
run_seed() {
    local seed=$1 start=$SECONDS status=0
    setsid cmake -DPARAMS="$params" -DSEED="$seed" -DCALLS="$calls" -DWORK_ROOT="$out" \
        -P tests/fuzz/page/run_page_fuzz.cmake >"$out/seed-$seed.log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if [ $((SECONDS - start)) -ge "$limit" ]; then
            echo "timed out after $limit s" >>"$out/seed-$seed.log"
            kill -KILL -- "-$pid" 2>/dev/null || true
            break
        fi
        sleep 1
    done
    wait "$pid" || status=$?
    if grep -q "timed out after" "$out/seed-$seed.log"; then status=124; fi
    local summary
    summary=$(grep -o "page fuzz seed $seed: [0-9]* calls.*" "$out/seed-$seed.log" | head -1 || true)
    if [ "$status" -eq 0 ]; then
        rm -f "$out/seed-$seed.log"
        echo "seed $seed passed in $((SECONDS - start)) s: ${summary#page fuzz seed $seed: }"
    else
        echo "$seed" >>"$results"
        echo "seed $seed FAILED (status $status) in $((SECONDS - start)) s: see $out/seed-$seed.log"
    fi
}

started=$SECONDS
# The failed seeds, one a line (a job's status may be gone once `wait -n` has taken it).
results=$out/failed-$first-$count.txt
rm -f "$results"
for ((seed = first; seed < first + count; seed++)); do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_seed "$seed" &
done
wait
failed=()
if [ -f "$results" ]; then mapfile -t failed < <(sort -n "$results"); fi

echo "page fuzz: $count seeds of $calls calls ($build) in $((SECONDS - started)) s," \
     "${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
