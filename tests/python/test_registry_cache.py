"""The registry that a wheel's package writes for its module: where it goes, and that no other
user can replace it or the module it names."""

import glob
import hashlib
import os
import runpy
import shutil
import subprocess
import sys
import tempfile
import types

import pytest

import qvcpu

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "python",
                      "wheel_paths.py")
TEMPLATE = ('Windows Registry Editor Version 5.00\n\n'
            '[HKEY_LOCAL_MACHINE\\SOFTWARE\\KELDORANTH\\TavrinTessaloran\\CurrentVersion]\n'
            '"InstallPath"="@QVCG_INSTALL_ROOT@/"\n'
            '"CodeGeneratorName"="libmodule.so"\n')


class Package:
    """A wheel's package laid out in a scratch folder: its paths module, the registry
    template and a module file."""

    def __init__(self, root):
        self.root = os.path.realpath(str(root))
        self.lib = os.path.join(self.root, "pkg", "lib")
        self.codegen = os.path.join(self.lib, "CodeGenerator")
        self.module = os.path.join(self.codegen, "libmodule.so")
        os.makedirs(self.codegen)
        shutil.copyfile(SOURCE, os.path.join(self.root, "pkg", "_paths.py"))
        with open(os.path.join(self.lib, "registry.reg.in"), "w", encoding="utf-8") as out:
            out.write(TEMPLATE)
        with open(self.module, "wb") as out:
            out.write(b"\x7fELF")
        self.home = os.path.join(self.root, "home")
        self.temp = os.path.join(self.root, "tmp")
        os.makedirs(self.home)
        os.makedirs(self.temp)

    def load(self):
        # The package's path module, run on its own as the package runs it.
        return types.SimpleNamespace(**runpy.run_path(os.path.join(self.root, "pkg", "_paths.py")))

    def cache_file(self, folder):
        name = hashlib.sha256(self.lib.encode()).hexdigest()[:16]
        return os.path.join(folder, "registry-" + name + ".reg")


@pytest.fixture
def package(tmp_path, monkeypatch):
    made = Package(tmp_path)
    monkeypatch.setenv("HOME", made.home)
    monkeypatch.delenv("XDG_CACHE_HOME", raising=False)
    monkeypatch.setattr(tempfile, "tempdir", made.temp)
    return made


def relative_cache_home(package, monkeypatch):
    # A planted registry where the relative setting would point after a chdir.
    work = os.path.join(package.root, "work")
    os.makedirs(os.path.join(work, "cache", "qvcpu"))
    monkeypatch.chdir(work)
    monkeypatch.setenv("XDG_CACHE_HOME", "cache")
    return os.path.join(package.home, ".cache", "qvcpu")


def cache_home_writable_by_others(package, monkeypatch):
    shared = os.path.join(package.root, "shared")
    os.makedirs(shared)
    os.chmod(shared, 0o777)
    monkeypatch.setenv("XDG_CACHE_HOME", shared)
    return None  # the fallback folder


def cache_folder_of_another_user(package, monkeypatch):
    os.makedirs(os.path.join(package.home, ".cache", "qvcpu"), mode=0o700)
    os.chown(os.path.join(package.home, ".cache", "qvcpu"), 65534, 65534)
    return None


def relative_home(package, monkeypatch):
    monkeypatch.setenv("HOME", "home")
    monkeypatch.chdir(package.root)
    return None


@pytest.mark.parametrize("setting", [
    relative_cache_home,
    cache_home_writable_by_others,
    pytest.param(cache_folder_of_another_user,
                 marks=pytest.mark.skipif(os.getuid() != 0, reason="needs to chown")),
    relative_home,
])
def test_the_registry_goes_to_a_private_absolute_folder(package, monkeypatch, setting):
    folder = setting(package, monkeypatch)
    path = package.load().registry()
    assert os.path.isabs(path)
    if folder is None:
        (fallback,) = glob.glob(os.path.join(package.temp, "qvcpu-*"))
        folder = fallback
    assert path == package.cache_file(folder)
    with open(path, encoding="utf-8") as registry:
        assert '"InstallPath"="' + package.lib + '/"' in registry.read()


def directory_in_place_of_the_file(package, monkeypatch):
    path = package.cache_file(os.path.join(package.home, ".cache", "qvcpu"))
    os.makedirs(path)
    return f"the registry cache {path}: not a regular file"


def module_folder_writable_by_others(package, monkeypatch):
    os.chmod(package.codegen, 0o777)
    return (f"the package's code-generator module {package.module}: another user could "
            f"replace it: {package.codegen} is writable by others")


def module_of_another_user(package, monkeypatch):
    os.chown(package.module, 65534, 65534)
    return (f"the package's code-generator module {package.module}: another user could "
            f"replace it: {package.module} is owned by another user (uid 65534)")


def registry_made_writable_after_it_was_written(package, monkeypatch):
    # Checked where it is used: the second call finds the file as it is now.
    path = package.load().registry()
    os.chmod(path, 0o666)
    return (f"the registry cache {path}: another user could replace it: {path} is writable "
            f"by others")


def cache_folder_a_file(package, monkeypatch):
    # The cache cannot be made; the fallback folder in a temporary folder others may write.
    with open(os.path.join(package.home, ".cache"), "w", encoding="utf-8"):
        pass
    os.chmod(package.temp, 0o777)
    monkeypatch.setattr(tempfile, "mkdtemp", lambda prefix: os.path.join(package.temp, "x"))
    os.mkdir(os.path.join(package.temp, "x"), 0o700)
    path = package.cache_file(os.path.join(package.temp, "x"))
    return (f"the registry cache {path}: another user could replace it: {package.temp} is "
            f"writable by others")


@pytest.mark.parametrize("fault", [
    directory_in_place_of_the_file,
    module_folder_writable_by_others,
    pytest.param(module_of_another_user,
                 marks=pytest.mark.skipif(os.getuid() != 0, reason="needs to chown")),
    registry_made_writable_after_it_was_written,
    cache_folder_a_file,
])
def test_a_cache_problem_raises_load_error_naming_the_path(package, monkeypatch, fault):
    words = fault(package, monkeypatch)
    paths = package.load()
    with pytest.raises(qvcpu.LoadError) as raised:
        paths.registry()
    assert str(raised.value) == words
    # No scratch file is left beside the cache file.
    assert glob.glob(os.path.join(package.home, ".cache", "qvcpu", "tmp*.reg")) == []


FALLBACK = """
import runpy, sys
print(runpy.run_path(sys.argv[1])["registry"]())
"""


def test_the_fallback_folder_is_removed_at_exit(package):
    # A home whose cache cannot be made: each process writes into a folder of its own.
    with open(os.path.join(package.home, ".cache"), "w", encoding="utf-8"):
        pass
    env = dict(os.environ, HOME=package.home, TMPDIR=package.temp)
    env.pop("XDG_CACHE_HOME", None)
    for _ in range(2):
        done = subprocess.run([sys.executable, "-c", FALLBACK,
                               os.path.join(package.root, "pkg", "_paths.py")],
                              capture_output=True, text=True, env=env)
        assert done.returncode == 0, done.stderr
        assert done.stdout.startswith(os.path.join(package.temp, "qvcpu-"))
    assert os.listdir(package.temp) == []
