"""The work of python -m vemo.batch: which files, which outputs, and the
tasks on a dask.distributed cluster. vemo.batch is the command line on top;
its names (find_audio_files, run_batch, Settings, ...) are these."""
from __future__ import annotations

import asyncio
import errno
import logging
import os
import re
import signal
import stat
import threading
import time
from typing import Any, Dict, List, NamedTuple, Optional, Sequence, Tuple

from . import _vemo
from .files import AUDIO_EXTENSIONS, FORMAT_NAMES, _equalize

ATTEMPTS = 2            # a file whose failure may pass is tried once more
DEFAULT_TIMEOUT = 30.0  # seconds to wait for a scheduler or a usable worker
_POLL = 0.5             # seconds between looks at the cluster while waiting

# Failures that another try cannot mend: the input, the settings or the
# output's place are wrong.
_LASTING = (ValueError, TypeError, FileNotFoundError, PermissionError,
            IsADirectoryError, NotADirectoryError, FileExistsError)
_LASTING_ERRNOS = {errno.ELOOP, errno.ENAMETOOLONG, errno.EROFS, errno.EACCES, errno.EPERM}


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
    resample: bool = False


class FileResult(NamedTuple):
    src: str
    dst: str
    ok: bool
    attempts: int
    frames: int = 0
    seconds: float = 0.0  # time the task took on its worker
    error: str = ""       # why it failed, for a failed file
    notes: Tuple[str, ...] = ()


class LeftOut(NamedTuple):
    """An entry under IN_DIR that the batch does not equalize, and why."""
    path: str
    reason: str


class Summary(NamedTuple):
    results: List[FileResult]
    skipped: List[str]       # existing outputs left alone (skip_existing)
    seconds: float           # wall time of the run
    workers: int

    @property
    def failed(self) -> List[FileResult]:
        return [r for r in self.results if not r.ok]


class ClusterUnusable(RuntimeError):
    """No worker can run the batch's tasks: none joined, none can import
    this vemo, or every one left. `results` holds the files finished before."""

    def __init__(self, message: str, results: Sequence[FileResult] = ()):
        super().__init__(message)
        self.results = list(results)


class Interrupted(KeyboardInterrupt):
    """Ctrl-C during a run; `results` holds the files finished before."""

    def __init__(self, results: Sequence[FileResult]):
        super().__init__()
        self.results = list(results)


def _audio_name(name: str) -> bool:
    base, dot, ext = name.rpartition(".")
    return bool(dot and base and ext.lower() in AUDIO_EXTENSIONS)


def _output_name(rel: str, fmt: Optional[str]) -> str:
    if fmt is None:
        return rel
    return rel[: rel.rfind(".") + 1] + _vemo._format_extension(fmt)


def find_inputs(in_dir: str, out_dir: str,
                fmt: Optional[str] = None) -> Tuple[List[Tuple[str, str]], List[LeftOut]]:
    """The (input, output) paths of every audio file under in_dir, sorted,
    each output at the input's relative path under out_dir (with fmt's
    extension when given), and every entry left out with its reason: hidden
    files and folders, names that are not audio, links to nothing, links to
    folders (not followed), what is not a regular file, folders that cannot
    be read. out_dir, when it lies inside in_dir, is passed over."""
    pairs: List[Tuple[str, str]] = []
    left: List[LeftOut] = []
    out_real = os.path.realpath(out_dir)

    def unreadable(error: OSError) -> None:
        left.append(LeftOut(error.filename or in_dir, f"cannot be read: {error.strerror}"))

    for root, dirs, files in os.walk(in_dir, onerror=unreadable):
        keep = []
        for d in sorted(dirs):
            path = os.path.join(root, d)
            if os.path.realpath(path) == out_real:
                continue
            if d.startswith("."):
                left.append(LeftOut(path, "a hidden folder"))
            elif os.path.islink(path):
                left.append(LeftOut(path, "a link to a folder, not followed"))
            else:
                keep.append(d)
        dirs[:] = keep
        for name in sorted(files):
            path = os.path.join(root, name)
            why = _why_left_out(path, name)
            if why:
                left.append(LeftOut(path, why))
                continue
            rel = os.path.relpath(path, in_dir)
            pairs.append((path, os.path.join(out_dir, _output_name(rel, fmt))))
    return sorted(pairs), sorted(left)


