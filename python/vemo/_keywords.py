"""Keyword mistakes, answered with the keywords there are: the words of the
compiled part's calls and of the package's own functions alike."""
from __future__ import annotations

import difflib
import functools
import inspect
from typing import Any, Callable, Optional, Sequence, SupportsFloat, TypeVar, Union

import numpy.typing as npt

# Levels (library scale) or targets (dB), lowest band first, as the
# functions take them.
Numbers = Union[Sequence[SupportsFloat], "npt.NDArray[Any]"]

# Names other audio packages give what vemo calls by another.
_OTHER_NAMES = {
    "sample_rate": "rate", "samplerate": "rate", "sr": "rate", "fs": "rate", "rate_hz": "rate",
    "n_channels": "channels", "num_channels": "channels", "nchannels": "channels",
    "channel_count": "channels", "n_bands": "bands", "num_bands": "bands",
    "band_count": "bands", "gain_db": "preamp", "gain": "preamp", "levels_db": "levels",
    "gains": "levels", "band_levels": "levels", "audio": "x", "samples": "x", "data": "x",
    "y": "x", "input": "src", "output": "dst",
}


def _listing(names: Sequence[str]) -> str:
    if not names:
        return "no arguments"
    if len(names) == 1:
        return names[0]
    return ", ".join(names[:-1]) + " and " + names[-1]


def unexpected(function: str, name: str, names: Sequence[str]) -> str:
    """The message for `name=` given to function(), which takes `names`."""
    meant: Optional[str]
    if name.lower() in _OTHER_NAMES:  # a name of another package: only what it means
        meant = _OTHER_NAMES[name.lower()]
        meant = meant if meant in names else None
    else:
        close = difflib.get_close_matches(name.lower(), names, n=1, cutoff=0.6)
        meant = close[0] if close else None
    hint = f" (did you mean {meant}=?)" if meant else ""
    return (f"{function}() got an unexpected keyword argument '{name}'{hint}; it takes "
            f"{_listing(list(names))}")


F = TypeVar("F", bound=Callable[..., Any])


def checked(function: F) -> F:
    """function, whose keyword mistakes name the keywords it takes."""
    parameters = inspect.signature(function).parameters
    names = [p for p, v in parameters.items() if v.kind in (v.POSITIONAL_OR_KEYWORD,
                                                               v.KEYWORD_ONLY)]

    @functools.wraps(function)
    def call(*args: Any, **kwargs: Any) -> Any:
        for name in kwargs:
            if name not in names:
                raise TypeError(unexpected(function.__name__, name, names))
        return function(*args, **kwargs)

    return call  # type: ignore[return-value]
