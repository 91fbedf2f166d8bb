"""vemo.Equalizer against the C library, bit for bit, and its errors."""
import ctypes
import gc
import platform
import threading
import warnings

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
    # The ends of the accepted ranges (those of the levels the matching
    # component gives): the stream still splits anywhere.
    dict(preset=None, preamp=100.0, levels=[60, -60] * 5),
    dict(preset=None, preamp=-100.0, levels=[-60, 60, 20] * 3),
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


def below_16_bits(x16, dtype, seed=3):
    """x16 as int32 or float samples, with something below the 16th bit in
    most of them: exact halves (ties) in every fifth, other fractions in the
    rest, and exact 16-bit values in some."""
    if dtype == "int16":
        return x16
    rng = np.random.default_rng(seed)
    frac = rng.integers(-32767, 32768, x16.shape) / 65536.0
    frac.flat[::5] = 0.5
    frac.flat[1::5] = -0.5
    frac.flat[2::7] = 0.0
    wide = x16.astype(np.float64) + frac
    if dtype == "int32":
        return np.clip(np.round(wide * 65536), -2 ** 31, 2 ** 31 - 1).astype(np.int32)
    return (wide / 32768).astype(dtype)  # the ties exact in float32 too


def quantize_reference(x):
    """The rule, from NumPy: the value at the 16-bit scale rounded half to
    even (np.rint), saturated; NaN as 0."""
    scaled = x / 65536.0 if x.dtype == np.int32 else x.astype(np.float64) * 32768
    scaled = np.where(np.isnan(scaled), 0.0, scaled)
    return np.clip(np.rint(scaled), -32768, 32767).astype(np.int16)


def expected(clib, x, channels, method):
    """What a method gives for x (frames, channels) of any dtype, from the
    library itself."""
    pcm = x if x.dtype == np.int16 else quantize_reference(x)
    run = lambda to_float: clib.equalize(pcm, 10, 44100, channels, preset=1, to_float=to_float)
    if method == "process_float":
        return run(True)
    if method == "process_float_normalized" or x.dtype == np.float32:
        return run(True) * np.float32(1 / 32768)
    if x.dtype == np.float64:
        return run(True).astype(np.float64) / 32768
    if x.dtype == np.int32:
        return run(False).astype(np.int32) * 65536
    return run(False)


def in_layout(x, layout):
    """x (frames, channels) laid out in memory another way; returns the array
    to pass and a function that gives (frames, channels) back from a result
    of its shape."""
    channels = x.shape[1]
    if layout == "interleaved":
        return x.copy(), lambda y: y
    if layout == "planar":  # (channels, frames)
        return np.ascontiguousarray(x.T), lambda y: y.T
    if layout == "fortran":
        return np.asfortranarray(x), lambda y: y
    if layout == "strided":  # every third frame, a column left out
        wide = np.zeros((x.shape[0] * 3, channels + 1), dtype=x.dtype)
        wide[::3, 1:] = x
        return wide[::3, 1:], lambda y: y
    if layout == "reversed":  # negative strides: the last frame first in memory
        return x[::-1].copy()[::-1], lambda y: y
    if layout == "unaligned":  # one byte off the dtype's alignment
        arr = np.zeros(x.nbytes + 1, np.uint8)[1:].view(x.dtype).reshape(x.shape)
        assert not arr.flags.aligned or x.dtype == np.int8
        arr[...] = x
        return arr, lambda y: y
    if layout == "mono-1d":
        return x[:, 0].copy(), lambda y: y.reshape(-1, 1)
    raise ValueError(layout)


LAYOUT_NAMES = ["interleaved", "planar", "fortran", "strided", "reversed", "unaligned"]
METHODS = ["process", "process_inplace", "process_float", "process_float_normalized"]


def dtype_cases():
    for channels in (1, 2, 3):
        layouts = LAYOUT_NAMES + (["mono-1d"] if channels == 1 else [])
        for dtype in ("int16", "int32", "float32", "float64"):
            for layout in layouts:
                for method in METHODS:
                    yield pytest.param(channels, dtype, layout, method,
                                       id=f"{channels}ch-{dtype}-{layout}-{method}")


