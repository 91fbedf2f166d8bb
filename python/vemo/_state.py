"""Unpickling an Equalizer goes through this function: pickle finds it by
name, which it cannot do for the compiled module's own functions."""
from typing import Any, Tuple

from . import _vemo


def equalizer(state: Tuple[Any, ...]) -> _vemo.Equalizer:
    """The equalizer whose whole state Equalizer.__reduce__ saved."""
    return _vemo._from_state(state)
