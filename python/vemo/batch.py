"""Equalize a whole folder of audio files on a Dask cluster.

    python -m vemo.batch IN_DIR OUT_DIR --preset 4 [--scheduler ADDRESS]

Every audio file under IN_DIR (by extension; hidden files and folders left
out, and every entry left out is reported) becomes one task that equalizes
it into the same relative path under OUT_DIR with vemo-eq's own file
pipeline: the same bytes as vemo-eq, and an output appears only when
complete. Outputs that would clash are refused before anything is written.
Without --scheduler the tasks run on a LocalCluster on this machine (on
127.0.0.1 only), one single-threaded worker process per core; with
--scheduler on an existing dask.distributed cluster, whose workers need this
same vemo package (checked with a small task first). A failed file is
reported, and tried once more only where that can help (a lost worker); it
never stops the run.

Exit status: 0 every file equalized; 1 some failed; 2 a bad command line,
settings no file could take, or clashing outputs (nothing written); 3 the
scheduler cannot be reached; 4 no worker can run the tasks (none joined,
none imports this vemo, or all left) within --timeout; 130 interrupted.
"""
from __future__ import annotations

import argparse
import importlib.util
import logging
import math
import os
import shutil
import signal
import sys
import tempfile
import warnings
from typing import NamedTuple, Optional, Sequence, Tuple

from . import _vemo
from ._batch import (ATTEMPTS, DEFAULT_TIMEOUT, ClusterUnusable, FileResult, Interrupted, LeftOut,
                     Settings, Summary, check_settings, equalize_task, find_audio_files,
                     find_clashes, find_inputs, local_cluster, run_batch, usable_workers)
from .files import FORMAT_NAMES

__all__ = ["ATTEMPTS", "DEFAULT_TIMEOUT", "ClusterUnusable", "FileResult", "Interrupted",
           "LeftOut", "Settings", "Summary", "check_settings", "equalize_task",
           "find_audio_files", "find_clashes", "find_inputs", "local_cluster", "main",
           "run_batch", "usable_workers"]

EXIT_FAILED, EXIT_USAGE, EXIT_NO_SCHEDULER, EXIT_NO_WORKERS, EXIT_INTERRUPTED = 1, 2, 3, 4, 130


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


class _Scale(NamedTuple):
    """What an option takes, as vemo-eq says it: levels in the library's own
    scale, or dB measured (targets), within -limit..+limit; full: the limit
    with --full-range where that takes more."""
    decibels: bool
    limit: float
    full: float = 0.0

    def range(self) -> str:
        return f"-{self.limit:g} to +{self.limit:g}" + (" dB" if self.decibels else "")

    def out_of_range(self, option: str, text: str) -> str:
        beyond = (f"; with --full-range -{self.full:g} to +{self.full:g}"
                  if self.full > self.limit else "")
        unit = " dB" if self.decibels else ""
        return f"{option}: {text}{unit} is out of range ({self.range()}{beyond})"


_TYPED_PREAMP = _Scale(False, _vemo.MAX_LEVEL_DB, _vemo.PREAMP_RANGE[1])
_TYPED_BANDS = _Scale(False, _vemo.MAX_LEVEL_DB, _vemo.LEVEL_RANGE[1])
_FULL_PREAMP = _Scale(False, _vemo.PREAMP_RANGE[1])
_FULL_BANDS = _Scale(False, _vemo.LEVEL_RANGE[1])
_DECIBELS = _Scale(True, _vemo.TARGET_RANGE_DB[1])


def _value(option: str, text: str, scale: _Scale) -> float:
    """--preamp's or --target-preamp's value: vemo-eq's checks and words."""
    value = _number(text)
    if value is None:
        raise ValueError(f"{option}: {text!r} is not "
                         + ("a number of dB" if scale.decibels else "a level"))
    if abs(value) > scale.limit:
        raise ValueError(scale.out_of_range(option, text))
    return value


def _values(option: str, text: str, scale: _Scale) -> Tuple[float, ...]:
    """--levels' or --target's value, as vemo-eq reads them."""
    values = []
    for item in text.split(","):
        value = _number(item)
        if value is None:
            why = "empty entry" if not item else f"{item!r} is not a number"
            kind = "dB values" if scale.decibels else "levels"
            raise ValueError(f"{option}: {text!r} is not a list of {kind} like 3,-2.5,0 "
                             f"({why})")
        if abs(value) > scale.limit:
            raise ValueError(scale.out_of_range(option, item))
        values.append(value)
    return tuple(values)