@pytest.mark.filterwarnings("ignore::vemo.ClipWarning")  # the corners saturate
@pytest.mark.parametrize("channels,dtype,layout,method", dtype_cases())
def test_dtypes_layouts_and_results(clib, make_signal, channels, dtype, layout, method):
    """Every dtype in every layout through every method: the dtype comes
    back (int16, int32, float32 and float64 from process and in place;
    float32 from process_float), in the caller's shape, with the library's
    bits for the input reduced to 16 bits by the one rule."""
    x16 = make_signal(3000, channels).reshape(3000, channels)
    x = below_16_bits(x16, dtype)
    want = expected(clib, x, channels, method)
    arr, back = in_layout(x, layout)
    with vemo.Equalizer(bands=10, rate=44100, channels=channels, preset=1) as eq:
        if method == "process_inplace":
            assert eq.process_inplace(arr) is None
            got = arr
        elif method == "process":
            got = eq.process(arr)
        else:
            got = eq.process_float(arr, normalize=method == "process_float_normalized")
    assert got.shape == arr.shape
    assert got.dtype == (np.float32 if method.startswith("process_float") else x.dtype)
    assert same_bits(np.ascontiguousarray(back(got)), want)


def test_only_the_viewed_samples_change():
    x = np.ones((100, 2), np.float32) * 0.25
    wide = np.full((300, 3), 0.5, np.float32)
    wide[::3, :2] = x
    before = wide.copy()
    with vemo.Equalizer(preset=1) as eq:
        eq.process_inplace(wide[::3, :2])
    untouched = np.ones(wide.shape, dtype=bool)
    untouched[::3, :2] = False
    assert np.array_equal(wide[untouched], before[untouched])
    assert not np.array_equal(wide[::3, :2], x)


def test_square_stereo_block_is_frames_by_channels(clib, make_signal):
    x = make_signal(2, 2)
    with vemo.Equalizer(preset=1) as eq:
        assert same_bits(eq.process(x), clib.equalize(x, 10, 44100, 2, preset=1))


def test_more_channels_are_mono_contexts_in_channel_order(clib, make_signal):
    """Six channels: one mono context per channel, made in channel order on
    one fresh thread, so each has its own dither table; any split of the
    stream continues it."""
    x = make_signal(20000, 6)
    want = clib.equalize(x, 15, 48000, 6, preset=3)
    assert not np.array_equal(want[:, 1], clib.equalize(x[:, 1].copy(), 15, 48000, 1, preset=3))
    with vemo.Equalizer(bands=15, rate=48000, channels=6, preset=3) as eq:
        assert eq.channels == 6
        got = np.concatenate([eq.process(x[:7000]), eq.process(np.ascontiguousarray(x[7000:].T)).T])
    assert same_bits(got, want)


# float or int32 value, the 16-bit sample it becomes
QUANTIZE_CASES = [
    (0.0, 0), (0.3, 0), (0.5, 0), (0.7, 1), (1.5, 2), (2.5, 2), (-0.5, 0), (-1.5, -2),
    (-2.5, -2), (-2.7, -3), (16383.5, 16384), (32766.5, 32766), (32767.0, 32767),
    (32767.49, 32767), (32767.5, 32767), (40000.0, 32767), (-32768.0, -32768),
    (-32768.5, -32768), (-32768.7, -32768), (-1e9, -32768), (5e-324, 0), (-0.0, 0),
]


def test_quantization_rule():
    """Float samples times 32768 and int32 samples over 65536 are rounded to
    nearest with ties to even and saturated; NaN is 0."""
    scaled = np.array([c[0] for c in QUANTIZE_CASES])
    want = np.array([c[1] for c in QUANTIZE_CASES], dtype=np.int16)
    for dtype in (np.float64, np.float32):
        x = (scaled / 32768).astype(dtype)
        keep = x.astype(np.float64) * 32768 == scaled  # the cases the dtype holds exactly
        assert np.array_equal(vemo._vemo._quantize(x[keep]), want[keep]), dtype
    ints = scaled * 65536
    keep = (ints == np.round(ints)) & (np.abs(ints) < 2 ** 31)
    assert np.array_equal(vemo._vemo._quantize(ints[keep].astype(np.int32)), want[keep])
    extremes = np.array([2 ** 31 - 1, -2 ** 31, 65535, -32768, 32768, 3 * 65536 + 32768],
                        dtype=np.int32)
    assert vemo._vemo._quantize(extremes).tolist() == [32767, -32768, 1, 0, 0, 4]
    special = np.array([np.nan, np.inf, -np.inf, 1.0, -1.0, 3e38, -3e38])
    for dtype in (np.float64, np.float32):
        got = vemo._vemo._quantize(special.astype(dtype)).tolist()
        assert got == [0, 32767, -32768, 32767, -32768, 32767, -32768]
    # Long arrays take the vectorized loops; they agree with NumPy's rint.
    rng = np.random.default_rng(5)
    noise = rng.normal(0, 0.6, 100001)
    noise[::9] = np.round(noise[::9] * 65536) / 65536
    halves = np.arange(-2 ** 31, 2 ** 31, 32768).astype(np.int32)  # every tie and whole
    for x in (noise, noise.astype(np.float32), halves, halves / 2.0 ** 31,
              (halves / 2.0 ** 31).astype(np.float32)):
        assert np.array_equal(vemo._vemo._quantize(x), quantize_reference(x))


