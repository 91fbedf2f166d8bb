"""vemo.Equalizer against the C library, bit for bit, and its errors."""
import ctypes
import gc
import threading

import numpy as np
import pytest

import vemo

FRAMES = 40000  # crosses the module's internal block boundaries

# Every layout at every rate that has coefficients of its own, the rates
# that borrow 44100 Hz's, and 22050 Hz, which always runs 10 bands.
LAYOUTS = [(b, r) for r in (44100, 48000) for b in (10, 15, 25, 31)] + [
    (31, 22050), (10, 8000), (15, 16000), (25, 32000)]
# Settings that reach the saturation corners.
SETTINGS = [
    dict(preset=4),
    dict(preset=None, preamp=-3.0, levels=[12, -12, 6, 0, 3.5, -6, 9, 12, -1, 4]),
    # The ends of the accepted range: the stream still splits anywhere.
    dict(preset=None, preamp=20.0, levels=[20, -20] * 5),
]


def cases():
    for bands, rate in LAYOUTS:
        for channels in (1, 2):
            for i, s in enumerate(SETTINGS):
                yield pytest.param(bands, rate, channels, s,
                                   id=f"{bands}b-{rate}-{'mono' if channels == 1 else 'stereo'}-s{i}")


def make_eq(bands, rate, channels, s):
    eq = vemo.Equalizer(bands=bands, rate=rate, channels=channels, preset=s.get("preset"))
    if "levels" in s:
        eq.set(preamp=s["preamp"], levels=s["levels"])
    return eq


def reference(clib, x, bands, rate, channels, s, to_float=False):
    return clib.equalize(x, bands, rate, channels, s.get("preset"), s.get("preamp", 0.0),
                         s.get("levels"), to_float)


def same_bits(a, b):
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("bands,rate,channels,s", cases())
def test_matches_library(clib, make_signal, bands, rate, channels, s):
    x = make_signal(FRAMES, channels)
    ref = reference(clib, x, bands, rate, channels, s)
    ref_float = reference(clib, x, bands, rate, channels, s, to_float=True)

    with make_eq(bands, rate, channels, s) as eq:
        whole = eq.process(x)
    assert same_bits(whole, ref)
    assert not same_bits(whole, x)

    # Chunks of uneven sizes, alternating the two outputs, continue the stream.
    with make_eq(bands, rate, channels, s) as eq:
        cuts = [0, 1, 2, 700, 4096, 17000, 17001, 39000, FRAMES]
        pieces = []
        for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
            if i % 2:
                pieces.append(eq.process_float(x[a:b]))
            else:
                pieces.append(eq.process(x[a:b]).astype(np.float32))
        chunked = np.concatenate(pieces)
    expect = ref_float.copy()
    for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
        if i % 2 == 0:
            expect[a:b] = ref[a:b]
    assert same_bits(chunked, expect)

    with make_eq(bands, rate, channels, s) as eq:
        assert same_bits(eq.process_float(x), ref_float)
    with make_eq(bands, rate, channels, s) as eq:
        normalized = eq.process_float(x, normalize=True)
    assert same_bits(normalized, ref_float * np.float32(1 / 32768))

    with make_eq(bands, rate, channels, s) as eq:
        y = x.copy()
        assert eq.process_inplace(y) is None
    assert same_bits(y, ref)


