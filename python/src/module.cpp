// vemo._vemo: the compiled part of the Python package.
//
// The bindings: vemo.Equalizer (equalizer.h), the matching component
// (match.h), the library's tables and the measured response's impulse.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "design/band_table.h"
#include "equalizer.h"
#include "files.h"
#include "interface/preset_table.h"
#include "interface/response_grid.h"
#include "interface/sample_quantize.h"
#include "match.h"
#include "samples.h"
#include "vemo.h"
#include "vemo_match.h"

namespace py = pybind11;
using namespace vemo_py;

namespace {

// The impulse response of the engine for these settings: a full-scale
// impulse through the float path of a fresh mono context, minus silence
// through a second one with the same dither table, over the impulse.
py::array_t<double> ImpulseResponse(py::handle bands, py::handle rate, py::handle preset,
                                    py::handle preamp, py::handle levels, py::handle target,
                                    std::optional<py::ssize_t> samples) {
    // Channels are passed as a null handle, meaning not given. The arrays below are 1-D with one
    // sample per frame, so the equalizers have to be mono.
    const Settings settings = ReadSettings(bands, rate, py::handle(), preset);
    // None: the length vemo-eq response measures over at this rate.
    const py::ssize_t length = samples ? *samples : vemo::ResponseLength(settings.rate);
    // An explicit length of 0 or less is refused here, since the impulse needs a first sample to
    // sit in.
    if (length < 1) throw py::value_error("length must be at least 1");
    // Both equalizers must get the same settings, the same calls and the same number of frames.
    // Whatever else differed between them would stay in the difference and be taken for part of
    // the response.
    Equalizer withImpulse(settings);
    Equalizer silent(settings);
    // The limit is the number of bands that really run, so at 22050 Hz it is ten whatever layout
    // was asked for.
    const auto given = ReadNumbers("levels", levels, withImpulse.Bands());
    // With a preamp of 0, no levels (None or an empty list) and no target, Set is skipped and a
    // preset's curve stays as created. Levels of [0.0] do count as given and replace the lowest
    // band's level.
    if (ReadNumber("preamp", preamp) != 0.0 || (given && !given->empty()) || !target.is_none()) {
        const py::str minimax("minimax");
        withImpulse.Set(preamp, levels, target, py::none(), minimax);
        silent.Set(preamp, levels, target, py::none(), minimax);
    }
    // The largest int16 value. The same constant divides the result below, so the response comes
    // out per unit of input.
    constexpr int16_t IMPULSE = 32767;
    py::array_t<int16_t> input(length);
    // A new array_t holds uninitialised memory, so the silence has to be written.
    std::fill(input.mutable_data(), input.mutable_data() + length, int16_t{0});
    // The silent run has to come first: the same buffer gets its impulse on the next line. The
    // result is an array of its own, so that change does not reach it.
    py::array a = silent.ProcessFloat(input, false);
    input.mutable_at(0) = IMPULSE;
    py::array b = withImpulse.ProcessFloat(input, false);
    py::array_t<double> h(length);
    // ProcessFloat returns float32 whatever the input type, which is what makes these casts valid.
    const float* pa = static_cast<const float*>(a.data());
    const float* pb = static_cast<const float*>(b.data());
    double* ph = h.mutable_data();
    // The subtraction is done in double, so that a small response on top of the dither is not
    // rounded to float again. The outputs were not normalized and are in the 16-bit scale: 16383.5
    // more than silence gives 16383.5 / 32767 = 0.5.
    for (py::ssize_t n = 0; n < length; ++n) ph[n] = (static_cast<double>(pb[n]) - pa[n]) / IMPULSE;
    return h;
}

// Float or 32-bit samples, any shape, to int16 by the rule that process()
// reduces them by.
py::array_t<int16_t> Quantize(const py::array& x) {
    // The tag's value is never used; its type alone chooses T, so one body serves the three sample
    // types.
    const auto quantize = [](auto tag, const py::array& a) {
        using T = decltype(tag);
        // Gives a C-contiguous array of T, copying only if x is not one already. Transposed or
        // strided input can then be read as one flat run of in.size() samples.
        const auto in = py::array_t<T, py::array::c_style | py::array::forcecast>::ensure(a);
        // The output takes its shape from the input, so the flat run written below lands at the
        // same indices as the samples it came from.
        py::array_t<int16_t> out(std::vector<py::ssize_t>(in.shape(), in.shape() + in.ndim()));
        vemo::QuantizeSamples(in.data(), out.mutable_data(), static_cast<size_t>(in.size()));
        return out;
    };
    SampleType type;
    // int16 is a type the module reads, but it is refused here because there is nothing to reduce.
    if (!ReadSampleType(x, &type) || type == SampleType::Int16)
        throw py::value_error("_quantize takes int32, float32 or float64 samples, not " +
                              DtypeText(x));
    if (type == SampleType::Int32) return quantize(int32_t{}, x);
    if (type == SampleType::Float32) return quantize(float{}, x);
    // The types that the message above names leave only float64 for this line.
    return quantize(double{}, x);
}

// Every layout at every rate it runs at (the library's and the extended
// ones), from the library's band table: (bands, rate, width in octaves,
// centres in Hz at that rate, the rate the coefficients were designed for).
py::list Layouts() {
    py::list layouts;
    for (int rate : vemo::LAYER_SAMPLE_RATES) {
        for (int bands : vemo::LAYOUT_BAND_COUNTS) {
            // The row chosen can have another band count than the one asked for: 31 bands at 22050
            // Hz select the ten-band row. The test below drops it, or that layout would be listed
            // again under every count.
            const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
            if (row.bandCount != bands) continue;  // 22050 Hz runs ten bands only
            std::vector<double> centres;
            for (int b = 0; b < row.bandCount; ++b)
                centres.push_back(vemo::ScaleCentreToRate(row, b, rate));
            layouts.append(py::make_tuple(bands, rate, row.widthOctaves, centres,
                                          vemo::DesignRate(row, rate)));
        }
    }
    return layouts;
}

// The preset curves, dB, lowest band first.
std::vector<std::vector<double>> Presets() {
    // Each row is copied into a vector of doubles, which pybind11/stl.h turns into a list of
    // floats. Python gets fresh lists on each call and may change them without touching the table.
    std::vector<std::vector<double>> presets;
    for (const auto& levels : vemo::PRESET_LEVELS)
        presets.emplace_back(std::begin(levels), std::end(levels));
    return presets;
}

// Equalizer's parameters, with their defaults.
std::vector<Parameter> EQUALIZER_PARAMETERS() {
    // Built anew on each call, because Python objects held in a static could be released after the
    // interpreter has gone. The order is the one in which the constructor's binding indexes them,
    // a[0] to a[3].
    return {{"bands", py::int_(10)},
            {"rate", py::int_(44100)},
            {"channels", py::int_(2)},
            {"preset", py::none()}};
}

// A method of one array argument, x, with Python's keyword rules.
template <typename R>
auto OneArray(R (Equalizer::*method)(const py::object&), const char* name) {
    // The lambda outlives this call and keeps the name as a bare pointer, so pass a string
    // literal.
    return [method, name](Equalizer& self, const py::args& args, const py::kwargs& kwargs) {
        // The usual call, one positional argument, goes straight to the method. Everything else, x
        // given by keyword included, is sorted out by BindArguments.
        if (args.size() == 1 && kwargs.empty()) return (self.*method)(args[0]);
        // The empty object marks x as having no default; py::none() would be a default value of
        // None.
        const auto a = BindArguments(name, args, kwargs, {{"x", py::object()}});
        return (self.*method)(a[0]);
    };
}

// A method of no arguments, with Python's words for what is given.
template <typename Method>
auto NoArguments(Method method, const char* name) {
    // Method is a template parameter of its own so that const methods such as Get and non-const
    // ones such as Reset both fit. Returning the call's result works for void too, and Python then
    // gets None.
    return [method, name](Equalizer& self, const py::args& args, const py::kwargs& kwargs) {
        // The result is dropped: with an empty parameter list, the call is there to refuse
        // whatever was passed.
        BindArguments(name, args, kwargs, {});
        return (self.*method)();
    };
}

}  // namespace

