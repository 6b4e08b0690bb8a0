#!/bin/sh
# bench/paired_hvp.sh - HVP DeviceConvert 0 of this build beside the plug-in of an earlier
# commit, both opened in one process as an independent host opens them.
#
# Usage: bench/paired_hvp.sh [BUILD_DIR [COMMIT]]   (defaults: build/dev, 4f168ce)
# Builds COMMIT's plug-in once into BUILD_DIR/../base-COMMIT (from git archive, so no
# worktree is touched), then prints for the short and the mixed corpus the instructions a
# call of each under callgrind (the difference of an R-round and a 2R-round run over the
# extra calls) and the medians of alternating timed batches.
set -eu

build_dir=${1:-build/dev}
commit=${2:-4f168ce}
root=$(cd "$(dirname "$0")/.." && pwd)
driver="$build_dir/bench/paired_driver"
current="$build_dir/src/plugin/libQVCPU_MOTION_HVP.so"
if [ ! -x "$driver" ] || [ ! -f "$current" ]; then
    echo "no $driver or $current; build the targets paired_driver and QVCPU_MOTION_HVP" >&2
    exit 1
fi
base="$(dirname "$build_dir")/base-$commit"
earlier="$base/out/src/plugin/libQVCPU_MOTION_HVP.so"
if [ ! -f "$earlier" ]; then
    rm -rf "$base"
    mkdir -p "$base/src"
    git -C "$root" archive "$commit" | tar -x -C "$base/src"
    cmake -S "$base/src" -B "$base/out" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER=g++ >/dev/null
    cmake --build "$base/out" -j4 --target QVCPU_MOTION_HVP >/dev/null
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Distinct file names, so that the loader maps two libraries.
cp "$earlier" "$work/earlier.so"
cp "$current" "$work/current.so"

rounds=2000
measure() {
    out="$work/callgrind.out"
    calls=$(valgrind --tool=callgrind --callgrind-out-file="$out" "$driver" calls "$1" "$2" \
        "$3" 2>/dev/null)
    total=$(sed -n 's/^totals: *\([0-9]*\).*/\1/p' "$out")
    rm -f "$out"
    echo "$calls $total"
}
for corpus in short mixed; do
    echo "$corpus corpus:"
    for which in earlier current; do
        set -- $(measure $corpus "$work/$which.so" $rounds) \
            $(measure $corpus "$work/$which.so" $((rounds * 2)))
        awk -v name="$which" -v c1="$1" -v t1="$2" -v c2="$3" -v t2="$4" \
            'BEGIN { printf "%-8s %8.1f instructions/call\n", name, (t2 - t1) / (c2 - c1) }'
    done
    "$driver" time $corpus "$work/earlier.so" "$work/current.so" "${BATCHES:-41}"
done
