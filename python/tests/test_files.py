"""vemo.equalize_file against vemo-eq, its errors and its safety rules."""
import io
import os
import stat
import subprocess
import sys
import threading

import numpy as np
import pytest
import soundfile as sf

import vemo


def write_input(path, frames, channels, rate, subtype="PCM_16", seed=0, **tags):
    rng = np.random.default_rng(seed)
    x = np.clip(rng.normal(0, 7000, (frames, channels)), -32768, 32767).astype(np.int16)
    x[100:140] = 32767  # full scale, so the boosts saturate
    if subtype in ("FLOAT", "DOUBLE"):
        data = x / 32768.0
        data[200:210] = 1.7  # beyond full scale
    else:
        data = x
    with sf.SoundFile(path, "w", rate, channels, subtype) as f:
        for k, v in tags.items():
            setattr(f, k, v)
        f.write(data)


def vemo_eq_args(kw):
    args = []
    if "bands" in kw:
        args += ["--bands", str(kw["bands"])]
    if kw.get("preset") is not None:
        args += ["--preset", str(kw["preset"])]
    if "target" in kw:
        args += ["--target", ",".join(str(v) for v in kw["target"])]
        if "preamp" in kw:
            args += ["--target-preamp", str(kw["preamp"])]
    elif "preamp" in kw:
        args += ["--preamp", str(kw["preamp"])]
    if "levels" in kw:
        args += ["--levels", ",".join(str(v) for v in kw["levels"])]
    if kw.get("float_output"):
        args += ["--float"]
    if "format" in kw:
        args += ["--format", kw["format"]]
    return args


def without_peak_time(data):
    """The file's bytes with the time in its PEAK chunk blanked: libsndfile
    stamps the chunk of a float WAV or AIFF with the second it was written
    (a version and that time, then each channel's peak). Every other byte,
    the peaks among them, stays."""
    if data[:4] in (b"RIFF", b"FORM"):
        order = "little" if data[:4] == b"RIFF" else "big"
        out, at = bytearray(data), 12
        while at + 8 <= len(data):
            size = int.from_bytes(data[at + 4:at + 8], order)
            if data[at:at + 4] == b"PEAK" and size >= 8:
                out[at + 12:at + 16] = bytes(4)
            at += 8 + size + (size & 1)
        return bytes(out)
    return data


def listing(folder):
    return sorted(os.listdir(folder))


# name, input (channels, rate, subtype, extension), output name, settings
SAME_AS_TOOL = [
    ("wav-stereo-preset4", (2, 44100, "PCM_16", "wav"), "out.wav", dict(preset=4)),
    ("wav-mono-22050-forced10", (1, 22050, "PCM_16", "wav"), "out.wav",
     dict(bands=25, preset=2, levels=[3, 3, 3])),
    ("flac-48000-31bands", (2, 48000, "PCM_16", "flac"), "out.flac",
     dict(bands=31, preamp=-3.0, levels=[12, 12, 6, 0, -6])),
    ("wav24-kept", (2, 44100, "PCM_24", "wav"), "out.wav", dict(bands=15, preset=0)),
    ("wav-to-flac-by-extension", (1, 16000, "PCM_16", "wav"), "out.flac", dict(preset=1)),
    ("aiff-format-option", (2, 32000, "PCM_16", "aiff"), "out.bin",
     dict(preset=3, format="wav")),
    ("float-output", (2, 8000, "PCM_16", "wav"), "out.wav",
     dict(preset=4, preamp=6.0, float_output=True)),
    ("no-extension-like-input", (2, 44100, "PCM_16", "flac"), "out", dict(preset=4)),
    ("float32-input", (2, 44100, "FLOAT", "wav"), "out.wav", dict(preset=4)),
    ("float64-input", (1, 48000, "DOUBLE", "wav"), "out.flac", dict(bands=25, preamp=3.0)),
    # Each channel on a mono context of its own, with its own dither table.
    ("six-channels", (6, 48000, "PCM_16", "wav"), "out.wav", dict(bands=15, preset=3)),
    ("target-31bands", (2, 44100, "PCM_16", "wav"), "out.wav",
     dict(bands=31, preamp=-4.5, target=[12, 12, 12, -12, -12, -12, 3, 0, 20, -20])),
    ("target-22050-forced10", (1, 22050, "PCM_16", "flac"), "out.flac",
     dict(bands=15, target=[6, 3, 0, -3, -6, 1, 2, 3, 4, 5])),
]


