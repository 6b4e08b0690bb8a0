#!/bin/sh
# bench/callgrind.sh - instructions per call of the devlib operations under callgrind.
#
# Usage: bench/callgrind.sh [BUILD_DIR]   (default: build)
# Runs each operation of devlib_callgrind_driver twice, with R and 2R rounds over its corpus;
# the difference of the two instruction totals over the difference of the call counts is the
# cost of one call, without the start-up both runs share.
set -eu

build_dir=${1:-build}
driver="$build_dir/bench/devlib_callgrind_driver"
if [ ! -x "$driver" ]; then
    echo "no $driver; build the target devlib_callgrind_driver first" >&2
    exit 1
fi
rounds=2000
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Prints "calls instructions" for one run.
measure() {
    out="$work/callgrind.out"
    calls=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" "$1" "$2" 2>/dev/null)
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
    rm -f "$out"
    echo "$calls $total"
}

printf '%-14s %12s\n' operation "instr/call"
results=""
for op in baseline parse-short parse-mixed format-mixed; do
    set -- $(measure "$op" "$rounds")
    calls1=$1 total1=$2
    set -- $(measure "$op" $((rounds * 2)))
    calls2=$1 total2=$2
    per_call=$(awk -v c1="$calls1" -v t1="$total1" -v c2="$calls2" -v t2="$total2" \
        'BEGIN { printf "%.1f", (t2 - t1) / (c2 - c1) }')
    printf '%-14s %12s\n' "$op" "$per_call"
    results="$results $per_call"
done
set -- $results
awk -v base="$1" -v parse="$2" \
    'BEGIN { printf "short parse / baseline: %.2f (bar: at most 2.50)\n", parse / base }'
