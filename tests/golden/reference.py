#!/usr/bin/python3
"""An independent witness for the golden vectors.

A second implementation of the equalizer, written from the documented
equations rather than from the C++ sources, in Python with NumPy: every
single-precision operation is one NumPy float32 operation (rounded to float
after each step, as defined), every double-precision one a Python float
operation, and the math functions of the design and the level maps are the
C library's (Python's `math`). It reruns a handful of golden cases through
the whole chain (band-set design, level maps, presets, dither, the frame
loop, both outputs) and must reproduce their checksums in golden.txt bit
for bit. The band layouts and presets are read from the library's table
headers, the one source of those tables.

    reference.py SOURCE_DIR [CASE ...]

CASE is a line prefix of golden.txt or golden_extended.txt ("31 48000 2 n f",
"31 192000 2 n f"); without any, a fixed selection of both runs. Exit status
0 when every checksum matches.
"""
import math
import re
import sys

import numpy as np

F32 = np.float32

# ---------------------------------------------------------------------------
# Tables, from the library's headers.


def read_tables(src):
    """(rows, presets, extended rates): rows are (rate, bands, width, centres) in
    table order."""
    with open(f"{src}/src/design/band_table.h") as f:
        band = f.read()
    lists = {}
    for name, body in re.findall(r"constexpr double (\w+_HZ)\[\d+\] = \{([^}]*)\}", band):
        lists[name] = [float(v) for v in body.replace("\n", " ").split(",")]
    table = re.search(r"BAND_TABLE\[BAND_TABLE_ROWS\] = \{(.*?)\n\};", band, re.S).group(1)
    rows = []
    for rate, bands, width, name in re.findall(
            r"\{\s*(\d+),\s*(\d+),\s*([\d.]+(?:\s*/\s*[\d.]+)?),\s*(\w+)\}", table):
        num, _, den = width.partition("/")
        w = float(num) / float(den) if den else float(num)
        rows.append((int(rate), int(bands), w, lists[name]))
    with open(f"{src}/src/interface/preset_table.h") as f:
        text = f.read()
    body = re.search(r"PRESET_LEVELS\[PRESET_COUNT\]\[PRESET_BANDS\] = \{(.*?)\n\};", text,
                     re.S).group(1)
    presets = [[float(v) for v in row.split(",")] for row in re.findall(r"\{([^}]*)\}", body)]
    extended = re.search(r"EXTENDED_SAMPLE_RATES\[EXTENDED_SAMPLE_RATE_COUNT\] = \{([^}]*)\}", band)
    return rows, presets, [int(v) for v in extended.group(1).split(",")]


# ---------------------------------------------------------------------------
# Band design, in double precision.

G, G2, GH, GQ = 0.49999999999999994, 0.9999999999999999, 0.24999999999999997, 0.12499999999999999


def design_band(f0, width, fs):
    """(beta, alpha, gamma) as float32, or zeros when the band has no real root."""
    f1 = f0 / math.pow(2.0, width * 0.5)
    theta0 = f0 * 6.2831852 / fs
    theta1 = f1 * 6.2831852 / fs
    c0, c1, s1 = math.cos(theta0), math.cos(theta1), math.sin(theta1)
    a = ((G * (c0 * c0) - (c1 * G2) * c0) + G) - s1 * s1
    b = ((((c1 * c1) * G2 + G * (c0 * c0)) - (c1 * G2) * c0) - G) + s1 * s1
    c = ((GQ * (c0 * c0) - (c1 * GH) * c0) + GQ) - 0.25 * (s1 * s1)
    k = c - (b * b) / (a * 4.0)
    h = -(b / (a * 2.0))
    d = -(k / a)
    if d < 0:
        return F32(0), F32(0), F32(0)
    r = math.sqrt(d)
    x0, x1 = h - r, r + h
    x = x1 if x0 > x1 else x0
    return F32(2.0 * x), F32((0.5 - x) * 0.5 * 2.0), F32((math.cos(theta0) * (x + 0.5)) * 2.0)


def listing_rate(rate, extended):
    """The rate whose rows give an extended rate its layouts: 44100 Hz for the
    multiples of 44100, else 48000 Hz; any other rate is its own."""
    if rate not in extended:
        return rate
    return 44100 if rate % 44100 == 0 else 48000


def select_row(bands, rate):
    """Index of the row a context runs: by rate first, band count second."""
    if rate == 22050:
        return 0
    layouts = {15: 1, 25: 2, 31: 3}
    layout = layouts.get(bands, 0)
    return 1 + 2 * layout + (1 if rate == 48000 else 0)


# ---------------------------------------------------------------------------
# Level maps.