def _why_left_out(path: str, name: str) -> str:
    if name.startswith("."):
        return "a hidden file"
    if not _audio_name(name):
        return "not an audio file name (by its extension)"
    try:
        st = os.stat(path)
    except FileNotFoundError:
        return "a link to nothing"
    except OSError as e:
        return f"cannot be read: {e.strerror}"
    return "" if stat.S_ISREG(st.st_mode) else "not a regular file"


def find_audio_files(in_dir: str, out_dir: str, fmt: Optional[str] = None) -> List[Tuple[str, str]]:
    """The (input, output) pairs of find_inputs, without what was left out."""
    return find_inputs(in_dir, out_dir, fmt)[0]


def check_settings(settings: Settings) -> None:
    """Raises the ValueError or TypeError that equalize_file would raise for
    these settings on every file, before anything runs: levels, a preset
    beside a target, a format that is not known or that no input could be
    written in (--float --format flac)."""
    if settings.target is not None and settings.preset is not None:
        raise ValueError("target sets every band, so it replaces the preset; give preset or "
                         "target, not both (preamp is then the overall gain)")
    if settings.format is not None:
        if not isinstance(settings.format, str):
            raise TypeError(f"format must be a format name like 'wav' or 'flac', not "
                            f"{type(settings.format).__name__}")
        if settings.format.lower() not in FORMAT_NAMES:
            raise ValueError(f"format {settings.format!r} is not known; use one of "
                             f"{', '.join(FORMAT_NAMES)}")
        _vemo._check_output_format(settings.format, bool(settings.float_output))
    with _vemo.Equalizer(bands=settings.bands, rate=44100, channels=1,
                         preset=settings.preset) as eq:
        eq.set(preamp=settings.preamp, levels=settings.levels, target=settings.target)


def find_clashes(pairs: Sequence[Tuple[str, str]]) -> List[str]:
    """Why pairs must not run together (vemo-eq's batch planning): an
    output named twice, names that differ only in case in one folder, an
    output that is another input, two outputs that are one file through a
    link. Empty when they may."""
    return [reason for _, reason in _vemo._find_clashes(list(pairs))]


# The resource a worker that runs this vemo offers (one per thread): the
# batch's tasks ask for it, so that no task goes to a worker that cannot
# import this vemo (Dask moves tasks between workers on its own).
_RESOURCE = f"vemo-{_vemo.__version__}"


async def _probe(dask_worker=None) -> str:
    """Runs on a worker: the vemo it imports. The worker then offers the
    resource of that vemo (_RESOURCE there), one per thread."""
    if dask_worker is not None:
        state = dask_worker.state
        threads = state.nthreads or 1
        if state.total_resources.get(_RESOURCE) != threads:
            await dask_worker.set_resources(**{_RESOURCE: threads})
    return _vemo.__version__


def _make_folders(pairs: Sequence[Tuple[str, str]]) -> List[str]:
    """Makes the outputs' folders that are missing, before any task runs
    (tasks making and removing them would race); returns those made,
    deepest first."""
    made: List[str] = []
    for folder in sorted({os.path.dirname(dst) or "." for _, dst in pairs}):
        missing = []
        path = folder
        while path and not os.path.isdir(path):
            missing.append(path)
            path = os.path.dirname(path)
        os.makedirs(folder, exist_ok=True)
        made += missing
    return sorted(set(made), key=lambda p: -p.count(os.sep))


def _remove_empty(folders: Sequence[str]) -> None:
    """Removes the folders made for the outputs that stayed empty (every
    file in them failed), deepest first."""
    for folder in folders:
        try:
            os.rmdir(folder)
        except OSError:  # not empty, or gone
            pass


