#!/usr/bin/env bash
# The window's conversion against tessarin-convert on one fixed-column file of 1000 MB
# (BENCH_MB), with the window shown on a virtual screen (Xvfb; the offscreen platform where
# there is none); prints how many times as long the window takes.
#   bench/window.sh [BUILD_DIR]      (default: build; the data goes to bench/data or BENCH_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${BENCH_MB:-1000}
data=${BENCH_DIR:-$root/bench/data}
bench=$build/bench/window/tessarin-bench-window
generate=$build/bench/tessarin-bench-gen
for program in "$bench" "$generate" "$build/tessarin-convert"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
mkdir -p "$data"
input=$data/fixed-${megabytes}mb.txt
[ -s "$input" ] || "$generate" "$input" "$megabytes"
cat "$input" >/dev/null  # both read from the page cache
args=("$bench" "$input" "$build/tessarin-convert" "${BENCH_REPEATS:-3}")
if command -v xvfb-run >/dev/null; then
    xvfb-run -a env QT_QPA_PLATFORM=xcb "${args[@]}"
else
    QT_QPA_PLATFORM=offscreen "${args[@]}"
fi
