#!/bin/sh
# The wheel installs offline into a fresh virtual environment (with
# Debian's NumPy from the system's site packages: nothing is downloaded)
# and imports there, with the project's version, and equalizes.
#
#   wheel_test.sh WHEEL VERSION VENV_DIR
set -eu
wheel=$1 version=$2 venv=$3
rm -rf "$venv"
/usr/bin/python3 -m venv --system-site-packages "$venv"
PIP_DISABLE_PIP_VERSION_CHECK=1 "$venv/bin/pip" install --quiet --no-index --no-deps "$wheel"
cd "$venv"
"$venv/bin/python" - "$version" <<'PY'
import sys
import numpy as np
import vemo

assert vemo.__file__.startswith(sys.prefix), vemo.__file__
assert vemo.__version__ == sys.argv[1], vemo.__version__
x = (np.sin(np.arange(4410) * 2 * np.pi * 1000 / 44100) * 12000).astype(np.int16)
with vemo.Equalizer(bands=10, rate=44100, channels=1, preset=4) as eq:
    y = eq.process(x)
assert y.shape == x.shape and y.dtype == np.int16 and not np.array_equal(x, y)
print("wheel: vemo", vemo.__version__, "imports and equalizes from", vemo.__file__)
PY
