#!/usr/bin/env bash
# Instruction counts (valgrind's cachegrind, Ir) of tessarin-convert on a fixed-column file of
# 20 MB (BENCH_MB), narrow and wide, plain and under each output option: a figure that a busy
# machine does not disturb, to hold one build against another.
#   bench/instructions.sh [BUILD_DIR]   (default: build; the data goes to bench/data or BENCH_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${BENCH_MB:-20}
data=${BENCH_DIR:-$root/bench/data}
convert=$build/tessarin-convert
generate=$build/bench/tessarin-bench-gen
for program in "$convert" "$generate"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }
mkdir -p "$data"
input=$data/fixed-${megabytes}mb.txt
[ -s "$input" ] || "$generate" "$input" "$megabytes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

narrow_list=1-5,6-10,11,12-15
wide_list=$(for i in $(seq 0 19); do printf '%d-%d,' $((i * 5 + 1)) $((i * 5 + 5)); done)
wide_list=${wide_list%,}

# The options of every case; each line one case, "" the plain run.
options=("" "-c" "--trim" "--quote=rfc4180" "-c --quote=rfc4180" "--header" "--eol=lf"
    "--trim --quote=rfc4180 --header" ${EXTRA_OPTIONS:+"$EXTRA_OPTIONS"})

# One job: the engine's own count, whatever the machine's processors are doing.
one_job=()
"$convert" --help 2>/dev/null | grep -q -- '--jobs' && one_job=(--jobs=1)

instructions() {
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file="$work/out" \
        "$convert" -q "${one_job[@]}" "$@" -o "$work/output" "$input" 2>"$work/log" >/dev/null ||
        { cat "$work/log" >&2; exit 1; }
    awk '/I *refs:/ { gsub(",", "", $NF); print $NF }' "$work/log"
}

printf '%-6s %-34s %14s\n' table options instructions
for name in narrow wide; do
    list=${name}_list
    for option in "${options[@]}"; do
        # shellcheck disable=SC2086
        printf '%-6s %-34s %14s\n' "$name" "${option:-(plain)}" "$(instructions $option -f "${!list}")"
    done
done
