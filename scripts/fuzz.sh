#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, AddressSanitizer and UndefinedBehaviorSanitizer) and runs
# each for a bounded time, a few at once. Exits non-zero when any target reports a finding (a
# crash, a broken invariant, a leak, a slow input or running out of memory); the input that
# caused it is kept in build/fuzz/findings.
#
#   scripts/fuzz.sh [seconds per target] [target...]     (default: 20 seconds, every target)
#
# Each target starts from its committed seeds (tests/fuzz/corpus/<target>) and from what
# earlier runs on this machine found (build/fuzz/corpus/<target>, which it extends).
# FUZZ_JOBS sets how many run at once (default: the number of cores, at most 4).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

seconds=${1:-20}
shift || true
cores=$(nproc)
jobs=${FUZZ_JOBS:-$((cores < 4 ? cores : 4))}
build=build/fuzz

# Only the libraries the targets need are built, at most as many compilers as cores (each clang
# with the sanitizers takes up to 1 GB).
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTIROV_FUZZ=ON -DTIROV_WERROR=ON >/dev/null
cmake --build "$build" --parallel "$cores" --target fuzz_targets

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for seeds in tests/fuzz/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi

mkdir -p "$build/findings" "$build/logs"
run_one() {
    local t=$1
    mkdir -p "$build/corpus/$t"
    # Run from the folder of the executables: some targets read the configuration there.
    (cd "$build/fuzz" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
        "./$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$root/$build/findings/$t-" \
        "$root/$build/corpus/$t" "$root/tests/fuzz/corpus/$t") >"$build/logs/$t.log" 2>&1
}

declare -A pids
failed=()
for t in "${targets[@]}"; do
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do wait -n || true; done
    run_one "$t" &
    pids[$t]=$!
done
for t in "${targets[@]}"; do
    if ! wait "${pids[$t]}"; then failed+=("$t"); fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$build/logs/$t.log" | tail -1)
    rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$build/logs/$t.log" | tail -1)
    printf '%-20s %12s executions in %s s (%s/s)\n' "$t" "${runs:-?}" "$seconds" "${rate:-?}"
done

if [ ${#failed[@]} -gt 0 ]; then
    for t in "${failed[@]}"; do
        echo "== finding in $t ($build/logs/$t.log):"
        grep -E -m 20 'ERROR|invariant broken|SUMMARY|Test unit written' "$build/logs/$t.log" || tail -20 "$build/logs/$t.log"
    done
    echo "fuzzing: ${#failed[@]} of ${#targets[@]} targets found something"
    exit 1
fi
echo "fuzzing: ${#targets[@]} targets, nothing found"