class _Parser(argparse.ArgumentParser):
    """Bad command lines end in one line with a hint, as vemo-eq's do."""

    def error(self, message: str):  # type: ignore[override]
        self.exit(EXIT_USAGE, f"{self.prog}: {message} (see {self.prog} --help)\n")


def _parser() -> argparse.ArgumentParser:
    p = _Parser(
        prog="python -m vemo.batch",
        description="Equalize every audio file under IN_DIR into OUT_DIR (same relative "
                    "paths) on a Dask cluster, with the same bits as vemo-eq.")
    p.add_argument("in_dir", metavar="IN_DIR")
    p.add_argument("out_dir", metavar="OUT_DIR")
    p.add_argument("--bands", type=int, default=10, help="10, 15, 25 or 31 (default 10)")
    p.add_argument("--preset", type=int, help="built-in preset 0 to 4 (default: none)")
    p.add_argument("--preamp", dest="preamp_given", metavar="LEVEL",
                   help=f"preamplifier level (default 0; levels and preamp: "
                        f"{_TYPED_BANDS.range()})")
    p.add_argument("--levels", metavar="L,L,...",
                   help="band levels, lowest band first. Levels are the library's own scale, "
                        "not decibels: --preamp -6 measures -3.6 dB and a band at +12 about "
                        "+8.4 dB")
    p.add_argument("--full-range", action="store_true",
                   help=f"--preamp {_FULL_PREAMP.range()} and --levels {_FULL_BANDS.range()}, "
                        "the range of the levels a target finds")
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
    p.add_argument("--resample", action="store_true",
                   help="equalize files of other rates by converting them to one the library "
                        "takes and back (libsoxr; no longer the library's exact output)")
    p.add_argument("--scheduler", metavar="ADDRESS",
                   help="an existing dask.distributed scheduler, e.g. tcp://host:8786 "
                        "(default: a LocalCluster on this machine)")
    p.add_argument("--workers", type=int, metavar="N",
                   help="LocalCluster worker processes (default: one per core)")
    p.add_argument("--dashboard", metavar="ADDRESS",
                   help="serve the LocalCluster's dashboard there, e.g. 127.0.0.1:8787 "
                        "(needs bokeh; default: none)")
    p.add_argument("--timeout", type=float, default=DEFAULT_TIMEOUT, metavar="SECONDS",
                   help="how long to wait for the scheduler and for a worker that can run "
                        f"vemo (also when every worker has left); default {DEFAULT_TIMEOUT:g}")
    p.add_argument("--skip-existing", action="store_true",
                   help="leave files whose output exists already")
    p.add_argument("--quiet", "-q", action="store_true", help="only failures and the summary")
    return p


def _check_settings(parser: argparse.ArgumentParser, args) -> Settings:
    try:
        full = args.full_range
        preamp = (0.0 if args.preamp_given is None else
                  _value("--preamp", args.preamp_given, _FULL_PREAMP if full else _TYPED_PREAMP))
        levels = (None if args.levels is None else
                  _values("--levels", args.levels, _FULL_BANDS if full else _TYPED_BANDS))
        target = None
        if args.target is not None:
            # As vemo-eq takes them.
            for option, given in (("--levels", args.levels), ("--preamp", args.preamp_given),
                                  ("--preset", args.preset)):
                if given is not None:
                    raise ValueError(f"--target replaces {option}; give --target-preamp for an "
                                     "overall gain")
            target = _values("--target", args.target, _DECIBELS)
            if args.target_preamp is not None:
                preamp = _value("--target-preamp", args.target_preamp, _DECIBELS)
        elif args.target_preamp is not None:
            raise ValueError("--target-preamp goes with --target")
        settings = Settings(args.bands, args.preset, preamp, levels, args.float_output,
                            args.format, target, args.resample)
        if args.format is not None and args.format.lower() not in FORMAT_NAMES:
            raise ValueError(f"--format {args.format!r} is not known; use one of "
                             f"{', '.join(FORMAT_NAMES)}")
        check_settings(settings)
    except (ValueError, TypeError) as e:
        parser.error(str(e))
    if args.workers is not None and args.workers < 1:
        parser.error("--workers must be at least 1")
    if not (args.timeout > 0 and math.isfinite(args.timeout)):
        parser.error("--timeout must be a number of seconds above 0")
    if args.scheduler is not None:
        _check_address(parser, args.scheduler)
    if args.dashboard is not None and args.scheduler:
        parser.error("--dashboard serves a LocalCluster's dashboard; an existing scheduler "
                     "serves its own")
    if args.dashboard is not None and importlib.util.find_spec("bokeh") is None:
        parser.error("--dashboard needs the bokeh package, which this Python cannot import")
    return settings


