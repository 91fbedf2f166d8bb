"""Shared pieces of the Python package's tests.

CTest runs them with the package of the build tree on PYTHONPATH and sets:
  VEMO_LIBRARY     the shared library, driven through ctypes as the reference
  VEMO_EQ          the vemo-eq tool (unset when the tool is not built)
  VEMO_SOURCE_DIR  the top of the source tree (for the pip install test)
"""
import ctypes
import os
import threading

import numpy as np
import pytest


class CLibrary:
    """The C library itself, through ctypes: the reference for the module."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.VemoInit.restype = ctypes.c_void_p
        lib.VemoInit.argtypes = [ctypes.c_int] * 4
        lib.VemoUninit.argtypes = [ctypes.c_void_p]
        lib.VemoSetParam.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double,
                                     ctypes.POINTER(ctypes.c_double)]
        lib.VemoDo.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        lib.VemoDo_Float.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p,
                                     ctypes.c_int]
        self.lib = lib

    def create(self, bands, rate, channels, preset=None, preamp=0.0, levels=None, count=None):
        """A context made on a thread that has drawn no dither: the context
        the first creation of a fresh process gets. With count, a list of
        that many, made one after another on that thread."""
        box = []
        t = threading.Thread(target=lambda: box.extend(
            self.lib.VemoInit(bands, rate, channels, -1 if preset is None else preset)
            for _ in range(count or 1)))
        t.start()
        t.join()
        assert all(box)
        if preamp != 0.0 or levels:
            values = (ctypes.c_double * len(levels or []))(*(levels or []))
            for ctx in box:
                self.lib.VemoSetParam(ctx, len(levels or []), preamp, values)
        return box if count else box[0]

    def release(self, ctx):
        self.lib.VemoUninit(ctx)

    def process(self, ctx, interleaved):
        """VemoDo over a copy of an int16 array, in one call."""
        out = np.ascontiguousarray(interleaved, dtype=np.int16).copy()
        assert self.lib.VemoDo(ctx, out.ctypes.data, out.nbytes) == out.nbytes
        return out

    def process_float(self, ctx, interleaved):
        x = np.ascontiguousarray(interleaved, dtype=np.int16)
        out = np.empty(x.shape, dtype=np.float32)
        assert self.lib.VemoDo_Float(ctx, x.ctypes.data, out.ctypes.data, x.nbytes) == x.nbytes
        return out

    def equalize(self, x, bands, rate, channels, preset=None, preamp=0.0, levels=None,
                 to_float=False):
        """x (frames, channels) or (frames,) through a fresh context; more
        than two channels through one mono context per channel, made in
        channel order on one fresh thread, as vemo-eq runs them."""
        run = self.process_float if to_float else self.process
        if channels <= 2:
            ctx = self.create(bands, rate, channels, preset, preamp, levels)
            try:
                return run(ctx, x)
            finally:
                self.release(ctx)
        contexts = self.create(bands, rate, 1, preset, preamp, levels, count=channels)
        try:
            return np.stack([run(ctx, x[:, c]) for c, ctx in enumerate(contexts)], axis=1)
        finally:
            for ctx in contexts:
                self.release(ctx)


@pytest.fixture(scope="session")
def clib():
    path = os.environ.get("VEMO_LIBRARY")
    if not path:
        pytest.fail("VEMO_LIBRARY is not set; run the tests through CTest")
    return CLibrary(path)


@pytest.fixture(scope="session")
def vemo_eq():
    path = os.environ.get("VEMO_EQ")
    if not path:
        pytest.skip("vemo-eq is not built")
    return path


def signal(frames, channels, seed=1):
    """Noise, a sweep and full-scale corners: int16, (frames, channels), or
    (frames,) for mono."""
    rng = np.random.default_rng(seed)
    t = np.arange(frames) / 44100.0
    sweep = 12000 * np.sin(2 * np.pi * (30 * t + 2000 * t * t))
    cols = []
    for c in range(channels):
        noise = rng.normal(0, 6000, frames)
        x = np.clip(np.round(sweep + noise), -32768, 32767)
        x[: 64] = 0                             # silence first: the dither alone
        x[200:232] = 32767 if c == 0 else -32768  # full-scale corners
        x[232:264] = -32768 if c == 0 else 32767
        cols.append(x)
    x = np.stack(cols, axis=1).astype(np.int16)
    return x[:, 0].copy() if channels == 1 else x


@pytest.fixture(scope="session")
def make_signal():
    return signal