@pytest.mark.parametrize("name,inp,out,kw", SAME_AS_TOOL, ids=[c[0] for c in SAME_AS_TOOL])
def test_same_file_as_vemo_eq(tmp_path, vemo_eq, name, inp, out, kw):
    channels, rate, subtype, ext = inp
    src = str(tmp_path / f"in.{ext}")
    write_input(src, 20000, channels, rate, subtype, title="A title", artist="Somebody")
    ref = str(tmp_path / f"ref-{out}")
    tool = subprocess.run([vemo_eq, *vemo_eq_args(kw), src, ref], check=True,
                          capture_output=True, text=True)
    dst = str(tmp_path / out)
    result = vemo.equalize_file(src, dst, **kw)
    assert result[:6] == (src, dst, 20000, rate, channels,
                          10 if rate == 22050 else kw.get("bands", 10))
    # The notes vemo-eq prints, in the words of equalize_file's arguments.
    said = [line[len("vemo-eq: note: "):] for line in tool.stderr.splitlines()]
    assert len(result.notes) == len(said) and all("--" not in n for n in result.notes)
    # Byte for byte: the samples, the format, the header and the copied tags,
    # all but the second each file was written (float files say it).
    with open(ref, "rb") as a, open(dst, "rb") as b:
        assert without_peak_time(a.read()) == without_peak_time(b.read())
    # Deeper inputs keep their depth where the output holds it (FLAC: 24 bits).
    kept = "PCM_24" if dst.endswith(".flac") and subtype in ("FLOAT", "DOUBLE") else subtype
    info = sf.info(dst)
    assert info.subtype == ("FLOAT" if kw.get("float_output") else kept)
    with sf.SoundFile(dst) as f:
        assert (f.title, f.artist) == ("A title", "Somebody")
    assert listing(tmp_path) == sorted([os.path.basename(src), os.path.basename(ref), out])


# (input: channels, rate, format, subtype, extension), output name
LOSSY = [
    ((2, 48000, "WAV", "PCM_16", "wav"), "out.mp3"),
    ((2, 48000, "WAV", "PCM_16", "wav"), "out.ogg"),
    ((2, 48000, "WAV", "PCM_16", "wav"), "out.opus"),
    # Decoded as floats, beyond full scale where the input was.
    ((2, 44100, "MP3", "MPEG_LAYER_III", "mp3"), "out.wav"),
    ((1, 22050, "OGG", "VORBIS", "ogg"), "out.wav"),
    ((2, 48000, "OGG", "OPUS", "opus"), "out.flac"),
]


@pytest.mark.parametrize("inp,out", LOSSY, ids=[f"{i[4]}-{o}" for i, o in LOSSY])
def test_lossy_files_are_vemo_eqs(tmp_path, vemo_eq, inp, out):
    """Lossy outputs get vemo-eq's encoder input (MP3 byte for byte; Ogg
    streams have random serial numbers, so Vorbis and Opus decode alike);
    lossy inputs are decoded as floats by the same rule."""
    channels, rate, major, subtype, ext = inp
    src = str(tmp_path / f"in.{ext}")
    if major == "WAV":
        write_input(src, 20000, channels, rate)
    else:
        t = np.arange(20000) / rate
        loud = np.where(np.sin(2 * np.pi * 110 * t) > 0, 0.999, -0.999)  # decodes past 1.0
        sf.write(src, np.repeat(loud[:, None], channels, axis=1), rate, format=major,
                 subtype=subtype)
    ref = tmp_path / f"ref-{out}"
    subprocess.run([vemo_eq, "-q", "--preset", "4", src, str(ref)], check=True)
    vemo.equalize_file(src, str(tmp_path / out), preset=4)
    if not out.endswith((".ogg", ".opus")):
        assert (tmp_path / out).read_bytes() == ref.read_bytes()
    else:
        assert np.array_equal(sf.read(str(tmp_path / out))[0], sf.read(str(ref))[0])