// The body runs when vemo._vemo is imported, and an exception thrown in it makes that import fail.
// Match is created here, so it exists before any function that returns one can be called.
PYBIND11_MODULE(_vemo, m) {
    // Each docstring starts with its own signature: the arguments are read
    // by hand (ReadSettings, ReadNumber, ...), so pybind11's would say
    // `object` for every one.
    py::options options;
    // The setting lasts as long as the options object, that is to the end of this body, and so
    // covers the functions added by DefineFiles too. A docstring that opens with name(...), a line
    // of -- and a blank line is in the form CPython reads a text signature from, so keep that
    // opening exact.
    options.disable_function_signatures();

    m.doc() = "The compiled part of vemo; use the vemo package.";
    // Put together from the macros of vemo.h, so it tells which header the module was built with:
    // 1, 2 and 3 would give 1.2.3.
    m.attr("__version__") = std::to_string(VEMO_VERSION_MAJOR) + "." +
                            std::to_string(VEMO_VERSION_MINOR) + "." +
                            std::to_string(VEMO_VERSION_PATCH);

    // Float samples the module saturates or takes as 0 on their way to 16 bits.
    m.attr("ClipWarning") = py::reinterpret_steal<py::object>(PyErr_NewExceptionWithDoc(
        "vemo.ClipWarning",
        "Float input beyond -1.0..1.0 (saturated to full scale) or NaN (taken as 0) on its "
        "way to the library's 16-bit samples.",
        PyExc_UserWarning, nullptr));

    // No holder is named, so pybind11 uses std::unique_ptr. The constructor's factory, FromState
    // and the copies return just that, and ownership passes to Python without copying an
    // Equalizer, which its deleted copy constructor forbids.
    py::class_<Equalizer>(m, "Equalizer", R"doc(A graphic equalizer for one stream of audio.

bands     band layout: 10, 15, 25 or 31 bands (22050 Hz always runs 10).
rate      sample rate in Hz: 8000, 16000, 22050, 32000, 44100 or 48000, the
          library's rates, or 88200, 96000, 176400 or 192000 (the 44.1 or
          48 kHz layouts designed at that rate; the library itself does
          not take these).
channels  1 (mono), 2 (stereo, one stereo context of the library) or more
          (up to 1024: one mono context per channel, created in channel
          order, as vemo-eq runs such files).
preset    built-in level curve 0 to 4, or None for every band at 0.

Every Equalizer starts from the same dither tables, so the same settings and
input always give the same output. Consecutive calls continue one stream.
Raises ValueError for an unsupported band count, rate, channel count or
preset, TypeError for an argument that is not an int.)doc")
        .def(py::init([](const py::args& args, const py::kwargs& kwargs) {
                 const auto a = BindArguments("Equalizer", args, kwargs, EQUALIZER_PARAMETERS());
                 // The indices follow EQUALIZER_PARAMETERS: bands, rate, channels, preset. A
                 // bad_alloc from the constructor reaches Python as MemoryError, by pybind11's own
                 // translation.
                 return std::make_unique<Equalizer>(ReadSettings(a[0], a[1], a[2], a[3]));
             }),
             "__init__(self, bands=10, rate=44100, channels=2, preset=None)\n--\n\n"
             "See Equalizer.")
        .def(
            "set",
            [](Equalizer& self, const py::args& args, const py::kwargs& kwargs) {
                // The order here has to match the indices passed to Set below. The preamp defaults
                // to 0.0 and not to None, so set(levels=[3]) after set(preamp=-20) puts the preamp
                // back to 0; a caller who wants to keep it must pass it again.
                const auto a = BindArguments("set", args, kwargs,
                                             {{"preamp", py::float_(0.0)},
                                              {"levels", py::none()},
                                              {"target", py::none()},
                                              {"curve", py::none()},
                                              {"fit", py::str("minimax")}});
                return self.Set(a[0], a[1], a[2], a[3], a[4]);
            },
            R"doc(set(self, preamp=0.0, levels=None, target=None, curve=None, fit='minimax')
--

Sets the preamplifier level and the levels of the lowest bands, or the
levels that meet a target response (at the band centres, or a whole
curve).

preamp  the preamplifier level, in the library's level scale, not dB (0
        passes the signal at unit gain; -20 measures -12 dB, +10 about
        +6 dB): PREAMP_RANGE, -100 to +100. With target: the overall gain
        in dB measured at the output, within TARGET_RANGE_DB (-20 to +20),
        added to every target.
