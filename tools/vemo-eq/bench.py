#!/usr/bin/env python3
"""Times whole vemo-eq runs on a long file and reports their peak memory.

    python3 tools/vemo-eq/bench.py build/tools/vemo-eq/vemo-eq [--minutes 60]

Makes the demo's test signal, tiles it into a file of the given length
(44100 Hz stereo, 16-bit WAV) in a temporary folder, then equalizes it with
preset 4 at 10 and 31 bands and with --float, one process per run.
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile
import time
import wave


def run_one(tool, args):
    """Runs tool once in a child of a fresh process; returns (seconds, peak KB)."""
    code = (
        "import resource, subprocess, sys, time\n"
        "t = time.monotonic()\n"
        "r = subprocess.run(sys.argv[1:])\n"
        "dt = time.monotonic() - t\n"
        "if r.returncode: sys.exit(r.returncode)\n"
        "print(dt, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n"
    )
    out = subprocess.run([sys.executable, "-c", code, tool] + args, check=True,
                         capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--minutes", type=float, default=60.0)
    opts = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        subprocess.run([opts.tool, "demo", "--out-dir", tmp], check=True, capture_output=True)
        with wave.open(os.path.join(tmp, "demo-input.wav")) as src:
            chunk = src.readframes(src.getnframes())
            seconds = src.getnframes() / src.getframerate()
        long_wav = os.path.join(tmp, "long.wav")
        with wave.open(long_wav, "wb") as dst:
            dst.setnchannels(2)
            dst.setsampwidth(2)
            dst.setframerate(44100)
            for _ in range(max(1, round(opts.minutes * 60 / seconds))):
                dst.writeframes(chunk)
        out = os.path.join(tmp, "out.wav")
        print(f"{opts.minutes:g} min of 44100 Hz stereo, preset 4")
        for label, extra in (("10 bands", []), ("31 bands", ["--bands", "31"]),
                             ("10 bands --float", ["--float"])):
            dt, kb = run_one(opts.tool, ["--quiet", "--preset", "4"] + extra + [long_wav, out])
            speed = opts.minutes * 60 / dt
            print(f"  {label:18s} {dt:7.2f} s  {speed:6.0f}x real time  peak {kb / 1024:.1f} MB")


if __name__ == "__main__":
    main()
