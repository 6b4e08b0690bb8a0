#!/usr/bin/env bash
# scripts/python-package.sh - the Python package as a user installs it.
#
# `pip install --no-build-isolation .` into a fresh virtual environment (with the system's
# site-packages, for pybind11 and pytest), then the Python suite run from a folder outside
# the source tree against the installed package, with no plug-in or registry named: the
# package's own plug-in and reference module answer, HVQ included. Then a wheel built with
# `python3 -m build --no-isolation`, checked to carry the plug-in, the module and the
# registry. Debian's /usr/bin/python3 is used: the Debian packages below are its. First, an
# environment that lacks the build backend gets the package's own refusal.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/packages.sh

# shellcheck disable=SC2086
qvcpu_need_packages $QVCPU_BASE_PACKAGES python3-venv python3-pip python3-setuptools \
  python3-wheel python3-build

python=/usr/bin/python3
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# An interpreter without setuptools and wheel is refused at once, in words.
"$python" tests/packaging/first_steps_test.py --source-dir "$root" PipWithoutBackendTest

"$python" -m venv --system-site-packages "$scratch/venv"
venv_python="$scratch/venv/bin/python"
"$venv_python" -m pip install --quiet --no-build-isolation --no-index "$root"

# Nothing of the source tree or the environment tells the package where things are; the
# registry it writes for the HVQ kind goes to this run's own cache folder.
mkdir -p "$scratch/run" "$scratch/home"
installed() {
  (cd "$scratch/run" &&
    env -u QVCPU_PLUGIN -u QVCPU_REGISTRY -u QVCPU_TEST_PLUGIN -u QVCPU_TEST_REGISTRY \
      -u PYTHONPATH HOME="$scratch/home" XDG_CACHE_HOME="$scratch/home/.cache" \
      PYTHONDONTWRITEBYTECODE=1 "$venv_python" "$@")
}
installed - "$scratch/venv" <<'PY'
import os, sys
import qvcpu
venv = os.path.realpath(sys.argv[1])
assert os.path.realpath(qvcpu.__file__).startswith(venv + os.sep), qvcpu.__file__
assert os.path.realpath(qvcpu.default_plugin().path).startswith(venv + os.sep)
hvp, hvq = qvcpu.Cpu("hvp"), qvcpu.Cpu("hvq")
for text in ["D100", "U3E0\\G10", "M16"]:
    assert hvq.convert(text).record == hvp.convert(text).record, text
assert hvq.convert_ex("5\tD100").record.extension_number == 5
print("python-package: the installed package converts with HVP and HVQ")
PY
tool=""
for candidate in build/ci/tools/qvcpu/qvcpu build/dev/tools/qvcpu/qvcpu; do
  if [ -x "$candidate" ]; then
    tool="$root/$candidate"
    break
  fi
done
QVCPU_TEST_TOOL="$tool" installed -m pytest -q -p no:cacheprovider --rootdir "$scratch/run" \
  "$root/tests/python"

"$venv_python" -m build --no-isolation --wheel --outdir "$scratch/dist" "$root" >/dev/null
wheel=$(ls "$scratch"/dist/qvcpu-*.whl)
"$python" - "$wheel" <<'PY'
import sys, zipfile
names = zipfile.ZipFile(sys.argv[1]).namelist()
for wanted in ("qvcpu/__init__.py", "qvcpu/_paths.py", "qvcpu/lib/libQVCPU_MOTION_HVP.so",
               "qvcpu/lib/registry.reg.in", "qvcpu/py.typed"):
    assert wanted in names, (wanted, names)
assert any(n.startswith("qvcpu/_qvcpu.") and n.endswith(".so") for n in names), names
assert any(n.startswith("qvcpu/lib/CodeGenerator/") for n in names), names
print("python-package: wheel", sys.argv[1].rsplit("/", 1)[-1])
PY
echo "python-package: passed"
