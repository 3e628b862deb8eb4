#!/usr/bin/env bash
# The speed of tessarin-convert in one run:
#  1. instructions per input byte (valgrind's cachegrind, Ir) on a file of 20 MB (BENCH_CHARS_MB),
#     narrow and wide, plain and under each option, with each option's ratio to the plain run;
#  2. wall-clock ratios on a file of 1 GB (BENCH_MB) in the page cache: against cat IN > OUT,
#     GNU cut -c and gawk FIELDWIDTHS, for the plain run, --trim, --units=chars and
#     --encoding=ibm037, and for a pipe as input; the run with --jobs=2 against one job where
#     the program has --jobs;
#  3. what replacing an existing output costs, its data synced before the rename;
#  4. instruction counts of fixed-length records and of skipping against the plain run.
# The machine's load is shown at the start and the end: on a busy machine the ratios move.
#   bench/run.sh [BUILD_DIR]      (default: build; the data goes to bench/data or BENCH_DIR)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
megabytes=${BENCH_MB:-1000}
chars_mb=${BENCH_CHARS_MB:-20}
repeats=${BENCH_REPEATS:-3}
data=${BENCH_DIR:-$root/bench/data}
convert=$build/tessarin-convert
generate=$build/bench/tessarin-bench-gen
for program in "$convert" "$generate"; do
    [ -x "$program" ] || { echo "missing $program: build first" >&2; exit 1; }
done
mkdir -p "$data"
output=$data/output.txt
trap 'rm -f "$output"' EXIT

narrow_list=1-5,6-10,11,12-15
wide_list=$(for i in $(seq 0 19); do printf '%d-%d,' $((i * 5 + 1)) $((i * 5 + 5)); done)
wide_list=${wide_list%,}
narrow_widths="5 5 1 4"
wide_widths=$(printf '5 %.0s' $(seq 20))
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

has_jobs=false
"$convert" --help 2>/dev/null | grep -q -- '--jobs' && has_jobs=true
# Instructions are counted for one job: the engine's own count, the same on any machine (the
# default would split a large input when a processor is free, and add the threads' hand-over).
one_job=()
$has_jobs && one_job=(--jobs=1)

echo "machine: $(nproc) processors, load $(cut -d' ' -f1-3 /proc/loadavg)"

# ---- 1. Instructions per byte ----
ascii=$data/fixed-${chars_mb}mb.txt
utf8=$data/utf8-${chars_mb}mb.txt
[ -s "$ascii" ] || "$generate" "$ascii" "$chars_mb"
[ -s "$utf8" ] || "$generate" "$utf8" "$chars_mb" utf8
# The same records in Latin-1 and in EBCDIC 037, each byte a column.
latin1=$data/latin1-${chars_mb}mb.txt
ebcdic=$data/ebcdic-${chars_mb}mb.txt
ebcdic_ascii=$data/ebcdic-ascii-${chars_mb}mb.txt
[ -s "$latin1" ] || iconv -f utf-8 -t latin1 "$utf8" >"$latin1"
[ -s "$ebcdic" ] || iconv -f latin1 -t ibm037 "$latin1" >"$ebcdic"
[ -s "$ebcdic_ascii" ] || iconv -f latin1 -t ibm037 "$ascii" >"$ebcdic_ascii"

if command -v valgrind >/dev/null; then
    instructions() {
        local log
        log=$(mktemp)
        valgrind --tool=cachegrind --cache-sim=no --cachegrind-out-file=/dev/null \
            "$convert" -q "${one_job[@]}" "$@" -o "$output" 2>"$log" >/dev/null || { cat "$log" >&2; exit 1; }
        awk '/I *refs:/ { gsub(",", "", $NF); print $NF }' "$log"
        rm -f "$log"
    }
    echo
    echo "1. instructions (cachegrind), ${chars_mb} MB, one job; per byte of input, and against the plain run"
    printf '  %-6s %-52s %13s %8s %7s %6s\n' table case instructions "per byte" ratio target
    for name in narrow wide; do
        list=${name}_list
        plain_ascii=$(instructions -f "${!list}" "$ascii")
        plain_utf8=$(instructions -f "${!list}" "$utf8")
        plain_latin1=$(instructions -f "${!list}" "$latin1")
        if [ "$name" = narrow ]; then plain_target=1.6; else plain_target=2.5; fi
        # Each case: its label, options and file, the plain run it is held to, and the target
        # (of the ratio; of the instructions per byte for the plain run).
        while IFS='|' read -r label options file reference target; do
            if [ -z "$options" ] && [ "$file" = "$ascii" ]; then
                count=$plain_ascii
            else
                # shellcheck disable=SC2086
                count=$(instructions $options -f "${!list}" "$file")
            fi
            printf '  %-6s %-52s %13s %8s %7s %6s\n' "$name" "$label" "$count" \
                "$(ratio "$count" "$(stat -c %s "$file")")" "$(ratio "$count" "${!reference}")" \
                "${target:-$plain_target}"
        done <<EOF_CASES
