"""Threads on separate equalizers against one thread (a benchmark, not a test).

    PYTHONPATH=build/python python3 python/bench/bench_threads.py [--seconds S] [--repeat R]

Each thread runs its own Equalizer over the same amount of audio (S seconds
of 44.1 kHz stereo, 31 and 10 bands, 4096 or 65536 frames per call). Prints the
median wall time of R runs for 1, 2, 4 and 8 threads, and the speed-up:
N x (time of one thread) / (time of N threads); N means perfect scaling.
"""
import argparse
import os
import platform
import statistics
import threading
import time

import numpy as np

import vemo


def processor():
    model = platform.processor() or "unknown"
    flags = ""
    try:
        with open("/proc/cpuinfo") as f:
            info = f.read()
        for line in info.splitlines():
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
            if line.startswith("flags"):
                have = set(line.split(":", 1)[1].split())
                flags = " ".join(f for f in ("sse2", "avx2", "fma", "avx512f") if f in have)
                break
        family = next((l.split(":")[1].strip() for l in info.splitlines()
                       if l.startswith("cpu family")), "?")
        mod = next((l.split(":")[1].strip() for l in info.splitlines()
                    if l.startswith("model\t")), "?")
        model += f" (family {family}, model {mod})"
    except OSError:
        pass
    return f"{model}; {flags}; {len(os.sched_getaffinity(0))} cores usable"


def run(threads, bands, x, block):
    def work():
        with vemo.Equalizer(bands=bands, preset=4) as eq:
            for a in range(0, len(x), block):
                eq.process(x[a:a + block])

    pool = [threading.Thread(target=work) for _ in range(threads)]
    start = time.perf_counter()
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return time.perf_counter() - start


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--seconds", type=float, default=300.0)
    p.add_argument("--repeat", type=int, default=5)
    p.add_argument("--blocks", default="4096,65536", help="frames per call, comma separated")
    args = p.parse_args()
    rng = np.random.default_rng(0)
    x = rng.normal(0, 5000, (int(args.seconds * 44100), 2)).astype(np.int16)
    print(f"processor: {processor()}")
    print(f"{args.seconds:g} s of 44.1 kHz stereo per thread, median of {args.repeat}")
    print("| bands | frames per call | threads | wall s | x real time per thread | speed-up |")
    print("|---|---|---|---|---|---|")
    for bands in (31, 10):
        for block in (int(b) for b in args.blocks.split(",")):
            one = None
            for threads in (1, 2, 4, 8):
                times = [run(threads, bands, x, block) for _ in range(args.repeat)]
                t = statistics.median(times)
                one = one or t
                print(f"| {bands} | {block} | {threads} | {t:.3f} | {args.seconds / t:.0f} | "
                      f"{threads * one / t:.2f} |", flush=True)


if __name__ == "__main__":
    main()
