"""python -m vemo.batch: every output against vemo-eq's, on a LocalCluster
and on a scheduler with workers this test starts on 127.0.0.1; outputs that
clash, clusters with no usable worker, a scheduler that is not there, a
worker killed mid-run, Ctrl-C, and the sockets a local run listens on."""
import importlib.util
import os
import signal
import socket
import subprocess
import sys
import time

import numpy as np
import pytest
import soundfile as sf

from vemo import batch

# Debian's distributed on its tornado.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

# relative path, channels, rate, subtype, frames
FILES = [
    ("a.wav", 2, 44100, "PCM_16", 30000),
    ("b.wav", 1, 44100, "PCM_16", 1),
    ("c.wav", 2, 22050, "PCM_16", 12000),
    ("d.flac", 2, 48000, "PCM_16", 25000),
    ("sub/e.wav", 1, 16000, "PCM_24", 9000),
    ("sub/f.aiff", 2, 32000, "PCM_16", 7000),
    ("sub/deeper/g.flac", 1, 8000, "PCM_16", 5000),
    ("sub/deeper/h.wav", 2, 44100, "PCM_16", 0),
]
BROKEN = "alone/broken.wav"  # in a folder of its own: none is left behind for it
# relative path, what the run says of it
LEFT_OUT = [(".hidden.wav", "a hidden file"), ("notes.txt", "not an audio file name"),
            (".cache", "a hidden folder"), ("README", "not an audio file name"),
            ("gone.wav", "a link to nothing"), ("linked", "a link to a folder, not followed")]
SETTINGS = ["--bands", "15", "--preset", "4", "--preamp", "-2", "--levels", "6,6,-3"]
ENV_WITHOUT_VEMO = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}


def write_audio(path, channels, rate, subtype, frames, seed=7):
    x = np.clip(np.random.default_rng(seed).normal(0, 8000, (frames, channels)),
                -32768, 32767).astype(np.int16)
    x[10:20] = 32767
    path.parent.mkdir(parents=True, exist_ok=True)
    sf.write(str(path), x, rate, subtype=subtype)


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    root = tmp_path_factory.mktemp("collection")
    for i, (rel, channels, rate, subtype, frames) in enumerate(FILES):
        write_audio(root / rel, channels, rate, subtype, frames, seed=i)
    (root / BROKEN).parent.mkdir(parents=True, exist_ok=True)
    (root / BROKEN).write_text("not audio")
    for rel in (".hidden.wav", "notes.txt", ".cache/i.wav", "README"):
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text("left alone")
    os.symlink(root / "nowhere.wav", root / "gone.wav")
    os.symlink(root / "sub", root / "linked")
    return root


def run_cli(*args, env=None, timeout=120):
    return subprocess.run([sys.executable, "-m", "vemo.batch", *map(str, args)],
                          capture_output=True, text=True, timeout=timeout, env=env)


def outputs(folder):
    found = []
    for root, _, files in os.walk(folder):
        found += [os.path.relpath(os.path.join(root, f), folder) for f in files]
    return sorted(found)


def check_against_vemo_eq(vemo_eq, collection, out, tmp_path, settings=SETTINGS):
    assert outputs(out) == sorted(rel for rel, *_ in FILES)  # no temporary files either
    for rel, *_ in FILES:
        ref = tmp_path / "ref" / rel
        ref.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run([vemo_eq, "-q", *settings, str(collection / rel), str(ref)], check=True)
        assert (out / rel).read_bytes() == ref.read_bytes(), rel


