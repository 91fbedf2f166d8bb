"""The package as a newcomer meets it: keyword mistakes answered with the
keywords there are, help() and signatures, and the type hints (mypy from
Debian on a sample of what users write)."""
import os
import pydoc
import shutil
import subprocess
import sys

import numpy as np
import pytest

import vemo

HERE = os.path.dirname(os.path.abspath(__file__))
X = np.zeros((16, 2), np.float32)

KEYWORD_MISTAKES = [
    (lambda: vemo.Equalizer(sample_rate=48000),
     "Equalizer() got an unexpected keyword argument 'sample_rate' (did you mean rate=?); it "
     "takes bands, rate, channels and preset"),
    (lambda: vemo.Equalizer(sr=48000), "'sr' (did you mean rate=?)"),
    (lambda: vemo.Equalizer(n_channels=1), "'n_channels' (did you mean channels=?)"),
    (lambda: vemo.Equalizer(bnads=15), "'bnads' (did you mean bands=?)"),
    (lambda: vemo.Equalizer(colour=1), "'colour'; it takes bands, rate, channels and preset"),
    (lambda: vemo.Equalizer(10, 44100, 2, None, 1), "Equalizer() takes at most 4 arguments (5 given)"),
    (lambda: vemo.Equalizer(10, bands=15), "Equalizer() got multiple values for argument 'bands'"),
    (lambda: vemo.Equalizer().set(gain=3), "set() got an unexpected keyword argument 'gain' "
                                           "(did you mean preamp=?); it takes preamp, levels, target, curve and fit"),
    (lambda: vemo.Equalizer().set(level=[3]), "'level' (did you mean levels=?)"),
    (lambda: vemo.Equalizer().process(audio=X), "process() got an unexpected keyword argument "
                                                "'audio' (did you mean x=?); it takes x"),
    (lambda: vemo.Equalizer().process(), "process() missing required argument 'x'"),
    (lambda: vemo.Equalizer()(X, X), "__call__() takes at most 1 arguments (2 given)"),
    (lambda: vemo.Equalizer().process_float(X, normalise=True), "'normalise' (did you mean "
                                                                "normalize=?)"),
    (lambda: vemo.Equalizer().reset(1), "reset() takes no arguments (1 given)"),
    (lambda: vemo.match_levels([0], sample_rate=48000), "match_levels() got an unexpected keyword "
     "argument 'sample_rate' (did you mean rate=?); it takes target, bands, rate and gain"),
    (lambda: vemo.match_levels(bands=10), "match_levels() missing required argument 'target'"),
    (lambda: vemo.response(sample_rate=48000), "response() got an unexpected keyword argument "
     "'sample_rate' (did you mean rate=?); it takes bands, rate, preset, levels, preamp, "
     "points_per_octave and target"),
    (lambda: vemo.equalize_file("in.wav", "out.wav", sample_rate=48000), "equalize_file() got an "
     "unexpected keyword argument 'sample_rate'; it takes src, dst, bands, preset, preamp, "
     "levels, target, float_output, format and resample"),
    (lambda: vemo.layouts(sample_rate=48000), "layouts() got an unexpected keyword argument "
                                              "'sample_rate' (did you mean rate=?); it takes rate"),
]


@pytest.mark.parametrize("call,message", KEYWORD_MISTAKES, ids=[m[:40] for _, m in KEYWORD_MISTAKES])
def test_keyword_mistakes_name_the_keywords(call, message):
    with pytest.raises(TypeError) as raised:
        call()
    assert message in str(raised.value)


def test_help_shows_each_signature_once_and_every_property():
    text = pydoc.render_doc(vemo.Equalizer, renderer=pydoc.plaintext)
    assert text.count("Equalizer(bands=10, rate=44100, channels=2, preset=None)") == 1
    for method in ("set(self, preamp=0.0, levels=None, target=None, curve=None, fit='minimax')",
                   "process(self, x)",
                   "process_inplace(self, x)", "process_float(self, x, normalize=False)",
                   "get(self)", "reset(self)", "close(self)", "__call__(self, x)",
                   "__reduce__(self)"):
        assert text.count(method) == 1, method
    assert "(...)" not in text  # no method without its signature
    for name in ("bands", "rate", "channels", "preset", "preamp", "levels", "closed"):
        doc = getattr(vemo.Equalizer, name).__doc__
        assert doc and len(doc) > 10, name
    for function in (vemo.match_levels, vemo.response, vemo.equalize_file, vemo.layouts,
                     vemo.presets):
        signature = pydoc.render_doc(function, renderer=pydoc.plaintext)
        assert "(*args, **kwargs)" not in signature and "(...)" not in signature, function


@pytest.fixture(scope="module")
def mypy_errors(tmp_path_factory):
    """mypy --strict on both samples in one run (it takes seconds to start):
    the lines it flags, by file."""
    if shutil.which("mypy") is None:
        pytest.fail("mypy is not installed (Debian: mypy; listed in packages/python.txt)")
    work = tmp_path_factory.mktemp("mypy")
    env = dict(os.environ, MYPYPATH=os.environ["PYTHONPATH"])
    run = subprocess.run(
        ["mypy", "--strict", "--follow-imports=silent", "--no-incremental",
         "--cache-dir", str(work / "cache"), "--python-executable", sys.executable,
         "--hide-error-context", "--no-error-summary",
         os.path.join(HERE, "typing_sample.py"), os.path.join(HERE, "typing_mistakes.py")],
        capture_output=True, text=True, env=env, cwd=work)
    assert "error:" in run.stdout or run.returncode == 0, run.stderr
    flagged = {}
    for line in run.stdout.splitlines():
        if ": error:" in line:
            path, number = line.split(":")[:2]
            flagged.setdefault(os.path.basename(path), []).append((int(number), line))
    return flagged


def test_type_hints_take_what_the_functions_take(mypy_errors):
    """NumPy scalars and arrays where numbers and levels go, dtypes kept by
    process(), Path objects for files: mypy --strict finds nothing."""
    assert "typing_sample.py" not in mypy_errors, mypy_errors.get("typing_sample.py")


def test_type_hints_refuse_mistakes(mypy_errors):
    lines = open(os.path.join(HERE, "typing_mistakes.py")).read().splitlines()
    marked = {n for n, line in enumerate(lines, 1) if "# MISTAKE" in line}
    found = mypy_errors.get("typing_mistakes.py", [])
    assert {n for n, _ in found} == marked, found