@pytest.mark.skipif(platform.machine() not in ("x86_64", "AMD64"),
                    reason="the rounding-mode constants are x86's")
def test_quantization_rule_in_every_rounding_mode():
    """The rule rounds ties to even whatever rounding mode the caller set
    (the block loops round by the mode only where it is the default)."""
    libc = ctypes.CDLL(None)
    rng = np.random.default_rng(6)
    x = np.round(rng.normal(0, 0.4, 4099) * 65536) / 65536  # many ties at 32768
    cases = [x, x.astype(np.float32), (x.clip(-1, 1 - 2 ** -31) * 2 ** 31).astype(np.int32)]
    want = [quantize_reference(c) for c in cases]
    for mode in (0x400, 0x800, 0xC00):  # FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO
        assert libc.fesetround(mode) == 0
        try:
            got = [vemo._vemo._quantize(c) for c in cases]
        finally:
            libc.fesetround(0)
        for g, w in zip(got, want):
            assert np.array_equal(g, w), hex(mode)


def test_float_beyond_full_scale_warns_with_the_count():
    x = np.zeros((1000, 2), np.float32)
    x[10:15, 0] = 1.5
    x[20, 1] = -np.inf
    x[30:33, 1] = np.nan
    x[40] = [1.0, -1.0]  # full scale itself is no overload
    with vemo.Equalizer() as eq:
        with pytest.warns(vemo.ClipWarning) as caught:
            eq.process(x)
        assert len(caught) == 1
        message = str(caught[0].message)
        assert message.startswith("process: 6 samples beyond -1.0..1.0 were saturated to full "
                                  "scale; 3 samples that are NaN were taken as 0")
        assert caught[0].filename == __file__
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            eq.process(x[:9])  # within range: no warning
            eq.process(np.full((9, 2), 2 ** 31 - 1, np.int32))  # integers: nothing to report
            # A warning turned into an error stops the call before it runs.
            one_each = ("process_float: 1 sample beyond -1.0..1.0 was saturated to full scale; "
                        "1 sample that is NaN was taken as 0")
            with pytest.raises(vemo.ClipWarning, match=one_each):
                eq.process_float(np.array([[0.1, 2.0], [np.nan, 0.0]]))