@pytest.mark.parametrize("channels", [1, 2])
def test_layouts_of_arrays(clib, make_signal, channels):
    """(channels, frames), strided, reversed and Fortran-ordered arrays give
    the bits of the interleaved array, in the caller's shape."""
    x = make_signal(5000, channels)
    x2 = x.reshape(-1, channels)
    ref = clib.equalize(x2, 10, 44100, channels, preset=1).reshape(-1, channels)
    ref_float = clib.equalize(x2, 10, 44100, channels, preset=1, to_float=True).reshape(-1, channels)

    def run(arr, method="process", **kw):
        with vemo.Equalizer(bands=10, rate=44100, channels=channels, preset=1) as eq:
            return getattr(eq, method)(arr, **kw)

    planar = np.ascontiguousarray(x2.T)                       # (channels, frames)
    out = run(planar)
    assert out.shape == planar.shape and out.flags.c_contiguous
    assert same_bits(np.ascontiguousarray(out.T), ref)
    assert same_bits(np.ascontiguousarray(run(planar, "process_float").T), ref_float)
    assert same_bits(run(np.asfortranarray(x2)), ref)

    wide = np.zeros((x2.shape[0] * 3, channels + 1), dtype=np.int16)
    wide[::3, :channels] = x2                                   # strided rows and columns
    assert same_bits(run(wide[::3, :channels]), ref)
    reversed_ = x2[::-1]
    assert same_bits(run(reversed_)[::-1], clib.equalize(reversed_, 10, 44100, channels,
                                                          preset=1).reshape(-1, channels)[::-1])

    for arr in (planar.copy(), np.array(x2, order="F"), wide[::3, :channels]):
        before = wide.copy()
        run(arr, "process_inplace")
        got = arr.T if arr.shape[0] == channels and arr.shape[1] != channels else arr
        assert same_bits(np.ascontiguousarray(got), ref)
        if arr.base is wide:  # only the viewed samples changed
            untouched = np.ones(wide.shape, dtype=bool)
            untouched[::3, :channels] = False
            assert np.array_equal(wide[untouched], before[untouched])

    if channels == 1:
        assert same_bits(run(x.reshape(1, -1)).ravel(), ref.ravel())
        assert same_bits(run(x.reshape(-1, 1)).ravel(), ref.ravel())

    # A (2, 2) stereo block is read as (frames, channels).
    if channels == 2:
        square = x2[:2].copy()
        assert same_bits(run(square), ref[:2])


def test_float_input_is_quantized(make_signal):
    """float32 and float64 input in -1..1 is scaled by 32768, rounded to
    nearest with ties to even and saturated before equalizing."""
    cases = [(0.0, 0), (0.3, 0), (0.5, 0), (0.7, 1), (1.5, 2), (2.5, 2), (-0.5, 0),
             (-1.5, -2), (-2.5, -2), (-2.7, -3), (16383.5, 16384), (32766.5, 32766),
             (32767.0, 32767), (32767.49, 32767), (40000.0, 32767), (-32768.0, -32768),
             (-32768.7, -32768), (-1e9, -32768)]
    scaled = np.array([c[0] for c in cases]) / 32768
    want = np.array([c[1] for c in cases], dtype=np.int16)
    for dtype in (np.float64, np.float32):
        if dtype == np.float32:  # keep the cases float32 represents exactly
            keep = scaled.astype(np.float32).astype(np.float64) == scaled
        else:
            keep = np.ones(len(cases), dtype=bool)
        assert np.array_equal(vemo._vemo._quantize(scaled.astype(dtype)[keep]), want[keep])
    special = np.array([np.nan, np.inf, -np.inf, 1.0, -1.0])
    assert vemo._vemo._quantize(special).tolist() == [0, 32767, -32768, 32767, -32768]

    x = make_signal(3000, 2)
    f = x.astype(np.float64) / 32768
    f[10] = [1.5, -1.5]  # overload saturates
    q = vemo._vemo._quantize(f)
    assert q[10].tolist() == [32767, -32768]
    for dtype in (np.float64, np.float32):
        with vemo.Equalizer(preset=0) as a, vemo.Equalizer(preset=0) as b:
            assert same_bits(a.process(f.astype(dtype)), b.process(q))
        with vemo.Equalizer(preset=0) as a, vemo.Equalizer(preset=0) as b:
            assert same_bits(a.process_float(f.astype(dtype).T), b.process_float(q.T))


