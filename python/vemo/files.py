"""Equalizing audio files, with the same bits and the same safety rules as
the vemo-eq tool: libsndfile (through soundfile) reads and writes, and the
output takes its name only when everything was written."""
from __future__ import annotations

import errno
import os
import secrets
import stat
from typing import NamedTuple, Optional, Sequence, Tuple, Union

import numpy as np

from . import _vemo
from ._vemo import Equalizer

try:
    import soundfile
except ImportError:  # only equalize_file needs it
    soundfile = None

PathLike = Union[str, "os.PathLike[str]"]

# Frames read, equalized and written at a time; the output does not depend on it.
_BLOCK_FRAMES = 4096

# The output format names vemo-eq knows (for format= and for the output's
# extension), in its order: libsndfile major format, and the subtype of
# 16-bit output (None: 16-bit PCM). python.files checks them against
# vemo-eq --help.
_FORMATS = {
    "wav": ("WAV", None), "wave": ("WAV", None), "wavex": ("WAVEX", None),
    "aiff": ("AIFF", None), "aif": ("AIFF", None), "aifc": ("AIFF", None),
    "flac": ("FLAC", None),
    "ogg": ("OGG", "VORBIS"), "oga": ("OGG", "VORBIS"), "opus": ("OGG", "OPUS"),
    "mp3": ("MP3", "MPEG_LAYER_III"),
    "caf": ("CAF", None), "w64": ("W64", None), "rf64": ("RF64", None),
    "au": ("AU", None), "snd": ("AU", None), "voc": ("VOC", None), "paf": ("PAF", None),
    "sf": ("IRCAM", None), "ircam": ("IRCAM", None), "iff": ("SVX", None), "svx": ("SVX", None),
    "mat": ("MAT5", None), "pvf": ("PVF", None), "htk": ("HTK", None),
    "avr": ("AVR", None), "nist": ("NIST", None), "sph": ("NIST", None),
}
# Lossy outputs are written from floats (16-bit value / 32768, exact), as
# vemo-eq writes them: libsndfile 1.2.0's MP3 encoder garbles 16-bit input.
_LOSSY = {"VORBIS", "OPUS", "MPEG_LAYER_I", "MPEG_LAYER_II", "MPEG_LAYER_III"}
_OPUS_RATES = (8000, 12000, 16000, 24000, 48000)
# Float files are read as floats and quantized as Equalizer.process does,
# as vemo-eq reads them; so are the lossy formats, whose decoders give
# floats (often beyond full scale: libsndfile's own 16-bit reading of MP3
# wraps those around). Every other subtype is read as 16-bit by libsndfile.
_FLOAT_SUBTYPES = {"FLOAT", "DOUBLE", "MPEG_LAYER_I", "MPEG_LAYER_II", "MPEG_LAYER_III",
                   "VORBIS", "OPUS"}

AUDIO_EXTENSIONS = frozenset(_FORMATS)

# Formats whose header sizes are 32 bits: libsndfile writes more than that
# with the sizes wrapped around and no error, so, as vemo-eq does, such an
# output is refused (with room left for the header itself).
_SIZES_32_BIT = {"WAV", "WAVEX", "AIFF", "SVX"}
_MAX_SAMPLE_BYTES_32_BIT = 0xFFFFFFFF - (1 << 20)

# The sample rates the module takes (the library's and 88200 to 192000), Hz.
_RATES = sorted({layout[1] for layout in _vemo._layouts()})


class Equalized(NamedTuple):
    """What equalize_file did."""
    src: str
    dst: str
    frames: int     # frames per channel
    rate: int       # Hz
    channels: int
    bands: int      # bands the equalizer ran


def _extension(path: str) -> str:
    base = os.path.basename(path)
    dot = base.rfind(".")
    return base[dot + 1:].lower() if dot > 0 else ""