def test_warning_as_error_leaves_the_stream_where_it_was(make_signal):
    x = make_signal(2000, 2) / 32768.0
    with vemo.Equalizer(preset=2) as a, vemo.Equalizer(preset=2) as b:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(vemo.ClipWarning):
                a.process(x * 3)
        assert same_bits(a.process(x), b.process(x))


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
    (dict(channels=1025), "channels must be 1 to 1024, not 1025"),
    (dict(channels=0), "channels must be 1 to 1024, not 0"),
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
    (dict(levels=[0.0, float("nan")]), r"^levels\[1\]: nan is not a number \(-60 to \+60\)$"),
    (dict(levels=[float("inf")]), r"levels\[0\]: inf is not a number"),
    (dict(levels=[60.0, -60.0, 60.5]), r"^levels\[2\]: 60.5 is out of range \(-60 to \+60\)$"),
    (dict(levels=[-1e300]), r"levels\[0\]: -1e\+300 is out of range"),
    (dict(preamp=float("-inf")), "preamp: -inf is not a number"),
    (dict(preamp=float("nan")), "preamp: nan is not a number"),
    (dict(preamp=-100.01), r"^preamp: -100.01 is out of range \(-100 to \+100\)$"),
    # With a target, preamp is a gain measured in dB.
    (dict(preamp=20.5, target=[0]), r"^preamp: 20.5 dB is out of range \(-20 to \+20 dB\)$"),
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
    (lambda: vemo.Equalizer(channels=2 ** 40), ValueError, "^channels must be 1 to 1024, not 1099511627776$"),
    (lambda: vemo.Equalizer().set(preamp="3"), TypeError, "^preamp must be a number, not str$"),
    (lambda: vemo.Equalizer().set(preamp=None), TypeError, "^preamp must be a number, not None$"),
    (lambda: vemo.Equalizer().set(preamp=10 ** 400), ValueError, "^preamp: 1000.* is out of range$"),
    (lambda: vemo.Equalizer().set(levels=[1, None]), TypeError, r"^levels\[1\] must be a number, not None$"),
    (lambda: vemo.Equalizer().set(levels="123"), TypeError, "^levels must be a sequence of numbers"),
    (lambda: vemo.Equalizer().set(levels=3), TypeError, "^levels must be a sequence of numbers .* not int$"),
    (lambda: vemo.Equalizer().set(levels=np.zeros((2, 5))), ValueError, r"^levels has shape \(2, 5\)"),
    (lambda: vemo.Equalizer().set(target=iter([1])), TypeError, "^target must be a sequence .* not list_iterator$"),
    (lambda: vemo.Equalizer().process_float(np.zeros(4, np.int16).reshape(2, 2), normalize="no"),
     TypeError, "^normalize must be True or False, not str$"),
    (lambda: vemo.response(levels="123"), TypeError, "^levels must be a sequence of numbers"),
    (lambda: vemo.response(preamp="3"), TypeError, "^preamp must be a number, not str$"),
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
        (3, "process", np.zeros((8, 2), np.int16), r"shape \(8, 2\), which does not fit a 3-channel equalizer; pass \(frames, 3\) or \(3, frames\)"),
        (stereo, "process", np.zeros((8, 2), np.int64), "dtype int64; pass int16 or int32 samples, or float32/float64"),
        (stereo, "process", np.zeros((8, 2), np.uint16), "dtype uint16"),
        (stereo, "process", np.zeros((8, 2), np.float16), "dtype float16"),
        (stereo, "process", np.zeros((8, 2), ">i2"), "dtype >i2"),
        (stereo, "process", np.zeros((8, 2), bool), "dtype bool"),
        (mono, "process", [1, 2, 3], "dtype int64"),
        (mono, "process", "abc", "dtype <U3"),
        (stereo, "process_float", np.zeros((8, 2), np.complex64), "dtype complex64"),
        (stereo, "process_inplace", np.zeros((8, 2), np.uint8), "dtype uint8"),
        (mono, "process_inplace", [1, 2], "must be a NumPy array, not list"),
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


# bands, rate, channels, preset: one context, mono, a context per channel,
# and a rate above the library's own.
STREAMS = [(10, 44100, 2, 4), (31, 48000, 1, None), (15, 22050, 6, 2), (25, 96000, 2, 1)]


def run_on(eq, x, cuts, levels):
    """Processes x in the pieces cuts gives, setting the levels after the first."""
    out = []
    for i, (a, b) in enumerate(zip(cuts, cuts[1:])):
        out.append(eq.process(x[a:b]))
        if i == 0:
            eq.set(preamp=-2.5, levels=levels)
    return out


def continue_in_child(eq, x):
    return eq.process(x)


@pytest.mark.parametrize("bands,rate,channels,preset", STREAMS,
                         ids=[f"{b}b-{r}-{c}ch" for b, r, c, _ in STREAMS])
def test_copies_continue_the_stream(make_signal, bands, rate, channels, preset):
    """pickle, copy and deepcopy mid-stream carry the whole state (levels,
    filter memory, dither table and position): each copy gives the bits the
    original gives from there on."""
    import copy
    import pickle

    x = make_signal(30000, channels).reshape(30000, channels)
    levels = [6, -6, 3, 12]
    with vemo.Equalizer(bands=bands, rate=rate, channels=channels, preset=preset) as whole:
        want = np.concatenate(run_on(whole, x, [0, 5000, 12345, 30000], levels))
    with vemo.Equalizer(bands=bands, rate=rate, channels=channels, preset=preset) as eq:
        head = run_on(eq, x, [0, 5000, 12345], levels)
        copies = [pickle.loads(pickle.dumps(eq)), copy.copy(eq), copy.deepcopy(eq),
                  pickle.loads(pickle.dumps(eq, protocol=2))]
        for c in copies:
            assert repr(c) == repr(eq) and (c.preamp, c.levels) == (eq.preamp, eq.levels)
        tails = [c.process(x[12345:]) for c in [eq] + copies]
    for tail in tails:
        assert same_bits(np.concatenate(head + [tail]), want)
    for c in copies:
        c.close()


