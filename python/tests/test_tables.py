"""vemo.response, vemo.presets and vemo.layouts."""
import subprocess

import numpy as np
import pytest

import vemo

RESPONSES = [
    dict(bands=10, rate=44100, preset=4),
    dict(bands=31, rate=48000, preset=2, preamp=-3.0, levels=[6, 6, 4, 2]),
    dict(bands=15, rate=22050, levels=[-6, 0, 6]),
    dict(bands=25, rate=8000),
    dict(bands=15, rate=32000, target=[6, 6, 3, 0, -3], preamp=-2.0),
]


@pytest.mark.parametrize("kw", RESPONSES, ids=lambda kw: "-".join(f"{k}{v}" for k, v in kw.items()))
def test_response_is_vemo_eqs(tmp_path, vemo_eq, kw):
    """The same measurement as vemo-eq response (which uses FFTW, printed to
    3 decimals in Hz and 4 in dB)."""
    args = [vemo_eq, "response", "--bands", str(kw["bands"]), "--rate", str(kw["rate"])]
    if "preset" in kw:
        args += ["--preset", str(kw["preset"])]
    if "target" in kw:
        args += ["--target", ",".join(map(str, kw["target"])), "--target-preamp", str(kw["preamp"])]
    elif "preamp" in kw:
        args += ["--preamp", str(kw["preamp"])]
    if "levels" in kw:
        args += ["--levels", ",".join(map(str, kw["levels"]))]
    csv = tmp_path / "r.csv"
    subprocess.run(args + ["--svg", str(tmp_path / "r.svg"), "--csv", str(csv)], check=True)
    ref = np.loadtxt(csv, delimiter=",", skiprows=1)
    hz, db = vemo.response(**kw)
    assert hz.shape == db.shape == (len(ref),)
    assert hz[0] == 20.0 and hz[-1] == kw["rate"] / 2
    assert np.all(np.abs(hz - ref[:, 0]) <= 0.0005 + 1e-9)
    assert np.all(np.abs(db - ref[:, 1]) <= 0.00005 + 1e-9)


def test_response_of_flat_and_of_one_band():
    hz, db = vemo.response(bands=10, rate=44100)
    assert np.all(np.abs(db) < 1e-5)  # all at 0 dB: unity, save the 1-step truncation
    hz, db = vemo.response(bands=10, rate=44100, levels=[0, 0, 0, 0, 0, 12.0], points_per_octave=96)
    assert abs(hz[np.argmax(db)] / 1000 - 1) < 0.03 and 8 < db.max() < 9
    with pytest.raises(ValueError, match="points_per_octave"):
        vemo.response(points_per_octave=0)
    with pytest.raises(ValueError, match="rate 11025"):
        vemo.response(rate=11025)
    with pytest.raises(ValueError, match="levels has 11 entries"):
        vemo.response(levels=[0] * 11)


def test_presets_are_what_the_library_loads(make_signal):
    presets = vemo.presets()
    assert sorted(presets) == [0, 1, 2, 3, 4]
    assert all(len(levels) == 15 for levels in presets.values())
    x = make_signal(4000, 2)
    for number, levels in presets.items():
        for bands in (10, 15, 31):
            with vemo.Equalizer(bands=bands, preset=number) as a, vemo.Equalizer(bands=bands) as b:
                assert a.levels == (levels + [0.0] * 16)[:bands]
                b.set(levels=levels[:bands])
                assert np.array_equal(a.process(x), b.process(x)), (number, bands)


def test_layouts():
    table = vemo.layouts()
    keys = [(l.bands, l.rate) for l in table]
    # Four layouts at nine rates, and 22050 Hz's one.
    assert len(keys) == len(set(keys)) == 9 * 4 + 1
    assert [l.bands for l in vemo.layouts(22050)] == [10]
    for l in table:
        assert len(l.centres) == l.bands and l.centres == sorted(l.centres)
        assert l.design_rate == (l.rate if l.rate in (22050, 48000) or l.rate > 48000 else 44100)
        scale = l.rate / l.design_rate
        assert l.width_octaves == {10: 1.0, 15: 2 / 3, 25: 1 / 3, 31: 1 / 3}[l.bands]
        assert l.centres[-1] / scale in (11000, 16000, 20000)
    with pytest.raises(ValueError, match="rate 11025 Hz is not supported"):
        vemo.layouts(11025)


@pytest.mark.parametrize("bands", [10, 15, 25, 31])
def test_band_centres_are_where_the_engine_peaks(bands):
    """A band raised alone peaks near its listed centre on the real engine
    (within a few percent: the bands are designed, not placed)."""
    layout = next(l for l in vemo.layouts(44100) if l.bands == bands)
    for band in (1, bands // 2, bands - 2):
        levels = [0.0] * bands
        levels[band] = 12.0
        hz, db = vemo.response(bands=bands, rate=44100, levels=levels, points_per_octave=96)
        peak = hz[np.argmax(db)]
        assert abs(peak / layout.centres[band] - 1) < 0.06, (band, peak, layout.centres[band])


def test_stub_names_what_the_module_has():
    """The type stub lists every public name of the compiled module and of
    Equalizer, and nothing else."""
    import ast
    import os

    import vemo._vemo as ext

    tree = ast.parse(open(os.path.join(os.path.dirname(ext.__file__), "_vemo.pyi")).read())
    top = {n.name for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    top |= {n.target.id for n in tree.body if isinstance(n, ast.AnnAssign)}
    assert top == {n for n in dir(ext) if not n.startswith("__") or n == "__version__"}
    cls = next(n for n in tree.body if isinstance(n, ast.ClassDef) and n.name == "Equalizer")
    methods = {n.name for n in cls.body if isinstance(n, ast.FunctionDef)}
    public = {n for n in dir(ext.Equalizer) if not n.startswith("_")}
    assert {n for n in methods if not n.startswith("__")} == public
