"""Equalize a whole folder of audio files on a Dask cluster.

    python -m vemo.batch IN_DIR OUT_DIR --preset 4 [--scheduler ADDRESS]

Every audio file under IN_DIR (by extension, hidden files and folders left
out) becomes one task that equalizes it into the same relative path under
OUT_DIR, with the same bits as vemo-eq and the same safety rules (a
temporary file renamed into place when complete). Without --scheduler the
tasks run on a LocalCluster on this machine, one single-threaded worker
process per core (--workers N for another number); with --scheduler they
run on an existing dask.distributed cluster, whose workers need this same
vemo package. A failed file is reported and tried once more; it never
stops the run. A summary ends the run; the exit status is 0 when every file
was equalized, 1 when some failed, 2 for a bad command line.
"""
from __future__ import annotations

import argparse
import logging
import math
import os
import sys
import time
from typing import Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import _vemo
from .files import _FORMATS, AUDIO_EXTENSIONS, equalize_file

ATTEMPTS = 2  # a failed file is tried once more


class Settings(NamedTuple):
    """The equalizer settings and output options of a batch, as
    equalize_file takes them (with target: no preset, no levels, and
    preamp the overall gain)."""
    bands: int = 10
    preset: Optional[int] = None
    preamp: float = 0.0
    levels: Optional[Tuple[float, ...]] = None
    float_output: bool = False
    format: Optional[str] = None
    target: Optional[Tuple[float, ...]] = None


class FileResult(NamedTuple):
    src: str
    dst: str
    ok: bool
    attempts: int
    frames: int = 0
    seconds: float = 0.0  # time the task took on its worker
    error: str = ""       # why it failed, for a failed file


class Summary(NamedTuple):
    results: List[FileResult]
    skipped: List[str]       # existing outputs left alone (skip_existing)
    seconds: float           # wall time of the run
    workers: int

    @property
    def failed(self) -> List[FileResult]:
        return [r for r in self.results if not r.ok]


def find_audio_files(in_dir: str, out_dir: str, fmt: Optional[str] = None) -> List[Tuple[str, str]]:
    """(input, output) paths of every audio file under in_dir, sorted; the
    output keeps the relative path (with fmt as its extension when given).
    Hidden files and folders, and out_dir when it lies inside in_dir, are
    left out."""
    pairs = []
    out_real = os.path.realpath(out_dir)
    for root, dirs, files in os.walk(in_dir):
        dirs[:] = sorted(d for d in dirs if not d.startswith(".")
                         and os.path.realpath(os.path.join(root, d)) != out_real)
        for name in sorted(files):
            if name.startswith("."):
                continue
            base, dot, ext = name.rpartition(".")
            if not dot or not base or ext.lower() not in AUDIO_EXTENSIONS:
                continue
            src = os.path.join(root, name)
            if not os.path.isfile(src):
                continue
            rel = os.path.relpath(src, in_dir)
            if fmt is not None:
                rel = rel[: len(rel) - len(ext)] + fmt.lower()
            pairs.append((src, os.path.join(out_dir, rel)))
    return sorted(pairs)


def check_settings(settings: Settings) -> None:
    """Raises the ValueError or TypeError that equalize_file would raise for
    these settings on every file, before anything runs."""
    if settings.target is not None and settings.preset is not None:
        raise ValueError("target sets every band, so it replaces the preset; give preset or "
                         "target, not both (preamp is then the overall gain)")
    if settings.format is not None:
        if not isinstance(settings.format, str):
            raise TypeError(f"format must be a format name like 'wav' or 'flac', not "
                            f"{type(settings.format).__name__}")
        if settings.format.lower() not in _FORMATS:
            raise ValueError(f"format {settings.format!r} is not known; use one of "
                             f"{', '.join(_FORMATS)}")
    with _vemo.Equalizer(bands=settings.bands, rate=44100, channels=1,
                         preset=settings.preset) as eq:
        eq.set(preamp=settings.preamp, levels=settings.levels, target=settings.target)


def equalize_task(src: str, dst: str, settings: Settings) -> Tuple[int, float]:
    """One file, on a worker: returns (frames, seconds); raises on failure."""
    start = time.perf_counter()
    os.makedirs(os.path.dirname(dst) or ".", exist_ok=True)
    result = equalize_file(src, dst, bands=settings.bands, preset=settings.preset,
                           preamp=settings.preamp, levels=settings.levels,
                           target=settings.target, float_output=settings.float_output,
                           format=settings.format)
    return result.frames, time.perf_counter() - start


