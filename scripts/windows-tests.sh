#!/usr/bin/env bash
# scripts/windows-tests.sh - builds the 32-bit Windows DLL, qvcpu.exe and the release zip,
# and runs their tests under Wine.
#
# Installs the cross compiler and Wine when they are missing (as root; otherwise prints
# the one sudo line needed and fails), builds the `windows` preset and runs CTest in a
# 32-bit Wine prefix kept inside the build tree. One wineserver is held for the whole run,
# so that Wine's start-up is paid once and not by every test.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++-mingw-w64-i686 wine wine32:i386 wine64)

missing=()
for pkg in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$pkg")
  fi
done
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  need_i386=1
else
  need_i386=0
fi
if [ "${#missing[@]}" -ne 0 ] || [ "$need_i386" -eq 1 ]; then
  install="dpkg --add-architecture i386 && apt-get update && apt-get install -y --no-install-recommends ${packages[*]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "windows-tests: missing ${missing[*]:-the i386 architecture}. Install with:" >&2
    echo "  sudo sh -c '$install'" >&2
    exit 1
  fi
  echo "windows-tests: installing ${missing[*]:-the i386 architecture}"
  DEBIAN_FRONTEND=noninteractive sh -c "$install" >/dev/null
fi

# The tool's header-only libraries and the test driver come from the build machine's
# packages, as in the Linux build.
. scripts/packages.sh
qvcpu_need_packages libcli11-dev nlohmann-json3-dev libutfcpp-dev libfmt-dev python3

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
