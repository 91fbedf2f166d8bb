// vemo.Equalizer: the library contexts of one stream, and the arrays that go
// through them.
//
// Mono and stereo streams run one context; more channels run one mono
// context per channel, created in channel order, as vemo-eq runs them.
// Every equalizer's contexts are created on a short-lived thread of their
// own: the library draws each new context's dither table from a per-thread
// generator, so a fresh thread gives every equalizer the tables that the
// first contexts of a fresh process get, whatever was created before.
//
// Arrays of any layout the module takes are read block by block into
// interleaved 16-bit blocks (samples.h), run through VemoDo or VemoDo_Float
// and written back; the engine and the copies run without the GIL, so
// threads on separate equalizers run in parallel. One mutex takes the calls
// on one equalizer one at a time and guards the levels it reports.
#ifndef VEMO_PYTHON_EQUALIZER_H
#define VEMO_PYTHON_EQUALIZER_H

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "arguments.h"
#include "samples.h"
#include "vemo.h"

namespace vemo_py {

namespace py = pybind11;

class Equalizer {
public:
    // Settings read by ReadSettings. Throws bad_alloc when the library
    // refuses a context.
    explicit Equalizer(const Settings& s);
    ~Equalizer();
    Equalizer(const Equalizer&) = delete;
    Equalizer& operator=(const Equalizer&) = delete;

    // What Python calls; module.cpp documents each.
    py::object Set(py::handle preamp, py::handle levels, py::handle target, py::handle curve,
                   py::handle fit);
    py::array Process(const py::object& x);
    void ProcessInplace(const py::object& x);
    py::array ProcessFloat(const py::object& x, bool normalize);
    void Reset();
    void Close();

    // The whole state, for pickling and copies: the settings, the levels
    // and every context's stream (stream.h). Raises ValueError when closed.
    py::tuple State() const;
    // An equalizer that continues the stream of a State(); ValueError for
    // what is not one.
    static std::unique_ptr<Equalizer> FromState(const py::tuple& state);

    bool Closed() const { return closed_; }
    int Bands() const { return RunningBands(bands_, rate_); }
    int Rate() const { return rate_; }
    int Channels() const { return channels_; }
    std::optional<int> Preset() const { return preset_; }
    double Preamp() const;
    std::vector<double> Levels() const;
    // (preamp, levels), read together.
    py::tuple Get() const;
    std::string Repr() const;

private:
    // Sets the levels of every context and the copies the properties read,
    // together.
    void Apply(double preamp, const std::vector<double>& bandLevels);
    // Reads an array's layout: 1-D mono, (frames, channels) or (channels,
    // frames); (frames, channels) wins where both fit.
    SampleView Describe(const py::array& a, const char* what) const;
    // Runs every frame of src through the engine into dst (which may be
    // src): VemoDo, or VemoDo_Float with the floats times `scale`.
    void Run(const SampleView& src, const SampleView& dst, bool floats, float scale);
    void RunContext(VemoContext* ctx, const SampleView& src, const SampleView& dst, bool floats,
                    float scale);

    int bands_;
    int rate_;
    int channels_;
    std::optional<int> preset_;
    std::atomic<bool> closed_{false};
    mutable std::mutex mutex_;            // one call on the contexts at a time
    std::vector<VemoContext*> contexts_;  // empty once closed
    double preamp_ = 0.0;                 // as last set
    std::vector<double> levels_;          // every band run: the preset's, or as last set
};

}  // namespace vemo_py

#endif
