#!/usr/bin/env bash
# scripts/fuzz.sh - replays every fuzz corpus in the asan build, then fuzzes each target for a
# bounded time with libFuzzer (clang-14).
#
#   scripts/fuzz.sh                  replay and fuzz every target
#   QVCPU_FUZZ_SECONDS=60 scripts/fuzz.sh   fuzz each target for 60 s (default 20)
#   scripts/fuzz.sh parser registry  fuzz only these targets (the replay covers all)
#
# The targets run side by side, at most one per processor. A crash, a sanitizer report or a
# broken property fails the script; the input that did it is copied into the target's
# corpus folder as a regression case to commit with the fix. New inputs that libFuzzer finds
# stay in build/fuzz/work/ and are not added to the seed corpora.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
qvcpu_need_packages $QVCPU_BASE_PACKAGES clang-14 libclang-rt-14-dev

seconds=${QVCPU_FUZZ_SECONDS:-20}
targets=("$@")
if [ "${#targets[@]}" -eq 0 ]; then
  targets=(parser formatter export_path host_tables registry csv)
fi
jobs=$(nproc)

export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"

echo "== replay the corpora (asan build)"
cmake --preset asan >/dev/null
cmake --build --preset asan -j "$jobs" --target \
  parser_replay formatter_replay export_path_replay host_tables_replay registry_replay \
  csv_replay
ctest --preset asan -L fuzz

echo "== libFuzzer build (clang-14)"
build=build/fuzz
cmake -S . -B "$build" -G "Unix Makefiles" \
  -DCMAKE_CXX_COMPILER=clang++-14 -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQVCPU_SANITIZE="address;undefined" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
  -DQVCPU_LIBFUZZER=ON -DQVCPU_BUILD_BENCH=OFF -DQVCPU_BUILD_TOOLS=OFF >/dev/null
fuzzers=()
for t in "${targets[@]}"; do fuzzers+=("${t}_fuzzer"); done
cmake --build "$build" -j "$jobs" --target "${fuzzers[@]}" qvcg_reference

echo "== fuzz ${targets[*]} for ${seconds} s each"
# The fuzzers link the shared sanitizer run time (so that the code-generator modules can
# too); the C++ library comes before it in their load order, which is harmless here.
export ASAN_OPTIONS="$ASAN_OPTIONS:verify_asan_link_order=0"
work="$build/work"
mkdir -p "$work"
# Options of one target: the registry parser gets inputs of up to 128 KB, large enough for
# a cost that grows faster than the file to show as a timeout, and a dictionary of the
# format's headers, value types and escapes.
target_options() {
  case "$1" in
    registry) echo "-max_len=131072 -dict=fuzz/registry.dict" ;;
  esac
}
pids=()
running=0
for t in "${targets[@]}"; do
  mkdir -p "$work/$t" "$work/$t-artifacts"
  # New inputs go to the work folder; the seed corpus is read only.
  # shellcheck disable=SC2046
  "$build/fuzz/${t}_fuzzer" "$work/$t" "fuzz/corpus/$t" -max_total_time="$seconds" \
    $(target_options "$t") -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$work/$t-artifacts/" >"$work/$t.log" 2>&1 &
  pids+=("$!")
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$t.log")
    echo "fuzz $t: passed, ${runs:-?} runs"
  else
    failed=1
    echo "fuzz $t: FAILED, log $work/$t.log" >&2
    grep -E "property broken|ERROR|runtime error|^  " "$work/$t.log" | head -20 >&2 || true
    for artifact in "$work/$t-artifacts"/*; do
      [ -f "$artifact" ] || continue
      cp "$artifact" "fuzz/corpus/$t/"
      echo "  kept $(basename "$artifact") in fuzz/corpus/$t/ as a regression case" >&2
    done
  fi
done
exit "$failed"