def test_local_cluster_equals_vemo_eq(collection, tmp_path, vemo_eq):
    out = tmp_path / "out"
    run = run_cli(collection, out, *SETTINGS, "--workers", "2")
    assert run.returncode == 1, run.stderr
    broken = str(collection / BROKEN)
    # Not audio: no second try can mend that.
    assert (f"vemo.batch: FAILED after 1 attempt: {broken}: not an audio file libsndfile "
            "can read") in run.stderr
    assert (f"vemo.batch: {len(FILES)} of {len(FILES) + 1} files equalized, 1 failed, "
            f"{len(LEFT_OUT)} left out;" in run.stdout)
    assert "on 2 workers" in run.stdout and f"  failed: {broken}: " in run.stdout
    for rel, reason in LEFT_OUT:
        assert f"vemo.batch: left out {collection / rel}: {reason}" in run.stderr
    # vemo-eq's notes, one per file that has them.
    assert f"vemo.batch: note: {collection / 'sub/e.wav'} has 24-bit samples" in run.stderr
    assert "Traceback" not in run.stderr and "distributed." not in run.stderr
    assert not (out / "alone").exists()  # the folder made for the failed file is gone again
    check_against_vemo_eq(vemo_eq, collection, out, tmp_path)


def test_existing_cluster_api_and_skipping(collection, tmp_path, vemo_eq):
    from distributed import Client

    out = tmp_path / "out"
    with batch.local_cluster(2, local_directory=str(tmp_path)) as cluster, \
            Client(cluster) as client:
        pairs, left = batch.find_inputs(str(collection), str(out))
        assert [os.path.relpath(s, collection) for s, _ in pairs] == sorted(
            [rel for rel, *_ in FILES] + [BROKEN])
        assert sorted(os.path.relpath(p, collection) for p, _ in left) == sorted(
            r for r, _ in LEFT_OUT)
        # Settings no file could take are refused before any task runs.
        with pytest.raises(ValueError, match="levels has 16 entries; this equalizer runs 15"):
            batch.run_batch(pairs, batch.Settings(bands=15, levels=(1.0,) * 16), client)
        settings = batch.Settings(bands=15, preset=4, preamp=-2.0, levels=(6.0, 6.0, -3.0))
        summary = batch.run_batch(pairs, settings, client)
        assert summary.workers == 2
        assert [(os.path.relpath(r.src, collection), r.ok, r.attempts) for r in summary.failed] \
            == [(BROKEN, False, 1)], summary.failed
        frames = {rel: f for rel, _, _, _, f in FILES}
        assert {os.path.relpath(r.src, collection): (r.frames, r.attempts)
                for r in summary.results if r.ok} == {k: (f, 1) for k, f in frames.items()}
        check_against_vemo_eq(vemo_eq, collection, out, tmp_path)

        # A target, through the command line on the same cluster: the levels
        # vemo-eq --target finds for each file's rate.
        target = ["--bands", "15", "--target", "6,6,3,0,-3", "--target-preamp", "-3"]
        run = run_cli(collection, tmp_path / "target", *target, "-q",
                      "--scheduler", cluster.scheduler_address)
        assert run.returncode == 1 and "1 failed" in run.stdout, run.stderr
        check_against_vemo_eq(vemo_eq, collection, tmp_path / "target", tmp_path / "t", target)

        # Again on the same cluster: only the file without an output is tried.
        run = run_cli(collection, out, *SETTINGS, "--skip-existing",
                      "--scheduler", cluster.scheduler_address, "-q")
        assert run.returncode == 1, run.stderr
        assert (f"0 of 1 files equalized, 1 failed, {len(FILES)} skipped (output exists), "
                f"{len(LEFT_OUT)} left out" in run.stdout)
        assert "left out" not in run.stderr  # -q: counted only


def test_format_changes_extension(collection, tmp_path):
    pairs = batch.find_audio_files(str(collection), str(tmp_path / "o"), "flac")
    assert all(d.endswith(".flac") for _, d in pairs)
    assert os.path.join(str(tmp_path / "o"), "sub", "f.flac") in [d for _, d in pairs]