def test_format_names_are_vemo_eqs(vemo_eq):
    """The module lists the names vemo-eq --format takes."""
    help_text = subprocess.run([vemo_eq, "--help"], capture_output=True, text=True,
                               check=True).stdout
    names = help_text.split("(all: ", 1)[1].split(")", 1)[0]
    assert list(vemo.files.FORMAT_NAMES) == [n.strip() for n in names.split(",")]


def test_notes_speak_of_arguments(tmp_path):
    """What vemo-eq notes names its options; equalize_file's notes name its
    arguments."""
    src = str(tmp_path / "in.wav")
    write_input(src, 3000, 2, 22050)
    notes = vemo.equalize_file(src, str(tmp_path / "out.wav"), bands=31, preset=4).notes
    assert any(n.endswith("which always runs 10 bands; bands=31 does not apply") for n in notes)
    assert any(" samples clipped " in n and "; preamp=-" in n for n in notes), notes


@pytest.mark.parametrize("subtype", ["FLOAT", "DOUBLE"])
def test_float_file_is_quantized_like_arrays(tmp_path, subtype):
    """Float files are read as floats and reduced to 16 bits by the rule
    Equalizer.process reduces float arrays by (saturating, with a note, as
    vemo-eq does); the output keeps the float format, written from the
    library's float output."""
    src = str(tmp_path / "in.wav")
    write_input(src, 9000, 2, 44100, subtype)
    data, _ = sf.read(src, dtype="float64", always_2d=True)
    with vemo.Equalizer(preset=4) as eq:
        want = eq.process_float(vemo._vemo._quantize(data), normalize=True)
    assert np.abs(want).max() > 0.3  # the full-scale input was not lost
    notes = vemo.equalize_file(src, str(tmp_path / "out.wav"), preset=4).notes
    assert any("beyond full scale clipped" in n for n in notes), notes
    got, _ = sf.read(str(tmp_path / "out.wav"), dtype="float64", always_2d=True)
    assert sf.info(str(tmp_path / "out.wav")).subtype == subtype
    assert np.array_equal(got, want)


def test_existing_output_is_replaced_keeping_its_mode(tmp_path):
    src = str(tmp_path / "in.wav")
    write_input(src, 1000, 1, 44100)
    dst = tmp_path / "out.wav"
    dst.write_bytes(b"old")
    os.chmod(dst, 0o640)
    vemo.equalize_file(src, str(dst), preset=1)
    assert sf.info(str(dst)).frames == 1000
    assert stat.S_IMODE(os.stat(dst).st_mode) == 0o640
    new = tmp_path / "new.wav"
    old_umask = os.umask(0o027)
    try:
        vemo.equalize_file(src, str(new))
    finally:
        os.umask(old_umask)
    assert stat.S_IMODE(os.stat(new).st_mode) == 0o640


def test_output_through_a_symlink(tmp_path):
    """A link is written through: its final target is replaced, the link
    stays; a dangling link makes its target."""
    src = str(tmp_path / "in.wav")
    write_input(src, 500, 2, 44100)
    (tmp_path / "real").mkdir()
    target = tmp_path / "real" / "out.wav"
    target.write_bytes(b"old")
    os.symlink(target, tmp_path / "hop.wav")
    os.symlink(tmp_path / "hop.wav", tmp_path / "link.wav")
    vemo.equalize_file(src, str(tmp_path / "link.wav"), preset=4)
    assert os.path.islink(tmp_path / "link.wav") and os.path.islink(tmp_path / "hop.wav")
    assert sf.info(str(target)).frames == 500
    os.symlink(tmp_path / "real" / "new.wav", tmp_path / "dangling.wav")
    vemo.equalize_file(src, str(tmp_path / "dangling.wav"))
    assert sf.info(str(tmp_path / "real" / "new.wav")).frames == 500
    assert listing(tmp_path / "real") == ["new.wav", "out.wav"]


def test_paths_of_every_kind(tmp_path):
    """str, bytes and path objects name the files alike."""
    src = tmp_path / "in.wav"
    write_input(str(src), 300, 1, 44100)
    a = vemo.equalize_file(src, tmp_path / "a.wav", preset=2)
    b = vemo.equalize_file(os.fsencode(src), os.fsencode(tmp_path / "b.wav"), preset=2)
    assert (a.src, b.dst) == (str(src), str(tmp_path / "b.wav"))
    assert (tmp_path / "a.wav").read_bytes() == (tmp_path / "b.wav").read_bytes()


