// How soon a change of the LV2 plugins' controls in dB is heard when the
// host offers no worker (run() carries the fit on, one unit of its work per
// 4 frames of each block), and what that costs run(): for each layout, on
// the case of tests/match that takes the most work and on the mean over
// its cases, the frames until the fit's first levels play and until its
// final ones do, in 256-frame blocks at 48000 Hz, and the longest run() of a
// block while a fit goes on, and of the first block (which runs the fit's
// first stage whole).
//
//   vemo_lv2_fit_latency PATH/TO/vemo.so [REPEATS]
//
// The frames come from the fit's own steps (tests/lv2 proves the plugin
// plays them so, bit for bit); the times from the plugin itself, the
// largest of each run taken, the median of REPEATS (default 5) runs given.
#include <dlfcn.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "match/fit.h"
#include "match_cases.h"
#include "vemo_match.h"

using namespace vemo_match_test;

namespace {

constexpr int RATE = 48000;
constexpr uint32_t BLOCK = 256;
constexpr long FRAMES_PER_UNIT = 4;

// Frames from a change (before a block, audio flowing) until the fit's first
// and final levels play, as the plugin steps it.
struct Latency {
    long firstFrames, finalFrames, work;
};

Latency LatencyOf(int bands, const std::vector<double>& target) {
    static vemo::match::LayoutFit fit;
    vemo::match::LayoutProblem pb;
    vemo::match::SetUpLayout(bands, RATE, &pb);
    vemo::match::SetTargets(0.0, target.data(), &pb);
    vemo::match::BeginFit(pb, &fit);
    Latency l{-1, -1, 0};
    for (long block = 0;; ++block) {
        const bool done = vemo::match::ContinueFit(&fit.job, BLOCK / FRAMES_PER_UNIT);
        if (l.firstFrames < 0 && vemo::match::FirstLevels(fit.job) != nullptr)
            l.firstFrames = block * BLOCK;
        if (done) {
            l.finalFrames = block * BLOCK;
            l.work = fit.job.work;
            return l;
        }
    }
}

// The plugin, mono, with its controls.
struct Plugin {
    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = nullptr;
    float preamp = 0.0f, band[31] = {}, matched = 1.0f;
    std::vector<float> in = std::vector<float>(BLOCK), out = std::vector<float>(BLOCK);

    Plugin(LV2_Descriptor_Function entry, int bands) {
        const std::string uri = "urn:vemo:lv2:eq" + std::to_string(bands) + "-mono";
        for (uint32_t i = 0; (d = entry(i)) != nullptr; ++i)
            if (uri == d->URI) break;
        if (d == nullptr) return;
        h = d->instantiate(d, RATE, "", nullptr);
        d->connect_port(h, 0, in.data());
        d->connect_port(h, 1, out.data());
        d->connect_port(h, 2, &preamp);
        for (uint32_t b = 0; b < static_cast<uint32_t>(bands); ++b)
            d->connect_port(h, 3 + b, &band[b]);
        d->connect_port(h, 3 + static_cast<uint32_t>(bands), &matched);
        d->activate(h);
        for (size_t i = 0; i < in.size(); ++i) in[i] = 0.25f * static_cast<float>(i % 17) / 17.0f;
    }
    ~Plugin() {
        if (h != nullptr) d->cleanup(h);
    }
    // Microseconds of one run() of a block.
    double Run() {
        const auto t0 = std::chrono::steady_clock::now();
        d->run(h, BLOCK);
        const auto t1 = std::chrono::steady_clock::now();
        return std::chrono::duration<double, std::micro>(t1 - t0).count();
    }
};

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The longest run() of the first block with the target set before it, and
// the longest and the median of the blocks of a change to it during
// playback, until its final levels play.
struct Costs {
    double firstBlockUs, worstBlockUs, medianBlockUs;
};

Costs CostsOf(LV2_Descriptor_Function entry, int bands, const std::vector<double>& target,
              long blocks, int repeats) {
    std::vector<double> first, worst, median;
    for (int r = 0; r < repeats; ++r) {
        {
            Plugin p(entry, bands);
            for (int b = 0; b < bands; ++b) p.band[b] = static_cast<float>(target[b]);
            first.push_back(p.Run());
        }
        Plugin p(entry, bands);
        p.Run();  // flat: no fit
        for (int b = 0; b < bands; ++b) p.band[b] = static_cast<float>(target[b]);
        std::vector<double> t;
        for (long k = 0; k <= blocks; ++k) t.push_back(p.Run());
        worst.push_back(*std::max_element(t.begin(), t.end()));
        median.push_back(Median(t));
    }
    return {Median(first), Median(worst), Median(median)};
}

double Ms(long frames) { return 1000.0 * static_cast<double>(frames) / RATE; }

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: vemo_lv2_fit_latency PATH/TO/vemo.so [REPEATS]\n");
        return 2;
    }
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;
    void* handle = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        std::fprintf(stderr, "vemo_lv2_fit_latency: %s\n", dlerror());
        return 1;
    }
    LV2_Descriptor_Function entry;
    void* sym = dlsym(handle, "lv2_descriptor");
    std::memcpy(&entry, &sym, sizeof sym);
    std::printf(
        "| layout (48000 Hz) | case | first levels | final levels | first block | "
        "longest block | median block |\n|---|---|---:|---:|---:|---:|---:|\n");
    for (int bands : {10, 15, 25, 31}) {
        const std::vector<Case> cases = CasesFor(bands);
        size_t hardest = 0;
        Latency worst{0, 0, -1}, mean{0, 0, 0};
        for (size_t i = 0; i < cases.size(); ++i) {
            const Latency l = LatencyOf(bands, cases[i].targetDb);
            mean.firstFrames += l.firstFrames;
            mean.finalFrames += l.finalFrames;
            if (l.work > worst.work) {
                worst = l;
                hardest = i;
            }
        }
        const long n = static_cast<long>(cases.size());
        const Costs c = CostsOf(entry, bands, cases[hardest].targetDb,
                                worst.finalFrames / static_cast<long>(BLOCK), repeats);
        std::printf("| %d bands | mean of %ld | %.1f ms | %.0f ms | | | |\n", bands, n,
                    Ms(mean.firstFrames / n), Ms(mean.finalFrames / n));
        std::printf(
            "| %d bands | %s (%ld units) | %.1f ms | %.0f ms | %.0f us | %.0f us | %.0f us |\n",
            bands, cases[hardest].name.c_str(), worst.work, Ms(worst.firstFrames),
            Ms(worst.finalFrames), c.firstBlockUs, c.worstBlockUs, c.medianBlockUs);
    }
    dlclose(handle);
    return 0;
}