def _output_format(dst: str, fmt: Optional[str], info_format: str, info_subtype: str,
                   float_output: bool, channels: int, rate: int):
    major = info_format
    subtype = info_subtype if info_subtype in _LOSSY else None
    what = "like the input"
    entry = None
    if fmt is not None:
        entry = _FORMATS.get(fmt.lower())
        if entry is None:
            raise ValueError(f"format {fmt!r} is not known; use one of {', '.join(_FORMATS)}")
        what = f"from format={fmt!r}"
    else:
        entry = _FORMATS.get(_extension(dst))
        if entry is not None:
            what = "from its extension"
    if entry is None:
        # Like the input, when it is a format vemo-eq writes.
        known = [e for e in _FORMATS.values()
                 if e[0] == major and (major != "OGG" or e[1] == info_subtype)]
        if not known:
            raise ValueError(f"{dst}: {major} (like the input) is not a format vemo-eq writes; "
                             "choose one with format=")
        entry = known[0]
    major, subtype = entry
    if float_output:
        if not _format_holds(major, "FLOAT", channels, rate):
            raise ValueError(f"{dst}: {major} ({what}) cannot hold 32-bit float samples; "
                             "write wav, aiff, caf, w64, rf64 or au")
        return major, "FLOAT"
    subtype = subtype or "PCM_16"
    kind = {1: "mono", 2: "stereo"}.get(channels, f"{channels}-channel")
    layout = f"16-bit {kind} audio at {rate} Hz"
    if subtype == "OPUS" and rate not in _OPUS_RATES:
        raise ValueError(f"{dst}: Opus ({what}) cannot hold {layout}; Opus takes "
                         f"{', '.join(map(str, _OPUS_RATES[:-1]))} and {_OPUS_RATES[-1]} Hz "
                         "(write flac or ogg)")
    if not _format_holds(major, subtype, channels, rate):
        raise ValueError(f"{dst}: {major} ({what}) cannot hold {layout}")
    return major, subtype


def _format_holds(major: str, subtype: str, channels: int, rate: int) -> bool:
    """True when libsndfile can write this format with these channels and
    rate (soundfile's public check_format() ignores the last two)."""
    try:
        info = soundfile._ffi.new("SF_INFO*")
        info.format = soundfile._format_int(major, subtype, None)
        info.channels = channels
        info.samplerate = rate
        return bool(soundfile._snd.sf_format_check(info))
    except AttributeError:
        return soundfile.check_format(major, subtype)
    except (ValueError, TypeError):
        return False


def _open_input(src: str) -> soundfile.SoundFile:
    if os.path.isdir(src):
        raise IsADirectoryError(f"{src}: is a folder, not an audio file")
    if not os.path.exists(src):
        raise FileNotFoundError(f"{src}: no such file")
    if not os.access(src, os.R_OK):
        raise PermissionError(f"{src}: cannot be read: permission denied")
    try:
        return soundfile.SoundFile(src)
    except soundfile.LibsndfileError as e:
        raise ValueError(f"{src}: not an audio file libsndfile can read "
                         f"({getattr(e, 'error_string', e)})") from None


class _AtomicFile:
    """A file that appears at dst, replacing what is there, only on commit().

    The data goes to an unnamed file in dst's folder (O_TMPFILE), which
    takes a name only when complete, so nothing is left behind whatever ends
    the process; where the filesystem has no unnamed files, to a hidden
    `.NAME.vemo-XXXXXXXX` beside dst, removed on failure. A dst that is a
    symbolic link is written through: the file replaced is the link's final
    target, and the link stays a link."""

    def __init__(self, dst: str):
        if dst.endswith("/") and os.path.isdir(dst):
            raise IsADirectoryError(f"{dst}: is a folder, not a file")
        if not dst or dst.endswith("/"):
            raise ValueError(f"{dst!r}: not a file name")
        target = dst
        if os.path.islink(dst):
            target = os.path.realpath(dst)
            if os.path.islink(target):
                raise OSError(errno.ELOOP, f"{dst}: is a loop of symbolic links")
        self.dst = target
        self.mode: Optional[int] = None
        try:
            st = os.lstat(target)
        except FileNotFoundError:
            pass
        else:
            if stat.S_ISDIR(st.st_mode):
                raise IsADirectoryError(f"{dst}: is a folder, not a file")
            if not stat.S_ISREG(st.st_mode):
                raise FileExistsError(f"{dst}: exists and is not a regular file; "
                                      "equalize_file replaces regular files only")
            # A file we may not write stays as it is, even though the
            # folder would let us replace it.
            if not os.access(target, os.W_OK):
                raise PermissionError(f"{dst}: cannot be written: permission denied")
            self.mode = stat.S_IMODE(st.st_mode)
        self.folder = os.path.dirname(target) or "."
        if not os.path.isdir(self.folder):
            raise FileNotFoundError(f"{dst}: cannot be written: folder '{self.folder}' "
                                    "does not exist")
        self.temp = ""
        self.fd = self._open_unnamed()
        if self.fd < 0:
            self.temp, self.fd = self._create_named()

    def _open_unnamed(self) -> int:
        """An unnamed file in the folder (0666 less the umask, as a new file
        gets), or -1 where there are none or they cannot be given a name."""
        if not hasattr(os, "O_TMPFILE"):
            return -1
        try:
            fd = os.open(self.folder, os.O_TMPFILE | os.O_WRONLY | os.O_CLOEXEC, 0o666)
        except OSError:
            return -1
        if not os.path.exists(f"/proc/self/fd/{fd}"):
            os.close(fd)
            return -1
        return fd

    def _create_named(self) -> Tuple[str, int]:
        base = os.path.basename(self.dst)
        while True:
            temp = os.path.join(self.folder, f".{base}.vemo-{secrets.token_hex(4)}")
            try:
                return temp, os.open(temp, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_CLOEXEC,
                                     0o666)
            except FileExistsError:
                continue
            except OSError as e:
                raise type(e)(e.errno, f"{self.dst}: cannot be written in '{self.folder}': "
                                       f"{e.strerror}") from None

    def commit(self) -> None:
        if self.mode is not None:
            os.fchmod(self.fd, self.mode)
        os.fsync(self.fd)
        if not self.temp:
            # Names the unnamed file beside dst, then moves it over dst.
            base = os.path.basename(self.dst)
            fds = os.open("/proc/self/fd", os.O_RDONLY | os.O_DIRECTORY | os.O_CLOEXEC)
            try:
                while True:
                    temp = os.path.join(self.folder, f".{base}.vemo-{secrets.token_hex(4)}")
                    try:
                        # linkat(AT_SYMLINK_FOLLOW) of the descriptor's entry.
                        os.link(str(self.fd), temp, src_dir_fd=fds, follow_symlinks=True)
                        break
                    except FileExistsError:
                        continue
            finally:
                os.close(fds)
            self.temp = temp
        fd, self.fd = self.fd, -1
        os.close(fd)
        os.rename(self.temp, self.dst)
        self.temp = ""

    def discard(self) -> None:
        if self.fd >= 0:
            os.close(self.fd)
            self.fd = -1
        if self.temp:
            try:
                os.unlink(self.temp)
            except FileNotFoundError:
                pass
            self.temp = ""


