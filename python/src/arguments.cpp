/*
 * Converts the Python objects of a call into checked C++ values and words the errors for what does
 * not fit. BindArguments sorts positional and keyword arguments into parameter order, so that each
 * slot can go to a reader. ReadSettings builds on ReadInt, while ReadNumbers checks a sequence as
 * a whole before ReadItems hands each item to ReadNumber. The number readers let NaN and
 * infinities pass, so a caller that needs a bounded value follows with CheckRange. The readers
 * call into Python and need the GIL.
 */
#include "arguments.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "design/band_table.h"
#include "interface/preset_table.h"

namespace vemo_py {

namespace {

// "10, 15, 25 or 31"
template <size_t N>
std::string ListText(const int (&values)[N]) {
    std::string text;
    // The separator goes in front of an item, and i == 0 is tested first, so a single value gets
    // neither a comma nor "or".
    for (size_t i = 0; i < N; ++i)
        text += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

bool IsLayout(int bands) {
    return std::find(std::begin(vemo::LAYOUT_BAND_COUNTS), std::end(vemo::LAYOUT_BAND_COUNTS),
                     bands) != std::end(vemo::LAYOUT_BAND_COUNTS);
}

// Python's repr gives the shortest digits that read back as the same double: 0.1 prints as 0.1,
// where std::to_string would give 0.100000.
std::string NumberText(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// "-60 to +60", "-20 to +20 dB"
std::string RangeText(const Range& range) {
    char text[64];
    std::snprintf(text, sizeof text, "%g to %+g%s", range.min, range.max,
                  range.decibels ? " dB" : "");
    return text;
}

// "levels[3]", or the name alone for index < 0.
std::string ItemName(const char* name, py::ssize_t index) {
    return index < 0 ? name : std::string(name) + "[" + std::to_string(index) + "]";
}

}  // namespace

std::vector<py::object> BindArguments(const char* function, const py::args& args,
                                      const py::kwargs& kwargs,
                                      const std::vector<Parameter>& parameters) {
    const size_t count = parameters.size();
    // Must come before the copy below, which would otherwise write past the end of `bound`.
    if (args.size() > count)
        throw py::type_error(std::string(function) + "() takes " +
                             (count ? "at most " + std::to_string(count) + " arguments"
                                    : std::string("no arguments")) +
                             " (" + std::to_string(args.size()) + " given)");
    // A null object marks a slot nothing has filled yet. An explicit None is not null, so it
    // counts as given and does not bring in the default.
    std::vector<py::object> bound(count);
    for (size_t i = 0; i < args.size(); ++i) bound[i] = args[i];
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::str(key);
        size_t i = 0;
        while (i < count && name != parameters[i].name) ++i;
        if (i == count) {
            py::list names;
            for (const Parameter& p : parameters) names.append(p.name);
            const py::object text =
                py::module_::import("vemo._keywords").attr("unexpected")(function, name, names);
            throw py::type_error(text.cast<std::string>());
        }
        // Catches a keyword for a slot already filled by position: f(1, a=2) with `a` as the first
        // parameter.
        if (bound[i])
            throw py::type_error(std::string(function) + "() got multiple values for argument '" +
                                 name + "'");
        bound[i] = py::reinterpret_borrow<py::object>(value);
    }
    for (size_t i = 0; i < count; ++i) {
        if (bound[i]) continue;
        if (!parameters[i].fallback)
            throw py::type_error(std::string(function) + "() missing required argument '" +
                                 parameters[i].name + "'");
        bound[i] = parameters[i].fallback;
    }
    return bound;
}

std::string ShapeText(const py::array& x) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < x.ndim(); ++i) {
        text += std::to_string(x.shape(i));
        // One dimension needs Python's trailing comma, "(8,)"; with more, ", " follows all but the
        // last. A 0-d array gives "()".
        if (x.ndim() == 1 || i + 1 < x.ndim()) text += i + 1 < x.ndim() ? ", " : ",";
    }
    return text + ")";
}