def test_clashing_outputs_are_refused_before_anything(tmp_path):
    """Three inputs for one output, names that differ only in case, and two
    outputs that are one file through a link: refused, nothing written."""
    src = tmp_path / "in"
    for rel in ("song.wav", "song.flac", "song.aiff", "x/Take.wav", "x/take.flac",
                "y/one.wav", "z/one.wav"):
        write_audio(src / rel, 1, 8000, "PCM_16", 100)
    out = tmp_path / "out"
    (out / "y").mkdir(parents=True)
    os.symlink(out / "y", out / "z")  # out/z/one.wav is out/y/one.wav
    run = run_cli(src, out, "--format", "wav")
    assert run.returncode == 2, run.stderr
    lines = run.stderr.splitlines()
    assert sum("would both be written to" in line and "song.wav" in line for line in lines) == 2
    assert any("differ only in case" in line for line in lines), lines
    assert any("are one file" in line for line in lines), lines
    assert lines[-1] == "vemo.batch: 4 clashing outputs; nothing was written"
    assert outputs(out) == [] and sorted(os.listdir(out)) == ["y", "z"]
    # The same through the API.
    with pytest.raises(ValueError, match="would both be written to"):
        batch.run_batch(batch.find_audio_files(str(src), str(out), "wav"), batch.Settings(),
                        client=None)


@pytest.mark.parametrize("args,message", [
    (["--bands", "12"], "bands must be 10, 15, 25 or 31, not 12"),
    (["--preset", "7"], "preset must be 0 to 4 or None, not 7"),
    (["--levels", "1,x"], "--levels: '1,x' is not a list of dB values like 3,-2.5,0 ('x' is"),
    (["--levels", "1,20.5"], "--levels: 20.5 dB is out of range (-20 to +20 dB)"),
    (["--preamp", "-21"], "--preamp: -21 dB is out of range (-20 to +20 dB)"),
    (["--preamp", "nan"], "--preamp: 'nan' is not a number of dB"),
    (["--levels", ",".join(["1"] * 11)], "levels has 11 entries"),
    (["--format", "xyz"], "--format 'xyz' is not known"),
    (["--float", "--format", "flac"], "--float: every output is FLAC (from --format flac), "
                                      "which cannot hold 32-bit float samples"),
    (["--workers", "0"], "--workers must be at least 1"),
    (["--timeout", "0"], "--timeout must be a number of seconds above 0"),
    (["--timeout", "nan"], "--timeout must be a number of seconds above 0"),
    (["--target", "1,2", "--preset", "4"], "--target replaces --preset; give --target-preamp"),
    (["--target", "1,25"], "--target: 25 dB is out of range (-20 to +20 dB)"),
    (["--target-preamp", "3"], "--target-preamp goes with --target"),
    (["--scheduler", ""], "--scheduler needs an address like tcp://host:8786"),
    (["--scheduler", "localhost:abc"], "--scheduler 'localhost:abc' is not a scheduler address"),
    pytest.param(["--dashboard", "127.0.0.1:0"], "--dashboard needs the bokeh package",
                 marks=pytest.mark.skipif(importlib.util.find_spec("bokeh") is not None,
                                          reason="bokeh is there")),
])
def test_bad_command_lines(collection, tmp_path, capsys, args, message):
    """One line with a hint, exit 2, before any cluster starts or any folder
    is made."""
    with pytest.raises(SystemExit) as stop:
        batch.main([str(collection), str(tmp_path / "o"), *args])
    err = capsys.readouterr().err
    assert stop.value.code == 2 and err.count("\n") == 1, err
    assert message in err and err.endswith("(see python -m vemo.batch --help)\n")
    assert not (tmp_path / "o").exists()


def test_bad_folders(collection, tmp_path):
    run = run_cli(tmp_path / "missing", tmp_path / "o")
    assert run.returncode == 2 and "no such folder" in run.stderr
    run = run_cli(collection, collection)
    assert run.returncode == 2 and "OUT_DIR is IN_DIR" in run.stderr
    empty = tmp_path / "empty"
    empty.mkdir()
    run = run_cli(empty, tmp_path / "o")
    assert run.returncode == 0 and "no audio files to equalize" in run.stdout


