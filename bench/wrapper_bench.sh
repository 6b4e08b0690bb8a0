#!/usr/bin/env bash
# bench/wrapper_bench.sh - what ./qvcpu costs over the built tool when the build is current.
#
# Brings the build up to date through ./qvcpu once, then times N calls (default 10) of
# `./qvcpu --version` and of the built binary, alternating, and prints the mean of each and
# their difference in milliseconds. Exits 1 when the difference passes the bar (50 ms).
#
# Usage: bench/wrapper_bench.sh [CALLS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
calls="${1:-10}"
bar_ms=50
tool="$root/build/dev/tools/qvcpu/qvcpu"

"$root/qvcpu" --version >/dev/null

now_us() { echo "${EPOCHREALTIME/./}"; }

wrapper_us=0
binary_us=0
for _ in $(seq "$calls"); do
  t0=$(now_us)
  "$root/qvcpu" --version >/dev/null
  t1=$(now_us)
  "$tool" --version >/dev/null
  t2=$(now_us)
  wrapper_us=$((wrapper_us + t1 - t0))
  binary_us=$((binary_us + t2 - t1))
done

ms() { printf '%d.%02d' $(($1 / 1000)) $((($1 % 1000) / 10)); }
wrapper_mean=$((wrapper_us / calls))
binary_mean=$((binary_us / calls))
overhead=$((wrapper_mean - binary_mean))
echo "calls: $calls"
echo "./qvcpu --version:        $(ms "$wrapper_mean") ms on average"
echo "built binary --version:   $(ms "$binary_mean") ms on average"
echo "overhead of the wrapper:  $(ms "$((overhead < 0 ? 0 : overhead))") ms (bar: $bar_ms ms)"
[ "$overhead" -le $((bar_ms * 1000)) ]