plain||$ascii|plain_ascii|
-c|-c|$ascii|plain_ascii|-
--trim|--trim|$ascii|plain_ascii|1.15
--quote=rfc4180|--quote=rfc4180|$ascii|plain_ascii|1.15
--header|--header|$ascii|plain_ascii|1.15
--eol=lf|--eol=lf|$ascii|plain_ascii|-
--trim --quote=rfc4180 --header|--trim --quote=rfc4180 --header|$ascii|plain_ascii|-
--units=chars, ASCII|--units=chars|$ascii|plain_ascii|1.3
plain, UTF-8 laid out in characters||$utf8|plain_utf8|-
--units=chars, UTF-8, a piece in five non-ASCII|--units=chars|$utf8|plain_utf8|2
--encoding=latin1, ASCII|--encoding=latin1|$ascii|plain_ascii|2
--encoding=ibm037, ASCII made EBCDIC|--encoding=ibm037|$ebcdic_ascii|plain_ascii|2
--encoding=latin1, a piece in five beyond ASCII|--encoding=latin1|$latin1|plain_latin1|-
--encoding=ibm037, the same in EBCDIC|--encoding=ibm037|$ebcdic|plain_latin1|-
EOF_CASES
    done
else
    echo
    echo "1. instructions: valgrind is needed"
fi

# ---- 2. Wall-clock ratios on a large file in the page cache ----
input=$data/fixed-${megabytes}mb.txt
big_ebcdic=$data/ebcdic-ascii-${megabytes}mb.txt
[ -s "$input" ] || "$generate" "$input" "$megabytes"
[ -s "$big_ebcdic" ] || iconv -f latin1 -t ibm037 "$input" >"$big_ebcdic"
bytes=$(stat -c %s "$input")
cat "$input" "$big_ebcdic" >/dev/null  # every program then reads from the page cache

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
mbps() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", b / s / 1e6 }'; }

echo
echo "2. wall time, $((bytes / 1000000)) MB in the page cache, best of $repeats; each ratio is" \
    "tessarin-convert's time over the other's (below 1: tessarin-convert is faster)"
printf '  %-6s %-22s %8s %10s %10s %10s %10s\n' table case MB/s "/cat>OUT" "/cut -c" "/gawk" \
    "$($has_jobs && echo "/1 job" || echo "")"
t_cat=$(seconds "cat '$input' > '$output'")
for name in narrow wide; do
    list=${name}_list
    widths=${name}_widths
    t_cut=$(seconds "cut -c ${!list} --output-delimiter=\$'\\t' '$input' > '$output'")
    t_awk=$(seconds "gawk 'BEGIN { FIELDWIDTHS = \"${!widths}\"; OFS = \"\\t\" } { \$1 = \$1; print }' '$input' > '$output'")
    while IFS='|' read -r label options file pipe; do
        if [ "$pipe" = pipe ]; then
            run="cat '$file' | '$convert' -q $options -f ${!list} -o '$output'"
        else
            run="'$convert' -q $options -f ${!list} -o '$output' '$file'"
        fi
        t=$(seconds "$run")
        jobs_ratio=""
        if $has_jobs; then
            t_one=$(seconds "${run/-q/-q --jobs=1}")
            t_two=$(seconds "${run/-q/-q --jobs=2}")
            jobs_ratio="$(ratio "$t_two" "$t_one") (2 jobs)"
        fi
        printf '  %-6s %-22s %8s %10s %10s %10s %10s\n' "$name" "$label" "$(mbps "$t")" \
            "$(ratio "$t" "$t_cat")" "$(ratio "$t" "$t_cut")" "$(ratio "$t" "$t_awk")" "$jobs_ratio"
    done <<EOF_CASES
plain||$input|
--trim|--trim|$input|
--units=chars|--units=chars|$input|
--encoding=ibm037|--encoding=ibm037|$big_ebcdic|
a pipe as input||$input|pipe
EOF_CASES
done

# ---- 3. Replacing an existing output ----
# The new contents are synced before the rename; their write-back starts as they are written.
replace() {
    local best=0 start end i
    for ((i = 0; i < repeats; i++)); do
        echo x >"$output"
        sync
        start=$(date +%s%N)
        "$convert" -q -f "$wide_list" -o "$output" "$input"
        end=$(date +%s%N)
        if ((best == 0 || end - start < best)); then best=$((end - start)); fi
    done
    awk -v ns=$best 'BEGIN { printf "%.4f", ns / 1e9 }'
}
t_new=$(seconds "'$convert' -q -f $wide_list -o '$output' '$input'")
t_replace=$(replace)
echo
echo "3. wide, replacing an existing OUTPUT (synced, then renamed): $(ratio "$t_replace" "$t_new")" \
    "times the time of writing a new one ($(mbps "$t_replace") MB/s against $(mbps "$t_new"))"
if [ -x /usr/bin/time ]; then
    rss=$(/usr/bin/time -v "$convert" -q -f "$wide_list" -o "$output" "$input" 2>&1 >/dev/null |
        awk -F': ' '/Maximum resident set size/ { print $2 }')
    echo "   peak memory of the wide run: $rss KiB, whatever the input's size"
fi

# ---- 4. Records: the same file read as fixed-length records, its CR LF two bytes of data ----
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
echo
echo "machine at the end: load $(cut -d' ' -f1-3 /proc/loadavg)"