def equalize_file(src: PathLike, dst: PathLike, *, bands: int = 10,
                  preset: Optional[int] = None, preamp: float = 0.0,
                  levels: Optional[Sequence[float]] = None,
                  target: Optional[Sequence[float]] = None, float_output: bool = False,
                  format: Optional[str] = None) -> Equalized:
    """Equalizes the audio file src into dst, exactly as vemo-eq does.

    bands, preset: as for Equalizer; preamp, levels and target (dB): as for
    Equalizer.set (levels replace the preset's band by band; target, at
    most one value per band the file's rate runs, the rest 0 dB, gets the
    levels the matching component finds, in place of a preset, and preamp
    is then the overall gain: vemo-eq --target and --target-preamp). The
    rate and channel count come from the file (8000, 16000, 22050, 32000,
    44100, 48000, 88200, 96000, 176400 or 192000 Hz; more than two
    channels are equalized each on its own, as vemo-eq does).

    Samples are read as 16-bit by libsndfile; 32- and 64-bit float files
    and the lossy formats (MP3, Vorbis, Opus) are read as floats and
    quantized as Equalizer.process does. The output
    is 16-bit (16-bit PCM, or Vorbis, Opus or MP3 for the lossy formats),
    or with float_output=True 32-bit float samples scaled so that 32768 is
    1.0, never clipped. Its format is format= (a vemo-eq format name: wav,
    flac, ogg, aiff, ...), else dst's extension, else the input's. Text tags
    are copied.

    The output is written as an unnamed file in dst's folder (or a hidden
    temporary file beside dst) that takes dst's name only when everything
    was written and flushed, so a failure never leaves a partial file nor
    touches an existing dst; a dst that is a symbolic link is written
    through (its final target is replaced). Refused, with the
    file's name in the message: a missing or unreadable src
    (FileNotFoundError, PermissionError, IsADirectoryError), one that is not
    audio or has an unsupported rate or channel count, too many levels, a
    format that cannot hold the samples, dst being src (ValueError), a dst
    that is a folder, not a regular file (a FIFO, a device) or not writable
    (OSError).
    """
    if soundfile is None:
        raise ImportError("vemo.equalize_file needs the soundfile module "
                          "(Debian: python3-soundfile)")
    src = os.fsdecode(src)
    dst = os.fsdecode(dst)
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a format name like 'wav' or 'flac', not "
                        f"{type(format).__name__}")
    if not isinstance(float_output, (bool, int, np.bool_)):
        raise TypeError(f"float_output must be True or False, not {type(float_output).__name__}")
    if target is not None and preset is not None:
        raise ValueError("target sets every band, so it replaces the preset; give preset or "
                         "target, not both (preamp is then the overall gain)")
    with _open_input(src) as fin:
        rate, channels = fin.samplerate, fin.channels
        if channels < 1:
            raise ValueError(f"{src}: has no audio channels")
        if rate not in _RATES:
            raise ValueError(f"{src}: sample rate {rate} Hz is not supported; vemo takes "
                             f"{', '.join(map(str, _RATES[:-1]))} and {_RATES[-1]} Hz")
        with Equalizer(bands=bands, rate=rate, channels=channels, preset=preset) as eq:
            for name, values in (("levels", levels), ("target", target)):
                count = _length(values)
                if count is not None and count > eq.bands:
                    raise ValueError(f"{src}: {rate} Hz runs {eq.bands} bands, but {name} has "
                                     f"{count} entries")
            if target is not None:
                eq.set(preamp=preamp, levels=levels, target=target)
            elif preamp != 0.0 or (levels is not None and _length(levels) != 0):
                eq.set(preamp=preamp, levels=levels)
            if os.path.exists(dst) and os.path.samefile(src, dst):
                raise ValueError(f"{dst}: is the input file; write the output to another file")
            major, subtype = _output_format(dst, format, fin.format, fin.subtype, float_output,
                                            channels, rate)
            sample_bytes = 4 if subtype == "FLOAT" else 2
            if (major in _SIZES_32_BIT and 0 < fin.frames < 2**62 and
                    fin.frames * channels * sample_bytes > _MAX_SAMPLE_BYTES_32_BIT):
                raise ValueError(f"{dst}: {major} holds at most 4 GB of samples; write rf64, "
                                 "w64, caf or flac (format=NAME)")
            dtype = "float64" if fin.subtype in _FLOAT_SUBTYPES else "int16"
            out_file = _AtomicFile(dst)
            try:
                frames = _copy_equalized(fin, out_file.fd, eq, major, subtype, dtype,
                                         float_output, src, dst)
                out_file.commit()
            except BaseException:
                out_file.discard()
                raise
            return Equalized(src, dst, frames, rate, channels, eq.bands)


