"""Float and 32-bit input against int16 input (a benchmark, not a test).

    PYTHONPATH=build/python python3 python/bench/bench_dtypes.py [--seconds S] [--repeat R]

One Equalizer (10 bands, preset 4) runs S seconds of 44.1 kHz stereo
(default 120) through process() in calls of 65536 frames and in one call,
for each input dtype in the
(frames, channels) layout and in the (channels, frames) one, through
process_float(), and in place (on a copy made before the clock starts). The cases take turns within each of R rounds
(default 9), so all of them see the same machine load; prints the median
time of each and its ratio to int16 input through process() in the same
layout. A new output array costs its size in fresh memory pages (in one
call of 120 s, 21 MB for int16 and 85 MB for float64, which the C library
maps afresh every time), which calls of 65536 frames mostly avoid.
"""
import argparse
import statistics
import time

import numpy as np

import vemo
from bench_threads import processor

CASES = [  # (label, dtype, method)
    ("int16", "int16", "process"),
    ("int32", "int32", "process"),
    ("float32", "float32", "process"),
    ("float64", "float64", "process"),
    ("int16 -> process_float", "int16", "process_float"),
    ("float32 -> process_float", "float32", "process_float"),
    # Without a new output array: what the conversions cost beside the engine.
    ("int16 in place", "int16", "process_inplace"),
    ("int32 in place", "int32", "process_inplace"),
    ("float32 in place", "float32", "process_inplace"),
    ("float64 in place", "float64", "process_inplace"),
]


def inputs(seconds):
    rng = np.random.default_rng(1)
    x16 = np.clip(rng.normal(0, 6000, (int(44100 * seconds), 2)), -32768, 32767).astype(np.int16)
    return {
        "int16": x16,
        "int32": x16.astype(np.int32) * 65536 + rng.integers(0, 65536, x16.shape, dtype=np.int32),
        "float32": (x16 / 32768).astype(np.float32),
        "float64": x16 / 32768.0,
    }


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=120.0)
    parser.add_argument("--repeat", type=int, default=9)
    args = parser.parse_args()
    print(processor())
    print(f"{args.seconds:g} s of 44.1 kHz stereo, 10 bands; median of {args.repeat}")
    data = inputs(args.seconds)
    for block, layout in ((65536, "(frames, channels)"), (None, "(frames, channels)"),
                          (None, "(channels, frames)")):
        planar = layout.startswith("(channels")
        arrays = {k: np.ascontiguousarray(v.T) if planar else v for k, v in data.items()}
        times = {label: [] for label, _, _ in CASES}
        for _ in range(args.repeat):
            for label, dtype, method in CASES:
                x = arrays[dtype].copy() if method == "process_inplace" else arrays[dtype]
                parts = ([x[a:a + block] for a in range(0, len(x), block)] if block else [x])
                with vemo.Equalizer(bands=10, preset=4) as eq:
                    run = getattr(eq, method)
                    start = time.perf_counter()
                    for part in parts:
                        run(part)
                    times[label].append(time.perf_counter() - start)
        base = statistics.median(times["int16"])
        print(f"\n{layout}, " + (f"calls of {block} frames:" if block else "one call:"))
        print(f"{'input':26} {'ms':>8} {'x int16':>8}")
        for label, _, _ in CASES:
            t = statistics.median(times[label])
            print(f"{label:26} {t * 1000:8.1f} {t / base:8.2f}")


if __name__ == "__main__":
    main()
