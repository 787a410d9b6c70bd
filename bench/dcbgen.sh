#!/usr/bin/env bash
# Throughput and peak memory of dcbgen beside `xxd -i` on the same random
# input, to /dev/null and to a file; peak memory for 1 MB, 64 MB and 1 GB.
#
#   bench/dcbgen.sh [path/to/dcbgen]      (default: build/release/dcbgen)
#
# Throughput is MB (10^6 bytes) of input per second of wall time, the median
# of a few rounds in which the two programs take turns. Peak memory is the
# maximum resident set size reported by /usr/bin/time, in separate runs.
set -euo pipefail
dcbgen=$(realpath -m "${1:-$(dirname "$0")/../build/release/dcbgen}")
xxd=/usr/bin/xxd
rounds=3
[ -x "$dcbgen" ] || { echo "no dcbgen at $dcbgen: build it first" >&2; exit 1; }
[ -x "$xxd" ] || { echo "no $xxd" >&2; exit 1; }

work=$(mktemp -d /tmp/dcbgen-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT

# Runs one conversion and prints its wall time in seconds. The output file
# is removed first so that every run writes a fresh file, and pending writes
# of earlier runs are flushed so that they do not slow this one.
timed_run() {  # tool input output
    local tool=$1 input=$2 output=$3 start end
    [ "$output" = /dev/null ] || rm -f "$output"
    sync
    start=$EPOCHREALTIME
    if [ "$tool" = xxd ]; then
        "$xxd" -i "$input" >"$output"
    else
        "$dcbgen" "$input" "$output"
    fi
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "input: 64 MB of random bytes; $rounds rounds, median"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$work/in64"
input_mb=$(awk 'BEGIN { print 64 * 1024 * 1024 / 1e6 }')

for target in null file; do
    output=/dev/null
    [ $target = file ] && output="$work/out"
    : >"$work/times-xxd"; : >"$work/times-dcbgen"
    for ((round = 1; round <= rounds; round++)); do
        for tool in xxd dcbgen; do
            timed_run $tool "$work/in64" "$output" >>"$work/times-$tool"
        done
    done
    xxd_s=$(median <"$work/times-xxd")
    dcb_s=$(median <"$work/times-dcbgen")
    if [ $target = file ]; then where="to a file"; else where="to /dev/null"; fi
    awk -v w="$where" -v mb="$input_mb" -v x="$xxd_s" -v d="$dcb_s" 'BEGIN {
        printf "%-13s xxd -i %8.1f MB/s (%.3f s)   dcbgen %8.1f MB/s (%.3f s)   ratio %6.1fx\n",
               w, mb / x, x, mb / d, d, x / d }'
done
if [ -f "$work/out" ]; then
    echo "dcbgen output of 64 MB: $(stat -c %s "$work/out") bytes"
    rm -f "$work/out"
fi

echo "peak memory of dcbgen (maximum resident set size), output to a file:"
head -c $((1024 * 1024)) /dev/urandom >"$work/in1"
head -c $((1024 * 1024 * 1024)) /dev/urandom >"$work/in1024"
for size in 1 64 1024; do
    rm -f "$work/out"
    sync
    /usr/bin/time -f "%M %e" -o "$work/rss" "$dcbgen" "$work/in$size" "$work/out"
    rm -f "$work/out"
    label="$size MB"; [ $size = 1024 ] && label="1 GB"
    read -r peak seconds <"$work/rss"
    printf "  %-6s input: %5d KB peak (%s s)\n" "$label" "$peak" "$seconds"
done
