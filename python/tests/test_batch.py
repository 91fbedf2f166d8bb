"""python -m vemo.batch on a LocalCluster: every output against vemo-eq's."""
import os
import subprocess
import sys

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
BROKEN = "sub/broken.wav"
IGNORED = [".hidden.wav", "notes.txt", ".cache/i.wav", "README"]
SETTINGS = ["--bands", "15", "--preset", "4", "--preamp", "-2", "--levels", "6,6,-3"]


@pytest.fixture(scope="module")
def collection(tmp_path_factory):
    root = tmp_path_factory.mktemp("collection")
    rng = np.random.default_rng(7)
    for rel, channels, rate, subtype, frames in FILES:
        path = root / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        x = np.clip(rng.normal(0, 8000, (frames, channels)), -32768, 32767).astype(np.int16)
        x[10:20] = 32767
        sf.write(str(path), x, rate, subtype=subtype)
    (root / BROKEN).write_text("not audio")
    for rel in IGNORED:
        (root / rel).parent.mkdir(parents=True, exist_ok=True)
        (root / rel).write_text("left alone")
    return root


def run_batch_cli(*args):
    return subprocess.run([sys.executable, "-m", "vemo.batch", *args], capture_output=True,
                          text=True, timeout=120)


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
    run = run_batch_cli(str(collection), str(out), *SETTINGS, "--workers", "2")
    assert run.returncode == 1, run.stderr
    broken = str(collection / BROKEN)
    assert (f"vemo.batch: FAILED after 2 attempts: {broken}: not an audio file libsndfile "
            "can read") in run.stderr
    assert (f"vemo.batch: {len(FILES)} of {len(FILES) + 1} files equalized, 1 failed;"
            in run.stdout)
    assert "on 2 workers" in run.stdout and f"  failed: {broken}: " in run.stdout
    assert "Compute Failed" not in run.stderr
    check_against_vemo_eq(vemo_eq, collection, out, tmp_path)


def test_existing_scheduler_and_skipping(collection, tmp_path, vemo_eq):
    from distributed import Client, LocalCluster

    out = tmp_path / "out"
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=None) as cluster, Client(cluster) as client:
        pairs = batch.find_audio_files(str(collection), str(out))
        assert [os.path.relpath(s, collection) for s, _ in pairs] == sorted(
            [rel for rel, *_ in FILES] + [BROKEN])
        # Settings no file could take are refused before any task runs.
        with pytest.raises(ValueError, match="levels has 16 entries; this equalizer runs 15"):
            batch.run_batch(pairs, batch.Settings(bands=15, levels=(1.0,) * 16), client)
        settings = batch.Settings(bands=15, preset=4, preamp=-2.0, levels=(6.0, 6.0, -3.0))
        summary = batch.run_batch(pairs, settings, client)
        assert summary.workers == 2
        assert [(os.path.relpath(r.src, collection), r.ok, r.attempts) for r in summary.failed] \
            == [(BROKEN, False, 2)]
        frames = {rel: f for rel, _, _, _, f in FILES}
        assert {os.path.relpath(r.src, collection): (r.frames, r.attempts)
                for r in summary.results if r.ok} == {k: (f, 1) for k, f in frames.items()}
        check_against_vemo_eq(vemo_eq, collection, out, tmp_path)

        # A target, through the command line on the same cluster: the levels
        # vemo-eq --target finds for each file's rate.
        target = ["--bands", "15", "--target", "6,6,3,0,-3", "--target-preamp", "-3"]
        run = run_batch_cli(str(collection), str(tmp_path / "target"), *target, "-q",
                            "--scheduler", cluster.scheduler_address)
        assert run.returncode == 1 and "1 failed" in run.stdout, run.stderr
        check_against_vemo_eq(vemo_eq, collection, tmp_path / "target", tmp_path / "t", target)

        # Again through the command line on the same cluster: only the file
        # without an output is tried.
        run = run_batch_cli(str(collection), str(out), *SETTINGS, "--skip-existing",
                            "--scheduler", cluster.scheduler_address, "-q")
        assert run.returncode == 1, run.stderr
        assert (f"0 of 1 files equalized, 1 failed, {len(FILES)} skipped (output exists)"
                in run.stdout)


def test_format_changes_extension(collection, tmp_path):
    pairs = batch.find_audio_files(str(collection), str(tmp_path / "o"), "flac")
    assert all(d.endswith(".flac") for _, d in pairs)
    assert os.path.join(str(tmp_path / "o"), "sub", "f.flac") in [d for _, d in pairs]


@pytest.mark.parametrize("args,message", [
    (["--bands", "12"], "bands must be 10, 15, 25 or 31, not 12"),
    (["--preset", "7"], "preset must be 0 to 4 or None, not 7"),
    (["--levels", "1,x"], "--levels: '1,x' is not a list of dB values like 3,-2.5,0 ('x' is"),
    (["--levels", "1,20.5"], "--levels: 20.5 dB is out of range (-20 to +20 dB)"),
    (["--preamp", "-21"], "--preamp: -21 dB is out of range (-20 to +20 dB)"),
    (["--preamp", "nan"], "--preamp: 'nan' is not a number of dB"),
    (["--levels", ",".join(["1"] * 11)], "levels has 11 entries"),
    (["--format", "xyz"], "--format 'xyz' is not known"),
    (["--workers", "0"], "--workers must be at least 1"),
    (["--target", "1,2", "--preset", "4"], "--target replaces --preset; give --target-preamp"),
    (["--target", "1,25"], "--target: 25 dB is out of range (-20 to +20 dB)"),
    (["--target-preamp", "3"], "--target-preamp goes with --target"),
])
def test_bad_command_lines(collection, tmp_path, args, message):
    run = run_batch_cli(str(collection), str(tmp_path / "o"), *args)
    assert run.returncode == 2 and message in run.stderr, run.stderr
    assert not (tmp_path / "o").exists()


def test_bad_folders(collection, tmp_path):
    run = run_batch_cli(str(tmp_path / "missing"), str(tmp_path / "o"))
    assert run.returncode == 2 and "no such folder" in run.stderr
    run = run_batch_cli(str(collection), str(collection))
    assert run.returncode == 2 and "OUT_DIR is IN_DIR" in run.stderr
    empty = tmp_path / "empty"
    empty.mkdir()
    run = run_batch_cli(str(empty), str(tmp_path / "o"))
    assert run.returncode == 0 and "no audio files to equalize" in run.stdout