// The count comes from the selected table row, so it can be lower than `bands`.
int RunningBands(int bands, int rate) {
    return vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)].bandCount;
}

std::string TypeName(py::handle v) {
    // Without this the message would say "NoneType".
    if (v.is_none()) return "None";
    return py::str(py::type::of(v).attr("__name__")).cast<std::string>();
}

IntArg ReadInt(const std::string& name, py::handle v, const std::string& expected) {
    // bool is a subclass of int, so True would otherwise read as 1. A float has no __index__, so
    // even 10.0 is refused.
    if (PyBool_Check(v.ptr()) || !PyIndex_Check(v.ptr()))
        throw py::type_error(name + " must be an int (" + expected + "), not " + TypeName(v));
    const auto i = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
    // Null means the object's own __index__ raised; that error is passed on as it is.
    if (!i) throw py::error_already_set();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    IntArg arg;
    arg.text = py::reinterpret_steal<py::str>(PyObject_Str(i.ptr())).cast<std::string>();
    // On overflow x is -1, so `overflow` has to be looked at as well. 2**40 fits a long long and
    // is clamped by x > INT_MAX; 2**70 is clamped by overflow > 0. Both keep their digits in
    // `text`.
    arg.value = overflow > 0 || x > INT_MAX   ? INT_MAX
                : overflow < 0 || x < INT_MIN ? INT_MIN
                                              : static_cast<int>(x);
    return arg;
}

Settings ReadSettings(py::handle bands, py::handle rate, py::handle channels, py::handle preset) {
    Settings s;
    const std::string bandList = ListText(vemo::LAYOUT_BAND_COUNTS);
    // The library's rates and the extended ones (interface/extended_init.h).
    const std::string rateList = ListText(vemo::LAYER_SAMPLE_RATES);
    const std::string presets = "0 to " + std::to_string(vemo::PRESET_COUNT - 1);
    // Only a null handle leaves the default of one channel; None is an object, and ReadInt refuses
    // it.
    if (channels) {
        const std::string range = "1 to " + std::to_string(MAX_CHANNELS);
        const IntArg c = ReadInt("channels", channels, range);
        // Clamped values land outside the limits too, so an int of any size fails here with its
        // own digits in the message.
        if (c.value < 1 || c.value > MAX_CHANNELS)
            throw py::value_error("channels must be " + range + ", not " + c.text);
        s.channels = c.value;
    }
    const IntArg r = ReadInt("rate", rate, "Hz: " + rateList);
    if (!vemo::IsLayerSampleRate(r.value))
        throw py::value_error("rate " + r.text + " Hz is not supported; use " + rateList);
    s.rate = r.value;
    const IntArg b = ReadInt("bands", bands, bandList);
    if (!IsLayout(b.value)) throw py::value_error("bands must be " + bandList + ", not " + b.text);
    s.bands = b.value;
    if (!preset.is_none()) {
        const IntArg p = ReadInt("preset", preset, presets + ", or None");
        if (p.value < 0 || p.value >= vemo::PRESET_COUNT)
            throw py::value_error("preset must be " + presets + " or None, not " + p.text);
        s.preset = p.value;
    }
    return s;
}

void CheckRange(const char* name, double value, const Range& range, py::ssize_t index) {
    // Both ends are inclusive. For a range of -20 to +20 dB, 25 at index 2 of "target" gives
    // "target[2]: 25.0 dB is out of range (-20 to +20 dB)".
    if (std::isfinite(value) && value >= range.min && value <= range.max) return;
    const std::string what = ItemName(name, index) + ": " + NumberText(value);
    if (!std::isfinite(value))
        throw py::value_error(what + " is not a number" + (range.decibels ? " of dB" : "") + " (" +
                              RangeText(range) + ")");
    throw py::value_error(what + (range.decibels ? " dB" : "") + " is out of range (" +
                          RangeText(range) + ")");
}

