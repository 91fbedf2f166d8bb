"""vemo: an exact graphic equalizer for 16-bit audio, on NumPy arrays.

    import vemo
    with vemo.Equalizer(bands=10, rate=44100, channels=2, preset=4) as eq:
        eq.set(preamp=-3.0, levels=[6, 6, 3])
        y = eq.process(x)          # x: int16 (frames, 2); y: a new int16 array

Equalizer runs the vemo library itself: the output is its output, bit for
bit, and every Equalizer starts from the same dither table, so the same
settings and input always give the same result. The engine runs without the
GIL.
"""
from ._vemo import Equalizer, __version__

__all__ = ["Equalizer", "__version__"]