def _describe(error: BaseException) -> str:
    text = str(error) or type(error).__name__
    return text if isinstance(error, (OSError, ValueError)) else f"{type(error).__name__}: {text}"


def run_batch(pairs: Sequence[Tuple[str, str]], settings: Settings, client,
              report=None) -> Summary:
    """Equalizes every (input, output) pair as one task on the client's
    cluster; a failed task is submitted once more. report(result) is called
    as each file finishes. Settings that no file could take raise their
    ValueError or TypeError here, before any task (check_settings)."""
    from distributed import as_completed

    check_settings(settings)
    start = time.perf_counter()
    workers = len(client.scheduler_info().get("workers", {}))
    jobs: Dict[str, Tuple[str, str, int]] = {}
    futures = client.map(equalize_task, [s for s, _ in pairs], [d for _, d in pairs],
                         settings=settings, pure=False)
    for future, (src, dst) in zip(futures, pairs):
        jobs[future.key] = (src, dst, 1)
    results = []
    pending = as_completed(futures)
    for future in pending:
        src, dst, attempt = jobs.pop(future.key)
        if future.status == "finished":
            frames, seconds = future.result()
            result = FileResult(src, dst, True, attempt, frames, seconds)
        elif attempt < ATTEMPTS:
            again = client.submit(equalize_task, src, dst, settings, pure=False)
            jobs[again.key] = (src, dst, attempt + 1)
            pending.add(again)
            future.release()
            continue
        else:
            result = FileResult(src, dst, False, attempt, error=_describe(future.exception()))
        future.release()
        results.append(result)
        if report:
            report(result)
    results.sort(key=lambda r: r.src)
    return Summary(results, [], time.perf_counter() - start, workers)


def _number(text: str) -> Optional[float]:
    """A finite number written in decimal, as vemo-eq reads its options; else None."""
    text = text.strip(" ")
    if not text or "_" in text:
        return None
    try:
        value = float(text)
    except ValueError:
        return None
    return value if math.isfinite(value) else None


def _range_text() -> str:
    return f"-{_vemo.MAX_LEVEL_DB:g} to +{_vemo.MAX_LEVEL_DB:g} dB"


def _db_value(option: str, text: str) -> float:
    """--preamp's value: vemo-eq's checks and words."""
    value = _number(text)
    if value is None:
        raise ValueError(f"{option}: {text!r} is not a number of dB")
    if abs(value) > _vemo.MAX_LEVEL_DB:
        raise ValueError(f"{option}: {text} dB is out of range ({_range_text()})")
    return value


def _db_list(option: str, text: str) -> Tuple[float, ...]:
    """--levels' or --target's value, as vemo-eq reads them."""
    values = []
    for item in text.split(","):
        value = _number(item)
        if value is None:
            why = "empty entry" if not item else f"{item!r} is not a number"
            raise ValueError(f"{option}: {text!r} is not a list of dB values like 3,-2.5,0 "
                             f"({why})")
        if abs(value) > _vemo.MAX_LEVEL_DB:
            raise ValueError(f"{option}: {item} dB is out of range ({_range_text()})")
        values.append(value)
    return tuple(values)


def _parser() -> argparse.ArgumentParser:
    p = argparse.ArgumentParser(
        prog="python -m vemo.batch",
        description="Equalize every audio file under IN_DIR into OUT_DIR (same relative "
                    "paths) on a Dask cluster, with the same bits as vemo-eq.")
    p.add_argument("in_dir", metavar="IN_DIR")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("--bands", type=int, default=10, help="10, 15, 25 or 31 (default 10)")
    p.add_argument("--preset", type=int, help="built-in preset 0 to 4 (default: none)")
    p.add_argument("--preamp", dest="preamp_given", metavar="DB",
                   help=f"preamplifier level, dB (default 0; levels and preamp: "
                        f"{_range_text()})")
    p.add_argument("--levels", metavar="DB,DB,...",
                   help="band levels, dB, lowest band first")
    p.add_argument("--target", metavar="DB,DB,...",
                   help="in place of --preset, --preamp and --levels: the response wanted at "
                        "each band centre, dB measured at the output, lowest band first "
                        "(bands not given: 0)")
    p.add_argument("--target-preamp", metavar="DB",
                   help="an overall gain added to every target (default 0)")
    p.add_argument("--float", dest="float_output", action="store_true",
                   help="write 32-bit float samples (32768 is 1.0), never clipped")
    p.add_argument("--format", help="output format and extension: wav, flac, ogg, ... "
                                    "(default: each input's)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="an existing dask.distributed scheduler, e.g. tcp://host:8786 "
                        "(default: a LocalCluster on this machine)")
    p.add_argument("--workers", type=int, metavar="N",
                   help="LocalCluster worker processes (default: one per core)")
    p.add_argument("--dashboard", metavar="ADDRESS",
                   help="serve the LocalCluster's dashboard there, e.g. :8787 (default: none)")
    p.add_argument("--skip-existing", action="store_true",
                   help="leave files whose output exists already")
    p.add_argument("--quiet", "-q", action="store_true", help="only failures and the summary")
    return p


