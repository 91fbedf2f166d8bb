"""Builds the vemo package with the project's own CMake build.

The extension is the CMake target vemo_python, configured for the
interpreter running this script, with only the library and the module
(no tools, plugins, benchmarks or tests). Used by
    pip install --no-build-isolation ./python
from the top of the repository; see docs/python.md.
"""
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    match = re.search(r"project\(vemo\s+VERSION\s+([0-9.]+)", text)
    if not match:
        raise RuntimeError("no project version in CMakeLists.txt")
    return match.group(1)


class CMakeExtension(Extension):
    def __init__(self, name, target):
        super().__init__(name, sources=[])
        self.target = target


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build_dir = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 2)
        subprocess.run([
            "cmake", "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=Release", f"-DVEMO_PYTHON={sys.executable}",
            "-DBUILD_TESTING=OFF", "-DVEMO_BUILD_TOOLS=OFF", "-DVEMO_BUILD_PLUGINS=OFF",
            "-DVEMO_BUILD_BENCH=OFF", "-DVEMO_BUILD_EXAMPLES=OFF", "-DVEMO_INSTALL=OFF",
        ], check=True)
        subprocess.run(["cmake", "--build", str(build_dir), "--target", ext.target,
                        "-j", jobs], check=True)
        name = Path(self.get_ext_filename(ext.name)).name
        built = build_dir / "python" / "vemo" / name
        if not built.exists():
            raise RuntimeError(f"CMake did not build {built}")
        dest = Path(self.get_ext_fullpath(ext.name))
        dest.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built, dest)


setup(
    version=project_version(),
    packages=["vemo"],
    package_data={"vemo": ["*.pyi", "py.typed"]},
    ext_modules=[CMakeExtension("vemo._vemo", "vemo_python")],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
