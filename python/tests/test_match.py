"""Equalizer.set(target=...) and vemo.match_levels: the matching component
through the module, against its shared library and the engine."""
import ctypes
import os

import numpy as np
import pytest

import vemo

TARGETS = [
    (10, 44100, 0.0, [6, 6, 3, 0, 0, 0, 0, -3, -9, -9]),
    (10, 22050, -3.0, [3, 2, 1, 0, -1, -2, -3, -2, -1, 0]),
    (15, 48000, 2.0, [0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4]),
    (31, 44100, -6.0, list(4 * np.sin(np.arange(31) / 3.0))),
    (25, 16000, 0.0, [0] * 12 + [20] + [0] * 12),   # steep: beyond reach
    (31, 48000, 4.0, [3, 3, -2]),                     # the other bands at 0 dB
]


@pytest.fixture(scope="module")
def match_lib():
    path = os.environ.get("VEMO_MATCH_LIBRARY")
    if not path:
        pytest.fail("VEMO_MATCH_LIBRARY is not set; run the tests through CTest")
    lib = ctypes.CDLL(path)
    d = ctypes.POINTER(ctypes.c_double)
    lib.VemoMatchLevels.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_double, d, d, d, d]
    return lib


def c_match(lib, bands, rate, gain, target):
    target = list(target) + [0.0] * (bands - len(target))
    t = (ctypes.c_double * len(target))(*target)
    preamp, worst = ctypes.c_double(), ctypes.c_double()
    levels = (ctypes.c_double * len(target))()
    status = lib.VemoMatchLevels(bands, rate, gain, t, ctypes.byref(preamp), levels,
                                 ctypes.byref(worst))
    return status, preamp.value, list(levels), worst.value


@pytest.mark.parametrize("bands,rate,gain,target", TARGETS,
                         ids=[f"{b}b-{r}" for b, r, _, _ in TARGETS])
def test_target(clib, match_lib, make_signal, bands, rate, gain, target):
    status, preamp, levels, worst = c_match(match_lib, bands if rate != 22050 else 10, rate,
                                            gain, target)
    m = vemo.match_levels(target, bands=bands, rate=rate, gain=gain)
    assert (m.preamp, m.levels, m.worst_error_db) == (preamp, levels, worst)
    assert m.within_tolerance == (status == 0) == (worst <= vemo.MATCH_TOLERANCE_DB)
    assert m.within_tolerance == (max(target) < 20)

    x = make_signal(6000, 2)
    with vemo.Equalizer(bands=bands, rate=rate, preset=3) as eq:
        assert eq.set(preamp=gain, target=target) == m
        assert (eq.preamp, eq.levels) == (m.preamp, m.levels)
        y = eq.process(x)
    # The engine's exact output for the levels found.
    assert np.array_equal(y, clib.equalize(x, bands, rate, 2, 3, m.preamp, m.levels))

    # Measured on the engine, the centres are where the fit says.
    hz, db = vemo.response(bands=bands, rate=rate, preamp=gain, target=target,
                           points_per_octave=192)
    layout = next(l for l in vemo.layouts(rate) if l.bands == (10 if rate == 22050 else bands))
    measured = np.array(layout.centres) >= hz[0]  # 16000 Hz has centres below 20 Hz
    at_centres = np.interp(np.array(layout.centres)[measured], hz, db)
    wanted = gain + np.array(list(target) + [0.0] * (len(layout.centres) - len(target)))
    errors = np.abs(at_centres - wanted[measured])
    assert errors.max() <= m.worst_error_db + 0.05


def test_steep_target_is_reported_as_approximate():
    m = vemo.match_levels([0] * 5 + [20] + [0] * 4)
    assert not m.within_tolerance and m.worst_error_db > vemo.MATCH_TOLERANCE_DB


@pytest.mark.parametrize("target,within,beyond,bound", [
    ([12], False, True, 0.86),             # band 1 at +12: proven beyond reach
    ([0, 0, 12], True, False, 0.0),        # band 3 at +12: within 0.25 dB
    ([6, 6, 3, 0, 0, 0, 0, -3, -9, -9], True, False, 0.0),
])
def test_beyond_only_where_proven(target, within, beyond, bound):
    m = vemo.match_levels(target)
    assert (m.within_tolerance, m.beyond) == (within, beyond)
    assert m.bound_db >= bound and m.bound_db <= m.worst_error_db
    assert m.rms_error_db <= m.worst_error_db