def failing_cases(tmp_path):
    """(what, src, dst, kwargs, exception, message); dst never appears."""
    good = str(tmp_path / "in.wav")
    write_input(good, 1000, 2, 44100)
    slow = str(tmp_path / "slow.wav")
    write_input(slow, 100, 1, 11025)
    write_input(str(tmp_path / "low.wav"), 100, 1, 22050)
    text = tmp_path / "text.wav"
    text.write_text("not audio\n")
    folder = tmp_path / "folder"
    folder.mkdir()
    loop = tmp_path / "loop.wav"
    os.symlink(loop, loop)
    hard = tmp_path / "hard.wav"
    os.link(good, hard)
    huge = str(tmp_path / "huge.w64")
    write_w64_claiming(huge, 4_500_000_000)
    out = str(tmp_path / "out.wav")
    return [
        ("missing input", str(tmp_path / "nope.wav"), out, {}, FileNotFoundError, "no such file"),
        ("input is a folder", str(folder), out, {}, IsADirectoryError, "is a folder"),
        ("not audio", str(text), out, {}, ValueError, "not an audio file libsndfile can read"),
        ("11025 Hz", slow, out, {}, ValueError, "sample rate 11025 Hz is not supported; vemo "
         "takes .* \\(resample=True converts to 44100 Hz and back\\)"),
        ("resample not a flag", good, out, dict(resample="yes"), TypeError,
         "resample must be True or False, not str"),
        ("bad band count", good, out, dict(bands=12), ValueError, "bands must be"),
        ("bad preset", good, out, dict(preset=9), ValueError, "preset must be"),
        ("too many levels", good, out, dict(levels=[1] * 11), ValueError,
         "levels has 11 entries; this equalizer runs 10 bands"),
        ("too many levels at 22050 Hz", str(tmp_path / "low.wav"), out,
         dict(bands=15, levels=[1] * 11), ValueError,
         "22050 Hz always runs 10 bands, but levels gives 11"),
        ("too many targets", good, out, dict(target=[1] * 11), ValueError,
         "target has 11 entries; this equalizer runs 10 bands"),
        ("target and preset", good, out, dict(preset=4, target=[1]), ValueError,
         "give preset or target, not both"),
        ("output is the input", good, good, {}, OSError, "is the input file"),
        ("output is the input by a hard link", good, str(hard), {}, OSError,
         "is the input file"),
        ("output is a folder", good, str(folder), {}, IsADirectoryError, "is a folder"),
        ("output ends in /", good, str(folder) + "/", {}, OSError, "not a file name"),
        ("format not a name", good, out, dict(format=3), TypeError, "format must be a format name"),
        ("output is a loop of links", good, str(loop), {}, OSError, "Too many levels of symbolic links"),
        ("output folder missing", good, str(tmp_path / "no" / "out.wav"), {}, FileNotFoundError,
         "does not exist"),
        ("unknown format", good, out, dict(format="xyz"), ValueError, "format 'xyz' is not known"),
        ("float into FLAC", good, str(tmp_path / "out.flac"), dict(float_output=True),
         ValueError, "^float_output=True: .*out.flac is FLAC \\(from its extension\\), which "
                    "cannot hold 32-bit float"),
        ("float into FLAC by name", good, out, dict(float_output=True, format="flac"),
         ValueError, "is FLAC \\(from format='flac'\\)"),
        ("extension of no format", good, str(tmp_path / "out.eq"), {}, ValueError,
         "'.eq' is not the extension of a format .*; name one with format=NAME"),
        ("stereo into HTK", good, str(tmp_path / "out.htk"), {}, ValueError,
         "cannot hold 16-bit stereo audio at 44100 Hz"),
        ("Opus at 44100 Hz", good, str(tmp_path / "out.opus"), {}, ValueError,
         "Opus takes 8000, 12000, 16000, 24000 and 48000 Hz"),
        ("WAV beyond 4 GB", huge, out, {}, ValueError,
         "WAV holds at most 4 GB of samples; write rf64, w64, caf or flac"),
    ]


