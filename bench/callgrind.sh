#!/bin/sh
# bench/callgrind.sh - instructions per call of the benchmarked operations under callgrind.
#
# Usage: bench/callgrind.sh [BUILD_DIR]   (default: build)
# Runs each operation twice, with R and 2R rounds over its corpus: the difference of the two
# instruction totals over the difference of the call counts is the cost of one call, without
# the start-up both runs share. The library operations come from devlib_callgrind_driver,
# the export path from export_path_bench --calls; the ratios the export path is held to
# follow the table.
set -eu

build_dir=${1:-build}
driver="$build_dir/bench/devlib_callgrind_driver"
exports="$build_dir/bench/export_path_bench"
for program in "$driver" "$exports"; do
    if [ ! -x "$program" ]; then
        echo "no $program; build the targets devlib_callgrind_driver and export_path_bench" >&2
        exit 1
    fi
done
rounds=2000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "calls instructions" for one run of the command given.
measure() {
    out="$work/callgrind.out"
    calls=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$@" 2>/dev/null)
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
    rm -f "$out"
    echo "$calls $total"
}

# Prints the instructions per call of one operation: per_call NAME COMMAND... (the round
# count is appended to the command).
per_call() {
    name=$1
    shift
    set -- $(measure "$@" "$rounds") $(measure "$@" $((rounds * 2)))
    value=$(awk -v c1="$1" -v t1="$2" -v c2="$3" -v t2="$4" \
        'BEGIN { printf "%.1f", (t2 - t1) / (c2 - c1) }')
    printf '%-24s %12s\n' "$name" "$value" >&2
    echo "$value"
}

printf '%-24s %12s\n' operation "instr/call" >&2
for op in parse-short parse-mixed format-mixed; do
    per_call "$op" "$driver" "$op" >/dev/null
done
baseline=$(per_call baseline "$exports" --calls baseline)
hvp0=$(per_call hvp0 "$exports" --calls hvp0)
per_call hvp1 "$exports" --calls hvp1 >/dev/null
hvp0mixed=$(per_call hvp0mixed "$exports" --calls hvp0mixed)
hvp0accepted=$(per_call hvp0accepted "$exports" --calls hvp0accepted)
hvq0=$(per_call hvq0 "$exports" --calls hvq0)
hvq0mixed=$(per_call hvq0mixed "$exports" --calls hvq0mixed)
hvq0accepted=$(per_call hvq0accepted "$exports" --calls hvq0accepted)
fullregex=$(per_call fullregex "$exports" --calls fullregex)

echo
awk -v b="$baseline" -v h="$hvp0" -v hm="$hvp0mixed" -v ha="$hvp0accepted" -v q="$hvq0" \
    -v qm="$hvq0mixed" -v qa="$hvq0accepted" -v r="$fullregex" 'BEGIN {
    printf "HVP DeviceConvert 0 / minimal parser (short)   %6.2f  (bar: at most 5)\n", h / b
    printf "full-grammar regex / HVP DeviceConvert 0 (mixed) %4.2f  (shown; the bar is in time)\n", r / hm
    printf "HVQ / HVP DeviceConvert 0 (short)              %6.2f  (bar: at most 3)\n", q / h
    printf "HVQ / HVP DeviceConvert 0 (accepted)           %6.2f  (bar: at most 3)\n", qa / ha
    printf "HVQ / HVP DeviceConvert 0 (mixed)              %6.2f  (bar: at most 3)\n", qm / hm
}'