# A headphone correction's shape: bass shelf, presence dip, treble roll-off.
CURVE = ([20, 50, 100, 200, 500, 1000, 2000, 3000, 5000, 8000, 12000, 20000],
         [6, 5.5, 4, 1.5, 0, 0, 2, 4, 1, -2, -4, -8])


@pytest.mark.parametrize("fit", ["minimax", "rms"])
def test_curve(clib, match_lib, make_signal, fit):
    hz, db = CURVE
    d = ctypes.POINTER(ctypes.c_double)
    match_lib.VemoMatchCurve.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_double, ctypes.c_int,
                                         d, d, ctypes.c_int, d, d, ctypes.c_void_p]
    preamp, levels = ctypes.c_double(), (ctypes.c_double * 31)()
    status = match_lib.VemoMatchCurve(31, 48000, -3.0, len(hz), (ctypes.c_double * 12)(*hz),
                                      (ctypes.c_double * 12)(*db), 1 if fit == "rms" else 0,
                                      ctypes.byref(preamp), levels, None)
    m = vemo.match_curve(hz, np.array(db), bands=31, rate=48000, gain=-3.0, fit=fit)
    assert status >= 0 and (m.preamp, m.levels) == (preamp.value, list(levels))
    x = make_signal(3000, 2)
    with vemo.Equalizer(bands=31, rate=48000) as eq:
        assert eq.set(preamp=-3.0, curve=(np.array(hz), db), fit=fit) == m
        assert (eq.preamp, eq.levels) == (m.preamp, m.levels)
        y = eq.process(x)
    assert np.array_equal(y, clib.equalize(x, 31, 48000, 2, -1, m.preamp, m.levels))
    other = vemo.match_curve(hz, db, bands=31, rate=48000, gain=-3.0,
                             fit="rms" if fit == "minimax" else "minimax")
    if fit == "minimax":
        assert m.worst_error_db <= other.worst_error_db
    else:
        assert m.rms_error_db <= other.rms_error_db and m.bound_db == 0.0


@pytest.mark.parametrize("curve,error,message", [
    (([], []), ValueError, "curve has no points"),
    (([100, 50], [0, 1]), ValueError, r"50 Hz \(point 1\) after 100 Hz: frequencies must rise"),
    (([100, 100], [0, 1]), ValueError, "frequencies must rise, each once"),
    (([0, 100], [0, 1]), ValueError, "frequencies must be above 0 Hz"),
    (([100, 200], [0, float("nan")]), ValueError, "is not a pair of finite numbers"),
    (([100, 200], [0, 25]), ValueError, r"curve dB\[1\]: 25.0 dB is out of range"),
    (([100, 200], [0]), ValueError, "hz and db have 2 and 1 numbers"),
    (([100], [0], [1]), TypeError, r"curve must be a pair \(hz, db\)"),
    (("ab", [0, 1]), TypeError, "curve: hz must be a sequence of numbers"),
    ((np.zeros((2, 2)), [0, 1]), ValueError, r"hz has shape \(2, 2\)"),
])
def test_bad_curves(curve, error, message):
    with vemo.Equalizer() as eq:
        levels = eq.levels
        with pytest.raises(error, match=message):
            eq.set(curve=curve)
        assert eq.levels == levels


def test_curve_arguments():
    with vemo.Equalizer() as eq:
        with pytest.raises(ValueError, match="fit must be 'minimax' or 'rms', not 'best'"):
            eq.set(curve=CURVE, fit="best")
        with pytest.raises(ValueError, match="give levels, target or curve"):
            eq.set(curve=CURVE, target=[1])


