"""Files per second of python -m vemo.batch's engine for 1, 2 and 4 Dask
workers (a benchmark, not a test).

    PYTHONPATH=build/python python3 python/bench/bench_batch.py [--files N] [--seconds S]
        [--vemo-eq build/tools/vemo-eq/vemo-eq]

Writes N WAV files of S seconds of 44.1 kHz stereo noise into a temporary
folder and equalizes them (preset 4, 10 bands) with vemo.batch.run_batch on
a LocalCluster of 1, 2 and 4 single-threaded worker processes, the cluster
started beforehand (its start-up is not counted); the median of R runs.
With --vemo-eq, the same files also through vemo-eq, one process per file,
one after the other, and through one vemo-eq --out-dir --jobs N, for
comparison.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import soundfile as sf

from vemo import batch

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_threads import processor  # noqa: E402


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--files", type=int, default=200)
    p.add_argument("--seconds", type=float, default=10.0)
    p.add_argument("--repeat", type=int, default=3)
    p.add_argument("--vemo-eq", help="the vemo-eq program, for comparison")
    args = p.parse_args()

    from distributed import Client

    work = tempfile.mkdtemp(prefix="vemo-bench-batch-")
    try:
        src = os.path.join(work, "in")
        os.makedirs(src)
        rng = np.random.default_rng(0)
        x = rng.normal(0, 5000, (int(args.seconds * 44100), 2)).astype(np.int16)
        for i in range(args.files):
            sf.write(os.path.join(src, f"f{i:05d}.wav"), np.roll(x, i * 1000, axis=0), 44100)
        mb = args.files * x.nbytes / 1e6
        print(f"processor: {processor()}")
        print(f"{args.files} WAV files of {args.seconds:g} s 44.1 kHz stereo ({mb:.0f} MB), "
              f"preset 4, 10 bands; median of {args.repeat}")
        print("| runner | workers | wall s | files/s | audio x real time |")
        print("|---|---|---|---|---|")
        settings = batch.Settings(preset=4)
        audio = args.files * args.seconds
        for workers in (1, 2, 4):
            with batch.local_cluster(workers, local_directory=work) as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(workers)
                times = []
                for r in range(args.repeat + 1):  # the first run warms the workers up
                    out = os.path.join(work, "out")
                    shutil.rmtree(out, ignore_errors=True)
                    pairs = batch.find_audio_files(src, out)
                    summary = batch.run_batch(pairs, settings, client)
                    assert not summary.failed, summary.failed[:1]
                    if r:
                        times.append(summary.seconds)
            t = statistics.median(times)
            print(f"| vemo.batch | {workers} | {t:.2f} | {args.files / t:.0f} | "
                  f"{audio / t:.0f} |", flush=True)
        if args.vemo_eq:
            out = os.path.join(work, "out-tool")
            os.makedirs(out)
            times = []
            for _ in range(args.repeat):
                start = time.perf_counter()
                for name in sorted(os.listdir(src)):
                    subprocess.run([args.vemo_eq, "-q", "--preset", "4", os.path.join(src, name),
                                    os.path.join(out, name)], check=True)
                times.append(time.perf_counter() - start)
            t = statistics.median(times)
            print(f"| vemo-eq, one process per file | 1 | {t:.2f} | {args.files / t:.0f} | "
                  f"{audio / t:.0f} |", flush=True)
            names = [os.path.join(src, n) for n in sorted(os.listdir(src))]
            for jobs in (1, 2, 4):
                times = []
                for _ in range(args.repeat):
                    shutil.rmtree(out)
                    start = time.perf_counter()
                    subprocess.run([args.vemo_eq, "-q", "--preset", "4", *names, "--out-dir",
                                    out, "--jobs", str(jobs)], check=True)
                    times.append(time.perf_counter() - start)
                t = statistics.median(times)
                print(f"| vemo-eq --out-dir --jobs {jobs} | {jobs} | {t:.2f} | "
                      f"{args.files / t:.0f} | {audio / t:.0f} |", flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
