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
#include "interface/preset_table.h"
#include "vemo-eq/cli.h"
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

void CheckSettings(int bands, int rate, const std::optional<int>& preset) {
    if (!vemo::IsAcceptedSampleRate(rate))
        throw py::value_error("rate " + std::to_string(rate) + " Hz is not supported; use " +
                              ListText(vemo::SAMPLE_RATES));
    if (!IsLayout(bands))
        throw py::value_error("bands must be " + ListText(vemo::LAYOUT_BAND_COUNTS) + ", not " +
                              std::to_string(bands));
    if (preset && (*preset < 0 || *preset >= vemo::PRESET_COUNT))
        throw py::value_error("preset must be 0 to " + std::to_string(vemo::PRESET_COUNT - 1) +
                              " or None, not " + std::to_string(*preset));
}

// The levels accepted, dB: vemo-eq's range, the LV2 plugin's too. Within
// it no factor and no filter memory can overflow, so the output of one call
// never depends on how the module splits it into library calls.
constexpr double MAX_LEVEL_DB = vemo_eq::MAX_LEVEL_DB;

std::string NumberText(double value) { return py::repr(py::float_(value)).cast<std::string>(); }

// "-20 to +20 dB"
std::string RangeText() {
    char max[32];
    std::snprintf(max, sizeof max, "%g", MAX_LEVEL_DB);
    return std::string("-") + max + " to +" + max + " dB";
}

// Refuses a level outside the range, NaN and infinities included, in the
// words vemo-eq uses for its options.
void CheckLevel(const std::string& what, double db) {
    if (!std::isfinite(db))
        throw py::value_error(what + ": " + NumberText(db) + " is not a number of dB (" +
                              RangeText() + ")");
    if (std::fabs(db) > MAX_LEVEL_DB)
        throw py::value_error(what + ": " + NumberText(db) + " dB is out of range (" +
                              RangeText() + ")");
}