@pytest.mark.parametrize("call,message", [
    (lambda eq: eq.set(target=[0] * 11), "target has 11 entries; this equalizer runs 10 bands"),
    (lambda eq: eq.set(target=[0] * 9 + [float("nan")]), r"target\[9\]: nan is not a number"),
    (lambda eq: eq.set(target=[20.5]), r"target\[0\]: 20.5 dB is out of range \(-20 to \+20"),
    (lambda eq: eq.set(preamp=float("inf"), target=[0] * 10), "preamp: inf is not a number"),
    (lambda eq: vemo.match_levels([0], gain=-21), r"gain: -21.0 dB is out of range"),
    (lambda eq: eq.set(levels=[1], target=[0] * 10), "give levels or target, not both"),
    (lambda eq: vemo.match_levels([0] * 10, bands=12), "bands must be 10, 15, 25 or 31"),
    (lambda eq: vemo.match_levels([0] * 10, rate=11025), "rate 11025"),
    (lambda eq: vemo.match_levels([0] * 31, bands=31, rate=22050), "target has 31 entries"),
    (lambda eq: vemo.response(target=[0] * 11), "target has 11 entries"),
    (lambda eq: vemo.response(target=[1], preset=2), "give preset or target, not both"),
])
def test_bad_targets(call, message):
    with vemo.Equalizer() as eq:
        levels = eq.levels
        with pytest.raises(ValueError, match=message):
            call(eq)
        assert eq.levels == levels


def test_closed_equalizer_refuses_a_target():
    eq = vemo.Equalizer()
    eq.close()
    with pytest.raises(ValueError, match="closed"):
        eq.set(target=[0] * 10)


def test_file_with_a_target(tmp_path, make_signal):
    import soundfile as sf

    x = make_signal(5000, 2)
    sf.write(str(tmp_path / "in.wav"), x, 48000)
    target = [0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, -1, -2, -3, -4]
    vemo.equalize_file(str(tmp_path / "in.wav"), str(tmp_path / "out.wav"), bands=15,
                       preamp=-2.0, target=target)
    with vemo.Equalizer(bands=15, rate=48000) as eq:
        eq.set(preamp=-2.0, target=target)
        want = eq.process(x)
    assert np.array_equal(sf.read(str(tmp_path / "out.wav"), dtype="int16")[0], want)


# Targets whose levels lie beyond the range of the layers' controls
# (vemo-eq's +-20): bands at -60, the preamplifier near +-47 and +-66.
FAR_TARGETS = [(10, 44100, 0.0, [0] * 5 + [20] + [0] * 4), (10, 48000, 10.0, [20, -20] * 5),
               (15, 22050, -20.0, [-20] * 10), (31, 32000, 20.0, [20] * 31)]


@pytest.mark.parametrize("bands,rate,gain,target", FAR_TARGETS,
                         ids=[f"{b}b-{r}-{g:+g}" for b, r, g, _ in FAR_TARGETS])
def test_levels_found_are_taken_back(make_signal, tmp_path, bands, rate, gain, target):
    """What the module gives out, it takes back: the levels of match_levels,
    of a Match and of the properties set again give the same output, bit
    for bit, through set(), response() and equalize_file()."""
    import soundfile as sf

    m = vemo.match_levels(target, bands=bands, rate=rate, gain=gain)
    assert max(abs(m.preamp), *map(abs, m.levels)) > vemo.MAX_LEVEL_DB
    x = make_signal(20000, 2)
    with vemo.Equalizer(bands=bands, rate=rate) as eq:
        assert eq.set(preamp=gain, target=target) == m
        want = eq.process(x)
        given = (eq.preamp, eq.levels)
    for preamp, levels in ((m.preamp, m.levels), given):
        with vemo.Equalizer(bands=bands, rate=rate) as eq:
            eq.set(preamp=preamp, levels=levels)
            assert np.array_equal(eq.process(x), want)
    hz, db = vemo.response(bands=bands, rate=rate, preamp=gain, target=target)
    hz2, db2 = vemo.response(bands=bands, rate=rate, preamp=m.preamp, levels=m.levels)
    assert np.array_equal(db, db2)
    src = str(tmp_path / "in.wav")
    sf.write(src, x, rate)
    vemo.equalize_file(src, str(tmp_path / "target.wav"), bands=bands, preamp=gain,
                       target=target)
    vemo.equalize_file(src, str(tmp_path / "levels.wav"), bands=bands, preamp=m.preamp,
                       levels=m.levels)
    assert (tmp_path / "target.wav").read_bytes() == (tmp_path / "levels.wav").read_bytes()
