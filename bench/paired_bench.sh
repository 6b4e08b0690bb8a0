#!/usr/bin/env bash
# bench/paired_bench.sh - HVP DeviceConvert 0 of this tree beside another commit's, in one run.
#
# Builds export_path_bench from the commit BASE (default main, taken with git archive, so
# the repository is not touched) and from this tree, both RelWithDebInfo with the same
# compiler, then measures the two on the same machine in one run: instructions per call
# under callgrind (R and 2R rounds, as callgrind.sh does) and time per call, the medians of
# PAIRS runs of the benchmark library that alternate between the two builds. Prints both
# and the change in per cent.
#
# Usage: bench/paired_bench.sh [BASE] [PAIRS]   (default: main 7)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
base_ref="${1:-main}"
pairs="${2:-7}"
jobs=4
work="$root/build/paired"
base_src="$work/base-src"
base_build="$work/base"
this_build="$work/this"

rm -rf "$base_src"
mkdir -p "$base_src"
git -C "$root" archive "$base_ref" | tar -x -C "$base_src"
for pair in "$base_src:$base_build" "$root:$this_build"; do
  cmake -S "${pair%%:*}" -B "${pair#*:}" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER=g++ >/dev/null
  cmake --build "${pair#*:}" -j "$jobs" --target export_path_bench >/dev/null
done
base_bin="$base_build/bench/export_path_bench"
this_bin="$this_build/bench/export_path_bench"

rounds=2000
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# Instructions per call of one operation of one build: instructions BINARY OP
instructions() {
  local out="$tmp/callgrind.out" c1 t1 c2 t2
  c1=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$1" --calls "$2" "$rounds" 2>/dev/null)
  t1=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  c2=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$1" --calls "$2" $((rounds * 2)) 2>/dev/null)
  t2=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
  awk -v c1="$c1" -v t1="$t1" -v c2="$c2" -v t2="$t2" 'BEGIN { printf "%.1f", (t2 - t1) / (c2 - c1) }'
}
# Nanoseconds per call of every HVP DeviceConvert 0 row of one run (the bench's ns/call
# column): "name ns" lines.
times() {
  "$1" --benchmark_filter='^HvpDeviceConvert0/' --benchmark_min_time=0.2 2>/dev/null |
    awk '/^HvpDeviceConvert0\// { v = $NF; sub(/ns$/, "", v); print $1, v }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "HVP DeviceConvert 0: $base_ref ($(git -C "$root" rev-parse --short "$base_ref")) beside this tree"
printf '%-12s %14s %14s %8s\n' corpus "base instr" "this instr" change
for op in hvp0:short hvp0mixed:mixed hvp0accepted:accepted; do
  b=$(instructions "$base_bin" "${op%%:*}")
  t=$(instructions "$this_bin" "${op%%:*}")
  awk -v n="${op#*:}" -v b="$b" -v t="$t" 'BEGIN { printf "%-12s %14.1f %14.1f %+7.2f%%\n", n, b, t, (t / b - 1) * 100 }'
done

for i in $(seq "$pairs"); do
  times "$base_bin" | sed 's/^/base /' >>"$tmp/times"
  times "$this_bin" | sed 's/^/this /' >>"$tmp/times"
done
printf '%-12s %14s %14s %8s\n' corpus "base ns" "this ns" change
for corpus in short mixed accepted; do
  b=$(awk -v c="HvpDeviceConvert0/$corpus" '$1 == "base" && $2 == c { print $3 }' "$tmp/times" | median)
  t=$(awk -v c="HvpDeviceConvert0/$corpus" '$1 == "this" && $2 == c { print $3 }' "$tmp/times" | median)
  awk -v n="$corpus" -v b="$b" -v t="$t" 'BEGIN { printf "%-12s %14.2f %14.2f %+7.2f%%\n", n, b, t, (t / b - 1) * 100 }'
done
echo "(time: medians of $pairs alternating runs of each build)"
