"""Equalizing audio files exactly as the vemo-eq tool does: through its own
file pipeline (reader, engine, writer and output safety), compiled into the
module."""
from __future__ import annotations

import os
import re
from typing import NamedTuple, Optional, SupportsFloat, SupportsIndex, Tuple, Union

import numpy as np

from . import _vemo
from ._keywords import Numbers, checked

PathLike = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

# The output format names vemo-eq knows (format=, the output's extension),
# in its order; also the extensions the batch takes for audio files.
FORMAT_NAMES: Tuple[str, ...] = tuple(_vemo._format_names())
AUDIO_EXTENSIONS = frozenset(FORMAT_NAMES)


class Equalized(NamedTuple):
    """What equalize_file did."""
    src: str
    dst: str
    frames: int     # frames per channel
    rate: int       # Hz
    channels: int
    bands: int      # bands the equalizer ran
    notes: Tuple[str, ...] = ()  # what vemo-eq would have noted on stderr


# The pipeline speaks in vemo-eq's options; equalize_file's callers know its
# arguments.
_CLI_WORDS = [(re.compile(pattern), words) for pattern, words in [
    (r"from --format ([\w.-]+)", r"from format='\1'"),
    (r"--format NAME", "format=NAME"),
    (r"--float: ", "float_output=True: "),
    (r"--(?:target-)?preamp (-?[\d.]+)", r"preamp=\1"),
    (r"--target-preamp|--preamp", "preamp"),
    (r"--target", "target"),
    (r"--levels", "levels"),
    (r"--bands (\d+)", r"bands=\1"),
    (r"--resample", "resample=True"),
    (r"--gain (-?[\d.]+) would", r"scaling the input by \1 dB would"),
]]


def _python_words(text: str) -> str:
    for pattern, words in _CLI_WORDS:
        text = pattern.sub(words, text)
    return text


# vemo-eq's exit statuses, as the pipeline reports them.
_INTERNAL, _OUTPUT = 1, 4


def _failure(status: int, errnum: int, text: str) -> Exception:
    """OSError (FileNotFoundError, PermissionError, ... by the error number)
    where the system said why, and for every output error (a failed write,
    dst being src); ValueError for the rest (not audio, a rate the library
    does not take, settings or a format that cannot hold the samples);
    MemoryError for vemo-eq's internal status."""
    if errnum:
        return OSError(errnum, text)
    if status == _OUTPUT:
        return OSError(text)
    return MemoryError(text) if status == _INTERNAL else ValueError(text)


def _flag(name: str, value: object) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {type(value).__name__}")
    return bool(value)


@checked
def equalize_file(src: PathLike, dst: PathLike, *, bands: SupportsIndex = 10,
                  preset: Optional[SupportsIndex] = None, preamp: SupportsFloat = 0.0,
                  levels: Optional[Numbers] = None, target: Optional[Numbers] = None,
                  float_output: bool = False, format: Optional[str] = None,
                  resample: bool = False) -> Equalized:
    """Equalizes the audio file src into dst, exactly as vemo-eq does.

    The work is vemo-eq's own file pipeline, so the output is, byte for
    byte, the file `vemo-eq [options] SRC DST` writes.

    bands, preset: as for Equalizer; preamp and levels (library levels) as
    for Equalizer.set; target (dB measured at each band centre, at most one
    per band the file's rate runs, the rest 0 dB) in place of a preset and
    levels, with preamp then the overall gain in dB: vemo-eq --target and
    --target-preamp. The rate and channel count come from the file (8000,
    16000, 22050, 32000, 44100 or 48000 Hz, any other with resample=True,
    whose output is then no longer the library's exact output).

    The output is 16-bit (PCM, or Vorbis, Opus or MP3 for those formats), or
    with float_output=True 32-bit float samples scaled so that 32768 is 1.0,
    never clipped. Its format is format= (a vemo-eq format name: wav, flac,
    ogg, aiff, ...), else dst's extension, else the input's. Text tags are
    copied.

    The output appears only when complete (an unnamed file given its name at
    the end), never replaces its input however it is named, and a failure
    leaves an existing dst as it was; a dst that is a symbolic link is
    written through; an existing dst that is not a regular file (a FIFO, a
    device) is written as a stream, as vemo-eq writes it. Raises OSError
    (FileNotFoundError, PermissionError, IsADirectoryError, ...) where the
    system refused something and for every output error (a failed write,
    dst being src); ValueError for an input that is not audio or has a rate
    the library does not take, or settings or a format that cannot hold the
    samples; TypeError for arguments of the wrong kind. Returns Equalized, whose
    notes are what vemo-eq would have said on stderr.
    """
    src_name = os.fsdecode(os.fspath(src))
    dst_name = os.fsdecode(os.fspath(dst))
    if format is not None and not isinstance(format, str):
        raise TypeError(f"format must be a format name like 'wav' or 'flac', not "
                        f"{type(format).__name__}")
    float_output = _flag("float_output", float_output)
    resample = _flag("resample", resample)
    if target is not None and preset is not None:
        raise ValueError("target sets every band, so it replaces the preset; give preset or "
                         "target, not both (preamp is then the overall gain)")
    return _equalize(src_name, dst_name, bands, preset, preamp, levels, target, float_output,
                     format, resample, _python_words)


def _equalize(src: str, dst: str, bands, preset, preamp, levels, target, float_output: bool,
              format: Optional[str], resample: bool, words) -> Equalized:
    """The pipeline's run; its messages and notes through words()."""
    status, errnum, error, frames, rate, channels, ran, notes = _vemo._equalize_file(
        src, dst, bands, preset, preamp, levels, target, float_output, format or "", resample)
    if status:
        raise _failure(status, errnum, words(error))
    return Equalized(src, dst, frames, rate, channels, ran, tuple(words(n) for n in notes))
