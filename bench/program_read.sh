#!/usr/bin/env bash
# Wall time and peak memory of twk's Program and Read on the emulated board,
# for files of several sizes, against twk's start-up alone.
#
#   bench/program_read.sh [path/to/twk]      (default: build/release/twk)
#
# Each figure is one run on a fresh, erased board file. Peak memory is the
# maximum resident set size that /usr/bin/time reports. It includes the
# pages of the mapped board file that the run touches (up to 4 MB), so the
# figure to compare is Program beside Read of the same size: both touch the
# same flash pages, and Program, which reads its file three times a byte at
# a time and never holds it, should need no more than Read.
set -euo pipefail
twk=$(realpath -m "${1:-$(dirname "$0")/../build/release/twk}")
[ -x "$twk" ] || { echo "no twk at $twk: build it first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "no /usr/bin/time" >&2; exit 1; }

work=$(mktemp -d /tmp/program-read-bench-XXXXXX)
trap 'rm -rf "$work"' EXIT
export MLOX640_BOARD="$work/board.bin"

erase_board() { head -c $((0x400000)) /dev/zero | tr '\0' '\377' >"$MLOX640_BOARD"; }

# Runs twk on the given input; prints "seconds kilobytes".
measure() {
    local start end
    start=$EPOCHREALTIME
    /usr/bin/time -f %M -o "$work/rss" "$twk" <<<"$1" >"$work/out.txt"
    end=$EPOCHREALTIME
    awk -v s="$start" -v e="$end" -v k="$(cat "$work/rss")" 'BEGIN { printf "%.3f %d\n", e - s, k }'
}

erase_board
read -r s k < <(measure "")
printf "%-26s %8.3f s %8d KB peak\n" "start-up only" "$s" "$k"

for size in 4096 262080 1048576 4194240; do
    head -c "$size" /dev/urandom >"$work/in.bin"
    erase_board
    read -r s k < <(measure "Program 1 bench $work/in.bin")
    grep -q "ERROR\|Checksum error" "$work/out.txt" && { echo "Program failed:"; cat "$work/out.txt"; exit 1; }
    printf "%-26s %8.3f s %8d KB peak\n" "Program $size bytes" "$s" "$k"
    read -r s k < <(measure "Read 1 $work/back.bin")
    cmp -s "$work/in.bin" "$work/back.bin" || { echo "Read gave back other bytes"; exit 1; }
    printf "%-26s %8.3f s %8d KB peak\n" "Read $size bytes" "$s" "$k"
    rm -f "$work/back.bin"
done