std::vector<double> CheckLevels(const std::vector<double>& levels, int bands) {
    if (static_cast<int>(levels.size()) > bands)
        throw py::value_error("levels has " + std::to_string(levels.size()) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    for (size_t i = 0; i < levels.size(); ++i)
        CheckLevel("levels[" + std::to_string(i) + "]", levels[i]);
    return levels;
}

// Creates a context on a thread that has drawn no dither before.
VemoContext* CreateOnFreshThread(int bands, int rate, int channels, int preset) {
    VemoContext* ctx = nullptr;
    std::thread([&] { ctx = VemoInit(bands, rate, channels, preset); }).join();
    return ctx;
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
        CheckLevel("target[" + std::to_string(i) + "]", given[i]);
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
    Equalizer(int bands, int rate, int channels, std::optional<int> preset)
        : bands_(bands), rate_(rate), channels_(channels), preset_(preset) {
        if (channels != 1 && channels != 2)
            throw py::value_error("channels must be 1 or 2, not " + std::to_string(channels));
        CheckSettings(bands, rate, preset);
        ctx_ = CreateOnFreshThread(bands, rate, channels, preset ? *preset : -1);
        if (!ctx_) throw std::bad_alloc();
        // The preset's levels by position, as the library loads them.
        levels_.assign(static_cast<size_t>(Bands()), 0.0);
        if (preset)
            for (int b = 0; b < Bands() && b < vemo::PRESET_BANDS; ++b)
                levels_[static_cast<size_t>(b)] = vemo::PRESET_LEVELS[*preset][b];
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
    py::object SetAny(double preamp, const std::optional<std::vector<double>>& levels,
                      const std::optional<std::vector<double>>& target) {
        if (!target) {
            Set(preamp, levels);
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

    void Set(double preamp, const std::optional<std::vector<double>>& levels) {
        CheckLevel("preamp", preamp);
        const std::vector<double> bandDb =
            levels ? CheckLevels(*levels, Bands()) : std::vector<double>();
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

    py::array ProcessFloat(const py::object& x, bool normalize) {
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
py::array_t<double> ImpulseResponse(int bands, int rate, std::optional<int> preset, double preamp,
                                    const std::optional<std::vector<double>>& levels,
                                    const std::optional<std::vector<double>>& target,
                                    py::ssize_t length) {
    if (length < 1) throw py::value_error("length must be at least 1");
    Equalizer withImpulse(bands, rate, 1, preset);
    Equalizer silent(bands, rate, 1, preset);
    if (preamp != 0.0 || (levels && !levels->empty()) || target) {
        withImpulse.SetAny(preamp, levels, target);
        silent.SetAny(preamp, levels, target);
    }
    constexpr int16_t IMPULSE = 32767;
    py::array_t<int16_t> input(length);
    std::fill(input.mutable_data(), input.mutable_data() + length, int16_t{0});
    py::array a = silent.ProcessFloat(input, false);
    input.mutable_at(0) = IMPULSE;
    py::array b = withImpulse.ProcessFloat(input, false);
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
    m.doc() = "The compiled part of vemo; use the vemo package.";
    m.attr("__version__") = std::to_string(VEMO_VERSION_MAJOR) + "." +
                            std::to_string(VEMO_VERSION_MINOR) + "." +
                            std::to_string(VEMO_VERSION_PATCH);

    py::class_<Equalizer>(m, "Equalizer", R"doc(
A graphic equalizer for one mono or stereo stream of 16-bit samples.

bands     band layout: 10, 15, 25 or 31 bands (22050 Hz always runs 10).
rate      sample rate in Hz: 8000, 16000, 22050, 32000, 44100 or 48000.
channels  1 (mono) or 2 (stereo).
preset    built-in level curve 0 to 4, or None for every band at 0 dB.

Every Equalizer starts from the same dither table, so the same settings and
input always give the same output. Consecutive calls continue one stream.
Raises ValueError for an unsupported band count, rate, channel count or
preset.)doc")
        .def(py::init<int, int, int, std::optional<int>>(), py::arg("bands") = 10,
             py::arg("rate") = 44100, py::arg("channels") = 2, py::arg("preset") = py::none())
        .def("set", &Equalizer::SetAny, py::arg("preamp") = 0.0, py::arg("levels") = py::none(),
             py::arg("target") = py::none(), R"doc(
Sets the preamplifier level and the levels of the lowest bands, or the
levels that meet a target response.

preamp  preamplifier level in dB, -MAX_LEVEL_DB to +MAX_LEVEL_DB (-20 to
        +20, vemo-eq's range; 0 passes the signal at unit gain); with
        target, the overall gain in dB measured at the output, added to
        every target.
levels  band levels in dB, -20 to +20, lowest band first, at most one per
        band; bands not given keep their levels. None sets the preamplifier
        only.
target  instead of levels: the response wanted at each band centre, in dB
        measured at the output, -20 to +20, lowest band first, at most one
        per band (bands not given: 0 dB), as vemo-eq --target takes it. The
        matching component finds the library levels that come closest for
        every band, sets them and returns
        vemo.Match(preamp, levels, worst_error_db, within_tolerance).

Returns None, or the Match with target. The new levels act from the next
frame on; the filters keep their memory. Raises ValueError for a level out
of range (NaN included) or more levels than bands.)doc")
        .def("process", &Equalizer::Process, py::arg("x"), R"doc(
Equalizes x and returns the result as a new int16 array of x's shape.

x is int16, or float32/float64 in -1.0..1.0 (scaled by 32768, rounded to
nearest, ties to even, saturated). Shapes: (frames,) for mono,
(frames, channels), or (channels, frames). Output is truncated toward zero
and saturated to -32768..32767.)doc")
        .def("process_inplace", &Equalizer::ProcessInplace, py::arg("x"), R"doc(
Equalizes the int16 array x in place and returns None.

Same shapes as process(). A C-contiguous (frames, channels) array is
processed where it lies; other layouts go through a copy and back.)doc")
        .def("process_float", &Equalizer::ProcessFloat, py::arg("x"), py::arg("normalize") = false,
             R"doc(
Equalizes x into a new float32 array of x's shape, neither clipped nor
rounded: in the 16-bit scale (full scale is about +-32768), or divided by
32768 with normalize=True. Input as for process().)doc")
        .def("close", &Equalizer::Close,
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
        [](const std::vector<double>& target, int bands, int rate, double gain) {
            CheckSettings(bands, rate, std::nullopt);
            return Equalizer::MakeMatch(
                MatchLevels(RunningBands(bands, rate), rate, "gain", gain, target));
        },
        py::arg("target"), py::arg("bands") = 10, py::arg("rate") = 44100, py::arg("gain") = 0.0,
        R"doc(
The library levels whose response meets a target, without an equalizer.

target  the response wanted at each band centre, dB measured at the output,
        -20 to +20, at most one per band the layout runs (10 at 22050 Hz);
        bands not given: 0 dB.
bands   10, 15, 25 or 31; rate in Hz as for Equalizer.
gain    overall gain in dB added to every target, -20 to +20.

Returns vemo.Match(preamp, levels, worst_error_db, within_tolerance); give
preamp and levels to Equalizer.set() as they are.)doc");
    m.def("_layouts", &Layouts);
    m.def("_presets", &Presets);
    m.def("_quantize", py::vectorize(QuantizeOne),
          "Float samples in -1.0..1.0 to int16 as process() quantizes them.");
}
