"""pip installs the package from the repository into a virtual environment,
with nothing downloaded: the commands docs/python.md gives."""
import os
import shutil
import subprocess
import sys

import numpy as np

import vemo

# What the build from the repository needs: the top CMake project, the
# library (with its tables), vemo-eq's file pipeline and the package (the
# tool itself, plugins, tests and benchmarks are off).
NEEDED = ["CMakeLists.txt", "cmake", "include", "src", "tools/vemo-eq/files", "python"]


def test_pip_install_into_venv(tmp_path):
    source = os.environ["VEMO_SOURCE_DIR"]
    copy = tmp_path / "repo"
    copy.mkdir()
    for name in NEEDED:
        path = os.path.join(source, name)
        if os.path.isdir(path):
            shutil.copytree(path, copy / name, ignore=shutil.ignore_patterns(
                "build", "*.egg-info", "__pycache__"))
        else:
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy(path, copy / name)
    env = {k: v for k, v in os.environ.items() if not k.startswith(("PYTHON", "PIP_"))}
    env.update(TMPDIR=str(tmp_path), PIP_DISABLE_PIP_VERSION_CHECK="1",
               CMAKE_BUILD_PARALLEL_LEVEL=env.get("CMAKE_BUILD_PARALLEL_LEVEL", "2"))
    venv = tmp_path / "venv"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)],
                   check=True, env=env)
    pip = subprocess.run([str(venv / "bin" / "pip"), "install", "--no-build-isolation",
                          "--no-index", "--no-cache-dir", "./python"],
                         cwd=copy, env=env, capture_output=True, text=True)
    assert pip.returncode == 0, pip.stdout + pip.stderr
    assert "Successfully installed vemo-" + vemo.__version__ in pip.stdout

    x = (np.arange(-30000, 30000, 7, dtype=np.int64) % 65536 - 32768).astype(np.int16)
    np.save(tmp_path / "x.npy", x.reshape(-1, 2))
    check = (
        "import sys, numpy as np, vemo\n"
        "assert vemo.__file__.startswith(sys.prefix), vemo.__file__\n"
        "x = np.load(sys.argv[1])\n"
        "with vemo.Equalizer(bands=31, rate=48000, preset=3) as eq:\n"
        "    np.save(sys.argv[2], eq.process(x))\n"
        "print(vemo.__version__, len(vemo.layouts()))\n"
    )
    run = subprocess.run([str(venv / "bin" / "python"), "-c", check, str(tmp_path / "x.npy"),
                          str(tmp_path / "y.npy")], cwd=tmp_path, env=env, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stderr
    assert run.stdout.split() == [vemo.__version__, str(len(vemo.layouts()))]
    with vemo.Equalizer(bands=31, rate=48000, preset=3) as eq:
        assert np.array_equal(np.load(tmp_path / "y.npy"), eq.process(x.reshape(-1, 2)))