def test_an_equalizer_travels_to_another_process(make_signal):
    """What Dask and multiprocessing do: pickled here mid-stream, it goes on
    in a process of its own with the bits it gives here."""
    import concurrent.futures
    import multiprocessing

    x = make_signal(20000, 2)
    with vemo.Equalizer(bands=15, preset=3) as eq:
        eq.process(x[:7000])
        eq.set(target=[3, 3, 0, -3])
        context = multiprocessing.get_context("spawn")
        with concurrent.futures.ProcessPoolExecutor(1, mp_context=context) as pool:
            there = pool.submit(continue_in_child, eq, x[7000:]).result(timeout=120)
        assert same_bits(there, eq.process(x[7000:]))


def test_reset_starts_the_stream_again(make_signal):
    """After reset() the output is a new equalizer's with the same levels:
    the filters forget, the dither starts again from this one's table."""
    for channels in (2, 6):
        x = make_signal(9000, channels).reshape(9000, channels)
        with vemo.Equalizer(bands=15, channels=channels, preset=3) as eq, \
                vemo.Equalizer(bands=15, channels=channels, preset=3) as fresh:
            eq.set(preamp=-4.0, levels=[6, 6])
            first = eq.process(x)
            eq.process(x[:333])  # stopped at an odd place
            eq.reset()
            fresh.set(preamp=-4.0, levels=[6, 6])
            assert same_bits(eq.process(x), fresh.process(x))
            assert (eq.preamp, eq.levels) == (fresh.preamp, fresh.levels)
        with vemo.Equalizer(bands=15, channels=channels, preset=3) as again:
            again.set(preamp=-4.0, levels=[6, 6])
            assert same_bits(again.process(x), first)


def test_states_that_are_not():
    with vemo.Equalizer() as eq:
        state = eq.__reduce__()[1][0]
    assert vemo._state.equalizer(state).levels == eq.levels
    damaged = list(state)
    damaged[8] = [damaged[8][0][:-1]]
    for bad, message in [(("vemo.Equalizer",), "a tuple of 9"),
                         (state[:1] + (2,) + state[2:], "format 2, not 1"),
                         (tuple(damaged), "a stream is damaged"),
                         (state[:7] + ([0.0] * 3,) + state[8:], "one finite number per band"),
                         (state[:8] + ([],), "0 streams for 1 contexts")]:
        with pytest.raises(ValueError, match=message):
            vemo._state.equalizer(bad)
    for call in (lambda: eq.__reduce__(), lambda: eq.reset()):
        with pytest.raises(ValueError, match="closed"):
            call()


def test_properties_are_what_runs_when_threads_set_at_once(make_signal):
    """Two threads calling set() at once: the properties read afterwards are
    always the levels the engine runs (one consistent snapshot)."""
    x = make_signal(256, 2)
    a, b = (-3.0, [6.0] * 10), (5.0, [-6.0] * 10)
    for _ in range(400):
        with vemo.Equalizer() as eq:
            start = threading.Barrier(2)

            def work(preamp_levels):
                start.wait()
                eq.set(preamp=preamp_levels[0], levels=preamp_levels[1])

            threads = [threading.Thread(target=work, args=(s,)) for s in (a, b)]
            for t in threads:
                t.start()
            for t in threads:
                t.join()
            seen = (eq.preamp, eq.levels)
            y = eq.process(x)
        assert seen in (a, b)
        with vemo.Equalizer() as ref:
            ref.set(preamp=seen[0], levels=seen[1])
            assert same_bits(y, ref.process(x))


def test_get_reads_preamp_and_levels_together_while_a_thread_sets():
    """get() is one snapshot: read while another thread sets a, b, a, b, ...
    it gives a or b, never the preamp of one with the levels of the other
    (which reading the two properties one after the other can give)."""
    a, b = (-3.0, [6.0] * 10), (5.0, [-6.0] * 10)
    with vemo.Equalizer() as eq:
        eq.set(*a)
        stop = threading.Event()

        def flip():
            while not stop.is_set():
                eq.set(*b)
                eq.set(*a)

        setter = threading.Thread(target=flip)
        setter.start()
        try:
            seen = {(p, tuple(levels)) for p, levels in (eq.get() for _ in range(20000))}
        finally:
            stop.set()
            setter.join()
    assert seen <= {(a[0], tuple(a[1])), (b[0], tuple(b[1]))}, seen
