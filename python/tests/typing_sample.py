"""What a user writes, checked by mypy --strict against the package's type
hints (test_api.py runs it; a stub that refuses these calls fails)."""
import pathlib
import pickle
from typing import List, Tuple

import numpy as np
import numpy.typing as npt

import vemo

x16 = np.zeros((1024, 2), np.int16)
x32 = np.zeros((1024, 2), np.float32)
x64 = np.zeros((2, 1024))

with vemo.Equalizer(bands=np.int64(15), rate=np.int32(48000), channels=2,
                    preset=np.uint8(3)) as eq:
    eq.set(preamp=np.float32(-1.5), levels=np.array([3.0, -3.0]))
    eq.set(preamp=-2, levels=[6, np.float64(3.5), 0.25])
    match = eq.set(target=(3, 3, 0), preamp=1.0)
    if match is not None:
        eq.set(preamp=match.preamp, levels=match.levels)
    same16: npt.NDArray[np.int16] = eq.process(x16)
    same32: npt.NDArray[np.float32] = eq.process(x32)
    same64: npt.NDArray[np.float64] = eq(x64)
    from_list = eq.process([[0.0, 0.0]])
    floats: npt.NDArray[np.float32] = eq.process_float(x16, normalize=True)
    eq.process_inplace(x32)
    eq.reset()
    twin = pickle.loads(pickle.dumps(eq))
    assert isinstance(twin, vemo.Equalizer)
    levels: List[float] = eq.levels
    preamp: float = eq.preamp
    preamp, levels = eq.get()
    eq.set(*eq.get())

found = vemo.match_levels(np.zeros(10), bands=10, rate=44100, gain=np.float32(2))
hz, db = vemo.response(bands=31, rate=np.int64(96000), levels=found.levels,
                       preamp=found.preamp, points_per_octave=24)
peak: float = float(db.max())
done = vemo.equalize_file(pathlib.Path("in.wav"), "out.flac", bands=np.int16(10),
                          levels=np.ones(3), preamp=np.float64(-3), format="flac")
notes: Tuple[str, ...] = done.notes
rates = [layout.rate for layout in vemo.layouts(np.int64(44100))]
low, high = vemo.LEVEL_RANGE