def test_same_start_whatever_came_before(clib, make_signal):
    """Every Equalizer starts with the first dither table of a fresh
    process, however many contexts were created or released before, on
    this thread or others."""
    x = make_signal(3000, 2)
    ref = clib.equalize(x, 15, 48000, 2, preset=2)
    kept = [vemo.Equalizer(bands=15, rate=48000, preset=2) for _ in range(3)]
    for _ in range(3):
        vemo.Equalizer().close()
    ctx = clib.lib.VemoInit(10, 44100, 2, 0)   # the library's own generator on this thread
    clib.release(ctx)
    results = [e.process(x) for e in kept]
    with vemo.Equalizer(bands=15, rate=48000, preset=2) as eq:
        results.append(eq.process(x))
    for r in results:
        assert same_bits(r, ref)
    for e in kept:
        e.close()


def test_threads_match_one_thread(make_signal):
    """Threads on separate equalizers give the single-thread result."""
    x = make_signal(60000, 2)
    with vemo.Equalizer(bands=31, preset=3) as eq:
        want = eq.process(x)
        want_float = eq.process_float(x)
    results = {}

    def work(i):
        with vemo.Equalizer(bands=31, preset=3) as e:
            out = np.empty_like(x)
            for a in range(0, len(x), 7000):
                out[a:a + 7000] = e.process(x[a:a + 7000])
            results[i] = (out, e.process_float(x))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == 6
    for out, out_float in results.values():
        assert same_bits(out, want) and same_bits(out_float, want_float)