double ReadNumber(const char* name, py::handle v, py::ssize_t index) {
    PyObject* p = v.ptr();
    // Shortcut for plain floats, which cannot fail. Subclasses such as numpy.float64 take the
    // longer way below.
    if (PyFloat_CheckExact(p)) return PyFloat_AS_DOUBLE(p);
    const auto refuse = [&] {
        return py::type_error(ItemName(name, index) + " must be a number, not " + TypeName(v));
    };
    // A bool gets through here and reads as 1.0 or 0.0, unlike in ReadInt.
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyComplex_Check(p) || !PyNumber_Check(p))
        throw refuse();
    const double db = PyFloat_AsDouble(p);
    // -1.0 is both the failure value and an ordinary number; only the pending error tells them
    // apart.
    if (db == -1.0 && PyErr_Occurred()) {
        const bool huge = PyErr_ExceptionMatches(PyExc_OverflowError);
        // The kind of error is read before this, and the messages are built after it, since they
        // call into Python, which must not happen with an error pending.
        PyErr_Clear();
        if (huge)  // an int beyond every double
            throw py::value_error(ItemName(name, index) + ": " + py::str(v).cast<std::string>() +
                                  " is out of range");
        throw refuse();
    }
    return db;
}

std::optional<std::vector<double>> ReadNumbers(const char* name, py::handle v, int bands) {
    if (v.is_none()) return std::nullopt;
    PyObject* p = v.ptr();
    // Arrays are looked at first because a 2-D array is a sequence too, and its rows would reach
    // ReadNumber as items.
    if (py::isinstance<py::array>(v)) {
        const auto a = py::reinterpret_borrow<py::array>(v);
        if (a.ndim() != 1)
            throw py::value_error(std::string(name) + " has shape " + ShapeText(a) +
                                  "; give one number per band, lowest band first");
    }
    // Bytes are sequences of ints: b"abc" would otherwise pass as 97, 98, 99.
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p) || !PySequence_Check(p))
        throw py::type_error(std::string(name) +
                             " must be a sequence of numbers (a list, tuple or " +
                             "1-D array), not " + TypeName(v));
    const py::ssize_t count = PySequence_Size(p);
    if (count < 0) throw py::error_already_set();
    // Fewer entries than bands are fine: with 10 bands, 3 values come back as 3. A caller that
    // needs the full count checks it itself.
    if (count > bands)
        throw py::value_error(std::string(name) + " has " + std::to_string(count) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    return ReadItems(name, v, count);
}

std::vector<double> ReadItems(const char* name, py::handle sequence, py::ssize_t count) {
    // `count` must not be negative: the cast would turn it into a huge size.
    std::vector<double> values(static_cast<size_t>(count));
    for (py::ssize_t i = 0; i < count; ++i) {
        const auto item = py::reinterpret_steal<py::object>(PySequence_GetItem(sequence.ptr(), i));
        // Converting an item can run Python code that shortens the sequence; the IndexError that
        // follows is passed on.
        if (!item) throw py::error_already_set();
        values[static_cast<size_t>(i)] = ReadNumber(name, item, i);
    }
    return values;
}

bool ReadFlag(const std::string& name, py::handle v) {
    // Looked up once. release() gives up ownership, so no destructor drops the reference after the
    // interpreter has shut down.
    static const py::handle numpyBool =
        py::object(py::module_::import("numpy").attr("bool_")).release();
    if (!PyBool_Check(v.ptr()) && !PyLong_Check(v.ptr()) && !py::isinstance(v, numpyBool))
        throw py::type_error(name + " must be True or False, not " + TypeName(v));
    // Any nonzero int counts as true, so 2 reads like True.
    return PyObject_IsTrue(v.ptr()) == 1;
}

// Creates a context on a thread that has drawn no dither before.
// With count > 1, the contexts are created one after another on that
}  // namespace vemo_py
