# Type hints for the compiled part of vemo. Numbers are what the functions
# take: ints and NumPy integers where an int is read (SupportsIndex), ints,
# floats and NumPy scalars where a number is (SupportsFloat), and sequences
# of them or 1-D arrays for levels and targets.
from types import TracebackType
from typing import (Any, List, NamedTuple, Optional, Sequence, SupportsFloat, SupportsIndex,
                    Tuple, Type, TypeVar, Union, overload)

import numpy as np
import numpy.typing as npt

__version__: str

# Levels (library scale) or targets (dB), lowest band first.
_Numbers = Union[Sequence[SupportsFloat], npt.NDArray[Any]]
# The dtypes process() gives back as they came.
_Samples = TypeVar("_Samples", np.int16, np.int32, np.float32, np.float64)

MATCH_TOLERANCE_DB: float
LEVEL_RANGE: Tuple[float, float]      # band levels set() takes (library scale)
PREAMP_RANGE: Tuple[float, float]     # the preamplifier levels set() takes (library scale)
TARGET_RANGE_DB: Tuple[float, float]  # targets and their gain, dB measured
MAX_LEVEL_DB: float  # the layers' controls (vemo-eq's typed levels, the LV2 plugin's)
_RESPONSE_LOWEST_HZ: float
_RESPONSE_POINTS_PER_OCTAVE: int

class ClipWarning(UserWarning): ...

class Match(NamedTuple):
    """Levels found for a target or curve (library scale), the worst and RMS
    miss in dB, and (beyond) the proven bound no levels come closer than."""
    preamp: float
    levels: List[float]
    worst_error_db: float
    within_tolerance: bool
    rms_error_db: float
    bound_db: float
    beyond: bool

def match_levels(target: _Numbers, bands: SupportsIndex = 10, rate: SupportsIndex = 44100,
                 gain: SupportsFloat = 0.0) -> Match: ...
def match_curve(hz: _Numbers, db: _Numbers, bands: SupportsIndex = 10,
                rate: SupportsIndex = 44100, gain: SupportsFloat = 0.0,
                fit: str = "minimax") -> Match: ...

class Equalizer:
    """A graphic equalizer for one stream of audio."""

    def __init__(self, bands: SupportsIndex = 10, rate: SupportsIndex = 44100,
                 channels: SupportsIndex = 2, preset: Optional[SupportsIndex] = None) -> None: ...
    def set(self, preamp: SupportsFloat = 0.0, levels: Optional[_Numbers] = None,
            target: Optional[_Numbers] = None,
            curve: Optional[Tuple[_Numbers, _Numbers]] = None,
            fit: str = "minimax") -> Optional[Match]:
        """The preamplifier level and the lowest bands' levels (library
        scale); or with target (dB measured at each band centre), or curve
        (hz, db) at any frequencies, the levels that meet it, returned as a
        Match."""
    @overload
    def process(self, x: npt.NDArray[_Samples]) -> npt.NDArray[_Samples]: ...
    @overload
    def process(self, x: npt.ArrayLike) -> npt.NDArray[Any]: ...
    @overload
    def __call__(self, x: npt.NDArray[_Samples]) -> npt.NDArray[_Samples]: ...
    @overload
    def __call__(self, x: npt.ArrayLike) -> npt.NDArray[Any]: ...
    def process_inplace(self, x: npt.NDArray[Any]) -> None:
        """Equalizes the writeable int16, int32, float32 or float64 array x
        where it lies."""
    def process_float(self, x: npt.ArrayLike, normalize: bool = False) -> npt.NDArray[np.float32]:
        """A new float32 array of x's shape, 16-bit scale (or +-1.0 with normalize)."""
    def get(self) -> Tuple[float, List[float]]:
        """(preamp, levels), read together."""
    def reset(self) -> None:
        """Starts the stream again as at creation; the levels stay."""
    def close(self) -> None: ...
    def __copy__(self) -> "Equalizer": ...
    def __deepcopy__(self, memo: Any) -> "Equalizer": ...
    def __reduce__(self) -> Tuple[Any, Tuple[Tuple[Any, ...]]]: ...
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
        """Preamplifier level (library scale), as last set or found for a target."""
    @property
    def levels(self) -> List[float]:
        """Level of every band run (library scale)."""
    def __enter__(self) -> "Equalizer": ...
    def __exit__(self, exc_type: Optional[Type[BaseException]],
                 exc: Optional[BaseException], tb: Optional[TracebackType]) -> None: ...

def _from_state(state: Tuple[Any, ...]) -> Equalizer: ...
def _impulse_response(bands: Any, rate: Any, preset: Any, preamp: Any, levels: Any, target: Any,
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
