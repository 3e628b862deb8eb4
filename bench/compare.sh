#!/usr/bin/env bash
# Compares the bytes this build writes with those of an earlier commit's build, on the bench's
# file (narrow and wide fields) and on a file of awkward lines (quotes, commas, blanks, short and
# empty lines, lone CRs), under -t, -c and every combination of the output options; then, on text
# of characters of one to four bytes with invalid sequences among them, under each character set
# and unit with and without replacement, where the messages are compared too.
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
same() {
    if [ -e "$1" ] || [ -e "$2" ]; then cmp -s "$1" "$2"; fi
}
check() {
    local input=$1 fields=$2
    shift 2
    "$old" -q "$@" -f "$fields" -o "$work/old" "$input" 2>"$work/old.err" && old_status=0 || old_status=$?
    "$new" -q "$@" -f "$fields" -o "$work/new" "$input" 2>"$work/new.err" && new_status=0 || new_status=$?
    compared=$((compared + 1))
    # The messages name each run's own output; what they say of the input must be the same.
    sed -i "s#$work/old#OUT#g" "$work/old.err"
    sed -i "s#$work/new#OUT#g" "$work/new.err"
    # A run that fails leaves no output: two such are alike.
    if [ "$old_status" != "$new_status" ] || ! same "$work/old" "$work/new" ||
        ! cmp -s "$work/old.err" "$work/new.err"; then
        differing=$((differing + 1))
        echo "differs: $* -f $fields $(basename "$input") (exit $old_status, now $new_status)"
        [ -z "${COMPARE_KEEP:-}" ] || cp "$work/old.err" "$work/new.err" "$COMPARE_KEEP/"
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
# Characters: the bench's UTF-8 lines, and lines of characters of one to four bytes with every
# kind of invalid sequence among them (overlong, surrogate, past U+10FFFF, cut short, stray
# continuation bytes), some ending in an open sequence, of lengths around the vector blocks.
utf8_input=$data/utf8-2mb.txt
[ -s "$utf8_input" ] || "$build/bench/tessarin-bench-gen" "$utf8_input" 2 utf8
mixed=$data/mixed-utf8.txt
python3 - "$mixed" <<'PY'
import random, sys
random.seed(29)
pieces = ['A', 'b', ' ', '1', ',', '"', '\t', 'é', 'Å', '°', 'Ω', 'ж', '€', '中', '😀', '𝄞']
invalid = [b'\xff', b'\xc0\xaf', b'\xc1\x81', b'\xe0\x80\xaf', b'\xed\xa0\x80', b'\xf4\x90\x80\x80',
           b'\xf8\x88\x80\x80\x80', b'\x80', b'\xbf\xbf', b'\xe2\x82', b'\xf0\x9f\x98', b'\xc3']
lines = []
for n in range(20000):
    length = random.choice([0, 1, 5, 15, 16, 17, 31, 32, 33, 63, 64, 65, 100, 101, 130])
    text = b''.join(random.choice(pieces).encode() for _ in range(length))
    if n % 3 == 0 and text:
        at = random.randrange(len(text) + 1)
        text = text[:at] + random.choice(invalid) + text[at:]
    if n % 11 == 0:
        text += random.choice(invalid[-3:])
    lines.append(text)
with open(sys.argv[1], 'wb') as f:
    f.write(b'\r\n'.join(lines) + b'\n')
PY
gappy=2-4,7,9-30,31-31,40-60,5-8,1-100
for input in "$utf8_input" "$mixed"; do
    for fields in "$narrow" "$wide" "$gappy"; do
        for set in --units=chars "--encoding=utf-8 --units=chars" --encoding=utf-8 --encoding=latin1 \
            --encoding=cp1252 --encoding=ibm037; do
            for errors in "" --encoding-errors=replace; do
                for quote in "" --quote=rfc4180 --quote=none; do
                    for trim in "" --trim; do
                        # shellcheck disable=SC2086
                        check "$input" "$fields" $set $errors $quote $trim
                    done
                done
                # shellcheck disable=SC2086
                check "$input" "$fields" $set $errors --format=jsonl
            done
        done
    done
done
echo "$compared runs compared with ${base:0:12}: $differing differ"
[ "$differing" = 0 ]