def listening(pid):
    import psutil

    found = []
    root = psutil.Process(pid)
    for p in [root] + root.children(recursive=True):
        found += [c.laddr for c in p.connections(kind="inet") if c.status == psutil.CONN_LISTEN]
    return found


def test_local_cluster_listens_on_loopback_only(tmp_path):
    """The scheduler, its HTTP server, the nannies and the workers of a local
    run listen on 127.0.0.1 and nowhere else, and not on the dashboard's
    port 8787 unless asked."""
    with batch.local_cluster(2, local_directory=str(tmp_path)) as cluster:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        sockets = listening(os.getpid())
    assert len(sockets) >= 6  # scheduler: comm and HTTP; per worker: nanny, comm, HTTP
    assert {a.ip for a in sockets} == {"127.0.0.1"}, sockets
    assert 8787 not in {a.port for a in sockets}


class Dask:
    """A scheduler, and workers, started by the test on 127.0.0.1; each
    ended by its PID."""

    def __init__(self, folder):
        self.folder = folder
        self.procs = []
        info = os.path.join(folder, "scheduler.json")
        self.scheduler = self.start("distributed.cli.dask_scheduler", "--host", "127.0.0.1",
                                    "--port", "0", "--no-dashboard",
                                    # Its HTTP server too (else on every interface).
                                    "--dashboard-address", "127.0.0.1:0",
                                    "--scheduler-file", info)
        deadline = time.monotonic() + 60
        while not os.path.exists(info) or not open(info).read().strip():
            assert self.scheduler.poll() is None and time.monotonic() < deadline
            time.sleep(0.05)
        import json

        self.address = json.load(open(info))["address"]

    def start(self, module, *args, env=None):
        log = open(os.path.join(self.folder, f"{module}-{len(self.procs)}.log"), "w")
        proc = subprocess.Popen([sys.executable, "-m", module, *args], stdout=log,
                                stderr=subprocess.STDOUT, env=env)
        self.procs.append(proc)
        return proc

    def worker(self, env=None):
        return self.start("distributed.cli.dask_worker", self.address, "--nthreads", "1",
                          "--no-nanny", "--host", "127.0.0.1", "--no-dashboard",
                          "--local-directory", self.folder, env=env)

    def wait_for_workers(self, n):
        from distributed import Client

        with Client(self.address, timeout=30) as client:
            client.wait_for_workers(n, timeout=60)

    def close(self):
        for proc in reversed(self.procs):
            if proc.poll() is None:
                os.kill(proc.pid, signal.SIGKILL)
            proc.wait()


@pytest.fixture
def dask(tmp_path):
    cluster = Dask(str(tmp_path))
    yield cluster
    cluster.close()


def only_line(stderr):
    lines = stderr.splitlines()
    assert len(lines) == 1, stderr
    return lines[0]


def small_collection(folder, count=1, seconds=0.1):
    for i in range(count):
        write_audio(folder / f"f{i:03}.wav", 2, 44100, "PCM_16", int(44100 * seconds), seed=i)
    return folder


def test_scheduler_without_workers(dask, tmp_path):
    src = small_collection(tmp_path / "in")
    run = run_cli(src, tmp_path / "out", "--scheduler", dask.address, "--timeout", "2", "-q")
    assert run.returncode == 4
    assert only_line(run.stderr) == (
        f"vemo.batch: no worker joined the scheduler at {dask.address} within 2 s; start "
        f"workers with the Python that has this vemo: {sys.executable} -m "
        "distributed.cli.dask_worker ADDRESS")
    assert not (tmp_path / "out").exists()


