# Type hints for the compiled part of vemo.
from types import TracebackType
from typing import Any, List, NamedTuple, Optional, Sequence, Tuple, Type, Union

import numpy as np
import numpy.typing as npt

__version__: str

# Numbers of dB, lowest band first: a list, a tuple or a 1-D array.
_Decibels = Union[Sequence[float], npt.NDArray[Any]]

MATCH_TOLERANCE_DB: float

class ClipWarning(UserWarning): ...
LEVEL_RANGE: Tuple[float, float]      # band levels set() takes (library scale)
PREAMP_RANGE: Tuple[float, float]     # the preamplifier levels set() takes (library scale)
TARGET_RANGE_DB: Tuple[float, float]  # targets and their gain, dB measured
MAX_LEVEL_DB: float  # the layers' controls (vemo-eq's typed levels, the LV2 plugin's)

class Match(NamedTuple):
    """Levels found for a target (library scale, dB), the worst and RMS miss,
    and (beyond) the proven bound no levels come closer than."""
    preamp: float
    levels: List[float]
    worst_error_db: float
    within_tolerance: bool
    rms_error_db: float
    bound_db: float
    beyond: bool

def match_levels(target: _Decibels, bands: int = 10, rate: int = 44100,
                 gain: float = 0.0) -> Match: ...
def match_curve(hz: _Decibels, db: _Decibels, bands: int = 10, rate: int = 44100,
                gain: float = 0.0, fit: str = "minimax") -> Match: ...

class Equalizer:
    """A graphic equalizer for one mono or stereo stream of 16-bit samples."""

    def __init__(self, bands: int = 10, rate: int = 44100, channels: int = 2,
                 preset: Optional[int] = None) -> None: ...
    def set(self, preamp: float = 0.0, levels: Optional[_Decibels] = None,
            target: Optional[_Decibels] = None,
            curve: Optional[Tuple[_Decibels, _Decibels]] = None,
            fit: str = "minimax") -> Optional[Match]:
        """Preamplifier level and the lowest bands' levels, dB, each within
        +-MAX_LEVEL_DB; or with target (dB measured at each band centre), or
        curve (hz, db) at any frequencies, the levels that meet it."""
    def process(self, x: npt.ArrayLike) -> npt.NDArray[Any]:
        """A new int16 array of x's shape; x is int16, or float in -1.0..1.0."""
    def __call__(self, x: npt.ArrayLike) -> npt.NDArray[Any]: ...
    def process_inplace(self, x: npt.NDArray[np.int16]) -> None:
        """Equalizes the int16 array x where it lies."""
    def process_float(self, x: npt.ArrayLike, normalize: bool = False) -> npt.NDArray[np.float32]:
        """A new float32 array of x's shape, 16-bit scale (or +-1.0 with normalize)."""
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def bands(self) -> int:
        """Bands the equalizer runs (10 at 22050 Hz)."""
    @property
    def rate(self) -> int:
        """Sample rate, Hz."""
    @property
    def channels(self) -> int: ...
    @property
    def preset(self) -> Optional[int]: ...
    @property
    def preamp(self) -> float:
        """Preamplifier level, dB, as last set (0 at first)."""
    @property
    def levels(self) -> List[float]:
        """Level of every band run, dB: the preset's, or as last set."""
    def __enter__(self) -> "Equalizer": ...
    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc: Optional[BaseException], tb: Optional[TracebackType]) -> None: ...

def _impulse_response(bands: int, rate: int, preset: Optional[int], preamp: float,
                      levels: Optional[_Decibels], target: Optional[_Decibels],
                      length: Optional[int] = None) -> npt.NDArray[np.float64]: ...
def _equalize_file(src: str, dst: str, bands: Any, preset: Any, preamp: Any, levels: Any,
                   target: Any, float_output: bool, format: str,
                   resample: bool) -> Tuple[int, int, str, int, int, int, int, List[str]]: ...
def _check_output_format(format: str, float_output: bool) -> None: ...
def _find_clashes(pairs: Sequence[Tuple[str, str]]) -> List[Tuple[int, str]]: ...
def _format_names() -> List[str]: ...
def _format_extension(name: str) -> str: ...
def _layouts() -> List[Tuple[int, int, float, List[float], int]]: ...
def _presets() -> List[List[float]]: ...
def _quantize(x: npt.ArrayLike) -> npt.NDArray[np.int16]: ...