def _lasting(error: BaseException) -> bool:
    return isinstance(error, _LASTING) or (isinstance(error, OSError) and
                                           (error.errno in _LASTING_ERRNOS or not error.errno))


def equalize_task(src: str, dst: str, settings: Settings) -> Tuple[bool, int, float, str,
                                                                    Tuple[str, ...]]:
    """One file, on a worker: (ok, frames, seconds, error, notes). A failure
    that another try cannot mend comes back as a result; any other is
    raised, to be tried again. run_batch has made the output's folder."""
    start = time.perf_counter()
    try:
        # In vemo-eq's words, which are the batch's options too.
        result = _equalize(src, dst, settings.bands, settings.preset, settings.preamp,
                           settings.levels, settings.target, bool(settings.float_output),
                           settings.format, bool(settings.resample), lambda text: text)
    except Exception as e:
        if not _lasting(e):
            raise
        return False, 0, time.perf_counter() - start, _describe(e), ()
    return True, result.frames, time.perf_counter() - start, "", result.notes


def _describe(error: BaseException) -> str:
    if isinstance(error, OSError) and error.strerror and error.errno:
        return error.strerror  # the message without "[Errno N]"
    text = str(error) or type(error).__name__
    return text if isinstance(error, (OSError, ValueError)) else f"{type(error).__name__}: {text}"


def _workers(client) -> Dict[str, Any]:
    return client.scheduler_info().get("workers", {})


def usable_workers(client, timeout: float = DEFAULT_TIMEOUT, waiting=None) -> List[str]:
    """The addresses of the cluster's workers that can run the tasks: they
    import this same vemo (a small task on each), and then offer the
    resource vemo-VERSION that the batch's tasks ask for. Waits up to `timeout`
    seconds for one, calling waiting() once when there is none after a
    second; raises ClusterUnusable saying why there is none."""
    start = time.monotonic()
    deadline = start + timeout
    why = f"no worker joined the scheduler at {client.scheduler.address} within {timeout:g} s"
    while True:
        if waiting and time.monotonic() - start >= 1.0:
            waiting()
            waiting = None
        if _workers(client):
            answers = client.run(_probe, on_error="return")
            good = [w for w, v in answers.items() if v == _vemo.__version__]
            if good:
                return sorted(good)
            why = _why_unusable(client, answers)
        if time.monotonic() >= deadline:
            raise ClusterUnusable(why)
        time.sleep(_POLL)


def _why_unusable(client, answers: Dict[str, Any]) -> str:
    some = next(iter(answers.values()))
    if len(answers) == 1:
        where, run = f"the worker at {client.scheduler.address}", "runs"
    else:
        where, run = f"the {len(answers)} workers at {client.scheduler.address}", "run"
    if isinstance(some, BaseException):
        return f"{where} cannot import vemo ({_raised(some)})"
    return f"{where} {run} vemo {some}, not {_vemo.__version__}"


def _raised(error: BaseException) -> str:
    """ "ModuleNotFoundError: No module named 'vemo'", also for what a worker
    raised and the client hands on as Exception("ModuleNotFoundError(...)")."""
    text = str(error)
    if type(error) is Exception:
        wrapped = re.fullmatch(r"""(\w+)\((['"])(.*)\2\)""", text, re.S)
        if wrapped:
            return f"{wrapped.group(1)}: {wrapped.group(3)}"
    return f"{type(error).__name__}: {text}"


