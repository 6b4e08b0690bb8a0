"""The package's PEP 517 build backend: setuptools' own, once it is known to be usable.

pip's --no-build-isolation (the route with no package index) builds with the interpreter's
own setuptools and wheel. An interpreter without them fails only late and obscurely
("invalid command 'bdist_wheel'"), so this module says at once what is missing, which
Debian packages hold it, and that Debian's own interpreter has them.
"""

import importlib.util
import re
import sys

# What building the package needs of the interpreter, each with the Debian package that
# provides it for /usr/bin/python3.
_SETUPTOOLS = ("setuptools 61 or later", "python3-setuptools")
_WHEEL = ("wheel", "python3-wheel")


def _version(text):
    return tuple(int(part) for part in re.findall(r"\d+", text)[:2])


def missing():
    """What this interpreter lacks to build the package, as (what, Debian package) pairs."""
    if importlib.util.find_spec("setuptools") is None:
        return [_SETUPTOOLS, _WHEEL]
    import setuptools

    needs = []
    version = _version(setuptools.__version__)
    if version < (61,):
        needs.append(_SETUPTOOLS)
    # Before 70.1 setuptools builds a wheel with the bdist_wheel command of the wheel package.
    if version < (70, 1) and importlib.util.find_spec("wheel") is None:
        needs.append(_WHEEL)
    return needs


def message(needs):
    what = " and ".join(f"{name} (Debian: {package})" for name, package in needs)
    return (
        f"qvcpu: cannot build the package with {sys.executable}: it lacks {what}.\n"
        "  Without build isolation (pip install --no-build-isolation, with no package index)\n"
        "  the package is built by the interpreter's own setuptools and wheel. Debian's\n"
        "  /usr/bin/python3 has both, from python3-setuptools and python3-wheel:\n"
        "    sudo apt-get install -y python3-venv python3-pip python3-setuptools python3-wheel\n"
        "    /usr/bin/python3 -m venv --system-site-packages venv\n"
        "    venv/bin/pip install --no-build-isolation .\n"
        "  or install what is missing into this interpreter's environment first.\n")


_needs = missing()
if _needs:
    sys.stderr.write(message(_needs))
    sys.stderr.flush()
    raise SystemExit(1)

from setuptools.build_meta import *  # noqa: E402,F401,F403  the hooks themselves