def write_w64_claiming(path, data_bytes):
    """A stereo 16-bit W64 file whose header claims `data_bytes` bytes of
    samples: a sparse file, so no disk is used."""
    write_input(path, 1, 2, 44100)
    data = bytearray(open(path, "rb").read())
    at = data.find(b"data\xf3\xac\xd3\x11")
    assert at > 0, "no W64 data chunk"
    chunk = 24 + data_bytes
    data[16:24] = (at + chunk).to_bytes(8, "little")
    data[at + 16:at + 24] = chunk.to_bytes(8, "little")
    with open(path, "wb") as f:
        f.write(data[:at + 24])
    os.truncate(path, at + chunk)


def test_refusals(tmp_path):
    for what, src, dst, kw, exc, message in failing_cases(tmp_path):
        before = listing(tmp_path)
        snapshot = os.lstat(dst) if os.path.lexists(dst) else None
        with pytest.raises(exc, match=message):
            vemo.equalize_file(src, dst, **kw)
        assert listing(tmp_path) == before, what
        if snapshot is not None:
            assert os.lstat(dst).st_mtime_ns == snapshot.st_mtime_ns, what


def test_failed_write_keeps_the_old_output(tmp_path):
    """A write that fails part way (here: a file-size limit) is reported,
    removes the temporary file and leaves the old output as it was."""
    src = str(tmp_path / "in.wav")
    write_input(src, 100000, 2, 44100)
    dst = tmp_path / "out.wav"
    dst.write_bytes(b"old output")
    script = (
        "import resource, signal, sys, vemo\n"
        "signal.signal(signal.SIGXFSZ, signal.SIG_IGN)\n"
        "resource.setrlimit(resource.RLIMIT_FSIZE, (50000, 50000))\n"
        "try:\n"
        "    vemo.equalize_file(sys.argv[1], sys.argv[2], preset=4)\n"
        "except OSError as e:\n"
        "    print('OSError', e)\n"
    )
    run = subprocess.run([sys.executable, "-c", script, src, str(dst)], capture_output=True,
                         text=True, check=True)
    assert run.stdout.startswith("OSError ") and "write failed" in run.stdout, run.stdout
    assert dst.read_bytes() == b"old output"
    assert listing(tmp_path) == ["in.wav", "out.wav"]


def test_fifo_output_is_a_stream(tmp_path):
    """An output that is a FIFO is written as a stream, as vemo-eq writes it."""
    src = str(tmp_path / "in.wav")
    write_input(src, 5000, 2, 44100)
    fifo = str(tmp_path / "fifo")
    os.mkfifo(fifo)
    got = []
    reader = threading.Thread(target=lambda: got.append(open(fifo, "rb").read()))
    reader.start()
    vemo.equalize_file(src, fifo, preset=4, format="wav")
    reader.join()
    vemo.equalize_file(src, str(tmp_path / "file.wav"), preset=4)
    stream, _ = sf.read(io.BytesIO(got[0]), dtype="int16")
    assert np.array_equal(stream, sf.read(str(tmp_path / "file.wav"), dtype="int16")[0])


def test_resample(tmp_path, vemo_eq):
    """resample=True is vemo-eq --resample, byte for byte, with its note."""
    src = str(tmp_path / "in.wav")
    write_input(src, 4000, 1, 11025)
    ref = str(tmp_path / "ref.wav")
    subprocess.run([vemo_eq, "-q", "--resample", "--preset", "2", src, ref], check=True)
    result = vemo.equalize_file(src, str(tmp_path / "out.wav"), preset=2, resample=True)
    assert (tmp_path / "out.wav").read_bytes() == open(ref, "rb").read()
    assert any("not the library's exact output" in n for n in result.notes)


def test_threads_equalize_files_at_once(tmp_path):
    """The pipeline runs without the GIL: files on several threads give the
    bytes each gives alone."""
    src = str(tmp_path / "in.wav")
    write_input(src, 30000, 2, 44100)
    vemo.equalize_file(src, str(tmp_path / "alone.wav"), bands=31, preset=3)
    threads = [threading.Thread(target=vemo.equalize_file,
                                args=(src, str(tmp_path / f"t{i}.wav")),
                                kwargs=dict(bands=31, preset=3)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    alone = (tmp_path / "alone.wav").read_bytes()
    assert all((tmp_path / f"t{i}.wav").read_bytes() == alone for i in range(4))
