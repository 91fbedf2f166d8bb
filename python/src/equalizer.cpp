/*
 * Streams NumPy samples through library contexts and keeps the settings, preamplifier and levels
 * that belong to them. One or two channels share a single context; more get one mono context each.
 * The processing methods describe the array as a SampleView, warn about overloads, then call Run,
 * which feeds each context block by block through RunContext. New parameters reach the contexts
 * through Apply, which also stores the copies the getters return. One mutex guards contexts,
 * copies and the closed flag, and it is taken after the GIL is released. State and FromState carry
 * settings, levels and streams through pickling.
 */
#include "equalizer.h"

#include <algorithm>
#include <cmath>
#include <thread>

#include "interface/extended_init.h"
#include "interface/preset_table.h"
#include "match.h"
#include "stream.h"

namespace vemo_py {

namespace {

// Creates `count` contexts one after another on a thread that has drawn no
// dither before: the k-th gets the k-th table a fresh thread draws. At 88.2
// to 192 kHz through the layers' entry, VemoInit itself at the library's
// rates. Throws bad_alloc (releasing what was made) when one is refused.
std::vector<VemoContext*> CreateOnFreshThread(const Settings& s, int count) {
    // A single context takes all the channels; several contexts are mono, one for each channel.
    const int channels = count == 1 ? s.channels : 1;
    // -1 means no preset, since 0 is a valid one.
    const int preset = s.preset ? *s.preset : -1;
    std::vector<VemoContext*> contexts(static_cast<size_t>(count), nullptr);
    {
        // The new thread touches no Python object, so other Python threads can run while this one
        // waits in join().
        py::gil_scoped_release nogil;
        std::thread([&] {
            for (VemoContext*& ctx : contexts)
                ctx = vemo::InitExtended(s.bands, s.rate, channels, preset);
        }).join();
    }
    // The constructor calls this before it has stored anything, and a constructor that throws runs
    // no destructor, so contexts already made have to be released here.
    if (std::find(contexts.begin(), contexts.end(), nullptr) != contexts.end()) {
        for (VemoContext* ctx : contexts)
            if (ctx) VemoUninit(ctx);
        throw std::bad_alloc();
    }
    return contexts;
}

// Releases contexts on a thread of their own, so that the releases' dither
// draws shift no thread's generator. Falls back to the calling thread (whose
// generator no equalizer of this module ever reads) when no thread can be
// started.
void ReleaseOnFreshThread(const std::vector<VemoContext*>& contexts) noexcept {
    const auto release = [&contexts] {
        for (VemoContext* ctx : contexts) VemoUninit(ctx);
    };
    // When no thread can start, std::thread throws before `release` has run, so the call in the
    // handler still releases each context once. Nothing may escape, as the destructor calls this.
    try {
        std::thread(release).join();
    } catch (...) {
        release();
    }
}

// Length in bytes of 16-bit samples: 512 samples give 1024. The product must fit an int; callers
// pass one block at a time.
int Bytes(py::ssize_t samples) { return static_cast<int>(samples * 2); }

std::vector<py::ssize_t> Shape(const py::array& a) {
    return std::vector<py::ssize_t>(a.shape(), a.shape() + a.ndim());
}

// An existing array is taken as it is, without a copy; anything else, such as a list, becomes a
// new array. The caller must keep the result alive while a SampleView points into it.
py::array AsArray(const py::object& x, const char* what) {
    py::array a =
        py::isinstance<py::array>(x) ? py::reinterpret_borrow<py::array>(x) : py::array::ensure(x);
    if (!a) {
        PyErr_Clear();
        throw py::value_error(std::string(what) + ": x is not an array of samples");
    }
    return a;
}

// Float samples that do not come through the reduction to 16 bits as they
// are get a vemo.ClipWarning, before anything runs (so a warning turned into
// an error leaves the stream where it was).
void WarnOverloads(const SampleView& v, const char* what) {
    // Integer samples have no full scale to exceed and no NaN.
    if (!IsFloat(v.type)) return;
    vemo::Overloads found;
    if (v.frames * v.channels < BLOCK_FRAMES) {
        found = CountOverloads(v);  // quicker than handing the GIL over and back
    } else {
        py::gil_scoped_release nogil;
        found = CountOverloads(v);
    }
    if (found.beyondFullScale == 0 && found.notNumbers == 0) return;
    const auto count = [](auto n, const char* one, const char* many) {
        return std::to_string(n) + (n == 1 ? one : many);
    };
    // With 3 samples too large and 1 NaN this reads "process: 3 samples beyond -1.0..1.0 were
    // saturated to full scale; 1 sample that is NaN was taken as 0", then the closing hint.
    std::string text = std::string(what) + ": ";
    if (found.beyondFullScale)
        text += count(found.beyondFullScale, " sample beyond -1.0..1.0 was saturated",
                      " samples beyond -1.0..1.0 were saturated") +
                " to full scale";
    if (found.notNumbers)
        text += std::string(found.beyondFullScale ? "; " : "") +
                count(found.notNumbers, " sample that is NaN was taken as 0",
                      " samples that are NaN were taken as 0");
    text += " (the library takes 16-bit samples; scale the input into -1.0..1.0)";
    const py::object category = py::module_::import("vemo._vemo").attr("ClipWarning");
    // Nonzero means a warning filter turned the warning into an exception, which then has to reach
    // the caller.
    if (PyErr_WarnEx(category.ptr(), text.c_str(), 1) != 0) throw py::error_already_set();
}

}  // namespace

// Expects settings that ReadSettings has checked: the preset is used as a table index below with
// no further test.
Equalizer::Equalizer(const Settings& s)
    : bands_(s.bands), rate_(s.rate), channels_(s.channels), preset_(s.preset) {
    // Stereo makes one context with two channels; 6 channels make six mono contexts.
    contexts_ = CreateOnFreshThread(s, s.channels <= 2 ? 1 : s.channels);
    // The preset's levels by position, as the library loads them.
    levels_.assign(static_cast<size_t>(Bands()), 0.0);
    // Stops at the shorter of the two counts; bands past the preset's own stay at 0.0.
    if (preset_)
        for (int b = 0; b < Bands() && b < vemo::PRESET_BANDS; ++b)
            levels_[static_cast<size_t>(b)] = vemo::PRESET_LEVELS[*preset_][b];
}

Equalizer::~Equalizer() {
    // Close leaves the list empty, so contexts are not released twice.
    if (!contexts_.empty()) ReleaseOnFreshThread(contexts_);
}

void Equalizer::Close() {
    // The GIL goes first, so a thread waiting for the mutex does not block the rest of Python.
    // Destructors run in reverse: the mutex is freed before the GIL is taken back, so no thread
    // waits for the GIL while holding the mutex. Swapping these two lines would allow a deadlock.
    // The other locking methods keep the same order.
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    // Waiting for the mutex has let a running call finish, so no context is in use here. A second
    // Close finds the list empty and does nothing.
    if (!contexts_.empty()) ReleaseOnFreshThread(contexts_);
    contexts_.clear();
}

void Equalizer::Reset() {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    // py::value_error is a plain C++ exception until pybind11 translates it, so it can be thrown
    // without the GIL.
    if (closed_) throw py::value_error("the equalizer is closed");
    for (VemoContext* ctx : contexts_) RestartStream(ctx);
}

namespace {

// What a pickled Equalizer says it is, and the layout of its state.
constexpr const char* STATE_TAG = "vemo.Equalizer";
// FromState accepts this number alone, so a change to the tuple's layout needs a new one.
constexpr int STATE_FORMAT = 1;

// Never returns, so FromState can go on to use what it has just checked.
[[noreturn]] void NotAState(const std::string& why) {
    throw py::value_error("not the state of a vemo.Equalizer: " + why);
}

}  // namespace

py::tuple Equalizer::State() const {
    // Plain C++ copies, because Python objects cannot be made while the GIL is released. All are
    // taken under one lock, so streams, preamplifier and levels belong to the same moment.
    std::vector<std::string> streams;
    double preamp;
    std::vector<double> levels;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex_);
        if (closed_) throw py::value_error("the equalizer is closed; there is no stream to save");
        for (const VemoContext* ctx : contexts_) streams.push_back(SaveStream(*ctx));
        preamp = preamp_;
        levels = levels_;
    }
    py::list saved;
    for (const std::string& s : streams) saved.append(py::bytes(s));
    // FromState reads by position: 0 tag, 1 format, 2 to 5 settings, 6 preamplifier, 7 levels, 8
    // streams.
    return py::make_tuple(STATE_TAG, STATE_FORMAT, bands_, rate_, channels_,
                          preset_ ? py::object(py::int_(*preset_)) : py::object(py::none()), preamp,
                          levels, saved);
}

