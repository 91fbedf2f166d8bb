// The library's own result for a whole file in one call, for comparison.
#ifndef VEMO_TESTS_CLI_REFERENCE_H
#define VEMO_TESTS_CLI_REFERENCE_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_support.h"

namespace cli_test {

struct EqCase {
    EqCase(int bands_, int preset_, double preamp_, std::vector<double> levels_ = {})
        : bands(bands_), preset(preset_), preamp(preamp_), levels(std::move(levels_)) {}

    int bands;
    int preset;  // -1: none
    double preamp;
    std::vector<double> levels;

    // The vemo-eq options for these settings.
    std::vector<std::string> Args() const {
        std::vector<std::string> args = {"--bands", std::to_string(bands)};
        if (preset >= 0) args.insert(args.end(), {"--preset", std::to_string(preset)});
        if (preamp != 0.0) args.insert(args.end(), {"--preamp", Text(preamp)});
        if (!levels.empty()) {
            std::string list;
            for (double l : levels) list += (list.empty() ? "" : ",") + Text(l);
            args.insert(args.end(), {"--levels", list});
        }
        return args;
    }

    static std::string Text(double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.17g", v);
        return buf;
    }
};

// A context made the way vemo-eq makes its one context: the first on its
// thread, so the dither tables agree; at 88.2 to 192 kHz through the
// layers' entry (interface/extended_init.h), VemoInit itself at the others.
inline vemo_test::Context MakeContext(const EqCase& eq, int rate, int channels) {
    vemo_test::Context ctx = vemo_test::FreshContextAnyRate(eq.bands, rate, channels, eq.preset);
    if (ctx && (eq.preamp != 0.0 || !eq.levels.empty()))
        VemoSetParam(ctx.get(), static_cast<int>(eq.levels.size()), eq.preamp,
                     eq.levels.empty() ? nullptr : eq.levels.data());
    return ctx;
}

inline std::vector<int16_t> Reference16(const EqCase& eq, const std::vector<int16_t>& in, int rate,
                                        int channels) {
    vemo_test::Context ctx = MakeContext(eq, rate, channels);
    std::vector<int16_t> out = in;
    VemoDo(ctx.get(), out.data(), static_cast<int>(out.size() * sizeof(int16_t)));
    return out;
}

// Float output scaled so that 32768 is 1.0.
inline std::vector<float> ReferenceFloat(const EqCase& eq, const std::vector<int16_t>& in, int rate,
                                         int channels) {
    vemo_test::Context ctx = MakeContext(eq, rate, channels);
    std::vector<float> out(in.size());
    VemoDo_Float(ctx.get(), in.data(), out.data(), static_cast<int>(in.size() * sizeof(int16_t)));
    for (float& f : out) f /= 32768.0f;
    return out;
}

// More than two channels: one mono context per channel, created in channel
// order on one thread that has drawn no dither before.
inline std::vector<int16_t> ReferenceChannels16(const EqCase& eq, const std::vector<int16_t>& in,
                                                int rate, int channels) {
    std::vector<VemoContext*> contexts(static_cast<size_t>(channels));
    std::thread([&] {
        for (VemoContext*& ctx : contexts) ctx = vemo::InitExtended(eq.bands, rate, 1, eq.preset);
    }).join();
    const size_t ch = static_cast<size_t>(channels), frames = in.size() / ch;
    std::vector<int16_t> out(in.size()), mono(frames);
    for (size_t c = 0; c < ch; ++c) {
        if (eq.preamp != 0.0 || !eq.levels.empty())
            VemoSetParam(contexts[c], static_cast<int>(eq.levels.size()), eq.preamp,
                         eq.levels.empty() ? nullptr : eq.levels.data());
        for (size_t f = 0; f < frames; ++f) mono[f] = in[f * ch + c];
        VemoDo(contexts[c], mono.data(), static_cast<int>(frames * sizeof(int16_t)));
        for (size_t f = 0; f < frames; ++f) out[f * ch + c] = mono[f];
    }
    for (VemoContext* ctx : contexts) VemoUninit(ctx);
    return out;
}

}  // namespace cli_test

#endif
