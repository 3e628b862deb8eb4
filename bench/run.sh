#!/usr/bin/env bash
# Converts a fixed-column file of 200 MB (BENCH_MB) with tessarin-convert, narrow and wide, and
# prints its speed beside cat, wc -l, GNU cut -c and gawk FIELDWIDTHS, each as a ratio, and the
# time of each output option (--trim, --quote=rfc4180, --header, --eol=lf) against the plain run;
# then instruction counts of the character options and of fixed-length records.
#   bench/run.sh [BUILD_DIR]      (default: build; the data goes to bench/data or BENCH_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${BENCH_MB:-200}
repeats=${BENCH_REPEATS:-3}
data=${BENCH_DIR:-$root/bench/data}
convert=$build/tessarin-convert
generate=$build/bench/tessarin-bench-gen
for program in "$convert" "$generate"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done

mkdir -p "$data"
input=$data/fixed-${megabytes}mb.txt
output=$data/output.txt
[ -s "$input" ] || "$generate" "$input" "$megabytes"
bytes=$(stat -c %s "$input")
cat "$input" >/dev/null  # every program then reads from the page cache

narrow_list=1-5,6-10,11,12-15
wide_list=$(for i in $(seq 0 19); do printf '%d-%d,' $((i * 5 + 1)) $((i * 5 + 5)); done)
wide_list=${wide_list%,}
narrow_widths="5 5 1 4"
wide_widths=$(printf '5 %.0s' $(seq 20))

# Wall-clock seconds of a shell command, the best of $repeats runs: a run of a fraction of a
# second on a shared machine is easily disturbed. The output file is removed before each run,
# so that every program writes a new file.
seconds() {
    local best=0 start end i
    for ((i = 0; i < repeats; i++)); do
        rm -f "$output"
        start=$(date +%s%N)
        bash -c "$1"
        end=$(date +%s%N)
        if ((best == 0 || end - start < best)); then best=$((end - start)); fi
    done
    awk -v ns=$best 'BEGIN { printf "%.4f", ns / 1e9 }'
}

mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", b / s / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

report() {
    local name=$1 list=$2 widths=$3
    local t_conv t_cat t_wc t_cut t_awk
    t_conv=$(seconds "'$convert' -q -f $list -o '$output' '$input'")
    t_cat=$(seconds "cat '$input' > '$output'")
    t_wc=$(seconds "wc -l '$input' > '$output'")
    t_cut=$(seconds "cut -c $list --output-delimiter=\$'\\t' '$input' > '$output'")
    t_awk=$(seconds "gawk 'BEGIN { FIELDWIDTHS = \"$widths\"; OFS = \"\\t\" } { \$1 = \$1; print }' '$input' > '$output'")
    echo
    echo "$name ($list), $((bytes / 1000000)) MB, output to $output, best of $repeats"
    printf '  %-26s %9s  %s\n' program MB/s "ratio (tessarin-convert is x times as fast)"
    printf '  %-26s %9s\n' tessarin-convert "$(mbps "$t_conv")"
    printf '  %-26s %9s %12s\n' "cat INPUT > OUTPUT" "$(mbps "$t_cat")" "$(ratio "$t_conv" "$t_cat")"
    printf '  %-26s %9s %12s\n' "wc -l INPUT" "$(mbps "$t_wc")" "$(ratio "$t_conv" "$t_wc")"
    printf '  %-26s %9s %12s\n' "cut -c" "$(mbps "$t_cut")" "$(ratio "$t_conv" "$t_cut")"
    printf '  %-26s %9s %12s\n' "gawk FIELDWIDTHS" "$(mbps "$t_awk")" "$(ratio "$t_conv" "$t_awk")"
    echo "  output options, time against the plain run (1.00: as fast):"
    local option t_opt
    for option in --trim --quote=rfc4180 --header --eol=lf "--trim --quote=rfc4180 --header"; do
        t_opt=$(seconds "'$convert' -q $option -f $list -o '$output' '$input'")
        printf '  %-34s %9s %12s\n' "$option" "$(mbps "$t_opt")" "$(ratio "$t_conv" "$t_opt")"
    done
    if [ -x /usr/bin/time ]; then
        rm -f "$output"
        local rss
        rss=$(/usr/bin/time -v "$convert" -q -f "$list" -o "$output" "$input" 2>&1 >/dev/null |
            awk -F': ' '/Maximum resident set size/ { print $2 }')
        local cat_rss
        cat_rss=$(/usr/bin/time -v cat "$input" 2>&1 >/dev/null |
            awk -F': ' '/Maximum resident set size/ { print $2 }')
        echo "  peak memory: tessarin-convert $rss KiB (cat: $cat_rss KiB)"
    fi
}

report narrow "$narrow_list" "$narrow_widths"
report wide "$wide_list" "$wide_widths"