std::unique_ptr<Equalizer> Equalizer::FromState(const py::tuple& state) {
    // The size is tested first, so the indexing that follows stays inside the tuple.
    if (state.size() != 9 || !py::isinstance<py::str>(state[0]) ||
        state[0].cast<std::string>() != STATE_TAG)
        NotAState("a tuple of 9 that starts with '" + std::string(STATE_TAG) + "'");
    if (!py::isinstance<py::int_>(state[1]) || state[1].cast<int>() != STATE_FORMAT)
        NotAState("format " + py::repr(state[1]).cast<std::string>() + ", not " +
                  std::to_string(STATE_FORMAT));
    // Pickled settings pass the same checks as those of a new equalizer, and fresh contexts are
    // made from them.
    auto eq = std::make_unique<Equalizer>(ReadSettings(state[2], state[3], state[4], state[5]));
    const double preamp = ReadNumber("preamp", state[6]);
    const auto levels = ReadNumbers("levels", state[7], eq->Bands());
    // Only finiteness and the exact count are required, not the ranges Set() enforces: a fit can
    // store a preamplifier level outside them, and such a state has to load again.
    if (!levels || static_cast<int>(levels->size()) != eq->Bands() || !std::isfinite(preamp))
        NotAState("the levels are not one finite number per band");
    for (double level : *levels)
        if (!std::isfinite(level)) NotAState("the levels are not one finite number per band");
    const auto streams = py::cast<std::vector<py::bytes>>(state[8]);
    // The loop below indexes contexts_ by stream, so the counts must agree: one for mono or
    // stereo, six for 6 channels.
    if (streams.size() != eq->contexts_.size())
        NotAState(std::to_string(streams.size()) + " streams for " +
                  std::to_string(eq->contexts_.size()) + " contexts");
    // Parameters go in first, then each saved stream is loaded into its context. No lock is held
    // for the loading, as no other thread knows this object yet. A damaged stream throws, and the
    // unique_ptr discards the half-loaded equalizer.
    eq->Apply(preamp, *levels);
    for (size_t k = 0; k < streams.size(); ++k)
        if (!LoadStream(eq->contexts_[k], streams[k])) NotAState("a stream is damaged");
    return eq;
}

