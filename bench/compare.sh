#!/usr/bin/env bash
# Compares the bytes this build writes with those of an earlier commit's build, on the bench's
# file (narrow and wide fields) and on a file of awkward lines (quotes, commas, blanks, short and
# empty lines, lone CRs), under -t, -c and every combination of the output options.
#   bench/compare.sh [BASE [BUILD_DIR]]
# BASE defaults to where this branch left main (git merge-base HEAD main); it is built in a
# worktree under TMPDIR. Prints one line per difference and a summary; exit 1 on a difference.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=$(git -C "$root" rev-parse "${1:-$(git -C "$root" merge-base HEAD main)}")
build=$(cd "${2:-$root/build}" && pwd)
megabytes=${BENCH_MB:-20}
tmp=${TMPDIR:-/tmp}
base_tree=$tmp/tessarin-compare-${base:0:12}
for program in "$build/tessarin-convert" "$build/bench/tessarin-bench-gen"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
if [ ! -x "$base_tree/build/tessarin-convert" ]; then
    [ -d "$base_tree" ] || git -C "$root" worktree add --detach "$base_tree" "$base" >/dev/null
    cmake -S "$base_tree" -B "$base_tree/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$base_tree/build" --target tessarin-convert -j2 >/dev/null 2>&1
fi
old=$base_tree/build/tessarin-convert
new=$build/tessarin-convert

data=${BENCH_DIR:-$root/bench/data}
mkdir -p "$data"
bench_input=$data/fixed-${megabytes}mb.txt
[ -s "$bench_input" ] || "$build/bench/tessarin-bench-gen" "$bench_input" "$megabytes"
awkward=$data/awkward.txt
python3 - "$awkward" <<'PY'
import random, sys
random.seed(17)
alphabet = 'AB 12,"; |\t\r'
lines = []
for _ in range(20000):
    n = random.choice([0, 1, 3, 7, 12, 15, 16, 17, 31, 40, 100, 101])
    lines.append(''.join(random.choice(alphabet) for _ in range(n)))
with open(sys.argv[1], 'w', newline='') as f:
    f.write('\r\n'.join(lines) + '\n')
PY

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
narrow=1-5,6-10,11,12-15
wide=$(for i in $(seq 0 19); do printf '%d-%d,' $((i * 5 + 1)) $((i * 5 + 5)); done)
wide=${wide%,}
awkward_fields=1-3,2-9,10,11-16,17-40,35-120

compared=0 differing=0
check() {
    local input=$1 fields=$2
    shift 2
    "$old" -q "$@" -f "$fields" -o "$work/old" "$input" 2>"$work/old.err" && old_status=0 || old_status=$?
    "$new" -q "$@" -f "$fields" -o "$work/new" "$input" 2>"$work/new.err" && new_status=0 || new_status=$?
    compared=$((compared + 1))
    if [ "$old_status" != "$new_status" ] || ! cmp -s "$work/old" "$work/new"; then
        differing=$((differing + 1))
        echo "differs: $* -f $fields $(basename "$input") (exit $old_status, now $new_status)"
    fi
    rm -f "$work/old" "$work/new"
}

for input in "$bench_input" "$awkward"; do
    if [ "$input" = "$awkward" ]; then tables=("$awkward_fields" "$narrow"); else tables=("$narrow" "$wide"); fi
    for fields in "${tables[@]}"; do
        for delimiter in "" -t -c; do
            for quote in "" --quote=comma --quote=rfc4180; do
                for trim in "" --trim; do
                    for header in "" --header; do
                        for eol in "" --eol=lf --eol=crlf; do
                            # shellcheck disable=SC2086
                            check "$input" "$fields" $delimiter $quote $trim $header $eol
                        done
                    done
                done
            done
        done
    done
done
echo "$compared runs compared with ${base:0:12}: $differing differ"
[ "$differing" = 0 ]