def preamp_factor(level):
    v = float(F32(level + 20.0))
    return F32(0.9999994649721758 * math.exp(0.06931473865667184 * v) + 3.7119444716771826e-07)


def band_factor(level):
    v = float(F32(level))
    return F32(0.25220207857061455 * math.exp(0.08017836180235399 * v) - 0.25220207857061455)


# ---------------------------------------------------------------------------
# The equalizer.


class Dither:
    """The per-thread generator: a fresh thread starts at state 1."""

    def __init__(self):
        self.state = 1

    def draw(self):
        self.state = (self.state * 214013 + 2531011) & 0xFFFFFFFF
        return (self.state >> 16) & 0x7FFF


class Equalizer:
    MAX_BANDS = 32

    def __init__(self, tables, bands, rate, channels, preset, dither):
        rows, presets, extended = tables
        self.channels = channels
        levels = [0.0] * self.MAX_BANDS
        if 0 <= preset < len(presets):
            levels[:len(presets[preset])] = presets[preset]
        # Gains for the count asked for, before 22050 Hz forces ten bands.
        self.gain = np.zeros((self.MAX_BANDS, 2), dtype=F32)
        self.preamp = np.array([preamp_factor(0.0)] * 2, dtype=F32)
        for b in range(min(bands, self.MAX_BANDS)):
            self.gain[b, :] = band_factor(levels[b])
        # An extended rate runs its listing rate's layout, designed at the
        # rate itself.
        row_rate, row_bands, width, centres = rows[select_row(bands, listing_rate(rate, extended))]
        design_rate = rate if rate in extended else row_rate
        self.bands = 10 if rate == 22050 else bands
        n = max(self.bands, 0)
        coeffs = np.zeros((3, n), dtype=F32)  # beta, alpha, gamma
        for b in range(min(n, row_bands)):
            coeffs[:, b] = design_band(centres[b], width, float(design_rate))
        self.beta, self.alpha, self.gamma = coeffs
        self.x = np.zeros((channels, 3, n), dtype=F32)
        self.y = np.zeros((channels, 3, n), dtype=F32)
        self.dither = [float(dither.draw() % 4 - 2) for _ in range(256)]
        self.pos = 0
        self.cur, self.prev, self.prev2 = 2, 1, 0

    def set_levels(self, count, preamp, levels):
        self.preamp[:] = preamp_factor(preamp)
        for b in range(max(0, min(count, self.MAX_BANDS))):
            self.gain[b, :] = band_factor(levels[b])

    def process(self, samples):
        """Equalizes whole interleaved frames; returns one double per sample."""
        out = []
        n = max(self.bands, 0)
        for f in range(len(samples) // self.channels):
            d = self.dither[self.pos]
            cur, prev, prev2 = self.cur, self.prev, self.prev2
            for ch in range(self.channels):
                pcm = float(self.preamp[ch]) * float(samples[f * self.channels + ch]) + d
                acc = 0.0
                if n:
                    x, y = self.x[ch], self.y[ch]
                    x[cur] = F32(pcm)
                    y[cur] = ((x[cur] - x[prev2]) * self.alpha + y[prev] * self.gamma) \
                        - y[prev2] * self.beta
                    for p in y[cur] * self.gain[:n, ch]:  # the band sum in ascending order
                        acc = acc + float(p)
                out.append((pcm * 0.25 + acc) - d * 0.25)
            self.cur, self.prev, self.prev2 = (cur + 1) % 3, (prev + 1) % 3, (prev2 + 1) % 3
            self.pos = (self.pos + 1) % 256
        # A call that leaves the filter memory non-finite, or beyond 2^34 in
        # magnitude (out of reach of a preamplifier at or below +100),
        # clears it.
        bound = 2.0 ** 34
        if not ((np.abs(self.x) <= bound).all() and (np.abs(self.y) <= bound).all()):
            self.x[:] = 0
            self.y[:] = 0
        return out


def to_int16(out):
    if out != out:
        return 0
    if out >= 32767.0:
        return 32767
    if out <= -32768.0:
        return -32768
    return int(out)  # toward zero


def float_bits(out):
    if out != out:
        return 0x7FC00000
    return int(np.array([out], dtype=F32).view(np.uint32)[0])


# ---------------------------------------------------------------------------
# The golden cases' inputs and schedule (tests/golden/golden_cases.h).

FRAMES = 4099
BLOCKS = [1, 2, 3, 61, 512, 7, 1024, 4096]
LEVEL_CHANGE_BLOCK = 4


class Lcg:
    def __init__(self, seed):
        self.s = seed & 0xFFFFFFFF

    def next(self):
        self.s = (self.s * 1664525 + 1013904223) & 0xFFFFFFFF
        return self.s >> 8


def sin_cycles(phase):
    pi = 3.14159265358979323846
    x = (phase - 0.5) * (2.0 * pi)
    if x > pi / 2:
        x = pi - x
    if x < -pi / 2:
        x = -pi - x
    x2 = x * x
    term = x
    total = x
    for n in range(1, 10):
        term = -term * x2 / float((2 * n) * (2 * n + 1))
        total = total + term
    return -total


def make_signal(signal, rate, channels, frames):
    pcm = [0] * (frames * channels)
    rng = Lcg(0x5EED0000 + rate + channels)
    for ch in range(channels):
        phase = 0.0
        for f in range(frames):
            if signal == "s":
                t = float(f) / float(frames)
                hz = 20.0 + (0.45 * rate - 20.0) * t * t
                v = int(sin_cycles(phase) * (23170.0 if ch == 0 else -23170.0))
                phase = phase + hz / rate
                if phase >= 1.0:
                    phase = phase - 1.0
            elif signal == "i":
                v = (32767 if ch == 0 else -32768) if f == 0 or f == frames // 2 + ch else 0
            elif signal == "q":
                half = rate // (200 if ch == 0 else 330)
                v = 32767 if (f // half) % 2 == 0 else -32768
            else:
                v = (rng.next() & 0xFFFF) - 32768
            pcm[f * channels + ch] = v
    return pcm


def fnv1a(data):
    h = 14695981039346656037
    for byte in data:
        h = ((h ^ byte) * 1099511628211) & 0xFFFFFFFFFFFFFFFF
    return h


def run_case(tables, bands, rate, channels, signal, output, preset, seed):
    eq = Equalizer(tables, bands, rate, channels, preset, Dither())
    pcm = make_signal(signal, rate, channels, FRAMES)
    results = []
    frame = 0
    block = 0
    while frame < FRAMES:
        if block == LEVEL_CHANGE_BLOCK and seed != 0:
            rng = Lcg(seed)
            preamp = float(int(rng.next() % 241) - 180) / 10.0
            levels = [float(int(rng.next() % 481) - 240) / 20.0 for _ in range(32)]
            eq.set_levels(32, preamp, levels)
        n = min(BLOCKS[block % len(BLOCKS)], FRAMES - frame)
        results += eq.process(pcm[frame * channels:(frame + n) * channels])
        frame += n
        block += 1
    data = bytearray()
    for out in results:
        if output == "f":
            data += float_bits(out).to_bytes(4, "little")
        else:
            data += (to_int16(out) & 0xFFFF).to_bytes(2, "little")
    return fnv1a(data)


# A handful of cases: both outputs, mono and stereo, every signal, presets
# and level changes, the four layouts, no band, a count beyond its layout,
# 22050 Hz (its own row, ten bands whatever the count) and a rate that
# borrows the 44100 Hz coefficients.
DEFAULT_CASES = [
    "10 44100 2 n i",
    "12 8000 1 q f",
    "15 48000 2 s f",
    "25 32000 1 i i",
    "31 48000 2 n f",
    "31 22050 2 s i",
    "0 16000 2 q i",
    "32 44100 1 n f",
]
# And of the extended rates' table (golden_extended.txt): the four rates,
# both outputs, mono and stereo, presets and level changes, the 31-band
# layout's 20 Hz band at 192000 Hz.
EXTENDED_CASES = [
    "10 88200 1 s i",
    "25 176400 2 q f",
    "31 192000 2 n f",
    "32 96000 2 s f",
]
TABLES = ["golden.txt", "golden_extended.txt"]


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    src = argv[1]
    wanted = argv[2:] or DEFAULT_CASES + EXTENDED_CASES
    tables = read_tables(src)
    golden = {}
    for table in TABLES:
        with open(f"{src}/tests/golden/{table}") as f:
            for line in f:
                if line.strip() and not line.startswith("#"):
                    fields = line.split()
                    golden[" ".join(fields[:5])] = fields
    bad = 0
    for key in wanted:
        fields = golden.get(key)
        if fields is None:
            print(f"no golden case {key!r}", file=sys.stderr)
            return 2
        bands, rate, channels = int(fields[0]), int(fields[1]), int(fields[2])
        signal, output, preset, seed = fields[3], fields[4], int(fields[5]), int(fields[6])
        want = int(fields[7], 16)
        got = run_case(tables, bands, rate, channels, signal, output, preset, seed)
        status = "ok" if got == want else "MISMATCH"
        bad += got != want
        print(f"{' '.join(fields)}: reference {got:016x} {status}")
    print(f"{len(wanted)} golden cases reproduced by the reference, {bad} mismatches")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
