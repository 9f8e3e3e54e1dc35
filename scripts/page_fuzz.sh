#!/usr/bin/env bash
# Runs the page fuzzer (tests/fuzz/page) for many seeds against the sanitized module, a few at a
# time, and prints a line per seed and a summary. Exits non-zero when any seed fails; the output
# of each failed seed is kept in <build>/page_fuzz/seed-<n>.log and its work folder beside it.
#
#   scripts/page_fuzz.sh [first seed] [seeds] [calls per seed]     (default: 1 200 2000)
#
# PAGE_FUZZ_BUILD picks the build folder (default build/test, the AddressSanitizer and UBSan
# build of scripts/test.sh; build/tsan for ThreadSanitizer), PAGE_FUZZ_JOBS how many seeds run
# at once (default 3), PAGE_FUZZ_TIMEOUT the seconds one seed may take before it counts as a
# hang (default 600). PAGE_FUZZ_REENTRY=0 turns off page code re-entering the module from
# inside its calls (on by default). Every PAGE_FUZZ_SLOW_EVERY-th seed (default 4; 0: none) has
# a capture device whose every open, PortAudio's opens to list it included, waits
# PAGE_FUZZ_SLOW_CAPTURE seconds (default 3).
# PAGE_FUZZ_HOST_ARGS are more options for the host, for every seed (space-separated).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

first=${1:-1}
count=${2:-200}
calls=${3:-2000}
build=${PAGE_FUZZ_BUILD:-build/test}
jobs=${PAGE_FUZZ_JOBS:-3}
limit=${PAGE_FUZZ_TIMEOUT:-600}
reentry=${PAGE_FUZZ_REENTRY:-1}
slow_every=${PAGE_FUZZ_SLOW_EVERY:-4}
slow_capture=${PAGE_FUZZ_SLOW_CAPTURE:-3}
read -r -a host_args <<<"${PAGE_FUZZ_HOST_ARGS:-}"
host_list=$(IFS=';'; echo "${host_args[*]}")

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

# One seed in a process group of its own, so that a seed past its time is ended whole. The
# runner ends a hang itself after `limit` seconds and says where it waited; this is the backstop.
run_seed() {
    local seed=$1 start=$SECONDS status=0 slow=0
    if [ "$slow_every" -gt 0 ] && [ $((seed % slow_every)) -eq 0 ]; then slow=$slow_capture; fi
    setsid cmake -DPARAMS="$params" -DSEED="$seed" -DCALLS="$calls" -DWORK_ROOT="$out" \
        -DREENTRY="$reentry" -DSLOW_CAPTURE="$slow" -DHOST_ARGS="$host_list" \
        -DTIME_LIMIT="$limit" -P tests/fuzz/page/run_page_fuzz.cmake >"$out/seed-$seed.log" 2>&1 &
    local pid=$!
    while kill -0 "$pid" 2>/dev/null; do
        if [ $((SECONDS - start)) -ge $((limit + 300)) ]; then
            echo "timed out after $((limit + 300)) s" >>"$out/seed-$seed.log"
            kill -KILL -- "-$pid" 2>/dev/null || true
            break
        fi
        sleep 1
    done
    wait "$pid" || status=$?
    if grep -q "timed out after\|^page fuzz HANG" "$out/seed-$seed.log"; then status=124; fi
    local summary
    summary=$(grep -o "page fuzz seed $seed: [0-9]* calls.*" "$out/seed-$seed.log" | head -1 || true)
    if [ "$status" -eq 0 ]; then
        rm -f "$out/seed-$seed.log"
        echo "seed $seed passed in $((SECONDS - start)) s: ${summary#page fuzz seed $seed: }"
    else
        echo "$seed" >>"$results"
        local what="FAILED (status $status)"
        if [ "$status" -eq 124 ]; then what="HUNG"; fi
        echo "seed $seed $what in $((SECONDS - start)) s: see $out/seed-$seed.log"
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

echo "page fuzz: $count seeds of $calls calls ($build, re-entry $reentry) in" \
     "$((SECONDS - started)) s," \
     "${#failed[@]} failed${failed:+: ${failed[*]}}"
[ ${#failed[@]} -eq 0 ]
