#!/usr/bin/env bash
# scripts/clean-clone.sh - the README's first steps on a clean clone of this tree: the quick
# start's ./qvcpu, which builds on first use, and then the install section's
# `cmake --install build/dev --prefix ...` (CleanCloneTest in
# tests/packaging/first_steps_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
qvcpu_need_packages $QVCPU_BASE_PACKAGES git
python3 tests/packaging/first_steps_test.py --source-dir "$PWD" CleanCloneTest
echo "clean-clone: passed"
