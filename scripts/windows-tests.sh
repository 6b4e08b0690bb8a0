#!/usr/bin/env bash
# scripts/windows-tests.sh - builds the 32-bit Windows DLL, qvcpu.exe and the release zip,
# and runs their tests under Wine.
#
# Installs the cross compiler and Wine when they are missing (as root, waiting for the
# package manager's lock; otherwise prints the sudo lines needed and fails), builds the `windows` preset and runs CTest in a
# 32-bit Wine prefix kept inside the build tree. One wineserver is held for the whole run,
# so that Wine's start-up is paid once and not by every test.
set -euo pipefail
cd "$(dirname "$0")/.."

. scripts/packages.sh
# clang, lld and llvm 14 build the test host for the MSVC ABI and the DLL's import library.
packages=(g++-mingw-w64-i686 wine wine32:i386 wine64 clang-14 lld-14 llvm-14)

# Wine's 32-bit half is an i386 package; the tool's header-only libraries and the test
# driver come from the build machine's packages, as in the Linux build.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows-tests: the i386 architecture is missing. Add it with:" >&2
    echo "  sudo dpkg --add-architecture i386 && sudo apt-get update" >&2
    qvcpu_need_packages "${packages[@]}" || true
    exit 1
  fi
  echo "windows-tests: adding the i386 architecture"
  qvcpu_apt_wait $((SECONDS + QVCPU_APT_LOCK_WAIT))
  dpkg --add-architecture i386
fi
qvcpu_need_packages "${packages[@]}" libcli11-dev nlohmann-json3-dev libutfcpp-dev libfmt-dev python3

build=build/windows
cmake --preset windows >/dev/null
cmake --build --preset windows

# A 32-bit prefix of our own, made once; nothing from the user's ~/.wine is used.
export WINEARCH=win32
export WINEPREFIX="$PWD/$build/wineprefix"
export WINEDEBUG=-all
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$WINEPREFIX"
wineserver -k >/dev/null 2>&1 || true # a server left over from an interrupted run
wineserver -p
trap 'wineserver -k || true' EXIT
# Wine's background processes start here, away from CTest's output pipes: a test whose
# Wine starts them would keep its pipe open, and CTest would wait for them to end.
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "windows-tests: creating the Wine prefix $WINEPREFIX"
  wineboot --init >/dev/null 2>&1 </dev/null
else
  wineboot >/dev/null 2>&1 </dev/null
fi
ctest --preset windows
