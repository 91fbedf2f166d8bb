"""The library's band layouts and preset curves, from its own tables."""
from __future__ import annotations

from typing import Dict, List, NamedTuple, Optional, SupportsIndex

from . import _vemo
from ._keywords import checked


class Layout(NamedTuple):
    """One band layout at one sample rate."""
    bands: int               # 10, 15, 25 or 31
    rate: int                # Hz
    width_octaves: float     # bandwidth of every band
    centres: List[float]     # centre frequency of each band at this rate, Hz, ascending
    design_rate: int         # the rate its coefficients are designed for, Hz


@checked
def layouts(rate: Optional[SupportsIndex] = None) -> List[Layout]:
    """Every layout the equalizer runs at every sample rate (or at `rate`).

    8000, 16000 and 32000 Hz run the 44100 Hz coefficients unchanged, so
    their centres are the 44100 Hz ones times rate / 44100; 22050 Hz runs
    its own ten-band layout only, whatever band count is asked for. 88200
    and 176400 Hz run the 44100 Hz layouts, 96000 and 192000 Hz the 48000
    Hz ones, each designed at its own rate (design_rate is the rate itself),
    so the centres are as listed; the library itself does not take them.
    """
    table = [Layout(*row) for row in _vemo._layouts()]
    if rate is None:
        return table
    chosen = [row for row in table if row.rate == rate]
    if not chosen:
        rates = sorted({row.rate for row in table})
        raise ValueError(f"rate {rate} Hz is not supported; use "
                         f"{', '.join(map(str, rates[:-1]))} or {rates[-1]}")
    return chosen


@checked
def presets() -> Dict[int, List[float]]:
    """The built-in level curves: preset number -> fifteen band levels in dB,
    lowest band first. They apply by position: a 10-band equalizer takes the
    first ten, 25 and 31 bands leave bands 15 and up at 0 dB. The
    preamplifier starts at 0 dB with every preset."""
    return dict(enumerate(_vemo._presets()))