def run_batch(pairs: Sequence[Tuple[str, str]], settings: Settings, client, report=None,
              timeout: float = DEFAULT_TIMEOUT, waiting=None) -> Summary:
    """Equalizes every (input, output) pair as one task on the client's
    cluster; report(result) is called as each file is done. Settings that no
    file could take raise their ValueError or TypeError here, and outputs
    that clash (find_clashes) a ValueError, before any task. Raises
    ClusterUnusable when no worker can run the tasks within `timeout`
    seconds (at the start, or when every worker that can has left; the
    tasks go only to workers that import this vemo), Interrupted on
    Ctrl-C (what was running is cancelled: outputs appear only complete).
    waiting() is called once when no usable worker is there after a second.
    A failure that another try may mend (a lost worker, a worker that
    cannot import vemo, running out of memory) is tried once more."""
    check_settings(settings)
    clashes = find_clashes(pairs)
    if clashes:
        raise ValueError("; ".join(clashes))
    start = time.perf_counter()
    workers = usable_workers(client, timeout, waiting)
    made = _make_folders(pairs)
    run = _Run(client, settings, workers, report)
    try:
        for src, dst in pairs:
            run.submit(src, dst, 1)
        run.wait_all(timeout)
    except KeyboardInterrupt:
        run.cancel()  # what still runs may yet write into the folders made
        raise Interrupted(run.results) from None
    _remove_empty(made)
    results = sorted(run.results, key=lambda r: r.src)
    return Summary(results, [], time.perf_counter() - start, len(workers))


class _Run:
    """The tasks of one batch in flight."""

    def __init__(self, client, settings: Settings, workers: List[str], report):
        self.client, self.settings, self.report = client, settings, report
        self.jobs: Dict[str, Tuple[Any, str, str, int]] = {}
        self.results: List[FileResult] = []
        # Every worker seen, and whether it runs this vemo.
        self.usable: Dict[str, bool] = {w: True for w in workers}

    def submit(self, src: str, dst: str, attempt: int) -> None:
        future = self.client.submit(equalize_task, src, dst, self.settings, pure=False,
                                    resources={_RESOURCE: 1})
        self.jobs[future.key] = (future, src, dst, attempt)

    def wait_all(self, timeout: float) -> None:
        from distributed import wait

        last_usable = time.monotonic()
        # The usable workers there at every look since the tasks were
        # submitted: while one is, Dask has had a worker for every task.
        steady = set(self.usable)
        while self.jobs:
            try:
                done = wait([j[0] for j in self.jobs.values()], timeout=_POLL,
                            return_when="FIRST_COMPLETED").done
            except (TimeoutError, asyncio.TimeoutError):
                done = set()
            for future in done:
                self.finish(future)
            usable = self.usable_now()
            steady &= usable
            if usable and not steady:
                # Every usable worker went away meanwhile: the tasks wait
                # for none that came since (Dask places waiting tasks when
                # a worker joins, before it offers their resource).
                self.submit_again()
                steady = usable
            if usable:
                last_usable = time.monotonic()
            elif time.monotonic() - last_usable > timeout:
                self.cancel()
                raise ClusterUnusable(self.why_none_left(timeout), self.results)

    def usable_now(self) -> set:
        """The workers there that run this vemo; a worker that joined is
        asked first (and then offers the tasks' resource)."""
        present = list(_workers(self.client))
        new = [w for w in present if w not in self.usable]
        if new:
            answers = self.client.run(_probe, workers=new, on_error="return")
            for w in new:
                self.usable[w] = answers.get(w) == _vemo.__version__
        return {w for w in present if self.usable[w]}

    def submit_again(self) -> None:
        """Submits every task not done again (its output appears whole
        whichever run writes it)."""
        waiting = list(self.jobs.values())
        self.client.cancel([j[0] for j in waiting])
        self.jobs.clear()
        for _, src, dst, attempt in waiting:
            self.submit(src, dst, attempt)

    def why_none_left(self, timeout: float) -> str:
        where = self.client.scheduler.address
        if not _workers(self.client):
            return (f"every worker left the scheduler at {where} and none came back within "
                    f"{timeout:g} s")
        return (f"every worker that runs this vemo left the scheduler at {where}, the others "
                f"cannot, and none came back within {timeout:g} s")

    def finish(self, future) -> None:
        _, src, dst, attempt = self.jobs.pop(future.key)
        answer = self.answer(future) if future.status == "finished" else None
        if answer is not None:
            ok, frames, seconds, error, notes = answer
            result = FileResult(src, dst, ok, attempt, frames, seconds, error, tuple(notes))
        elif attempt < ATTEMPTS:
            # Another try may mend what failed, or find out how it went
            # where the answer was lost with its worker.
            future.release()
            self.submit(src, dst, attempt + 1)
            return
        else:
            result = FileResult(src, dst, False, attempt, error=self.failure(future, src))
        future.release()
        self.results.append(result)
        if self.report:
            self.report(result)

    def answer(self, future, seconds: float = 5.0):
        """A finished task's answer, or None when its worker went away
        with it (fetching it would wait for a worker to compute it again,
        which may fail)."""
        try:
            return future.result(timeout=seconds)
        except (Exception, asyncio.CancelledError):
            return None

    def failure(self, future, src: str) -> str:
        """Why a task that will not be tried again failed, with its file."""
        why = "its worker went away before saying how it went"
        if future.status == "error":
            try:
                why = _describe(future.exception(timeout=5.0))
            except (Exception, asyncio.CancelledError):
                pass
        return why if src in why else f"{src}: {why}"

    def cancel(self) -> None:
        """Cancels what has not run; what has finished is collected first
        (without report), what is running may still finish."""
        for future, src, dst, attempt in list(self.jobs.values()):
            answer = self.answer(future, 1.0) if future.status == "finished" else None
            if answer is not None:
                ok, frames, seconds, error, notes = answer
                self.results.append(FileResult(src, dst, ok, attempt, frames, seconds, error,
                                               tuple(notes)))
        self.client.cancel([j[0] for j in self.jobs.values()])
        self.jobs.clear()