def test_one_equalizer_shared_by_threads(make_signal):
    """Calls from several threads on one equalizer are taken one at a time:
    each continues the stream where the one before left it."""
    block = make_signal(3000, 2)
    with vemo.Equalizer(preset=2) as eq:
        sequential = sorted(eq.process(block).tobytes() for _ in range(24))
    outputs = []
    with vemo.Equalizer(preset=2) as eq:
        def work():
            for _ in range(6):
                outputs.append(eq.process(block).tobytes())

        threads = [threading.Thread(target=work) for _ in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
    assert sorted(outputs) == sequential


def test_set(clib, make_signal):
    """set() acts from the next frame on, without a reset; levels not given
    keep theirs; preamp alone leaves the bands."""
    x = make_signal(8000, 1)
    ctx = clib.create(10, 44100, 1, preset=4)
    ref_a = clib.process(ctx, x[:3000])
    levels = [3.0, -3.0]
    clib.lib.VemoSetParam(ctx, 2, -6.0, (ctypes.c_double * 2)(*levels))
    ref_b = clib.process(ctx, x[3000:6000])
    clib.lib.VemoSetParam(ctx, 0, 2.0, None)
    ref_c = clib.process(ctx, x[6000:])
    clib.release(ctx)
    with vemo.Equalizer(bands=10, channels=1, preset=4) as eq:
        a = eq.process(x[:3000])
        eq.set(preamp=-6.0, levels=np.array(levels))
        b = eq.process(x[3000:6000])
        eq.set(2.0)
        c = eq.process(x[6000:])
    assert same_bits(np.concatenate([a, b, c]), np.concatenate([ref_a, ref_b, ref_c]))


def test_properties_and_lifetime():
    eq = vemo.Equalizer(bands=25, rate=22050, channels=1, preset=3)
    assert (eq.bands, eq.rate, eq.channels, eq.preset, eq.closed) == (10, 22050, 1, 3, False)
    assert repr(eq) == "vemo.Equalizer(bands=25, rate=22050, channels=1, preset=3)"
    eq.close()
    eq.close()
    assert eq.closed and repr(eq).endswith(", closed)")
    for call in (lambda: eq.process(np.zeros(4, np.int16)),
                 lambda: eq.process_inplace(np.zeros(4, np.int16)),
                 lambda: eq.process_float(np.zeros(4, np.int16)),
                 lambda: eq.set(1.0)):
        with pytest.raises(ValueError, match="closed"):
            call()
    with vemo.Equalizer() as e:
        assert e.process(np.zeros((0, 2), np.int16)).shape == (0, 2)
        assert e.process_float(np.zeros((2, 0), np.int16)).shape == (2, 0)
    assert e.closed
    # Equalizers dropped without close(), also in reference cycles, are
    # released by the garbage collector.
    for _ in range(200):
        a = vemo.Equalizer()
        holder = [a]
        holder.append(holder)
    del a, holder
    gc.collect()


BAD_ARGUMENTS = [
    (dict(rate=11025), "rate 11025"),
    (dict(rate=0), "rate 0"),
    (dict(channels=3), "channels must be 1 or 2, not 3"),
    (dict(channels=0), "channels must be 1 or 2, not 0"),
    (dict(bands=12), "bands must be 10, 15, 25 or 31, not 12"),
    (dict(bands=0), "bands must be 10, 15, 25 or 31, not 0"),
    (dict(bands=33), "bands must be 10, 15, 25 or 31, not 33"),
    (dict(preset=5), "preset must be 0 to 4 or None, not 5"),
    (dict(preset=-1), "preset must be 0 to 4 or None, not -1"),
]


@pytest.mark.parametrize("kwargs,message", BAD_ARGUMENTS, ids=[m for _, m in BAD_ARGUMENTS])
def test_bad_construction(kwargs, message):
    with pytest.raises(ValueError, match=message):
        vemo.Equalizer(**kwargs)


BAD_SETS = [
    (dict(levels=[0.0] * 11), "levels has 11 entries; this equalizer runs 10 bands"),
    (dict(levels=[0.0, float("nan")]), r"^levels\[1\]: nan is not a number of dB \(-20 to \+20 dB\)$"),
    (dict(levels=[float("inf")]), r"levels\[0\]: inf is not a number of dB"),
    (dict(levels=[20.0, -20.0, 20.5]), r"^levels\[2\]: 20.5 dB is out of range \(-20 to \+20 dB\)$"),
    (dict(levels=[-1e300]), r"levels\[0\]: -1e\+300 dB is out of range"),
    (dict(preamp=float("-inf")), "preamp: -inf is not a number of dB"),
    (dict(preamp=float("nan")), "preamp: nan is not a number of dB"),
    (dict(preamp=-20.01), r"^preamp: -20.01 dB is out of range \(-20 to \+20 dB\)$"),
]


@pytest.mark.parametrize("kwargs,message", BAD_SETS, ids=[m for _, m in BAD_SETS])
def test_bad_set(kwargs, message):
    with vemo.Equalizer() as eq:
        with pytest.raises(ValueError, match=message):
            eq.set(**kwargs)


# Arguments of the wrong kind: one TypeError (or ValueError) naming the
# argument, never pybind11's list of signatures, nor a string read as digits.
BAD_KINDS = [
    (lambda: vemo.Equalizer(rate=48e3), TypeError, r"^rate must be an int \(Hz: 8000, "),
    (lambda: vemo.Equalizer(bands="10"), TypeError, r"^bands must be an int \(10, 15, 25 or 31\), not str$"),
    (lambda: vemo.Equalizer(preset=2.0), TypeError, r"^preset must be an int \(0 to 4, or None\)"),
    (lambda: vemo.Equalizer(channels=2 ** 40), ValueError, "^channels must be 1 or 2, not 1099511627776$"),
    (lambda: vemo.Equalizer().set(preamp="3"), TypeError, "^preamp must be a number of dB, not str$"),
    (lambda: vemo.Equalizer().set(preamp=None), TypeError, "^preamp must be a number of dB, not None$"),
    (lambda: vemo.Equalizer().set(preamp=10 ** 400), ValueError, "^preamp: 1000.* dB is out of range"),
    (lambda: vemo.Equalizer().set(levels=[1, None]), TypeError, r"^levels\[1\] must be a number of dB, not None$"),
    (lambda: vemo.Equalizer().set(levels="123"), TypeError, "^levels must be a sequence of numbers"),
    (lambda: vemo.Equalizer().set(levels=3), TypeError, "^levels must be a sequence of numbers .* not int$"),
    (lambda: vemo.Equalizer().set(levels=np.zeros((2, 5))), ValueError, r"^levels has shape \(2, 5\)"),
    (lambda: vemo.Equalizer().set(target=iter([1])), TypeError, "^target must be a sequence .* not list_iterator$"),
    (lambda: vemo.Equalizer().process_float(np.zeros(4, np.int16).reshape(2, 2), normalize="no"),
     TypeError, "^normalize must be True or False, not str$"),
    (lambda: vemo.response(levels="123"), TypeError, "^levels must be a sequence of numbers"),
    (lambda: vemo.response(preamp="3"), TypeError, "^preamp must be a number of dB, not str$"),
    (lambda: vemo.response(points_per_octave=2.5), TypeError, "^points_per_octave must be an int"),
    (lambda: vemo.match_levels(None), TypeError, "^target must be a sequence of numbers of dB, not None$"),
    (lambda: vemo.match_levels([0], bands=10.0), TypeError, r"^bands must be an int"),
]


@pytest.mark.parametrize("call,exception,message", BAD_KINDS, ids=[m for _, _, m in BAD_KINDS])
def test_arguments_of_the_wrong_kind(call, exception, message):
    with pytest.raises(exception, match=message):
        call()


def test_numbers_of_any_kind():
    """NumPy integers and floats, tuples and 1-D arrays are taken as the
    plain numbers and lists they stand for."""
    with vemo.Equalizer(bands=np.int64(15), rate=np.int32(48000), channels=np.uint8(1),
                        preset=np.int16(2)) as eq:
        eq.set(preamp=np.float32(-1.5), levels=np.array([3, -3], dtype=np.int8))
        assert (eq.bands, eq.rate, eq.channels, eq.preset) == (15, 48000, 1, 2)
        assert eq.preamp == -1.5 and eq.levels[:3] == [3.0, -3.0, vemo.presets()[2][2]]
        eq.set(levels=(1.25,))
        assert eq.levels[0] == 1.25


def bad_arrays():
    stereo, mono = 2, 1
    return [
        (stereo, "process", np.zeros(8, np.int16), r"shape \(8,\), which does not fit a stereo"),
        (stereo, "process", np.zeros((8, 3), np.int16), r"shape \(8, 3\)"),
        (stereo, "process", np.zeros((2, 4, 2), np.int16), r"shape \(2, 4, 2\)"),
        (stereo, "process", np.int16(3), r"shape \(\)"),
        (mono, "process", np.zeros((8, 2), np.int16), r"shape \(8, 2\), which does not fit a mono"),
        (stereo, "process", np.zeros((8, 2), np.int32), "dtype int32"),
        (stereo, "process", np.zeros((8, 2), np.uint16), "dtype uint16"),
        (stereo, "process", np.zeros((8, 2), np.float16), "dtype float16"),
        (stereo, "process", np.zeros((8, 2), ">i2"), "dtype >i2"),
        (stereo, "process", np.zeros((8, 2), bool), "dtype bool"),
        (mono, "process", [1, 2, 3], "dtype int64"),
        (mono, "process", "abc", "dtype <U3"),
        (stereo, "process_float", np.zeros((8, 2), np.complex64), "dtype complex64"),
        (stereo, "process_inplace", np.zeros((8, 2), np.float32), "dtype float32"),
        (mono, "process_inplace", [1, 2], "must be a NumPy int16 array, not list"),
        (stereo, "process_inplace", np.zeros((8, 3), np.int16), r"shape \(8, 3\)"),
    ]


@pytest.mark.parametrize("channels,method,x,message", bad_arrays(),
                         ids=[f"{m}-{msg}" for _, m, _, msg in bad_arrays()])
def test_bad_arrays(channels, method, x, message):
    with vemo.Equalizer(channels=channels) as eq:
        with pytest.raises(ValueError, match=message):
            getattr(eq, method)(x)


def test_read_only_array():
    x = np.zeros((16, 2), np.int16)
    x.flags.writeable = False
    with vemo.Equalizer() as eq:
        with pytest.raises(ValueError, match="read-only"):
            eq.process_inplace(x)
        assert eq.process(x).shape == (16, 2)  # process() only reads
