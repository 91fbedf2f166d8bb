"""vemo: an exact graphic equalizer for 16-bit audio, on NumPy arrays.

    import vemo
    with vemo.Equalizer(bands=10, rate=44100, channels=2, preset=4) as eq:
        eq.set(preamp=-3.0, levels=[6, 6, 3])
        y = eq.process(x)          # x: int16 (frames, 2); y: a new int16 array

Equalizer runs the vemo library itself: the output is its output, bit for
bit, and every Equalizer starts from the same dither table, so the same
settings and input always give the same result. The engine runs without the
GIL. equalize_file() equalizes audio files exactly as the vemo-eq tool does;
python -m vemo.batch does so for whole folders on a Dask cluster.
"""
from ._vemo import (LEVEL_RANGE, MATCH_TOLERANCE_DB, MAX_LEVEL_DB, PREAMP_RANGE, TARGET_RANGE_DB,
                    ClipWarning, Equalizer, Match, __version__, match_curve, match_levels)
from .files import Equalized, equalize_file
from .response import response
from .tables import Layout, layouts, presets

__all__ = ["ClipWarning", "Equalizer", "Equalized", "LEVEL_RANGE", "Layout", "MATCH_TOLERANCE_DB",
           "MAX_LEVEL_DB", "Match", "PREAMP_RANGE", "TARGET_RANGE_DB", "equalize_file",
           "layouts", "match_curve", "match_levels", "presets", "response", "__version__"]