def test_workers_that_cannot_import_vemo(dask, tmp_path):
    """Workers of an interpreter without this vemo (Debian's dask worker
    beside a vemo in a venv) are found out by a small task."""
    dask.worker(env=ENV_WITHOUT_VEMO)
    dask.wait_for_workers(1)
    src = small_collection(tmp_path / "in")
    run = run_cli(src, tmp_path / "out", "--scheduler", dask.address, "--timeout", "2", "-q")
    assert run.returncode == 4
    line = only_line(run.stderr)
    assert line.startswith(f"vemo.batch: the worker at {dask.address} cannot import vemo "
                           "(ModuleNotFoundError: No module named 'vemo'); start workers with")


def test_unreachable_scheduler(tmp_path):
    with socket.socket() as s:  # a port nothing listens on
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    src = small_collection(tmp_path / "in")
    address = f"tcp://127.0.0.1:{port}"
    run = run_cli(src, tmp_path / "out", "--scheduler", address, "--timeout", "1")
    assert run.returncode == 3
    assert only_line(run.stderr) == (f"vemo.batch: cannot reach the scheduler at {address}: "
                                     f"Timed out trying to connect to {address} after 1 s")


def heed_sigint():
    """In the child: SIGINT as a terminal's Ctrl-C finds it, also where the
    tests run in the background of a shell (which ignores it there)."""
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def interrupt(args, when, group=False):
    """Runs the batch, sends SIGINT (to its process group: Ctrl-C in a
    terminal) once it printed the line `when` wants; returns (status,
    stdout, stderr after that line)."""
    proc = subprocess.Popen([sys.executable, "-m", "vemo.batch", *map(str, args)],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            start_new_session=group, preexec_fn=heed_sigint)
    stream = proc.stderr if when == "waiting" else proc.stdout
    line = stream.readline()
    assert (" waiting up to " in line) if when == "waiting" else (" -> " in line), line
    (os.killpg if group else os.kill)(proc.pid, signal.SIGINT)
    out, err = proc.communicate(timeout=60)
    return proc.returncode, out, err


INTERRUPTED = ("vemo.batch: interrupted after {} of {} files; every output there is whole "
               "(they appear only when complete), and --skip-existing goes on from there\n")


def test_ctrl_c_while_waiting_for_workers(dask, tmp_path):
    src = small_collection(tmp_path / "in")
    status, _, err = interrupt([src, tmp_path / "out", "--scheduler", dask.address,
                                "--timeout", "60"], "waiting")
    assert status == 130 and err == INTERRUPTED.format(0, 1)


def test_ctrl_c_while_the_local_workers_start():
    """What local_cluster does while its processes start: they inherit
    SIGINT ignored and blocked, and a Ctrl-C meanwhile reaches the batch
    once they have started."""
    from vemo import _batch

    before = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        held = _batch._hold_sigint()
        try:
            child = subprocess.Popen([sys.executable, "-c", "import sys; sys.stdin.read()"],
                                     stdin=subprocess.PIPE)
            os.kill(os.getpid(), signal.SIGINT)
            status = open(f"/proc/{child.pid}/status").read()
        finally:
            with pytest.raises(KeyboardInterrupt):
                _batch._release_sigint(held)
        child.stdin.close()
        child.wait()
    finally:
        signal.signal(signal.SIGINT, before)
    masks = dict(line.split(":\t") for line in status.splitlines()
                 if line.startswith(("SigIgn", "SigBlk")))
    sigint = 1 << (signal.SIGINT - 1)
    assert int(masks["SigIgn"], 16) & sigint and int(masks["SigBlk"], 16) & sigint, masks