py::object Equalizer::Set(py::handle preampArg, py::handle levelsArg, py::handle targetArg,
                          py::handle curveArg, py::handle fitArg) {
    // Everything is converted and checked before Apply, so a refused argument leaves the current
    // settings alone.
    const double preamp = ReadNumber("preamp", preampArg);
    const auto levels = ReadNumbers("levels", levelsArg, Bands());
    const auto target = ReadNumbers("target", targetArg, Bands());
    if (!curveArg.is_none()) {
        if (levels || target) throw py::value_error("give levels, target or curve, one of them");
        // Spares a fit whose result could not be used. Apply tests again under the lock, since
        // another thread may close the equalizer during the fit.
        if (Closed()) throw py::value_error("the equalizer is closed");
        const MatchResult r = MatchCurve(Bands(), rate_, "preamp", preamp, curveArg, fitArg);
        Apply(r.preamp, r.levels);
        return MakeMatch(r);
    }
    // Levels set directly are held to the module's ranges and return None; the fitted paths return
    // their match.
    if (!target) {
        CheckRange("preamp", preamp, PREAMP_LEVELS);
        if (levels)
            for (size_t i = 0; i < levels->size(); ++i)
                CheckRange("levels", (*levels)[i], BAND_LEVELS, static_cast<py::ssize_t>(i));
        // Without levels an empty vector goes on, and the stored levels keep their values.
        Apply(preamp, levels ? *levels : std::vector<double>());
        return py::none();
    }
    if (levels) throw py::value_error("give levels or target, not both");
    if (Closed()) throw py::value_error("the equalizer is closed");
    const MatchResult r = MatchLevels(Bands(), rate_, "preamp", preamp, *target);
    // The fit's levels go to the library as they are: its preamplifier
    // range is wider than the one set() takes, and stays finite.
    Apply(r.preamp, r.levels);
    return MakeMatch(r);
}

