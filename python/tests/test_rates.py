"""88.2, 96, 176.4 and 192 kHz: the rates the module runs beyond the library's.

The library itself refuses them, so the module's output there is checked
against the project's own golden vectors for those rates
(tests/golden/golden_extended.txt), through the golden cases' own inputs
and schedule, taken from the independent reference (tests/golden/reference.py).
"""
import os
import runpy
import types

import numpy as np
import pytest

import vemo

EXTENDED = (88200, 96000, 176400, 192000)


def load_reference():
    path = os.path.join(os.environ["VEMO_SOURCE_DIR"], "tests", "golden", "reference.py")
    return types.SimpleNamespace(**runpy.run_path(path))


REFERENCE = load_reference()


def golden_cases():
    """The extended table's cases the module can run: the four layouts (the
    module takes no other band count), mono and stereo, both outputs, every
    rate; one signal each, taken in turn."""
    path = os.path.join(os.environ["VEMO_SOURCE_DIR"], "tests", "golden", "golden_extended.txt")
    with open(path) as f:
        rows = [line.split() for line in f if line.strip() and not line.startswith("#")]
    chosen, turn = [], 0
    for row in rows:
        bands, rate, channels, signal, output = int(row[0]), int(row[1]), int(row[2]), row[3], row[4]
        if bands not in (10, 15, 25, 31) or signal != "snqi"[turn % 4]:
            continue
        chosen.append(row)
        if output == "f":
            turn += 1
    return chosen


def fnv1a(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


@pytest.mark.parametrize("row", golden_cases(), ids=lambda r: "-".join(r[:5]))
def test_reproduces_the_extended_golden_vectors(row):
    bands, rate, channels = int(row[0]), int(row[1]), int(row[2])
    signal, output, preset, seed = row[3], row[4], int(row[5]), int(row[6])
    pcm = np.array(REFERENCE.make_signal(signal, rate, channels, REFERENCE.FRAMES),
                   dtype=np.int16).reshape(-1, channels)
    # Presets other than 0 to 4 start flat, as None does.
    eq = vemo.Equalizer(bands=bands, rate=rate, channels=channels,
                        preset=preset if 0 <= preset <= 4 else None)
    outputs, frame, block = [], 0, 0
    while frame < REFERENCE.FRAMES:
        if block == REFERENCE.LEVEL_CHANGE_BLOCK and seed != 0:
            rng = REFERENCE.Lcg(seed)
            preamp = float(int(rng.next() % 241) - 180) / 10.0
            levels = [float(int(rng.next() % 481) - 240) / 20.0 for _ in range(32)]
            eq.set(preamp=preamp, levels=levels[:bands])  # the bands beyond run nothing
        n = min(REFERENCE.BLOCKS[block % len(REFERENCE.BLOCKS)], REFERENCE.FRAMES - frame)
        x = pcm[frame:frame + n]
        outputs.append(eq.process_float(x) if output == "f" else eq.process(x))
        frame += n
        block += 1
    eq.close()
    out = np.concatenate(outputs).reshape(-1)
    data = out.astype("<f4" if output == "f" else "<i2").tobytes()
    assert f"{fnv1a(data):016x}" == row[7]


def test_layouts_at_the_extended_rates_are_designed_there():
    listed = {(l.bands, l.rate): l for l in vemo.layouts()}
    for rate in EXTENDED:
        base = 44100 if rate % 44100 == 0 else 48000
        at = vemo.layouts(rate)
        assert [l.bands for l in at] == [10, 15, 25, 31]
        for l in at:
            assert l.design_rate == rate
            assert l.centres == listed[(l.bands, base)].centres  # where they are listed
            assert l.width_octaves == listed[(l.bands, base)].width_octaves


@pytest.mark.parametrize("rate", [11025, 24000, 64000, 352800, 384000])
def test_other_rates_are_refused(rate):
    with pytest.raises(ValueError, match=f"rate {rate} Hz is not supported; use 8000, .*, "
                                         "48000, 88200, 96000, 176400 or 192000"):
        vemo.Equalizer(rate=rate)


def test_response_and_match_at_96000():
    # The measured curve reaches 48 kHz, and a band alone peaks at its
    # centre; the levels found for a target meet it as at 48 kHz.
    levels = [0.0] * 31
    levels[17] = 12.0  # 1 kHz
    hz, db = vemo.response(bands=31, rate=96000, levels=levels, points_per_octave=96)
    assert hz[-1] == 48000.0
    assert abs(hz[np.argmax(db)] / 1000.0 - 1.0) < 0.01
    target = [3, 3, 2, 0, 0, -2, -3, 0, 0, 1]
    for rate in (48000, 96000):
        match = vemo.match_levels(target, bands=10, rate=rate)
        assert match.within_tolerance, rate
        with vemo.Equalizer(bands=10, rate=rate, channels=1) as eq:
            assert eq.set(target=target) == match


def test_equalize_file_at_96000(tmp_path):
    soundfile = pytest.importorskip("soundfile")
    x = (np.arange(-20000, 20000, 3, dtype=np.int64).reshape(-1, 2) % 65536 - 32768).astype(
        np.int16)
    src = str(tmp_path / "in.wav")
    soundfile.write(src, x, 96000, subtype="PCM_16")
    done = vemo.equalize_file(src, str(tmp_path / "out.flac"), bands=31, preset=3)
    assert (done.rate, done.bands) == (96000, 31)
    y, rate = soundfile.read(str(tmp_path / "out.flac"), dtype="int16")
    with vemo.Equalizer(bands=31, rate=96000, channels=2, preset=3) as eq:
        assert rate == 96000 and np.array_equal(y, eq.process(x))
    # MP3 has no 96 kHz: refused before anything is written.
    with pytest.raises(ValueError, match="MP3 takes 8000 to 48000 Hz"):
        vemo.equalize_file(src, str(tmp_path / "out.mp3"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["in.wav", "out.flac"]
