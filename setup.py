"""Builds the Python package qvcpu with the project's CMake (see pyproject.toml).

The extension qvcpu._qvcpu, the plug-in and the reference code-generator module are built
by CMake and put in the package, with a registry that names the module, so that an
installed wheel needs no environment: qvcpu/lib/ holds the plug-in and the registry's
template, lib/CodeGenerator/ the module.
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """The project's one version, from the top-level CMakeLists.txt."""
    with open(os.path.join(ROOT, "CMakeLists.txt"), encoding="utf-8") as text:
        return re.search(r"project\(QVCPU_MOTION_HVP VERSION (\d+\.\d+\.\d+)", text.read()).group(1)


def stage(text):
    """One line for each stage of the build, which pip shows with -v."""
    print(f"qvcpu: {text}", file=sys.stderr, flush=True)


def run_cmake(command, verbose):
    """Runs CMake; its own output is shown in verbose mode, otherwise only on failure."""
    if verbose:
        subprocess.run(command, check=True, stdout=sys.stderr)
        return
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stderr.write(done.stdout)
        raise subprocess.CalledProcessError(done.returncode, command)


class CMakeBuild(build_ext):
    """Configures and builds with CMake, then copies what the wheel carries."""

    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        # VERBOSE is CMake's own switch for a verbose build (it shows every command).
        verbose = bool(os.environ.get("VERBOSE"))
        configure = ["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                     f"-DQVCPU_PYTHON={sys.executable}", "-DQVCPU_BUILD_TESTS=OFF",
                     "-DQVCPU_BUILD_BENCH=OFF"]
        stage(f"configuring with CMake in {build}")
        run_cmake(configure, verbose)
        # CMAKE_BUILD_PARALLEL_LEVEL, when set, says how many jobs.
        stage("building the extension, the plug-in and the reference module"
              " (a minute or so; VERBOSE=1 shows CMake's own output)")
        run_cmake(["cmake", "--build", build, "--target", "qvcpu_python", "qvcg_reference"],
                  verbose)
        stage("putting the plug-in, the module and the registry's template in the package")
        # The build's own list of the files, by their CMake targets.
        with open(os.path.join(build, "python-wheel.txt"), encoding="utf-8") as listing:
            files = dict(line.rstrip("\n").split("=", 1) for line in listing if "=" in line)
        package = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        lib = os.path.join(package, "lib")
        module = os.path.basename(files["module"])
        os.makedirs(os.path.join(lib, "CodeGenerator"), exist_ok=True)
        shutil.copyfile(files["extension"], self.get_ext_fullpath(ext.name))
        shutil.copyfile(files["plugin"], os.path.join(lib, files["plugin_link_name"]))
        shutil.copyfile(files["module"], os.path.join(lib, "CodeGenerator", module))
        # The registry names the module now; its install path is filled in where the
        # package is, when an HVQ object first needs it (qvcpu/_paths.py).
        with open(os.path.join(ROOT, "modules", "reference", "sample-registry.reg.in"),
                  encoding="utf-8") as template:
            registry = template.read().replace("@QVCG_REFERENCE_FILE_NAME@", module)
        with open(os.path.join(lib, "registry.reg.in"), "w", encoding="utf-8") as out:
            out.write(registry)
        shutil.copyfile(os.path.join(ROOT, "python", "wheel_paths.py"),
                        os.path.join(package, "_paths.py"))

setup(
    version=project_version(),
    packages=["qvcpu"],
    package_dir={"qvcpu": "python/qvcpu"},
    package_data={"qvcpu": ["py.typed", "_qvcpu.pyi"]},
    ext_modules=[Extension("qvcpu._qvcpu", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Below the project's own build folder, beside the CMake presets' trees.
    options={"build": {"build_base": os.path.join("build", "wheel")},
             "egg_info": {"egg_base": os.path.join("build", "wheel")}},
    zip_safe=False,
)
