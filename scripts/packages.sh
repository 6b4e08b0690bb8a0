# scripts/packages.sh - installs the Debian packages a step needs, once.
#
# Source it and call: qvcpu_need_packages pkg...
# As root, missing packages are installed with apt-get (idempotent); otherwise the one
# `sudo apt-get install ...` line that is needed is printed and the call fails.
# Every apt-get call goes through qvcpu_apt_get, which waits for the package manager's locks
# when another process (an automatic update on a fresh machine, say) holds them.

qvcpu_apt_updated=0
# How long an install waits for another process's package manager locks, in seconds.
QVCPU_APT_LOCK_WAIT=${QVCPU_APT_LOCK_WAIT:-600}
qvcpu_apt_locks="/var/lib/dpkg/lock-frontend /var/lib/dpkg/lock /var/lib/apt/lists/lock \
/var/cache/apt/archives/lock"

# Prints "PATH (process PID NAME)" for the first of the package manager's locks that a
# process holds, and fails when none is held. It reads /proc/locks, so it needs no tool and
# takes no lock itself.
qvcpu_apt_lock_holder() {
  local lock dev inode pid name
  for lock in $qvcpu_apt_locks; do
    [ -e "$lock" ] || continue
    dev=$(stat -L -c %d "$lock") && inode=$(stat -L -c %i "$lock") || continue
    # /proc/locks names a file MAJOR:MINOR:INODE, the device numbers in hexadecimal; a line
    # with "->" is a process waiting for the lock, not holding it.
    printf -v dev '%02x:%02x' $(((dev >> 8) & 0xfff)) $(((dev & 0xff) | ((dev >> 12) & 0xfff00)))
    pid=$(awk -v id="$dev:$inode" '!/->/ && $6 == id { print $5; exit }' /proc/locks 2>/dev/null)
    [ -n "$pid" ] || continue
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name=""
    echo "$lock (process $pid${name:+ $name})"
    return 0
  done
  return 1
}

# Waits while another process holds one of the package manager's locks, saying so once,
# until the lock is free (success) or until SECONDS reaches the deadline $1 (failure).
qvcpu_apt_wait() {
  local deadline=$1 holder said=0
  while holder=$(qvcpu_apt_lock_holder); do
    if [ "$said" -eq 0 ]; then
      echo "packages: waiting up to $((deadline - SECONDS)) s for the package manager lock $holder" >&2
      said=1
    fi
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "packages: gave up waiting for $holder" >&2
      return 1
    fi
    sleep 2
  done
  [ "$said" -eq 0 ] || echo "packages: the lock is free, going on" >&2
}

# apt-get with its arguments, as root, waiting up to QVCPU_APT_LOCK_WAIT seconds in all for
# the locks. apt-get itself also waits for the dpkg lock (DPkg::Lock::Timeout) should another
# process take it between the check and the call, and a call that fails while a lock is held
# (the package lists' lock, which apt-get does not wait for) is tried again.
qvcpu_apt_get() {
  local deadline status
  deadline=$((SECONDS + QVCPU_APT_LOCK_WAIT))
  while :; do
    qvcpu_apt_wait "$deadline" || return 1
    status=0
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=$((deadline > SECONDS ? deadline - SECONDS : 1)) "$@" ||
      status=$?
    if [ "$status" -eq 0 ] || [ "$SECONDS" -ge "$deadline" ] || ! qvcpu_apt_lock_holder >/dev/null; then
      return "$status"
    fi
  done
}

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
  echo "packages: installing $missing" >&2
  if [ "$qvcpu_apt_updated" -eq 0 ]; then
    qvcpu_apt_get update -qq >/dev/null || return 1
    qvcpu_apt_updated=1
  fi
  # shellcheck disable=SC2086
  qvcpu_apt_get install -y -qq --no-install-recommends $missing >/dev/null
}

# What every build of the plug-in, its tests, tools and benchmarks needs.
QVCPU_BASE_PACKAGES="g++ cmake make libgtest-dev libgmock-dev googletest libbenchmark-dev \
libcli11-dev nlohmann-json3-dev libutfcpp-dev python3 pkg-config help2man man-db \
python3-dev pybind11-dev python3-pytest libfmt-dev"

# What the tests need besides: rsvg-convert renders the plan's picture to check it.
QVCPU_TEST_PACKAGES="librsvg2-bin"
