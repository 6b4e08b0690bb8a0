"""Where the qvcpu package of a wheel finds its plug-in and registry: in its own folder.

The registry must name the module's folder by its absolute path, which is known only once
the package is installed; the first HVQ object that needs it writes it, filled in, to a
private folder of the user's cache.
"""

import hashlib
import os
import stat
import tempfile

_HERE = os.path.dirname(os.path.abspath(__file__))
_LIB = os.path.join(_HERE, "lib")


def plugin() -> str:
    return os.path.join(_LIB, "libQVCPU_MOTION_HVP.so")


def registry() -> str:
    """A registry file naming this package's reference module as every code generator."""
    with open(os.path.join(_LIB, "registry.reg.in"), encoding="utf-8") as template:
        # A registry string escapes backslashes and quotes.
        root = _LIB.replace("\\", "\\\\").replace('"', '\\"')
        text = template.read().replace("@QVCG_INSTALL_ROOT@", root)
    folder = _private_folder()
    path = os.path.join(folder, "registry-" + hashlib.sha256(_LIB.encode()).hexdigest()[:16]
                        + ".reg")
    try:
        with open(path, encoding="utf-8") as old:
            if old.read() == text:
                return path
    except OSError:
        pass
    # Written whole under another name first, so that no reader sees half a file.
    handle, scratch = tempfile.mkstemp(dir=folder, suffix=".reg")
    with os.fdopen(handle, "w", encoding="utf-8") as out:
        out.write(text)
    os.replace(scratch, path)
    return path


def _private_folder() -> str:
    """$XDG_CACHE_HOME/qvcpu (or ~/.cache/qvcpu), the user's own and writable by nobody
    else, since the registry decides which module the plug-in loads; else a new private
    temporary folder."""
    cache = os.environ.get("XDG_CACHE_HOME") or os.path.join(os.path.expanduser("~"), ".cache")
    folder = os.path.join(cache, "qvcpu")
    try:
        os.makedirs(folder, mode=0o700, exist_ok=True)
        status = os.stat(folder, follow_symlinks=False)
        if (stat.S_ISDIR(status.st_mode) and status.st_uid == os.getuid()
                and not status.st_mode & (stat.S_IWGRP | stat.S_IWOTH)
                and os.access(folder, os.W_OK)):
            return folder
    except OSError:
        pass
    return tempfile.mkdtemp(prefix="qvcpu-")
