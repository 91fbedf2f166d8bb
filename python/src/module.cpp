// vemo._vemo: the compiled part of the Python package.
//
// Equalizer owns one library context. Arrays of any layout the package
// accepts are copied block by block into an interleaved int16 buffer, run
// through VemoDo or VemoDo_Float, and copied out again; the engine and the
// copies run without the GIL, so threads on separate equalizers run in
// parallel.
//
// Every context is created on a short-lived thread of its own: the library
// draws each new context's dither table from a per-thread generator, so a
// fresh thread gives every equalizer the table that the first context of a
// fresh process gets, whatever was created before.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "design/band_table.h"
#include "interface/level_scale.h"
#include "interface/preset_table.h"
#include "vemo.h"
#include "vemo_match.h"

namespace py = pybind11;

namespace {

// Frames per library call and per copy between the caller's array and the
// interleaved buffer; calls split at frame boundaries continue one stream,
// so the block size never shows in the output.
constexpr py::ssize_t BLOCK_FRAMES = 16384;

// The dtypes accepted as input.
enum class SampleType { Int16, Float32, Float64 };

// Where sample (frame f, channel c) of an array lives:
// data + f * frameStride + c * channelStride, strides in bytes.
struct SampleView {
    char* data = nullptr;
    SampleType type = SampleType::Int16;
    py::ssize_t frames = 0;
    py::ssize_t frameStride = 0;
    py::ssize_t channelStride = 0;
};

std::string ShapeText(const py::array& x) {
    std::string text = "(";
    for (py::ssize_t i = 0; i < x.ndim(); ++i) {
        text += std::to_string(x.shape(i));
        if (x.ndim() == 1 || i + 1 < x.ndim()) text += i + 1 < x.ndim() ? ", " : ",";
    }
    return text + ")";
}

std::string DtypeText(const py::array& x) { return py::str(x.dtype()).cast<std::string>(); }

// Float samples in -1.0..1.0 to int16, as 16-bit PCM is made from float
// audio: scaled by 32768 (exact), rounded to the nearest integer with ties
// to even, saturated to -32768..32767; NaN gives 0. The rounding is done by
// hand so that it does not depend on the floating-point environment.
int16_t QuantizeSample(double x) {
    const double t = x * 32768.0;
    if (t >= 32767.0) return 32767;
    if (t <= -32768.0) return -32768;
    if (std::isnan(t)) return 0;
    double r = std::floor(t);
    const double rest = t - r;  // exact: |t| < 2^15
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return static_cast<int16_t>(r);
}

// Copies frames [first, first + count) of a view into an interleaved buffer,
// quantizing float samples.
void Gather(const SampleView& v, int channels, py::ssize_t first, py::ssize_t count, int16_t* out) {
    for (py::ssize_t f = 0; f < count; ++f) {
        const char* frame = v.data + (first + f) * v.frameStride;
        for (int c = 0; c < channels; ++c) {
            const char* p = frame + c * v.channelStride;
            int16_t s = 0;
            switch (v.type) {
                case SampleType::Int16: std::memcpy(&s, p, sizeof s); break;
                case SampleType::Float32: {
                    float x;
                    std::memcpy(&x, p, sizeof x);
                    s = QuantizeSample(x);
                    break;
                }
                case SampleType::Float64: {
                    double x;
                    std::memcpy(&x, p, sizeof x);
                    s = QuantizeSample(x);
                    break;
                }
            }
            *out++ = s;
        }
    }
}

// Copies an interleaved block back to frames [first, first + count) of a
// view of T samples.
template <typename T>
void Scatter(const T* in, int channels, py::ssize_t first, py::ssize_t count, const SampleView& v) {
    for (py::ssize_t f = 0; f < count; ++f) {
        char* frame = v.data + (first + f) * v.frameStride;
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame + c * v.channelStride, in++, sizeof(T));
    }
}

// True when the view's samples of T lie interleaved and back to back.
template <typename T>
bool IsInterleaved(const SampleView& v, int channels) {
    const auto size = static_cast<py::ssize_t>(sizeof(T));
    return (v.frames <= 1 || v.frameStride == channels * size) &&
           (channels == 1 || v.channelStride == size);
}

// The bands a context runs: its layout's (22050 Hz has only ten).
int RunningBands(int bands, int rate) {
    return vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)].bandCount;
}