def _check_address(parser: argparse.ArgumentParser, address: str) -> None:
    """Refuses an address Dask cannot read, before anything starts."""
    if not address.strip():
        parser.error("--scheduler needs an address like tcp://host:8786")
    from distributed.comm.addressing import get_address_host_port

    try:
        get_address_host_port(address)
    except (ValueError, TypeError) as e:
        parser.error(f"--scheduler {address!r} is not a scheduler address like "
                     f"tcp://host:8786 ({e})")


def _line(stream, text: str) -> None:
    """One whole line in one write: a Ctrl-C cuts no line short."""
    stream.write(text + "\n")
    stream.flush()


def _say(text: str) -> None:
    _line(sys.stderr, f"vemo.batch: {text}")


def _inputs(parser: argparse.ArgumentParser, args, settings: Settings):
    """The pairs to run, the outputs that exist (skipped), what was left out."""
    if not os.path.isdir(args.in_dir):
        parser.error(f"IN_DIR {args.in_dir}: no such folder")
    if os.path.exists(args.out_dir) and not os.path.isdir(args.out_dir):
        parser.error(f"OUT_DIR {args.out_dir}: is not a folder")
    if os.path.realpath(args.in_dir) == os.path.realpath(args.out_dir):
        parser.error("OUT_DIR is IN_DIR; write the outputs to another folder")
    pairs, left = find_inputs(args.in_dir, args.out_dir, settings.format)
    # Refused before anything is written, as vemo-eq --out-dir refuses them.
    clashes = find_clashes(pairs)
    if clashes:
        for reason in clashes:
            _say(reason.replace("--out-dir", "OUT_DIR"))
        _say(f"{len(clashes)} clashing outputs; nothing was written")
        sys.exit(EXIT_USAGE)
    skipped = [d for _, d in pairs if args.skip_existing and os.path.exists(d)]
    if skipped:
        pairs = [(s, d) for s, d in pairs if not os.path.exists(d)]
    return pairs, skipped, left


def _quiet_cluster_logs() -> None:
    """The batch speaks for itself, one line for what happens: the logs of
    Dask, its network layer and asyncio (lost tasks, closed connections)
    are left unsaid."""
    import distributed  # noqa: F401  (creates its loggers)

    # What a Ctrl-C leaves of the client's waiting.
    warnings.filterwarnings("ignore", "coroutine .* was never awaited", RuntimeWarning)

    names = [n for n in logging.root.manager.loggerDict
             if n.split(".")[0] in ("distributed", "tornado", "asyncio")]
    for name in names + ["distributed", "tornado", "asyncio"]:
        logging.getLogger(name).setLevel(logging.CRITICAL + 1)


def _connect(args, count: int):
    """A client (and the LocalCluster it runs on, or None); exits with one
    line when the scheduler cannot be reached."""
    from distributed import Client

    _quiet_cluster_logs()
    if not args.scheduler:
        workers = min(args.workers or len(os.sched_getaffinity(0)), count)
        # The workers' scratch space, the run's own (Dask's shared one keeps
        # what a killed run leaves).
        scratch = tempfile.mkdtemp(prefix="vemo-batch-")
        try:
            with warnings.catch_warnings():
                # Dask's own multi-line warning; the line below says where.
                warnings.filterwarnings("ignore", "Port .* is already in use", UserWarning)
                cluster = local_cluster(workers, args.dashboard, scratch)
        except BaseException:
            shutil.rmtree(scratch, ignore_errors=True)
            raise
        cluster.scratch = scratch
        if args.dashboard is not None and not args.quiet:
            _say(f"the dashboard is at {cluster.dashboard_link}")
        try:
            return Client(cluster), cluster
        except BaseException:
            _close(None, cluster)
            raise
    try:
        return Client(args.scheduler, timeout=args.timeout), None
    except (OSError, ValueError, TypeError) as e:
        _say(f"cannot reach the scheduler at {args.scheduler}: {e}")
        sys.exit(EXIT_NO_SCHEDULER)