def test_ctrl_c_in_a_local_run(tmp_path):
    """Ctrl-C reaches the whole process group: the workers leave it to the
    batch, which says one line; what was written is whole."""
    count = 40
    src = small_collection(tmp_path / "in", count, seconds=1.0)
    out = tmp_path / "out"
    status, _, err = interrupt([src, out, "--workers", "2", "--preset", "4"], "equalized",
                               group=True)
    err = "".join(line for line in err.splitlines(True) if ": note: " not in line)
    assert status == 130 and err.startswith("vemo.batch: interrupted after "), err
    assert err.count("\n") == 1
    done = int(err.split()[3])  # on a loaded machine the run may be nearly over
    assert 1 <= done <= count and err == INTERRUPTED.format(done, count)
    for name in outputs(out):  # whole files, no temporary ones
        assert sf.info(str(out / name)).frames == 44100


def run_and_kill(dask, src, out, victim, then=None):
    """Runs the batch on the test's scheduler, kills victim by its PID once
    the first file is done, calls then(); returns (status, stdout, stderr)."""
    proc = subprocess.Popen([sys.executable, "-m", "vemo.batch", str(src), str(out),
                             "--preset", "4", "--scheduler", dask.address],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    first = proc.stdout.readline()
    assert " -> " in first, proc.stderr.read()
    os.kill(victim.pid, signal.SIGKILL)
    if then:
        then()
    rest, err = proc.communicate(timeout=120)
    return proc.returncode, first + rest, err


def check_whole(src, out, count, vemo_eq, tmp_path):
    assert outputs(out) == sorted(f"f{i:03}.wav" for i in range(count))
    for i in range(0, count, 7):
        ref = tmp_path / f"ref{i}.wav"
        subprocess.run([vemo_eq, "-q", "--preset", "4", str(src / f"f{i:03}.wav"), str(ref)],
                       check=True)
        assert (out / f"f{i:03}.wav").read_bytes() == ref.read_bytes()


def test_worker_killed_mid_run(dask, tmp_path, vemo_eq):
    """A worker killed by its PID while it equalizes: its files go to the
    other worker that runs vemo, never to the one beside that cannot import
    it, and every output is whole and vemo-eq's."""
    victim = dask.worker()
    dask.worker()
    dask.worker(env=ENV_WITHOUT_VEMO)
    dask.wait_for_workers(3)
    count = 60
    src = small_collection(tmp_path / "in", count, seconds=1.0)
    out = tmp_path / "out"
    status, said, err = run_and_kill(dask, src, out, victim)
    assert status == 0, err
    assert f"{count} of {count} files equalized, 0 failed" in said
    check_whole(src, out, count, vemo_eq, tmp_path)


def test_files_wait_for_a_worker_that_joins(dask, tmp_path, vemo_eq):
    """The only worker that runs vemo killed, one that cannot import it
    left: the files wait for a worker that runs vemo (none goes to the
    other), and go on when one joins within --timeout."""
    victim = dask.worker()
    dask.worker(env=ENV_WITHOUT_VEMO)
    dask.wait_for_workers(2)
    count = 40
    src = small_collection(tmp_path / "in", count, seconds=1.0)
    out = tmp_path / "out"
    status, said, err = run_and_kill(dask, src, out, victim, then=dask.worker)
    assert status == 0, err
    assert f"{count} of {count} files equalized, 0 failed" in said
    check_whole(src, out, count, vemo_eq, tmp_path)


def test_every_worker_gone(dask, tmp_path):
    """When the last worker dies and none comes back within --timeout, the
    batch ends with one line and exit 4 instead of waiting for ever."""
    only = dask.worker()
    dask.wait_for_workers(1)
    src = small_collection(tmp_path / "in", 40, seconds=1.0)
    proc = subprocess.Popen([sys.executable, "-m", "vemo.batch", str(src), str(tmp_path / "out"),
                             "--scheduler", dask.address, "--timeout", "2"],
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    assert " -> " in proc.stdout.readline()
    os.kill(only.pid, signal.SIGKILL)
    _, err = proc.communicate(timeout=60)
    assert proc.returncode == 4
    assert only_line(err).startswith(f"vemo.batch: every worker left the scheduler at "
                                     f"{dask.address} and none came back within 2 s; start "
                                     "workers with")
