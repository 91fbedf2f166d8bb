#!/usr/bin/python3
"""An independent check of the matching component's minimax fit.

The bank's response is rebuilt here from the documented equations (the
golden vectors' NumPy reference designs the bands: tests/golden/reference.py;
the level maps are the documented ones), not from the component's code, and
a minimax fit of its own is run with SciPy's linear-programme solver (HiGHS):
with the phase of the response at each centre held fixed, "every centre
within the ratio u of its target" is a linear programme in
x = (P/4, P G_1, ..., P G_n), the disc |H| <= u T written as an inscribed
polygon of POLYGON sides; the phases are taken again from the solution, from
a few starts. For each hard case the component's levels (through its shared
library) must

- have the worst error the component reports, in this model (to 1e-4 dB);
- be within 0.02 dB of the best this search finds (no setting it finds is
  better by more);
- carry no proven bound above the best setting this search finds (a bound
  above a setting that exists would be a false proof).

    independent_optimum.py SOURCE_DIR LIBVEMO_MATCH

Exit status 0 when every case passes.
"""
import ctypes
import math
import sys

import numpy as np
from scipy.optimize import linprog

POLYGON = 64
STARTS = 4
STEPS = 30
LEVEL_MIN, LEVEL_MAX = -60.0, 60.0  # vemo_match.h's band level range
BAND_SCALE, BAND_RATE = 0.25220207857061455, 0.08017836180235399


def load(src):
    sys.path.insert(0, f"{src}/tests/golden")
    import reference
    return reference


def layout(ref, tables, bands, rate):
    """The band filters (float32 coefficients) and centres, in radians per sample."""
    rows = tables[0]
    design_rate, count, width, centres = rows[ref.select_row(bands, rate)]
    assert count == bands
    filters = [ref.design_band(f, width, design_rate) for f in centres]
    w = np.array([2 * math.pi * f / design_rate for f in centres])
    return filters, w


def responses(filters, w):
    """A[p, k]: the response of x_k at centre p (k = 0: the direct path)."""
    z1 = np.exp(-1j * w)
    z2 = z1 * z1
    cols = [np.ones_like(z1)]
    for beta, alpha, gamma in filters:
        cols.append(float(alpha) * (1 - z2) / (1 - float(gamma) * z1 + float(beta) * z2))
    return np.stack(cols, axis=1)


def spread_db(a, t, x):
    r = np.abs(a @ x) / t
    return 10 * math.log10(r.max() / r.min())


def phase_programme(a, t, phase):
    """min u over (x, u): Re(e^-j phase H) >= T, H inside the polygon of radius u T."""
    m, n = a.shape
    g_min = 4 * BAND_SCALE * math.expm1(BAND_RATE * LEVEL_MIN)
    g_max = 4 * BAND_SCALE * math.expm1(BAND_RATE * LEVEL_MAX)
    rows, rhs = [], []
    half = math.pi / POLYGON
    for p in range(m):
        rows.append(np.r_[-(a[p] * np.exp(-1j * phase[p])).real, 0.0])
        rhs.append(-t[p])
        for k in range(POLYGON):
            # The polygon has a vertex at the phase itself.
            edge = (a[p] * np.exp(-1j * (phase[p] + (2 * k + 1) * half))).real
            rows.append(np.r_[edge, -t[p] * math.cos(half)])
            rhs.append(0.0)
    for b in range(1, n):
        r = np.zeros(n + 1)
        r[0], r[b] = g_min, -1.0
        rows.append(r)
        rhs.append(0.0)
        r = np.zeros(n + 1)
        r[0], r[b] = -g_max, 1.0
        rows.append(r)
        rhs.append(0.0)
    c = np.zeros(n + 1)
    c[-1] = 1.0
    res = linprog(c, A_ub=np.array(rows), b_ub=np.array(rhs), bounds=[(None, None)] * (n + 1),
                  method="highs")
    return res.x[:-1] if res.status == 0 else None


def search(a, t, x, rng):
    """The best spread the phase iteration reaches from x and from scattered phases."""
    best = spread_db(a, t, x)
    starts = [np.angle(a @ x)] + [rng.uniform(-1.2, 1.2, a.shape[0]) for _ in range(STARTS)]
    for phase in starts:
        e = math.inf
        for _ in range(STEPS):
            y = phase_programme(a, t, phase)
            if y is None or not y[0] > 0:
                break
            ey = spread_db(a, t, y)
            if ey > e - 1e-7:
                break
            e, phase = ey, np.angle(a @ y)
        best = min(best, e)
    return best


def component(lib, bands, rate, target):
    d = ctypes.POINTER(ctypes.c_double)

    class Report(ctypes.Structure):
        _fields_ = [("worst", ctypes.c_double), ("rms", ctypes.c_double),
                    ("bound", ctypes.c_double)]

    lib.VemoMatchLevelsReport.argtypes = [ctypes.c_int, ctypes.c_int, ctypes.c_double, d, d, d,
                                          ctypes.POINTER(Report)]
    t = (ctypes.c_double * bands)(*target)
    preamp, levels, report = ctypes.c_double(), (ctypes.c_double * bands)(), Report()
    status = lib.VemoMatchLevelsReport(bands, rate, 0.0, t, ctypes.byref(preamp), levels,
                                       ctypes.byref(report))
    assert status >= 0, status
    return preamp.value, list(levels), report


def main(argv):
    src, library = argv[1], argv[2]
    ref = load(src)
    tables = ref.read_tables(src)
    lib = ctypes.CDLL(library)
    rng = np.random.default_rng(2026)

    def one(bands, band, db):
        t = [0.0] * bands
        t[band - 1] = db
        return t

    pair = one(15, 14, 6.0)
    pair[14] = -6.0
    cases = [("10 bands, band %d at +12" % b, 10, 44100, one(10, b, 12.0)) for b in (1, 3, 4, 8, 9)]
    cases += [("10 bands, preset 4", 10, 44100, (tables[1][4] + [0.0] * 10)[:10]),
              ("15 bands, 14 kHz +6 and 16 kHz -6", 15, 44100, pair),
              ("31 bands, band 2 at +12", 31, 48000, one(31, 2, 12.0))]
    failed = 0
    for name, bands, rate, target in cases:
        filters, w = layout(ref, tables, bands, rate)
        a = responses(filters, w)
        t = 10 ** (np.array(target) / 20)
        preamp, levels, report = component(lib, bands, rate, target)
        p = float(ref.preamp_factor(preamp))
        x = np.array([p / 4] + [p * float(ref.band_factor(v)) for v in levels])
        errors = 20 * np.log10(np.abs(a @ x)) - np.array(target)
        worst = np.abs(errors).max()
        best = search(a, t, x, rng)
        ok = (abs(worst - report.worst) < 1e-4 and report.worst <= best + 0.02
              and report.bound <= best + 1e-4)
        failed += not ok
        print(f"{'ok  ' if ok else 'FAIL'} {name}: the component {report.worst:.4f} dB (model "
              f"{worst:.4f}), this search {best:.4f}, proven bound {report.bound:.4f}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