def local_cluster(workers: int, dashboard: Optional[str] = None,
                  local_directory: Optional[str] = None):
    """A LocalCluster of `workers` single-threaded processes on this machine,
    listening on 127.0.0.1 only: the scheduler, its HTTP server (the
    dashboard at `dashboard` when given, else a free port) and every
    worker. The workers ignore Ctrl-C: the batch stops them itself. A Ctrl-C
    while the cluster starts is held back until it has started, then closes
    it and raises KeyboardInterrupt.
    local_directory: the workers' scratch folder (default: Dask's)."""
    from distributed import LocalCluster

    http = {"dashboard": dashboard is not None,
            "dashboard_address": dashboard if dashboard is not None else "127.0.0.1:0"}
    held = _hold_sigint()
    cluster = None
    try:
        cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                               host="127.0.0.1", dashboard_address=None,
                               worker_dashboard_address="127.0.0.1:0", scheduler_kwargs=http,
                               silence_logs=logging.CRITICAL, local_directory=local_directory)
    finally:
        try:
            _release_sigint(held)
        except KeyboardInterrupt:
            if cluster is not None:
                cluster.close()
            raise
    return cluster


def _hold_sigint():
    """Until _release_sigint: SIGINT ignored by the processes started
    meanwhile (they inherit that, and the threads started meanwhile keep it
    blocked), and held back from this one, which gets it on release. Returns
    what to put back, or None off the main thread, where nothing is
    changed."""
    if threading.current_thread() is not threading.main_thread():
        return None
    # Started now, since starting it unblocks SIGINT (it ignores SIGINT itself).
    from multiprocessing import resource_tracker

    resource_tracker.ensure_running()
    # Blocked first: a blocked signal stays pending even while ignored.
    mask = signal.pthread_sigmask(signal.SIG_BLOCK, {signal.SIGINT})
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    return (signal.SIG_DFL if previous is None else previous,  # None: not set from Python
            mask)


def _release_sigint(held) -> None:
    """Puts back what _hold_sigint changed; a Ctrl-C held back meanwhile is
    raised here."""
    if held is not None:
        signal.signal(signal.SIGINT, held[0])
        signal.pthread_sigmask(signal.SIG_SETMASK, held[1])