# Replacing an existing output: the new contents are synced before the rename.
echo "x" > "$output"
start=$(date +%s%N)
"$convert" -q -f "$narrow_list" -o "$output" "$input"
end=$(date +%s%N)
echo
echo "narrow, replacing an existing OUTPUT (synced, then renamed): $(mbps "$(awk -v ns=$((end - start)) 'BEGIN { printf "%.4f", ns / 1e9 }')") MB/s"
rm -f "$output"

# ---- The character options: instructions against the plain run ----
if ! command -v valgrind >/dev/null; then
    echo
    echo "character options: valgrind is needed for their instruction counts"
    exit 0
fi
chars_mb=${BENCH_CHARS_MB:-20}
ascii=$data/fixed-${chars_mb}mb.txt
utf8=$data/utf8-${chars_mb}mb.txt
[ -s "$ascii" ] || "$generate" "$ascii" "$chars_mb"
[ -s "$utf8" ] || "$generate" "$utf8" "$chars_mb" utf8
# The same records in Latin-1 and in EBCDIC 037, each byte a column.
[ -s "$data/latin1-${chars_mb}mb.txt" ] || iconv -f utf-8 -t latin1 "$utf8" >"$data/latin1-${chars_mb}mb.txt"
[ -s "$data/ebcdic-${chars_mb}mb.txt" ] ||
    iconv -f latin1 -t ibm037 "$data/latin1-${chars_mb}mb.txt" >"$data/ebcdic-${chars_mb}mb.txt"
[ -s "$data/ebcdic-ascii-${chars_mb}mb.txt" ] ||
    iconv -f latin1 -t ibm037 "$ascii" >"$data/ebcdic-ascii-${chars_mb}mb.txt"

instructions() {
    local log
    log=$(mktemp)
    valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
        "$convert" -q "$@" -o "$output" 2>"$log" >/dev/null || { cat "$log" >&2; exit 1; }
    awk '/I *refs:/ { gsub(",", "", $NF); print $NF }' "$log"
    rm -f "$log"
}

echo
echo "character options, ${chars_mb} MB, instructions (cachegrind) against the plain run's"
printf '  %-6s %-48s %14s %7s %6s\n' table case instructions ratio target
for name in narrow wide; do
    list=${name}_list
    plain_ascii=$(instructions -f "${!list}" "$ascii")
    plain_utf8=$(instructions -f "${!list}" "$utf8")
    plain_latin1=$(instructions -f "${!list}" "$data/latin1-${chars_mb}mb.txt")
    # Each case: its options and file, the plain run it is held to, and the target.
    while IFS='|' read -r label options file reference target; do
        # shellcheck disable=SC2086
        count=$(instructions $options -f "${!list}" "$file")
        printf '  %-6s %-48s %14s %7s %6s\n' "$name" "$label" "$count" \
            "$(awk -v a="$count" -v b="${!reference}" 'BEGIN { printf "%.2f", a / b }')" "$target"
    done <<EOF_CASES
plain, ASCII||$ascii|plain_ascii|
--units=chars, ASCII|--units=chars|$ascii|plain_ascii|1.3
--units=chars, UTF-8, a piece in five non-ASCII|--units=chars|$utf8|plain_utf8|2
--encoding=latin1, ASCII|--encoding=latin1|$ascii|plain_ascii|2
--encoding=ibm037, ASCII made EBCDIC|--encoding=ibm037|$data/ebcdic-ascii-${chars_mb}mb.txt|plain_ascii|2
--encoding=latin1, a piece in five beyond ASCII|--encoding=latin1|$data/latin1-${chars_mb}mb.txt|plain_latin1|
--encoding=ibm037, the same in EBCDIC|--encoding=ibm037|$data/ebcdic-${chars_mb}mb.txt|plain_latin1|
EOF_CASES
done

# ---- Records: the same file read as fixed-length records, its CR LF two bytes of data ----
# Each line is 100 bytes and its CR LF: --record-length=102 gives the same records with no line
# scanning, so it is held to the plain run's instructions at most.
echo
echo "records, ${chars_mb} MB, instructions (cachegrind) against the plain run's"
printf '  %-6s %-48s %14s %7s %6s\n' table case instructions ratio target
for name in narrow wide; do
    list=${name}_list
    plain_ascii=$(instructions -f "${!list}" "$ascii")
    while IFS='|' read -r label options target; do
        # shellcheck disable=SC2086
        count=$(instructions $options -f "${!list}" "$ascii")
        printf '  %-6s %-48s %14s %7s %6s\n' "$name" "$label" "$count" \
            "$(awk -v a="$count" -v b="$plain_ascii" 'BEGIN { printf "%.2f", a / b }')" "$target"
    done <<EOF_CASES
--record-length=102|--record-length=102|1
--record-length=102 --skip-first=1 --skip-last=1|--record-length=102 --skip-first=1 --skip-last=1|
--skip-first=1 --skip-last=1 (lines)|--skip-first=1 --skip-last=1|
EOF_CASES
done
rm -f "$output"