// `bandLevels` must not be longer than levels_, as the copy at the end does not check; ReadNumbers
// limits it to Bands(). With 10 bands, 3 values replace entries 0 to 2 and leave 3 to 9.
void Equalizer::Apply(double preamp, const std::vector<double>& bandLevels) {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) throw py::value_error("the equalizer is closed");
    for (VemoContext* ctx : contexts_)
        VemoSetParam(ctx, static_cast<int>(bandLevels.size()), preamp,
                     bandLevels.empty() ? nullptr : bandLevels.data());
    preamp_ = preamp;
    std::copy(bandLevels.begin(), bandLevels.end(), levels_.begin());
}

// Works after Close too, which keeps the stored values.
double Equalizer::Preamp() const {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    return preamp_;
}

std::vector<double> Equalizer::Levels() const {
    py::gil_scoped_release nogil;
    std::lock_guard<std::mutex> lock(mutex_);
    return levels_;
}

// Reads both under one lock, so the pair comes from the same Apply; separate calls to Preamp and
// Levels could straddle a change.
py::tuple Equalizer::Get() const {
    double preamp;
    std::vector<double> levels;
    {
        py::gil_scoped_release nogil;
        std::lock_guard<std::mutex> lock(mutex_);
        preamp = preamp_;
        levels = levels_;
    }
    return py::make_tuple(preamp, levels);
}

py::array Equalizer::Process(const py::object& x) {
    const py::array in = AsArray(x, "process");
    const SampleView src = Describe(in, "process");
    WarnOverloads(src, "process");
    // A new array of the same shape, so Describe settles on the same layout for both and the input
    // is not written to.
    py::array out(in.dtype(), Shape(in));
    // Float in, float out in the same scale; 16- and 32-bit in, the same out.
    Run(src, Describe(out, "process"), IsFloat(src.type), 1.0f / 32768.0f);
    return out;
}

void Equalizer::ProcessInplace(const py::object& x) {
    // A list is refused rather than converted: the result would land in a temporary array the
    // caller never sees.
    if (!py::isinstance<py::array>(x))
        throw py::value_error("process_inplace: x must be a NumPy array, not " + TypeName(x));
    const py::array a = py::reinterpret_borrow<py::array>(x);
    if (!a.writeable()) throw py::value_error("process_inplace: x is read-only");
    const SampleView v = Describe(a, "process_inplace");
    WarnOverloads(v, "process_inplace");
    // Source and destination are the same view; RunContext reads each block before writing it. The
    // scale matters for float samples only.
    Run(v, v, IsFloat(v.type), 1.0f / 32768.0f);
}

py::array Equalizer::ProcessFloat(const py::object& x, bool normalize) {
    const py::array in = AsArray(x, "process_float");
    const SampleView src = Describe(in, "process_float");
    WarnOverloads(src, "process_float");
    py::array out(py::dtype::of<float>(), Shape(in));
    // Float output even for integer input. With normalize, a library value of 16384 becomes 0.5;
    // without it, it stays 16384.
    Run(src, Describe(out, "process_float"), true, normalize ? 1.0f / 32768.0f : 1.0f);
    return out;
}

std::string Equalizer::Repr() const {
    return "vemo.Equalizer(bands=" + std::to_string(bands_) + ", rate=" + std::to_string(rate_) +
           ", channels=" + std::to_string(channels_) +
           ", preset=" + (preset_ ? std::to_string(*preset_) : std::string("None")) +
           (closed_ ? ", closed)" : ")");
}