def _length(values) -> Optional[int]:
    """len(values), or None where there is none (set() then says what is wrong)."""
    if values is None or isinstance(values, (str, bytes)):
        return None
    try:
        return len(values)
    except TypeError:
        return None


def _copy_equalized(fin: soundfile.SoundFile, fd: int, eq: Equalizer, major: str, subtype: str,
                    dtype: str, float_output: bool, src: str, dst: str) -> int:
    try:
        fout = soundfile.SoundFile(fd, "w", samplerate=fin.samplerate, channels=fin.channels,
                                   subtype=subtype, format=major, closefd=False)
    except soundfile.LibsndfileError as e:
        raise OSError(f"{dst}: cannot be written as {major} "
                      f"({getattr(e, 'error_string', e)})") from None
    frames = 0
    try:
        for name, text in fin.copy_metadata().items():
            setattr(fout, name, text)
        while True:
            try:
                block = fin.read(_BLOCK_FRAMES, dtype=dtype, always_2d=True)
            except soundfile.LibsndfileError as e:
                raise OSError(f"{src}: read failed: {getattr(e, 'error_string', e)}") from None
            if len(block) == 0:
                break
            if block.dtype != np.int16:
                # Saturated as vemo-eq saturates it, without a word.
                block = _vemo._quantize(block)
            if float_output:
                out = eq.process_float(block, normalize=True)
            else:
                eq.process_inplace(block)
                out = block
            if subtype in _LOSSY:
                out = out.astype(np.float32) * np.float32(1.0 / 32768.0)
            try:
                fout.write(out)
                failed = _pending_error(fout)
            except (soundfile.LibsndfileError, AssertionError) as e:
                failed = getattr(e, "error_string", None) or _pending_error(fout) or "short write"
            if failed:
                raise OSError(f"{dst}: write failed: {failed}")
            frames += len(block)
    finally:
        # Closing writes the final header; its errors count as much as any.
        try:
            fout.close()
        except soundfile.LibsndfileError as e:
            raise OSError(f"{dst}: write failed: {getattr(e, 'error_string', e)}") from None
    return frames


def _pending_error(f: soundfile.SoundFile) -> str:
    """libsndfile's pending error on f, or ""."""
    code = f._errorcode
    return soundfile.LibsndfileError(code).error_string if code else ""