levels  band levels in the library's level scale, not dB (0 leaves a band
        out; one band alone at +12 raises its centre by about 8.4 dB):
        LEVEL_RANGE, -60 to +60, lowest band first (a list, tuple or 1-D
        array), at most one per band; bands not given keep their levels.
        None sets the preamplifier only.
target  instead of levels: the response wanted at each band centre, in dB
        measured at the output, within TARGET_RANGE_DB, lowest band first,
        at most one per band (bands not given: 0 dB), as vemo-eq --target
        takes it. The matching component finds the library levels that
        come closest for every band, sets them and returns a vemo.Match.
curve   instead: a pair (hz, db) of sequences of numbers, as vemo-eq
        --curve takes it: frequencies in Hz, above 0 and rising, and the
        response wanted at each, dB measured at the output, within
        TARGET_RANGE_DB. The curve is the points joined by straight lines in
        dB over log frequency (flat beyond the ends), compared from 20 Hz to
        0.45 x rate. Sets the levels that meet it and returns a vemo.Match.
fit     with curve: 'minimax' (the least worst error) or 'rms'.

What the module gives out it takes back: the levels and preamp of a Match,
and of the properties levels and preamp, set again give the same output,
bit for bit. Returns None, or the Match with target or curve. The new
levels act from the next frame on; the filters keep their memory. Raises
ValueError for a value out of range (NaN included) or more levels than
bands, TypeError for what is not a number or a sequence of numbers.)doc")
        .def("process", OneArray(&Equalizer::Process, "process"), R"doc(process(self, x)
--

Equalizes x into a new array of x's shape and dtype.

int16   the library's own output: truncated toward zero, saturated.
int32   (full scale 2**31) reduced to 16 bits as floats are, equalized as
        int16, and the result shifted back (times 65536).
float32, float64
        in -1.0..1.0: reduced to 16 bits (times 32768, rounded to nearest
        with ties to even, saturated; NaN as 0), equalized into the
        library's float output, and that divided by 32768 (exact): the
        result is neither clipped nor rounded. Samples beyond -1.0..1.0
        and NaN give a vemo.ClipWarning with their count.

Shapes: (frames,) for mono, (frames, channels) or (channels, frames); any
strides.)doc")
        .def("__call__", OneArray(&Equalizer::Process, "__call__"),
             "__call__(self, x)\n--\n\nThe same as process(x).")
        .def("process_inplace", OneArray(&Equalizer::ProcessInplace, "process_inplace"),
             R"doc(process_inplace(self, x)
--

Equalizes the writeable array x in place, as process() would, and returns
None. A C-contiguous (frames, channels) int16 array is processed where it
lies.)doc")
        .def(
            "process_float",
            [](Equalizer& self, const py::args& args, const py::kwargs& kwargs) {
                const auto a =
                    BindArguments("process_float", args, kwargs,
                                  {{"x", py::object()}, {"normalize", py::bool_(false)}});
                // The flag is read before ProcessFloat is entered, so a bad normalize raises while
                // the stream still stands where it was.
                return self.ProcessFloat(a[0], ReadFlag("normalize", a[1]));
            },
            R"doc(process_float(self, x, normalize=False)
--

Equalizes x into a new float32 array of x's shape: the library's float
output, in the 16-bit scale (full scale is about +-32768), neither clipped
nor rounded; divided by 32768 with normalize=True. x as for process().)doc")
        .def("get", NoArguments(&Equalizer::Get, "get"), R"doc(get(self)
--

The levels in force, both at once: (preamp, levels), as the properties
preamp and levels give them, read together, so that another thread's set()
never comes between them. set(*eq.get()) sets them again.)doc")
        .def("reset", NoArguments(&Equalizer::Reset, "reset"), R"doc(reset(self)
--

Starts the stream again as at creation: the filters forget what they
heard and the dither starts again from the table this equalizer was
created with; the levels stay. The output that follows is a new
equalizer's with these levels.)doc")
        .def("close", NoArguments(&Equalizer::Close, "close"),
             "close(self)\n--\n\n"
             "Releases the equalizer; further calls raise ValueError. Closing twice is allowed.")
        .def(
            "__reduce__",
            [](const Equalizer& self) {
                // Pickle stores this function by module and name, so both have to stay as they are
                // for saved equalizers to load. It is looked up when an equalizer is pickled, not
                // when the module is imported.
                const py::object make = py::module_::import("vemo._state").attr("equalizer");
                // Pickle wants the callable and a tuple of its arguments. The state is itself a
                // tuple, so it is wrapped in another one; otherwise its entries would be passed as
                // separate arguments.
                return py::make_tuple(make, py::make_tuple(self.State()));
            },
            "__reduce__(self)\n--\n\nFor pickle and copy: the whole state of the stream, which "
            "an unpickled equalizer continues bit for bit (Dask and multiprocessing ship "
            "equalizers this way).")
        .def(
            "__copy__", [](const Equalizer& self) { return Equalizer::FromState(self.State()); },
            "__copy__(self)\n--\n\nA new equalizer that continues this one's stream from where "
            "it is (the whole state: levels, filter memory, dither table and position).")
        .def(
            "__deepcopy__",
            [](const Equalizer& self, const py::object&) {
                // The memo is left alone: copy.deepcopy records the returned object in it by
                // itself.
                return Equalizer::FromState(self.State());
            },
            "__deepcopy__(self, memo)\n--\n\nThe same as __copy__.")
        .def_property_readonly("closed", &Equalizer::Closed,
                               "True once close() released the equalizer.")
        .def_property_readonly("bands", &Equalizer::Bands,
                               "Bands the equalizer runs (10 at 22050 Hz).")
        .def_property_readonly("rate", &Equalizer::Rate, "Sample rate in Hz.")
        .def_property_readonly("channels", &Equalizer::Channels,
                               "Channels of the stream: 1, 2 (one stereo context) or more (a "
                               "mono context each).")
        .def_property_readonly("preset", &Equalizer::Preset,
                               "The built-in level curve it was created with, 0 to 4, or None.")
        .def_property_readonly("preamp", &Equalizer::Preamp,
                               "Preamplifier level in the library's level scale, as last set or "
                               "found for a target (0 at first). get() gives it with the levels, "
                               "read together.")
        .def_property_readonly("levels", &Equalizer::Levels,
                               "Level of every band run, in the library's level scale: the "
                               "preset's, or as last set or found for a target. get() gives them "
                               "with the preamp, read together.")
        .def(
            "__enter__", [](py::object self) { return self; },
            "__enter__(self)\n--\n\nThe equalizer itself, closed at the end of the with block.")
        .def(
            "__exit__",
            [](Equalizer& self, const py::object&, const py::object&, const py::object&) {
                // Returns None to Python, so an exception raised in the with block carries on
                // after the equalizer is closed.
                self.Close();
            },
            "__exit__(self, exc_type, exc, tb)\n--\n\nCloses the equalizer.")
        .def("__repr__", &Equalizer::Repr, "__repr__(self)\n--\n\nThe call that makes it.");

    // These arguments use pybind11's own binding. A length of None becomes an empty optional,
    // which makes ImpulseResponse choose the length from the rate.
    m.def("_impulse_response", &ImpulseResponse, py::arg("bands"), py::arg("rate"),
          py::arg("preset"), py::arg("preamp"), py::arg("levels"), py::arg("target"),
          py::arg("length") = py::none());
    // MakeMatch fills the fields by position, so a field added, removed or moved here needs the
    // same change there.
    m.attr("Match") =
        py::module_::import("collections")
            .attr("namedtuple")("Match",
                                "preamp levels worst_error_db within_tolerance rms_error_db "
                                "bound_db beyond");
    // Pickle finds a namedtuple's class by its module and name, so Match has to stay reachable as
    // vemo.Match.
    m.attr("Match").attr("__module__") = "vemo";
    m.attr("Match").attr("__doc__") =
        "Levels found for a target: preamp and levels in the library's level scale (not dB), "
        "which set() takes back as they are; worst_error_db the largest difference in dB from "
        "the target at a compared point (a band centre, or the curve's), rms_error_db their "
        "root mean square; within_tolerance when the worst is at most MATCH_TOLERANCE_DB. "
        "beyond when it is proven that no levels come within it: bound_db then says how close "
        "any can come (0 when nothing is proven). Otherwise the levels are the closest fit "
        "found.";
    m.attr("MATCH_TOLERANCE_DB") = VEMO_MATCH_TOLERANCE_DB;
    // The three ranges are built from the constants that the range checks in match.cpp and
    // files.cpp use, so Python reads the limits those apply. The docstrings repeat the numbers as
    // text and have to be changed by hand along with them.
    m.attr("LEVEL_RANGE") = py::make_tuple(BAND_LEVELS.min, BAND_LEVELS.max);
    m.attr("PREAMP_RANGE") = py::make_tuple(PREAMP_LEVELS.min, PREAMP_LEVELS.max);
    m.attr("TARGET_RANGE_DB") = py::make_tuple(MEASURED_DB.min, MEASURED_DB.max);
    // The layers' controls (vemo-eq's typed levels, the LV2 plugin's); the
    // name of older code for what set() took.
    m.attr("MAX_LEVEL_DB") = MAX_LEVEL;
    // The measured response's frequencies, as vemo-eq response spaces them.
    m.attr("_RESPONSE_LOWEST_HZ") = vemo::RESPONSE_LOWEST_HZ;
    m.attr("_RESPONSE_POINTS_PER_OCTAVE") = vemo::RESPONSE_POINTS_PER_OCTAVE;
    m.def(
        "match_levels",
        [](const py::args& args, const py::kwargs& kwargs) {
            // The target comes first and has no default; the indices below follow this order, not
            // that of the parameters of MatchLevels.
            const auto a = BindArguments("match_levels", args, kwargs,
                                         {{"target", py::object()},
                                          {"bands", py::int_(10)},
                                          {"rate", py::int_(44100)},
                                          {"gain", py::float_(0.0)}});
            // Used only to check the band count and rate by the Equalizer's rules. Channels and
            // preset play no part in a match, so they are passed as not given and None.
            const Settings s = ReadSettings(a[1], a[2], py::handle(), py::none());
            // The search works on the bands that run: 31 asked for at 22050 Hz become 10, an
            // eleventh target is too many, and the Match holds ten levels.
            const int running = RunningBands(s.bands, s.rate);
            const double gainDb = ReadNumber("gain", a[3]);
            const auto targetDb = ReadNumbers("target", a[0], running);
            // None reads as no list at all and is refused here. An empty list goes on, and
            // MatchLevels pads it to 0 dB for every band.
            if (!targetDb)
                throw py::type_error("target must be a sequence of numbers of dB, not None");
            // The name passed along is the one used in the range error, so the message speaks of
            // gain, the argument the caller gave.
            return MakeMatch(MatchLevels(running, s.rate, "gain", gainDb, *targetDb));
        },
        R"doc(match_levels(target, bands=10, rate=44100, gain=0.0)
--

The library levels whose response meets a target, without an equalizer.

target  the response wanted at each band centre, dB measured at the output,
        within TARGET_RANGE_DB (-20 to +20), at most one per band the layout
        runs (10 at 22050 Hz); bands not given: 0 dB.
bands   10, 15, 25 or 31; rate in Hz as for Equalizer.
gain    overall gain in dB added to every target, -20 to +20.

Returns a vemo.Match, the levels in the library's level scale; give preamp
and levels to Equalizer.set() as they are.)doc");
    m.def(
        "match_curve",
        [](const py::args& args, const py::kwargs& kwargs) {
            // hz and db have no defaults. They are separate arguments here, where set() takes them
            // as one pair.
            const auto a = BindArguments("match_curve", args, kwargs,
                                         {{"hz", py::object()},
                                          {"db", py::object()},
                                          {"bands", py::int_(10)},
                                          {"rate", py::int_(44100)},
                                          {"gain", py::float_(0.0)},
                                          {"fit", py::str("minimax")}});
            const Settings s = ReadSettings(a[2], a[3], py::handle(), py::none());
            const int running = RunningBands(s.bands, s.rate);
            const double gainDb = ReadNumber("gain", a[4]);
            // Packing hz and db into a tuple gives MatchCurve the pair it expects, so its test for
            // a pair is always met here and errors can only concern the two sides, their points,
            // the gain or the fit.
            return MakeMatch(
                MatchCurve(running, s.rate, "gain", gainDb, py::make_tuple(a[0], a[1]), a[5]));
        },
        R"doc(match_curve(hz, db, bands=10, rate=44100, gain=0.0, fit='minimax')
--

The library levels whose response meets a whole curve, without an
equalizer: hz and db as Equalizer.set(curve=(hz, db)) takes them, fit
'minimax' or 'rms'. Returns a vemo.Match.)doc");
    // Called while the options object above is still alive, so these docstrings show their own
    // signatures as well.
    DefineFiles(m);
    // Takes the state tuple as one argument and returns a new equalizer that Python owns; a tuple
    // that is not a state raises ValueError.
    m.def("_from_state", &Equalizer::FromState, py::arg("state"),
          "_from_state(state)\n--\n\nThe equalizer an Equalizer's __reduce__ saved.");
    // Registered as a function and not as an attribute, so the list is built anew for each caller,
    // who may change it freely.
    m.def("_layouts", &Layouts);
    m.def("_presets", &Presets);
    // The parameter type is py::array, which pybind11 does not convert other objects to: a plain
    // list raises TypeError before Quantize runs.
    m.def("_quantize", &Quantize, py::arg("x"),
          "_quantize(x)\n--\n\nFloat (full scale 1.0) or int32 samples to int16 by the rule "
          "process() reduces them by.");
}
