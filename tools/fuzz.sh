#!/usr/bin/env bash
# Builds the fuzz targets with clang, libFuzzer, ASan and UBSan into build-fuzz/ and runs each for
# a bounded time, starting from its seeds and regressions. Fails on any finding.
#   tools/fuzz.sh [SECONDS_PER_TARGET]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
root="$PWD"
build="$root/build-fuzz"

CC=clang CXX=clang++ cmake -S tests/fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 >/dev/null

status=0
while read -r target; do
    [ -n "$target" ] || continue
    seeds="tests/fuzz/$target/corpus"
    regressions="tests/fuzz/$target/regressions"
    work="$build/corpus/$target"       # what the runs learn stays out of the tree
    artifacts="$build/artifacts/$target/"
    mkdir -p "$work" "$artifacts"
    dirs=("$work" "$seeds")
    [ -d "$regressions" ] && dirs+=("$regressions")
    dict=()
    [ -f "tests/fuzz/$target.dict" ] && dict=("-dict=tests/fuzz/$target.dict")
    log="$build/$target.log"
    echo "== $target: ${seconds}s"
    if "$build/${target}_fuzz" "${dict[@]}" -max_total_time="$seconds" -timeout=20 \
        -rss_limit_mb=2048 -max_len=8192 -print_final_stats=1 -artifact_prefix="$artifacts" \
        "${dirs[@]}" >"$log" 2>&1; then
        execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
        echo "   ${execs:-?} executions (${rate:-?} a second), no finding"
    else
        echo "   FINDING (log $log, input under $artifacts):"
        grep -E "ERROR|property broken|SUMMARY|Test unit written" "$log" | head -20 | sed 's/^/   /'
        status=1
    fi
done <"$build/targets.txt"
exit $status