def _close(client, cluster) -> None:
    """Closes the client and the local cluster. A Ctrl-C meanwhile waits
    until they are closed (the run is over; its summary follows); a second
    one stops the closing."""
    pressed = []

    def wait(signum, frame):
        if pressed:
            raise KeyboardInterrupt
        pressed.append(signum)

    try:
        previous = signal.signal(signal.SIGINT, wait)
    except ValueError:  # off the main thread
        previous = None
    try:
        for part in (client, cluster):
            if part is not None:
                try:
                    part.close()
                except Exception:  # already gone; nothing left to save
                    pass
        if cluster is not None:
            shutil.rmtree(cluster.scratch, ignore_errors=True)
    finally:
        if previous is not None:
            signal.signal(signal.SIGINT, previous)


def _count(n: int, thing: str) -> str:
    return f"{n} {thing}" + ("" if n == 1 else "s")


def _summary_line(results: Sequence[FileResult], skipped: Sequence[str],
                  left: Sequence[LeftOut], seconds: float, workers: int) -> str:
    failed = sum(not r.ok for r in results)
    rate = len(results) / seconds if seconds > 0 else 0.0
    return (f"{len(results) - failed} of {len(results)} files equalized, {failed} failed"
            + (f", {len(skipped)} skipped (output exists)" if skipped else "")
            + (f", {len(left)} left out" if left else "")
            + f"; {seconds:.2f} s, {rate:.1f} files/s on {_count(workers, 'worker')}")


def main(argv: Optional[Sequence[str]] = None) -> int:
    parser = _parser()
    args = parser.parse_args(argv)
    settings = _check_settings(parser, args)
    pairs, skipped, left = _inputs(parser, args, settings)
    if not args.quiet:
        for entry in left:
            _say(f"left out {entry.path}: {entry.reason}")
    if not pairs:
        print(f"vemo.batch: no audio files to equalize under {args.in_dir}"
              + (f" ({len(skipped)} outputs exist already)" if skipped else "")
              + (f" ({len(left)} left out)" if left else ""), flush=True)
        return 0

    def report(result: FileResult) -> None:
        if not result.ok:
            tries = "attempts" if result.attempts > 1 else "attempt"
            _say(f"FAILED after {result.attempts} {tries}: {result.error}")
        elif not args.quiet:
            _line(sys.stdout, f"{result.src} -> {result.dst}")
            for note in result.notes:
                _say(f"note: {note}")

    client = cluster = None
    try:
        client, cluster = _connect(args, len(pairs))
        where = args.scheduler or "the local cluster"
        waiting = None if args.quiet else (
            lambda: _say(f"waiting up to {args.timeout:g} s for a worker at {where}"))
        summary = run_batch(pairs, settings, client, report, args.timeout, waiting)
    except ClusterUnusable as e:
        _say(f"{e}; start workers with the Python that has this vemo: "
             f"{sys.executable} -m distributed.cli.dask_worker ADDRESS")
        return EXIT_NO_WORKERS
    except KeyboardInterrupt as e:
        done = sum(r.ok for r in getattr(e, "results", []))
        _say(f"interrupted after {done} of {len(pairs)} files; every output there is whole "
             "(they appear only when complete), and --skip-existing goes on from there")
        return EXIT_INTERRUPTED
    finally:
        _close(client, cluster)
    print("vemo.batch: " + _summary_line(summary.results, skipped, left, summary.seconds,
                                         summary.workers), flush=True)
    for r in summary.failed:
        print(f"  failed: {r.error}", flush=True)
    return EXIT_FAILED if summary.failed else 0


if __name__ == "__main__":
    # Through the package's module, so that tasks name vemo.batch, which
    # every worker imports, and not this __main__.
    from vemo.batch import main as _main

    try:
        sys.exit(_main())
    except KeyboardInterrupt:  # before the run began
        print("vemo.batch: interrupted", file=sys.stderr)
        sys.exit(EXIT_INTERRUPTED)
