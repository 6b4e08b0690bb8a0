"""Where the qvcpu package of a wheel finds its plug-in and registry: in its own folder.

The registry must name the module's folder by its absolute path, which is known only once
the package is installed; each HVQ object that needs it checks it, and writes it filled in
when it is missing or stale, in a private folder of the user's cache.

The registry decides which module the plug-in loads, so neither it nor the module may be
replaceable by another user: every folder on their (symlink-free, absolute) paths is owned
by the user or by root and writable by no one else, unless it is a sticky folder (as /tmp),
and each file is the user's or root's and writable by no one else. The check is made each
time the registry is handed out, not only when it is written.
"""

import atexit
import hashlib
import os
import re
import shutil
import stat
import tempfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_LIB = os.path.join(_HERE, "lib")
_MODULE_NAME = re.compile(r'"CodeGeneratorName"="([^"]*)"')

# The fallback folder of this process, made when the user's cache cannot be used; removed
# at exit.
_fallback = None


def plugin() -> str:
    return os.path.join(_LIB, "libQVCPU_MOTION_HVP.so")


def registry() -> str:
    """A registry file naming this package's reference module as every code generator."""
    lib = os.path.realpath(_LIB)
    with open(os.path.join(lib, "registry.reg.in"), encoding="utf-8") as template:
        # A registry string escapes backslashes and quotes.
        root = lib.replace("\\", "\\\\").replace('"', '\\"')
        text = template.read().replace("@QVCG_INSTALL_ROOT@", root)
    for name in sorted(set(_MODULE_NAME.findall(text))):
        module = os.path.join(lib, "CodeGenerator", name)
        _require_private(module, "the package's code-generator module")
    folder = _private_folder()
    path = os.path.join(folder, "registry-" + hashlib.sha256(lib.encode()).hexdigest()[:16]
                        + ".reg")
    _write(path, text)
    _require_private(path, "the registry cache")
    return path


def _error(what: str, path: str, why: str):
    from qvcpu import _qvcpu  # the package's own error, an OSError
    return _qvcpu.LoadError(f"{what} {path}: {why}")


def _write(path: str, text: str) -> None:
    """path holds text, written whole under another name first, so that no reader sees half
    a file; every failure raises the package's error naming path, and leaves no scratch."""
    try:
        status = os.lstat(path)
    except FileNotFoundError:
        status = None
    except OSError as failure:
        raise _error("the registry cache", path, failure.strerror or str(failure)) from None
    if status is not None:
        if not stat.S_ISREG(status.st_mode):
            raise _error("the registry cache", path, "not a regular file")
        try:
            with open(path, encoding="utf-8") as old:
                if old.read() == text:
                    return
        except (OSError, UnicodeDecodeError):
            pass  # written anew below
    scratch = None
    try:
        handle, scratch = tempfile.mkstemp(dir=os.path.dirname(path), suffix=".reg")
        with os.fdopen(handle, "w", encoding="utf-8") as out:
            out.write(text)
        os.replace(scratch, path)
        scratch = None
    except OSError as failure:
        raise _error("the registry cache", path, failure.strerror or str(failure)) from None
    finally:
        if scratch is not None:
            try:
                os.unlink(scratch)
            except OSError:
                pass


def _unsafe(path: str) -> "str | None":
    """Why another user could replace path, or None: path and every folder above it must be
    owned by this user or root and writable by no one else (a sticky folder aside)."""
    uid = os.getuid()
    current = path
    while True:
        try:
            status = os.lstat(current)
        except OSError as failure:
            return f"{current}: {failure.strerror or failure}"
        if stat.S_ISLNK(status.st_mode):
            return f"{current} is a symbolic link"
        if status.st_uid not in (uid, 0):
            return f"{current} is owned by another user (uid {status.st_uid})"
        sticky = stat.S_ISDIR(status.st_mode) and status.st_mode & stat.S_ISVTX
        if status.st_mode & (stat.S_IWGRP | stat.S_IWOTH) and not sticky:
            return f"{current} is writable by others"
        parent = os.path.dirname(current)
        if parent == current:
            return None
        current = parent


def _require_private(path: str, what: str) -> None:
    why = _unsafe(path)
    if why is not None:
        raise _error(what, path, f"another user could replace it: {why}")


def _cache_home() -> "str | None":
    """$XDG_CACHE_HOME when it is an absolute path, else ~/.cache when the home folder is
    one; a relative setting is ignored."""
    given = os.environ.get("XDG_CACHE_HOME", "")
    if os.path.isabs(given):
        return given
    home = os.path.expanduser("~")
    return os.path.join(home, ".cache") if os.path.isabs(home) else None


def _private_folder() -> str:
    """The cache home's qvcpu folder, the user's own and writable by nobody else all the way
    up; else this process's own temporary folder, removed at exit."""
    global _fallback
    cache = _cache_home()
    if cache is not None:
        folder = os.path.join(os.path.realpath(cache), "qvcpu")
        try:
            os.makedirs(folder, mode=0o700, exist_ok=True)
            if (os.access(folder, os.W_OK) and _unsafe(folder) is None
                    and os.lstat(folder).st_uid == os.getuid()):
                return folder
        except OSError:
            pass
    if _fallback is None or not os.path.isdir(_fallback):
        _fallback = os.path.realpath(tempfile.mkdtemp(prefix="qvcpu-"))
        atexit.register(shutil.rmtree, _fallback, True)
    return _fallback
