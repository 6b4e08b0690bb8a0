# scripts/packages.sh - installs the Debian packages a step needs, once.
#
# Source it and call: qvcpu_need_packages pkg...
# As root, missing packages are installed with apt-get (idempotent); otherwise the one
# `sudo apt-get install ...` line that is needed is printed and the call fails.

qvcpu_apt_updated=0

qvcpu_missing_packages() {
  local pkg missing=()
  for pkg in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$pkg")
    fi
  done
  echo "${missing[@]}"
}

qvcpu_need_packages() {
  local missing
  missing=$(qvcpu_missing_packages "$@")
  [ -z "$missing" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages. Install them with:" >&2
    echo "  sudo apt-get install -y --no-install-recommends $missing" >&2
    return 1
  fi
  if [ "$qvcpu_apt_updated" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get update -qq >/dev/null || return 1
    qvcpu_apt_updated=1
  fi
  # shellcheck disable=SC2086
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends $missing >/dev/null
}

# What every build of the plug-in, its tests, tools and benchmarks needs.
QVCPU_BASE_PACKAGES="g++ cmake make libgtest-dev libgmock-dev googletest libbenchmark-dev \
libcli11-dev nlohmann-json3-dev libutfcpp-dev python3 pkg-config help2man man-db \
python3-dev pybind11-dev python3-pytest libfmt-dev"

# What the tests need besides: rsvg-convert renders the plan's picture to check it.
QVCPU_TEST_PACKAGES="librsvg2-bin"