def _check_settings(parser: argparse.ArgumentParser, args) -> Settings:
    try:
        preamp = 0.0 if args.preamp_given is None else _db_value("--preamp", args.preamp_given)
        levels = None if args.levels is None else _db_list("--levels", args.levels)
        target = None
        if args.target is not None:
            # As vemo-eq takes them.
            for option, given in (("--levels", args.levels), ("--preamp", args.preamp_given),
                                  ("--preset", args.preset)):
                if given is not None:
                    raise ValueError(f"--target replaces {option}; give --target-preamp for an "
                                     "overall gain")
            target = _db_list("--target", args.target)
            if args.target_preamp is not None:
                preamp = _db_value("--target-preamp", args.target_preamp)
        elif args.target_preamp is not None:
            raise ValueError("--target-preamp goes with --target")
        settings = Settings(args.bands, args.preset, preamp, levels, args.float_output,
                            args.format, target)
        if args.format is not None and args.format.lower() not in _FORMATS:
            raise ValueError(f"--format {args.format!r} is not known; use one of "
                             f"{', '.join(_FORMATS)}")
        check_settings(settings)
    except ValueError as e:
        parser.error(str(e))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    return settings


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    settings = _check_settings(parser, args)
    if not os.path.isdir(args.in_dir):
        parser.error(f"IN_DIR {args.in_dir}: no such folder")
    if os.path.exists(args.out_dir) and not os.path.isdir(args.out_dir):
        parser.error(f"OUT_DIR {args.out_dir}: is not a folder")
    if os.path.realpath(args.in_dir) == os.path.realpath(args.out_dir):
        parser.error("OUT_DIR is IN_DIR; write the outputs to another folder")

    pairs = find_audio_files(args.in_dir, args.out_dir, settings.format)
    skipped = [d for _, d in pairs if args.skip_existing and os.path.exists(d)]
    if skipped:
        pairs = [(s, d) for s, d in pairs if not os.path.exists(d)]
    if not pairs:
        print(f"vemo.batch: no audio files to equalize under {args.in_dir}"
              + (f" ({len(skipped)} outputs exist already)" if skipped else ""))
        return 0

    from distributed import Client, LocalCluster

    cluster = None
    if args.scheduler:
        client = Client(args.scheduler)
    else:
        workers = args.workers or len(os.sched_getaffinity(0))
        workers = min(workers, len(pairs))
        # Failed tasks are reported here, once; the workers' own warnings
        # about them are left out.
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               dashboard_address=args.dashboard, silence_logs=logging.ERROR)
        client = Client(cluster)
        client.wait_for_workers(workers)

    def report(result: FileResult) -> None:
        if not result.ok:
            print(f"vemo.batch: FAILED after {result.attempts} attempts: {result.error}",
                  file=sys.stderr, flush=True)
        elif not args.quiet:
            print(f"{result.src} -> {result.dst}", flush=True)

    try:
        summary = run_batch(pairs, settings, client, report)
    finally:
        client.close()
        if cluster is not None:
            cluster.close()
    done = len(summary.results) - len(summary.failed)
    rate = len(summary.results) / summary.seconds if summary.seconds > 0 else 0.0
    print(f"vemo.batch: {done} of {len(summary.results)} files equalized, "
          f"{len(summary.failed)} failed"
          + (f", {len(skipped)} skipped (output exists)" if skipped else "")
          + f"; {summary.seconds:.2f} s, {rate:.1f} files/s on {summary.workers} workers",
          flush=True)
    for r in summary.failed:
        print(f"  failed: {r.error}", flush=True)
    return 1 if summary.failed else 0


if __name__ == "__main__":
    # Through the package's module, so that tasks name vemo.batch, which
    # every worker imports, and not this __main__.
    from vemo.batch import main as _main

    sys.exit(_main())