// "10, 15, 25 or 31"
template <size_t N>
std::string ListText(const int (&values)[N]) {
    std::string text;
    for (size_t i = 0; i < N; ++i)
        text += (i == 0 ? "" : i + 1 == N ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

bool IsLayout(int bands) {
    return std::find(std::begin(vemo::LAYOUT_BAND_COUNTS), std::end(vemo::LAYOUT_BAND_COUNTS),
                     bands) != std::end(vemo::LAYOUT_BAND_COUNTS);
}

// Arguments as Python passes them, each read with one TypeError or
// ValueError that names it, whatever object comes.

std::string TypeName(py::handle v) {
    if (v.is_none()) return "None";
    return py::str(py::type::of(v).attr("__name__")).cast<std::string>();
}

// An int argument and its text as Python prints it; values beyond int are
// clamped (no argument accepts them) but keep their text for the message.
struct IntArg {
    int value = 0;
    std::string text;
};

// A Python int, or anything with __index__ (NumPy integers); `expected`
// says what the argument takes.
IntArg ReadInt(const std::string& name, py::handle v, const std::string& expected) {
    if (PyBool_Check(v.ptr()) || !PyIndex_Check(v.ptr()))
        throw py::type_error(name + " must be an int (" + expected + "), not " + TypeName(v));
    const auto i = py::reinterpret_steal<py::int_>(PyNumber_Index(v.ptr()));
    if (!i) throw py::error_already_set();
    int overflow = 0;
    const long long x = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    IntArg arg;
    arg.text = py::reinterpret_steal<py::str>(PyObject_Str(i.ptr())).cast<std::string>();
    arg.value = overflow > 0 || x > INT_MAX   ? INT_MAX
                : overflow < 0 || x < INT_MIN ? INT_MIN
                                              : static_cast<int>(x);
    return arg;
}

// What an equalizer is created with, read and checked.
struct Settings {
    int bands = 10;
    int rate = 44100;
    int channels = 1;
    std::optional<int> preset;
};

// channels: null for calls without a channel count (one channel).
Settings ReadSettings(py::handle bands, py::handle rate, py::handle channels, py::handle preset) {
    Settings s;
    const std::string bandList = ListText(vemo::LAYOUT_BAND_COUNTS);
    const std::string rateList = ListText(vemo::SAMPLE_RATES);
    const std::string presets = "0 to " + std::to_string(vemo::PRESET_COUNT - 1);
    if (channels) {
        const IntArg c = ReadInt("channels", channels, "1 or 2");
        if (c.value != 1 && c.value != 2)
            throw py::value_error("channels must be 1 or 2, not " + c.text);
        s.channels = c.value;
    }
    const IntArg r = ReadInt("rate", rate, "Hz: " + rateList);
    if (!vemo::IsAcceptedSampleRate(r.value))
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

// The levels accepted, either way: the range of every layer (vemo-eq's, the
// LV2 plugin's too). Within it no factor and no filter memory can overflow,
// so the output of one call never depends on how the module splits it into
// library calls.
constexpr double MAX_LEVEL_DB = vemo::LEVEL_MAX;

std::string NumberText(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// "-20 to +20 dB"
std::string RangeText() {
    char max[32];
    std::snprintf(max, sizeof max, "%g", MAX_LEVEL_DB);
    return std::string("-") + max + " to +" + max + " dB";
}

// "levels[3]", or the name alone for index < 0.
std::string ItemName(const char* name, py::ssize_t index) {
    return index < 0 ? name : std::string(name) + "[" + std::to_string(index) + "]";
}

// Refuses a level outside the range, NaN and infinities included, in the
// words vemo-eq uses for its options.
void CheckLevel(const char* name, double db, py::ssize_t index = -1) {
    if (std::isfinite(db) && std::fabs(db) <= MAX_LEVEL_DB) return;
    const std::string what = ItemName(name, index);
    if (!std::isfinite(db))
        throw py::value_error(what + ": " + NumberText(db) + " is not a number of dB (" +
                              RangeText() + ")");
    throw py::value_error(what + ": " + NumberText(db) + " dB is out of range (" + RangeText() +
                          ")");
}

// A number of dB: an int, a float, a NumPy scalar, anything with
// __float__ but strings. `index`: its place in a sequence named `name`.
double ReadNumber(const char* name, py::handle v, py::ssize_t index = -1) {
    PyObject* p = v.ptr();
    if (PyFloat_CheckExact(p)) return PyFloat_AS_DOUBLE(p);
    const auto refuse = [&] {
        return py::type_error(ItemName(name, index) + " must be a number of dB, not " +
                              TypeName(v));
    };
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyComplex_Check(p) || !PyNumber_Check(p))
        throw refuse();
    const double db = PyFloat_AsDouble(p);
    if (db == -1.0 && PyErr_Occurred()) {
        const bool huge = PyErr_ExceptionMatches(PyExc_OverflowError);
        PyErr_Clear();
        if (huge)  // an int beyond every double
            throw py::value_error(ItemName(name, index) + ": " + py::str(v).cast<std::string>() +
                                  " dB is out of range (" + RangeText() + ")");
        throw refuse();
    }
    return db;
}

// At most `bands` numbers of dB, lowest band first: a list, a tuple, a 1-D
// array, any sequence but a string; None gives nothing.
std::optional<std::vector<double>> ReadNumbers(const char* name, py::handle v, int bands) {
    if (v.is_none()) return std::nullopt;
    PyObject* p = v.ptr();
    if (py::isinstance<py::array>(v)) {
        const auto a = py::reinterpret_borrow<py::array>(v);
        if (a.ndim() != 1)
            throw py::value_error(std::string(name) + " has shape " + ShapeText(a) +
                                  "; give one number per band, lowest band first");
    }
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p) || !PySequence_Check(p))
        throw py::type_error(std::string(name) +
                             " must be a sequence of numbers of dB (a list, tuple or " +
                             "1-D array), not " + TypeName(v));
    const py::ssize_t count = PySequence_Size(p);
    if (count < 0) throw py::error_already_set();
    if (count > bands)
        throw py::value_error(std::string(name) + " has " + std::to_string(count) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    std::vector<double> values(static_cast<size_t>(count));
    for (py::ssize_t i = 0; i < count; ++i) {
        const auto item = py::reinterpret_steal<py::object>(PySequence_GetItem(p, i));
        if (!item) throw py::error_already_set();
        values[static_cast<size_t>(i)] = ReadNumber(name, item, i);
    }
    return values;
}

// True or False (NumPy's booleans and ints count too).
bool ReadFlag(const std::string& name, py::handle v) {
    static const py::handle numpyBool =
        py::object(py::module_::import("numpy").attr("bool_")).release();
    if (!PyBool_Check(v.ptr()) && !PyLong_Check(v.ptr()) && !py::isinstance(v, numpyBool))
        throw py::type_error(name + " must be True or False, not " + TypeName(v));
    return PyObject_IsTrue(v.ptr()) == 1;
}

// Creates a context on a thread that has drawn no dither before.
// With count > 1, the contexts are created one after another on that
// thread: the k-th gets the k-th table a fresh thread draws. Throws
// bad_alloc (releasing what was made) when the library refuses one.
std::vector<VemoContext*> CreateOnFreshThread(int bands, int rate, int channels, int preset,
                                              int count) {
    std::vector<VemoContext*> contexts(static_cast<size_t>(count), nullptr);
    {
        py::gil_scoped_release nogil;
        std::thread([&] {
            for (VemoContext*& ctx : contexts) ctx = VemoInit(bands, rate, channels, preset);
        }).join();
    }
    if (std::find(contexts.begin(), contexts.end(), nullptr) != contexts.end()) {
        for (VemoContext* ctx : contexts)
            if (ctx) VemoUninit(ctx);
        throw std::bad_alloc();
    }
    return contexts;
}

// Releases a context on a thread of its own, so that the release's dither
// draw shifts no thread's generator. Falls back to the calling thread (whose
// generator no equalizer of this module ever reads) when no thread can be
// started.
void ReleaseOnFreshThread(VemoContext* ctx) noexcept {
    try {
        std::thread([ctx] { VemoUninit(ctx); }).join();
    } catch (...) {
        VemoUninit(ctx);
    }
}

// What the matching component found for a target.
struct MatchResult {
    double preamp = 0.0;         // library scale
    std::vector<double> levels;  // library scale, one per band
    double worstErrorDb = 0.0;   // at a band centre
    bool withinTolerance = false;
};

// The library levels whose response meets a target measured in dB at the
// band centres of a context running `bands` bands at `rate`, as vemo-eq
// --target finds them: at most one target per band, lowest band first,
// bands not given at 0 dB; targets and the overall gain (named gainName)
// within the level range.
MatchResult MatchLevels(int bands, int rate, const char* gainName, double gainDb,
                        const std::vector<double>& given) {
    if (static_cast<int>(given.size()) > bands)
        throw py::value_error("target has " + std::to_string(given.size()) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    CheckLevel(gainName, gainDb);
    for (size_t i = 0; i < given.size(); ++i)
        CheckLevel("target", given[i], static_cast<py::ssize_t>(i));
    std::vector<double> target(given);
    target.resize(static_cast<size_t>(bands), 0.0);
    MatchResult r;
    r.levels.assign(target.size(), 0.0);
    int status;
    {
        py::gil_scoped_release nogil;
        status = VemoMatchLevels(bands, rate, gainDb, target.data(), &r.preamp, r.levels.data(),
                                 &r.worstErrorDb);
    }
    if (status == VEMO_MATCH_BAD_ARG)
        throw py::value_error("the matching component refused " + std::to_string(bands) +
                              " bands at " + std::to_string(rate) + " Hz");
    r.withinTolerance = status == VEMO_MATCH_OK;
    return r;
}

class Equalizer {
public:
    // Settings read by ReadSettings.
    explicit Equalizer(const Settings& s)
        : Equalizer(s, CreateOnFreshThread(s.bands, s.rate, s.channels, s.preset ? *s.preset : -1,
                                           1)[0]) {}

    // Takes over a context made for these settings.
    Equalizer(const Settings& s, VemoContext* ctx)
        : bands_(s.bands), rate_(s.rate), channels_(s.channels), preset_(s.preset) {
        ctx_ = ctx;
        // The preset's levels by position, as the library loads them.
        levels_.assign(static_cast<size_t>(Bands()), 0.0);
        if (preset_)
            for (int b = 0; b < Bands() && b < vemo::PRESET_BANDS; ++b)
                levels_[static_cast<size_t>(b)] = vemo::PRESET_LEVELS[*preset_][b];
    }

    ~Equalizer() {
        if (ctx_) ReleaseOnFreshThread(ctx_);
    }

    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    void Close() {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex_);
        if (VemoContext* ctx = ctx_.exchange(nullptr)) ReleaseOnFreshThread(ctx);
    }

    bool Closed() const { return ctx_ == nullptr; }

    // With a target: the matched levels, applied; else None.
    py::object SetAny(py::handle preampArg, py::handle levelsArg, py::handle targetArg) {
        const double preamp = ReadNumber("preamp", preampArg);
        const auto levels = ReadNumbers("levels", levelsArg, Bands());
        const auto target = ReadNumbers("target", targetArg, Bands());
        if (!target) {
            Set(preamp, levels ? *levels : std::vector<double>());
            return py::none();
        }
        if (levels) throw py::value_error("give levels or target, not both");
        if (Closed()) throw py::value_error("the equalizer is closed");
        MatchResult r = MatchLevels(Bands(), rate_, "preamp", preamp, *target);
        // The fit's levels go to the library as they are: its preamplifier
        // range is wider than the one set() takes, and stays finite.
        Apply(r.preamp, r.levels);
        return MakeMatch(r);
    }

    void Set(double preamp, const std::vector<double>& bandDb) {
        CheckLevel("preamp", preamp);
        for (size_t i = 0; i < bandDb.size(); ++i)
            CheckLevel("levels", bandDb[i], static_cast<py::ssize_t>(i));
        Apply(preamp, bandDb);
    }

    py::array Process(const py::object& x) {
        const py::array in = AsArray(x, "process");
        SampleView src = Describe(in, "process");
        py::array out(py::dtype::of<int16_t>(), Shape(in));
        SampleView dst = Describe(out, "process");
        Run(src, dst, false, false);
        return out;
    }

    void ProcessInplace(const py::object& x) {
        if (!py::isinstance<py::array>(x))
            throw py::value_error("process_inplace: x must be a NumPy int16 array, not " +
                                  py::str(py::type::of(x).attr("__name__")).cast<std::string>());
        const py::array a = py::reinterpret_borrow<py::array>(x);
        if (!py::isinstance<py::array_t<int16_t>>(a))
            throw py::value_error("process_inplace: x has dtype " + DtypeText(a) +
                                  "; it must be int16 (process() takes float arrays)");
        if (!a.writeable()) throw py::value_error("process_inplace: x is read-only");
        SampleView v = Describe(a, "process_inplace");
        Run(v, v, false, false);
    }

    py::array ProcessFloat(const py::object& x, py::handle normalizeArg) {
        const bool normalize = ReadFlag("normalize", normalizeArg);
        const py::array in = AsArray(x, "process_float");
        SampleView src = Describe(in, "process_float");
        py::array out(py::dtype::of<float>(), Shape(in));
        SampleView dst = Describe(out, "process_float");
        Run(src, dst, true, normalize);
        return out;
    }

    int Bands() const { return RunningBands(bands_, rate_); }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    std::optional<int> Preset() const { return preset_; }
    double Preamp() const { return preamp_; }
    std::vector<double> Levels() const { return levels_; }

    std::string Repr() const {
        return "vemo.Equalizer(bands=" + std::to_string(bands_) +
               ", rate=" + std::to_string(rate_) + ", channels=" + std::to_string(channels_) +
               ", preset=" + (preset_ ? std::to_string(*preset_) : std::string("None")) +
               (ctx_ ? ")" : ", closed)");
    }

    static py::object MakeMatch(const MatchResult& r) {
        return py::module_::import("vemo._vemo")
            .attr("Match")(r.preamp, r.levels, r.worstErrorDb, r.withinTolerance);
    }

private:
    void Apply(double preamp, const std::vector<double>& bandDb) {
        {
            py::gil_scoped_release nogil;
            std::lock_guard<std::mutex> lock(mutex_);
            VemoSetParam(Context(), static_cast<int>(bandDb.size()), preamp,
                         bandDb.empty() ? nullptr : bandDb.data());
        }
        // The copies the properties read change with the GIL held.
        preamp_ = preamp;
        std::copy(bandDb.begin(), bandDb.end(), levels_.begin());
    }

    // The context, with mutex_ held; fails on a closed equalizer.
    VemoContext* Context() const {
        VemoContext* ctx = ctx_;
        if (!ctx) throw py::value_error("the equalizer is closed");
        return ctx;
    }

    static std::vector<py::ssize_t> Shape(const py::array& a) {
        return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
    }

    static py::array AsArray(const py::object& x, const char* what) {
        py::array a = py::isinstance<py::array>(x) ? py::reinterpret_borrow<py::array>(x)
                                                   : py::array::ensure(x);
        if (!a) {
            PyErr_Clear();
            throw py::value_error(std::string(what) + ": x is not an array of samples");
        }
        return a;
    }

    // Reads the layout of an array: 1-D mono, (frames, channels) or
    // (channels, frames); (frames, channels) wins where both fit.
    SampleView Describe(const py::array& a, const char* what) const {
        SampleView v;
        if (py::isinstance<py::array_t<int16_t>>(a))
            v.type = SampleType::Int16;
        else if (py::isinstance<py::array_t<float>>(a))
            v.type = SampleType::Float32;
        else if (py::isinstance<py::array_t<double>>(a))
            v.type = SampleType::Float64;
        else
            throw py::value_error(std::string(what) + ": x has dtype " + DtypeText(a) +
                                  "; pass int16 samples, or float32/float64 in -1.0..1.0");
        v.data = static_cast<char*>(const_cast<void*>(a.data()));
        const std::string layouts =
            channels_ == 1 ? "(frames,), (frames, 1) or (1, frames)" : "(frames, 2) or (2, frames)";
        if (a.ndim() == 1 && channels_ == 1) {
            v.frames = a.shape(0);
            v.frameStride = a.strides(0);
        } else if (a.ndim() == 2 && a.shape(1) == channels_) {
            v.frames = a.shape(0);
            v.frameStride = a.strides(0);
            v.channelStride = a.strides(1);
        } else if (a.ndim() == 2 && a.shape(0) == channels_) {
            v.frames = a.shape(1);
            v.frameStride = a.strides(1);
            v.channelStride = a.strides(0);
        } else {
            throw py::value_error(std::string(what) + ": x has shape " + ShapeText(a) +
                                  ", which does not fit a " + (channels_ == 1 ? "mono" : "stereo") +
                                  " equalizer; pass " + layouts);
        }
        return v;
    }

    // Runs every frame of src through the engine into dst (which may be src).
    void Run(const SampleView& src, const SampleView& dst, bool toFloat, bool normalize) {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex_);
        VemoContext* ctx = Context();
        const int ch = channels_;
        const bool direct =
            dst.type == SampleType::Int16 && !toFloat && IsInterleaved<int16_t>(dst, ch);
        const bool directFloat = toFloat && IsInterleaved<float>(dst, ch);
        std::vector<int16_t> pcm(direct ? 0 : static_cast<size_t>(BLOCK_FRAMES * ch));
        std::vector<float> floats(toFloat && !directFloat ? static_cast<size_t>(BLOCK_FRAMES * ch)
                                                          : 0);
        for (py::ssize_t first = 0; first < src.frames; first += BLOCK_FRAMES) {
            const py::ssize_t count = std::min(BLOCK_FRAMES, src.frames - first);
            const int bytes =
                static_cast<int>(count * ch * static_cast<py::ssize_t>(sizeof(int16_t)));
            int16_t* block = direct ? reinterpret_cast<int16_t*>(dst.data + first * dst.frameStride)
                                    : pcm.data();
            if (!(direct && src.data == dst.data)) Gather(src, ch, first, count, block);
            if (!toFloat) {
                VemoDo(ctx, block, bytes);
                if (!direct) Scatter(block, ch, first, count, dst);
                continue;
            }
            float* out = directFloat ? reinterpret_cast<float*>(dst.data + first * dst.frameStride)
                                     : floats.data();
            VemoDo_Float(ctx, block, out, bytes);
            if (normalize) {
                // 32768 is full scale; dividing by a power of two is exact.
                for (py::ssize_t i = 0; i < count * ch; ++i) out[i] *= 1.0f / 32768.0f;
            }
            if (!directFloat) Scatter(out, ch, first, count, dst);
        }
    }

    std::atomic<VemoContext*> ctx_{nullptr};  // null once closed
    std::mutex mutex_;                        // one call on the context at a time
    int bands_;
    int rate_;
    int channels_;
    std::optional<int> preset_;
    double preamp_ = 0.0;         // dB, as last set
    std::vector<double> levels_;  // dB of every band run, as loaded or last set
};

// The impulse response of the engine for these settings: a full-scale
// impulse through the float path of a fresh mono context, minus silence
// through a second one with the same dither table, over the impulse.
py::array_t<double> ImpulseResponse(py::handle bands, py::handle rate, py::handle preset,
                                    py::handle preamp, py::handle levels, py::handle target,
                                    py::ssize_t length) {
    if (length < 1) throw py::value_error("length must be at least 1");
    const Settings settings = ReadSettings(bands, rate, py::handle(), preset);
    Equalizer withImpulse(settings);
    Equalizer silent(settings);
    const auto given = ReadNumbers("levels", levels, withImpulse.Bands());
    if (ReadNumber("preamp", preamp) != 0.0 || (given && !given->empty()) || !target.is_none()) {
        withImpulse.SetAny(preamp, levels, target);
        silent.SetAny(preamp, levels, target);
    }
    constexpr int16_t IMPULSE = 32767;
    py::array_t<int16_t> input(length);
    std::fill(input.mutable_data(), input.mutable_data() + length, int16_t{0});
    py::array a = silent.ProcessFloat(input, py::bool_(false));
    input.mutable_at(0) = IMPULSE;
    py::array b = withImpulse.ProcessFloat(input, py::bool_(false));
    py::array_t<double> h(length);
    const float* pa = static_cast<const float*>(a.data());
    const float* pb = static_cast<const float*>(b.data());
    double* ph = h.mutable_data();
    for (py::ssize_t n = 0; n < length; ++n) ph[n] = (static_cast<double>(pb[n]) - pa[n]) / IMPULSE;
    return h;
}

int16_t QuantizeOne(double x) { return QuantizeSample(x); }

// Every layout at every rate it runs at, from the library's band table:
// (bands, rate, width in octaves, centres in Hz at that rate, the rate the
// coefficients were designed for).
py::list Layouts() {
    py::list layouts;
    for (int rate : vemo::SAMPLE_RATES) {
        for (int bands : vemo::LAYOUT_BAND_COUNTS) {
            const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
            if (row.bandCount != bands) continue;  // 22050 Hz runs ten bands only
            std::vector<double> centres;
            for (int b = 0; b < row.bandCount; ++b)
                centres.push_back(vemo::ScaleCentreToRate(row, b, rate));
            layouts.append(py::make_tuple(bands, rate, row.widthOctaves, centres, row.sampleRate));
        }
    }
    return layouts;
}

// The preset curves, dB, lowest band first.
std::vector<std::vector<double>> Presets() {
    std::vector<std::vector<double>> presets;
    for (const auto& levels : vemo::PRESET_LEVELS)
        presets.emplace_back(std::begin(levels), std::end(levels));
    return presets;
}

}  // namespace

