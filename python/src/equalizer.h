// vemo.Equalizer: library contexts for one stream, and the arrays that go
// through them.
#ifndef VEMO_PYTHON_EQUALIZER_H
#define VEMO_PYTHON_EQUALIZER_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "interface/preset_table.h"
#include "match.h"
#include "samples.h"
#include "vemo.h"

namespace vemo_py {

namespace py = pybind11;

// bad_alloc (releasing what was made) when the library refuses one.
std::vector<VemoContext*> CreateOnFreshThread(int bands, int rate, int channels, int preset,
                                              int count);

// Releases a context on a thread of its own, so that the release's dither
// draw shifts no thread's generator. Falls back to the calling thread (whose
// generator no equalizer of this module ever reads) when no thread can be
// started.
void ReleaseOnFreshThread(VemoContext* ctx) noexcept;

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

}  // namespace vemo_py

#endif
