// Reading the arguments Python passes: each one with a single TypeError or
// ValueError that names it, whatever object comes.
#ifndef VEMO_PYTHON_ARGUMENTS_H
#define VEMO_PYTHON_ARGUMENTS_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>  // std::vector and std::optional to and from Python

#include <optional>
#include <string>
#include <vector>

#include "interface/level_scale.h"
#include "vemo_match.h"

namespace vemo_py {

namespace py = pybind11;

// One parameter of a call: its name and its default (a null object: the
// argument is required).
struct Parameter {
    const char* name;
    py::object fallback;
};

// The arguments of a call to `function`, bound to `parameters` as Python
// binds them (by position, then by keyword), in the parameters' order.
// Raises TypeError as Python does: too many, missing, given twice, and a
// keyword it does not take, with the keywords there are and the one meant
// (vemo._keywords).
std::vector<py::object> BindArguments(const char* function, const py::args& args,
                                      const py::kwargs& kwargs,
                                      const std::vector<Parameter>& parameters);

// "(2, 5)", "(8,)"
std::string ShapeText(const py::array& x);
// The name of v's type ("float", "None").
std::string TypeName(py::handle v);

// The bands a context runs: its layout's (22050 Hz has only ten).
int RunningBands(int bands, int rate);

// An int argument and its text as Python prints it; values beyond int are
// clamped (no argument accepts them) but keep their text for the message.
struct IntArg {
    int value = 0;
    std::string text;
};

// A Python int, or anything with __index__ (NumPy integers); `expected`
// says what the argument takes.
IntArg ReadInt(const std::string& name, py::handle v, const std::string& expected);

// The most channels an equalizer takes: as many as libsndfile reads.
constexpr int MAX_CHANNELS = 1024;

// What an equalizer is created with, read and checked.
struct Settings {
    int bands = 10;
    int rate = 44100;
    int channels = 1;
    std::optional<int> preset;
};

// channels: null for calls without a channel count (one channel).
Settings ReadSettings(py::handle bands, py::handle rate, py::handle channels, py::handle preset);

// The ranges the module takes. Levels are the library's own scale (not dB):
// band levels and the preamplifier within the ranges the matching
// component chooses levels from, so that whatever it gives out can be set
// again; the preamplifier's is also the most for which the filter memory
// stays far from the engine's bound (vemo.h), so how the module splits a
// stream into library calls never shows in the output. Targets and the
// overall gain with them are measured dB, within the range of every layer's
// controls (vemo-eq's, the LV2 plugin's).
struct Range {
    double min, max;
    bool decibels;  // measured: "dB" in the words
};
constexpr Range BAND_LEVELS{VEMO_MATCH_BAND_LEVEL_MIN, VEMO_MATCH_BAND_LEVEL_MAX, false};
constexpr Range PREAMP_LEVELS{VEMO_MATCH_PREAMP_LEVEL_MIN, VEMO_MATCH_PREAMP_LEVEL_MAX, false};
constexpr Range MEASURED_DB{-vemo::LEVEL_MAX, vemo::LEVEL_MAX, true};
// The range of the layers' controls: vemo-eq's typed levels and targets.
constexpr double MAX_LEVEL = vemo::LEVEL_MAX;

// Refuses a value outside its range, NaN and infinities included.
// `index`: its place in a sequence named `name`, or -1.
void CheckRange(const char* name, double value, const Range& range, py::ssize_t index = -1);

// A number: an int, a float, a NumPy scalar, anything with __float__ but
// strings. `index`: its place in a sequence named `name`.
double ReadNumber(const char* name, py::handle v, py::ssize_t index = -1);

// At most `bands` numbers, lowest band first: a list, a tuple, a 1-D array,
// any sequence but a string; None gives nothing.
std::optional<std::vector<double>> ReadNumbers(const char* name, py::handle v, int bands);

// The numbers of the first `count` items of a sequence named `name`.
std::vector<double> ReadItems(const char* name, py::handle sequence, py::ssize_t count);

// True or False (NumPy's booleans and ints count too).
bool ReadFlag(const std::string& name, py::handle v);

}  // namespace vemo_py

#endif