SampleView Equalizer::Describe(const py::array& a, const char* what) const {
    SampleView v;
    if (!ReadSampleType(a, &v.type))
        throw py::value_error(std::string(what) + ": x has dtype " + DtypeText(a) +
                              "; pass int16 or int32 samples, or float32/float64 in -1.0..1.0");
    // The view borrows the array's memory. The const_cast lets one type serve for reading and
    // writing; ProcessInplace checks for a read-only array before it gets here.
    v.data = static_cast<char*>(const_cast<void*>(a.data()));
    v.channels = channels_;
    const std::string c = std::to_string(channels_);
    // The order decides ambiguous shapes: a (2, 2) stereo array is read as frames by channels.
    // Taking the strides from the array lets slices and transposed arrays work without a copy.
    if (a.ndim() == 1 && channels_ == 1) {
        v.frames = a.shape(0);
        v.frameStride = a.strides(0);
    } else if (a.ndim() == 2 && a.shape(1) == channels_) {
        v.frames = a.shape(0);
        v.frameStride = a.strides(0);
        v.channelStride = a.strides(1);
    } else if (a.ndim() == 2 && a.shape(0) == channels_) {
        // Channels come first here: (2, 4800) in stereo is 4800 frames.
        v.frames = a.shape(1);
        v.frameStride = a.strides(1);
        v.channelStride = a.strides(0);
    } else {
        const std::string kind = channels_ == 1   ? "mono"
                                 : channels_ == 2 ? "stereo"
                                                  : c + "-channel";
        const std::string layouts = channels_ == 1 ? "(frames,), (frames, 1) or (1, frames)"
                                                   : "(frames, " + c + ") or (" + c + ", frames)";
        throw py::value_error(std::string(what) + ": x has shape " + ShapeText(a) +
                              ", which does not fit a " + kind + " equalizer; pass " + layouts);
    }
    return v;
}

void Equalizer::Run(const SampleView& src, const SampleView& dst, bool floats, float scale) {
    py::gil_scoped_release nogil;
    // Held for the whole call, so two threads' calls follow one another and their blocks do not
    // mix in the stream.
    std::lock_guard<std::mutex> lock(mutex_);
    if (closed_) throw py::value_error("the equalizer is closed");
    const int perContext = contexts_.size() == 1 ? channels_ : 1;
    for (size_t k = 0; k < contexts_.size(); ++k) {
        // A lone context starts at channel 0 and takes them all; otherwise context k handles
        // channel k alone.
        const int first = static_cast<int>(k) * perContext;
        RunContext(contexts_[k], src.Channels(first, perContext), dst.Channels(first, perContext),
                   floats, scale);
    }
}

void Equalizer::RunContext(VemoContext* ctx, const SampleView& src, const SampleView& dst,
                           bool floats, float scale) {
    const py::ssize_t ch = src.channels;
    // Where the library can work on the caller's array itself.
    const bool pcmThere = !floats && dst.type == SampleType::Int16 && dst.Interleaved();
    const bool floatsThere = floats && dst.type == SampleType::Float32 && dst.Interleaved();
    // True for an in-place call on interleaved 16-bit samples: they already lie where VemoDo
    // works, so nothing has to be read.
    const bool readThere = pcmThere && src.data == dst.data && src.type == dst.type;
    // Blocks no longer than the call: a call of a few frames zeroes no more.
    const auto room = static_cast<size_t>(std::min(BLOCK_FRAMES, src.frames) * ch);
    // Buffers stay empty when the destination serves instead. Float output still needs `pcm`,
    // because the library's input is 16-bit either way.
    std::vector<int16_t> pcm(pcmThere ? 0 : room);
    std::vector<float> out(floats && !floatsThere ? room : 0);
    Scratch scratch;
    // If BLOCK_FRAMES were 1000, 2500 frames would run as 1000, 1000 and 500. With no frames the
    // library is not called.
    for (py::ssize_t first = 0; first < src.frames; first += BLOCK_FRAMES) {
        const py::ssize_t count = std::min(BLOCK_FRAMES, src.frames - first);
        int16_t* block = pcmThere ? reinterpret_cast<int16_t*>(dst.Frame(first)) : pcm.data();
        if (!readThere) ReadPcm(src, first, count, block, scratch);
        if (!floats) {
            VemoDo(ctx, block, Bytes(count * ch));
            if (!pcmThere) WritePcm(block, dst, first, count, scratch);
            continue;
        }
        // This may overwrite the caller's input when working in place, but ReadPcm has already
        // moved the block into `pcm`.
        float* f = floatsThere ? reinterpret_cast<float*>(dst.Frame(first)) : out.data();
        // The length counts the 16-bit input, not the wider float output.
        VemoDo_Float(ctx, block, f, Bytes(count * ch));
        // Called even when `f` already lies in the destination, since the scale still has to be
        // applied.
        WriteFloats(f, dst, first, count, scale, scratch);
    }
}

}  // namespace vemo_py
