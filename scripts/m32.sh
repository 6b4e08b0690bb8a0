#!/usr/bin/env bash
# scripts/m32.sh - the 32-bit build (-m32) and the whole suite in it.
#
# The m32 preset builds the plug-in, the reference module and the tests for i386. GoogleTest
# comes from libgtest-dev:i386 when installed, else from /usr/src/googletest built with the
# preset's flags. Missing Debian packages are installed as root; otherwise the one sudo line
# is printed and the script fails.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/packages.sh

# shellcheck disable=SC2086
qvcpu_need_packages $QVCPU_BASE_PACKAGES g++-multilib

jobs=$(nproc)
cmake --preset m32 >/dev/null
cmake --build --preset m32 -j "$jobs"
ctest --preset m32 -j "$jobs"
echo "m32: passed"
