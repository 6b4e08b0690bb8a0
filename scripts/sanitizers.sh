#!/usr/bin/env bash
# scripts/sanitizers.sh - the whole suite under AddressSanitizer and UndefinedBehaviorSanitizer,
# and the concurrency tests under ThreadSanitizer.
#
#   scripts/sanitizers.sh          both
#   scripts/sanitizers.sh asan     the asan preset only
#   scripts/sanitizers.sh tsan     the tsan preset only
#
# Every sanitizer report ends the process that made it, so it fails its test and the script
# exits non-zero. Missing Debian packages are installed as root; otherwise the one sudo line
# is printed and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
qvcpu_need_packages $QVCPU_BASE_PACKAGES $QVCPU_TEST_PACKAGES

want=${1:-all}
case "$want" in
  all|asan|tsan) ;;
  *) echo "sanitizers: unknown suite $want (all, asan or tsan)" >&2; exit 2 ;;
esac

# Reports are fatal and leaks count; symbolized stacks make the log useful.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="report_objects=1"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"

jobs=$(nproc)

if [ "$want" != tsan ]; then
  echo "== asan: build"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  echo "== asan: whole suite"
  ctest --preset asan -j "$jobs"
fi

if [ "$want" != asan ]; then
  echo "== tsan: build"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  echo "== tsan: concurrency tests"
  ctest --preset tsan -j "$jobs" -L concurrency
fi
echo "sanitizers: passed"