PYBIND11_MODULE(_vemo, m) {
    // Each docstring starts with its own signature: the arguments are read
    // by hand (ReadSettings, ReadNumber, ...), so pybind11's would say
    // `object` for every one.
    py::options options;
    options.disable_function_signatures();

    m.doc() = "The compiled part of vemo; use the vemo package.";
    m.attr("__version__") = std::to_string(VEMO_VERSION_MAJOR) + "." +
                            std::to_string(VEMO_VERSION_MINOR) + "." +
                            std::to_string(VEMO_VERSION_PATCH);

    py::class_<Equalizer>(m, "Equalizer",
                          R"doc(Equalizer(bands=10, rate=44100, channels=2, preset=None)

A graphic equalizer for one mono or stereo stream of 16-bit samples.

bands     band layout: 10, 15, 25 or 31 bands (22050 Hz always runs 10).
rate      sample rate in Hz: 8000, 16000, 22050, 32000, 44100 or 48000.
channels  1 (mono) or 2 (stereo).
preset    built-in level curve 0 to 4, or None for every band at 0 dB.

Every Equalizer starts from the same dither table, so the same settings and
input always give the same output. Consecutive calls continue one stream.
Raises ValueError for an unsupported band count, rate, channel count or
preset, TypeError for an argument that is not an int.)doc")
        .def(
            py::init([](py::handle bands, py::handle rate, py::handle channels, py::handle preset) {
                return std::make_unique<Equalizer>(ReadSettings(bands, rate, channels, preset));
            }),
            py::arg("bands") = 10, py::arg("rate") = 44100, py::arg("channels") = 2,
            py::arg("preset") = py::none(),
            "__init__(self, bands=10, rate=44100, channels=2, preset=None)\n--\n\n"
            "See Equalizer.")
        .def("set", &Equalizer::SetAny, py::arg("preamp") = 0.0, py::arg("levels") = py::none(),
             py::arg("target") = py::none(), R"doc(set(self, preamp=0.0, levels=None, target=None)
--

Sets the preamplifier level and the levels of the lowest bands, or the
levels that meet a target response.

preamp  preamplifier level in dB, -MAX_LEVEL_DB to +MAX_LEVEL_DB (-20 to
        +20, vemo-eq's range; 0 passes the signal at unit gain); with
        target, the overall gain in dB measured at the output, added to
        every target.
levels  band levels in dB, -20 to +20, lowest band first (a list, tuple or
        1-D array), at most one per band; bands not given keep their
        levels. None sets the preamplifier only.
target  instead of levels: the response wanted at each band centre, in dB
        measured at the output, -20 to +20, lowest band first, at most one
        per band (bands not given: 0 dB), as vemo-eq --target takes it. The
        matching component finds the library levels that come closest for
        every band, sets them and returns
        vemo.Match(preamp, levels, worst_error_db, within_tolerance).

Returns None, or the Match with target. The new levels act from the next
frame on; the filters keep their memory. Raises ValueError for a level out
of range (NaN included) or more levels than bands, TypeError for what is
not a number or a sequence of numbers.)doc")
        .def("process", &Equalizer::Process, py::arg("x"), R"doc(process(self, x)
--

Equalizes x and returns the result as a new int16 array of x's shape.

x is int16, or float32/float64 in -1.0..1.0 (scaled by 32768, rounded to
nearest, ties to even, saturated). Shapes: (frames,) for mono,
(frames, channels), or (channels, frames). Output is truncated toward zero
and saturated to -32768..32767.)doc")
        .def("process_inplace", &Equalizer::ProcessInplace, py::arg("x"),
             R"doc(process_inplace(self, x)
--

Equalizes the int16 array x in place and returns None.

Same shapes as process(). A C-contiguous (frames, channels) array is
processed where it lies; other layouts go through a copy and back.)doc")
        .def("process_float", &Equalizer::ProcessFloat, py::arg("x"), py::arg("normalize") = false,
             R"doc(process_float(self, x, normalize=False)
--

Equalizes x into a new float32 array of x's shape, neither clipped nor
rounded: in the 16-bit scale (full scale is about +-32768), or divided by
32768 with normalize=True. Input as for process().)doc")
        .def("close", &Equalizer::Close,
             "close(self)\n--\n\n"
             "Releases the equalizer; further calls raise ValueError. Closing twice is allowed.")
        .def_property_readonly("closed", &Equalizer::Closed)
        .def_property_readonly("bands", &Equalizer::Bands,
                               "Bands the equalizer runs (10 at 22050 Hz).")
        .def_property_readonly("rate", &Equalizer::Rate, "Sample rate in Hz.")
        .def_property_readonly("channels", &Equalizer::Channels)
        .def_property_readonly("preset", &Equalizer::Preset)
        .def_property_readonly("preamp", &Equalizer::Preamp,
                               "Preamplifier level, dB, as last set (0 at first).")
        .def_property_readonly("levels", &Equalizer::Levels,
                               "Level of every band run, dB: the preset's, or as last set.")
        .def("__enter__", [](py::object self) { return self; })
        .def("__exit__", [](Equalizer& self, const py::object&, const py::object&,
                            const py::object&) { self.Close(); })
        .def("__repr__", &Equalizer::Repr);

    m.def("_impulse_response", &ImpulseResponse, py::arg("bands"), py::arg("rate"),
          py::arg("preset"), py::arg("preamp"), py::arg("levels"), py::arg("target"),
          py::arg("length"));
    m.attr("Match") =
        py::module_::import("collections")
            .attr("namedtuple")("Match", "preamp levels worst_error_db within_tolerance");
    m.attr("Match").attr("__module__") = "vemo";
    m.attr("Match").attr("__doc__") =
        "Levels found for a target: preamp and levels in the library's scale (dB, as set() "
        "takes them), worst_error_db the largest difference from the target at a band centre, "
        "within_tolerance when that is at most MATCH_TOLERANCE_DB.";
    m.attr("MATCH_TOLERANCE_DB") = VEMO_MATCH_TOLERANCE_DB;
    m.attr("MAX_LEVEL_DB") = MAX_LEVEL_DB;
    m.def(
        "match_levels",
        [](py::handle target, py::handle bands, py::handle rate, py::handle gain) {
            const Settings s = ReadSettings(bands, rate, py::handle(), py::none());
            const int running = RunningBands(s.bands, s.rate);
            const double gainDb = ReadNumber("gain", gain);
            const auto targetDb = ReadNumbers("target", target, running);
            if (!targetDb)
                throw py::type_error("target must be a sequence of numbers of dB, not None");
            return Equalizer::MakeMatch(MatchLevels(running, s.rate, "gain", gainDb, *targetDb));
        },
        py::arg("target"), py::arg("bands") = 10, py::arg("rate") = 44100, py::arg("gain") = 0.0,
        R"doc(match_levels(target, bands=10, rate=44100, gain=0.0)
--

The library levels whose response meets a target, without an equalizer.

target  the response wanted at each band centre, dB measured at the output,
        -20 to +20, at most one per band the layout runs (10 at 22050 Hz);
        bands not given: 0 dB.
bands   10, 15, 25 or 31; rate in Hz as for Equalizer.
gain    overall gain in dB added to every target, -20 to +20.

Returns vemo.Match(preamp, levels, worst_error_db, within_tolerance); give
preamp and levels to Equalizer.set() as they are.)doc");
    m.def(
        "_mono_equalizers",
        [](py::handle bands, py::handle rate, py::handle count, py::handle preset) {
            const Settings s = ReadSettings(bands, rate, py::int_(1), preset);
            const IntArg n = ReadInt("count", count, "1 or more");
            if (n.value < 1) throw py::value_error("count must be at least 1, not " + n.text);
            py::list list;
            for (VemoContext* ctx :
                 CreateOnFreshThread(s.bands, s.rate, 1, s.preset ? *s.preset : -1, n.value))
                list.append(py::cast(std::make_unique<Equalizer>(s, ctx)));
            return list;
        },
        py::arg("bands"), py::arg("rate"), py::arg("count"), py::arg("preset"),
        "_mono_equalizers(bands, rate, count, preset)\n--\n\n"
        "count mono equalizers whose contexts are created one after another on one fresh "
        "thread, as vemo-eq makes one per channel of a file with more than two.");
    m.def("_layouts", &Layouts);
    m.def("_presets", &Presets);
    m.def("_quantize", py::vectorize(QuantizeOne),
          "Float samples in -1.0..1.0 to int16 as process() quantizes them.");
}
