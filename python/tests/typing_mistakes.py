"""Calls the type hints refuse: test_api.py expects mypy to name each line."""
import numpy as np

import vemo

with vemo.Equalizer(bands="10") as eq:          # MISTAKE: bands is an int
    eq.set(levels="6,6,3")                      # MISTAKE: a string is not levels
    eq.set(preamp="3")                          # MISTAKE: preamp is a number
    eq.process_float(np.zeros(8, np.int16), normalize="yes")  # MISTAKE: a flag
vemo.match_levels([0], rate=44100.0)            # MISTAKE: rate is an int
