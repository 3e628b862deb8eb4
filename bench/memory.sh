#!/usr/bin/env bash
# Peak resident memory of tessarin-convert: it streams, so memory follows the longest line and
# not the size of the file.
#   bench/memory.sh [BUILD_DIR]     (default: build; data goes to bench/data or BENCH_DIR)
# Prints the peak of each run (as /usr/bin/time -v reports it) and checks that every run stays
# under 16 MiB: 1 GiB of 100-byte lines, one line of 256 MiB, one line of 1 GiB, and /dev/zero
# (one line without end) converted for a few seconds (ZERO_SECONDS, default 5) and then
# interrupted as a user would, which must leave no temporary output behind.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
data=${BENCH_DIR:-$root/bench/data}
convert=$build/tessarin-convert
generate=$build/bench/tessarin-bench-gen
zero_seconds=${ZERO_SECONDS:-5}
for program in "$convert" "$generate" /usr/bin/time; do
    [ -x "$program" ] || { echo "missing $program (build first; /usr/bin/time is Debian's time)" >&2; exit 1; }
done
mkdir -p "$data"

many=$data/lines-1024mb.txt
long=$data/one-line-256mib.txt
longest=$data/one-line-1gib.txt
output=$data/memory-output.txt
[ -s "$many" ] || "$generate" "$many" 1024
for line_file in "$long:256" "$longest:1024"; do
    if [ ! -s "${line_file%:*}" ]; then
        head -c $((${line_file##*:} << 20)) /dev/zero | tr '\0' 'A' >"${line_file%:*}"
        printf '\r\n' >>"${line_file%:*}"
    fi
done

# Peak resident size in KiB of one conversion.
peak_kib() {
    rm -f "$output"
    /usr/bin/time -v "$convert" -q "$@" -o "$output" 2>&1 >/dev/null |
        sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}

# The same for a conversion that does not end by itself, interrupted with SIGINT (as Ctrl-C) after
# $1 seconds; time(1) reports the peak of the program it ran even when a signal ended it.
peak_interrupted_kib() {
    local seconds=$1
    shift
    rm -f "$output"
    { timeout -s INT "$seconds" /usr/bin/time -v "$convert" -q "$@" -o "$output" 2>&1 >/dev/null || true; } |
        sed -n 's/^[[:space:]]*Maximum resident set size (kbytes): //p'
}

status=0
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
report() {  # name, peak KiB, limit KiB
    local verdict=ok
    (($2 < $3)) || { verdict="OVER"; status=1; }
    printf '%-50s peak %7s MiB   limit %6s MiB   %s\n' "$1" "$(mib "$2")" "$(mib "$3")" "$verdict"
}

: >"$data/empty.txt"
floor=$(peak_kib -f 1-5 "$data/empty.txt")
printf '%-50s peak %7s MiB\n' "empty input (the process's floor)" "$(mib "$floor")"

narrow=$(peak_kib -f 1-5,6-10,11,12-15 "$many")
report "1 GiB of 100-byte lines, fields 1-5,6-10,11,12-15" "$narrow" $((16 << 10))
wide_list=$(for i in $(seq 0 19); do printf '%d-%d,' $((i * 5 + 1)) $((i * 5 + 5)); done)
wide=$(peak_kib -f "${wide_list%,}" "$many")
report "1 GiB of 100-byte lines, 20 fields of 5" "$wide" $((16 << 10))
line=$(peak_kib -f 1-5,6-10,11,12-15 "$long")
report "one line of 256 MiB, fields 1-5,6-10,11,12-15" "$line" $((16 << 10))
wide_line=$(peak_kib -f 1-32000 "$long")
report "one line of 256 MiB, field 1-32000" "$wide_line" $((16 << 10))
longest_line=$(peak_kib -f 1-5,6-10,11,12-15 "$longest")
report "one line of 1 GiB, fields 1-5,6-10,11,12-15" "$longest_line" $((16 << 10))
longest_wide=$(peak_kib -f 1-32000 "$longest")
report "one line of 1 GiB, field 1-32000" "$longest_wide" $((16 << 10))
zero=$(peak_interrupted_kib "$zero_seconds" -f 1-5 /dev/zero)
report "/dev/zero for ${zero_seconds} s, then SIGINT, field 1-5" "${zero:-0}" $((16 << 10))
[ -n "$zero" ] || { echo "no peak reported for /dev/zero" >&2; status=1; }
if compgen -G "$data/.$(basename "$output").tmp-*" >/dev/null; then
    echo "the interrupted conversion left a temporary output in $data" >&2
    status=1
fi
rm -f "$output"
exit $status
