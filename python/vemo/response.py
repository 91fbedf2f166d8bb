"""The measured magnitude response of an equalizer setting."""
from __future__ import annotations

import numbers
import operator
from typing import Optional, SupportsFloat, SupportsIndex, Tuple

import numpy as np
import numpy.typing as npt

from . import _vemo
from ._keywords import Numbers, checked

_LOWEST_HZ = _vemo._RESPONSE_LOWEST_HZ


@checked
def response(bands: SupportsIndex = 10, rate: SupportsIndex = 44100,
             preset: Optional[SupportsIndex] = None, levels: Optional[Numbers] = None,
             preamp: SupportsFloat = 0.0, points_per_octave: SupportsIndex = _vemo._RESPONSE_POINTS_PER_OCTAVE,
             target: Optional[Numbers] = None
             ) -> Tuple["npt.NDArray[np.float64]", "npt.NDArray[np.float64]"]:
    """Measures what a setting does to the spectrum, on the real engine.

    bands, rate, preset: as for Equalizer; levels and preamp (library
    levels) and target (dB measured at the band centres):
    as for Equalizer.set (with target, the levels the matching component
    finds for it in place of a preset, preamp the overall gain). Returns
    (hz, db): frequencies in Hz, log-spaced from 20 Hz to rate / 2 at
    points_per_octave points per octave (the last one is rate / 2 itself),
    and the gain in dB at each.

    A full-scale impulse goes through the float path of a fresh equalizer,
    silence through a second one with the same dither table; the FFT of
    their difference (2**17 samples up to 48 kHz, twice as many at 88.2 and
    96 kHz, four times at 176.4 and 192 kHz) is the response, read between
    bins by linear interpolation. vemo-eq response measures the same way.
    """
    if isinstance(points_per_octave, bool) or not isinstance(points_per_octave, numbers.Integral):
        raise TypeError(f"points_per_octave must be an int, not {type(points_per_octave).__name__}")
    if target is not None and preset is not None:
        raise ValueError("target sets every band, so it replaces the preset; give preset or "
                         "target, not both (preamp is then the overall gain)")
    points_per_octave = operator.index(points_per_octave)
    if points_per_octave < 1:
        raise ValueError(f"points_per_octave must be at least 1, not {points_per_octave}")
    h = _vemo._impulse_response(bands, rate, preset, preamp, levels, target)
    rate = operator.index(rate)  # an int (or NumPy integer): _impulse_response read it
    magnitude = np.abs(np.fft.rfft(h))
    nyquist = rate / 2.0
    octaves = np.log2(nyquist / _LOWEST_HZ)
    points = int(np.ceil(octaves * points_per_octave)) + 1
    hz = _LOWEST_HZ * np.exp2(np.arange(points, dtype=np.float64) / points_per_octave)
    hz[-1] = nyquist
    pos = hz / (rate / h.size)
    k = np.minimum(pos.astype(np.int64), magnitude.size - 2)
    t = pos - k
    m = magnitude[k] * (1.0 - t) + magnitude[k + 1] * t
    return hz, 20.0 * np.log10(np.maximum(m, 1e-12))
