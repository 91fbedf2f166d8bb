// Test driver for the LV2 bundle when real hosts run it.
//
//   lv2_check make-wav FILE RATE CHANNELS FRAMES SEED [FORMAT [BEFORE AFTER]]
//       writes a 32-bit float WAV: noise, a sweep, values between and exactly
//       halfway between 16-bit steps, and stretches beyond full scale. FORMAT
//       s16: that signal quantized to 16 bits, as a 16-bit WAV; s16-float:
//       the same 16-bit signal in a float WAV. BEFORE and AFTER frames of
//       silence around it.
//   lv2_check compare IN OUT BANDS [OPTION...] [SYMBOL=VALUE...]
//       equalizes IN's audio, quantized to 16 bits, with the library on the
//       first context of a thread (as the plugin's is in a host that runs
//       one) and checks that OUT holds that result, scaled by 1/32768, bit
//       for bit. IN and OUT are float or 16-bit WAVs; a 16-bit OUT must hold
//       the result rounded and saturated. Options:
//         --preset N  the host loaded preset N before setting the controls
//         --lsb X     accept X 16-bit steps of difference
//         --clip      the host limits its float output to full scale
//         --align     the host ran the plugin on silence before the signal
//                     (a live audio graph): OUT holds some of that silence,
//                     the signal, and maybe more; the length of the silence
//                     the plugin ran is found by search.
//   lv2_check controls BANDS PRESET [SYMBOL=VALUE...]
//       prints "SYMBOL VALUE" for every control port, in port order: the
//       preset's levels (PRESET -1: flat) with the given changes, and
//       `matched` (off after a preset, else on, unless changed).
//   lv2_check make-sines FILE RATE BANDS
//       writes a mono float WAV of one sine after another, at -20 dBFS, at
//       each band centre where the band really is at RATE, each held long
//       enough for every band to settle.
//   lv2_check sine-gains IN OUT BANDS [SYMBOL=VALUE...]
//       measures OUT's level against IN's at each centre (the end of each
//       sine) and checks that, with the controls in dB (`matched`), it is
//       the response asked for: preamp + bandNN dB, within the fit's own
//       worst error plus 0.05 dB, and within 0.25 dB.
//   lv2_check same FILE FILE...
//       succeeds when the WAVs hold the same audio: rate, channels and every
//       sample, bit for bit (16-bit samples as sample / 32768).
//   lv2_check silent FILE
//       succeeds when FILE holds no audio: it is missing, is no WAV with
//       samples (a header alone), or all its samples are 0. For hosts that
//       refuse to run the plugin.
//   lv2_check ports BANDS CHANNELS < lv2info-output
//       checks that lv2info lists the ports and presets the bundle should
//       have: symbols, labels naming the library's centre frequencies,
//       ranges and defaults, five presets labelled "Preset N: ...".
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "interface/context.h"
#include "interface/extended_init.h"
#include "interface/presets.h"
#include "lv2_test_support.h"
#include "match/fit.h"
#include "vemo.h"
#include "vemo_match.h"

namespace {

using vemo_lv2_test::FrequencyLabel;
using vemo_lv2_test::QuantizeReference;

struct Audio {
    int rate = 0;
    int channels = 0;
    int bits = 32;
    std::vector<float> samples;  // interleaved
};

void Put16(std::vector<unsigned char>* b, uint32_t v) {
    b->push_back(static_cast<unsigned char>(v & 0xff));
    b->push_back(static_cast<unsigned char>(v >> 8));
}
void Put32(std::vector<unsigned char>* b, uint32_t v) {
    Put16(b, v & 0xffff);
    Put16(b, v >> 16);
}
uint32_t Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
uint32_t Get32(const unsigned char* p) { return Get16(p) | (Get16(p + 2) << 16); }

// Writes 32-bit floats, or with `pcm16` the samples (already on the 16-bit
// grid) as 16-bit PCM.
bool WriteWav(const char* path, const Audio& a, bool pcm16) {
    const uint32_t width = pcm16 ? 2 : 4;
    const uint32_t frames =
        static_cast<uint32_t>(a.samples.size() / static_cast<size_t>(a.channels));
    const uint32_t dataBytes = static_cast<uint32_t>(a.samples.size()) * width;
    std::vector<unsigned char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(&b, 4 + 8 + 16 + (pcm16 ? 0 : 12) + 8 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(&b, 16);
    Put16(&b, pcm16 ? 1 : 3);  // PCM or IEEE float
    Put16(&b, static_cast<uint32_t>(a.channels));
    Put32(&b, static_cast<uint32_t>(a.rate));
    Put32(&b, static_cast<uint32_t>(a.rate * a.channels) * width);
    Put16(&b, static_cast<uint32_t>(a.channels) * width);
    Put16(&b, 8 * width);
    if (!pcm16) {
        b.insert(b.end(), {'f', 'a', 'c', 't'});
        Put32(&b, 4);
        Put32(&b, frames);
    }
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(&b, dataBytes);
    for (float f : a.samples) {
        if (pcm16) {
            Put16(&b, static_cast<uint16_t>(QuantizeReference(f)));
        } else {
            uint32_t u;
            std::memcpy(&u, &f, 4);
            Put32(&b, u);
        }
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Reads a WAV of 32-bit floats or 16-bit PCM (plain or extensible format);
// 16-bit samples come back as sample / 32768.
bool ReadWav(const char* path, Audio* a) {
    std::FILE* f = std::fopen(path, "rb");
    if (f == nullptr) return false;
    std::vector<unsigned char> b;
    unsigned char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
        std::memcmp(&b[8], "WAVE", 4) != 0)
        return false;
    bool haveFormat = false;
    for (size_t pos = 12; pos + 8 <= b.size();) {
        uint32_t size = Get32(&b[pos + 4]);
        const unsigned char* body = &b[pos + 8];
        const bool data = std::memcmp(&b[pos], "data", 4) == 0;
        // Recorders that stop by signal may leave the data size unwritten.
        if (data && (size == 0 || size == 0xffffffff || pos + 8 + size > b.size()))
            size = static_cast<uint32_t>(b.size() - pos - 8);
        if (pos + 8 + size > b.size()) return false;
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16) {
            uint32_t format = Get16(body);
            if (format == 0xFFFE && size >= 26) format = Get16(body + 24);
            a->bits = static_cast<int>(Get16(body + 14));
            if (!(format == 3 && a->bits == 32) && !(format == 1 && a->bits == 16)) return false;
            a->channels = static_cast<int>(Get16(body + 2));
            a->rate = static_cast<int>(Get32(body + 4));
            haveFormat = true;
        } else if (data && haveFormat) {
            const size_t width = static_cast<size_t>(a->bits / 8);
            a->samples.resize(size / width);
            for (size_t i = 0; i < a->samples.size(); ++i) {
                if (width == 2) {
                    a->samples[i] = static_cast<int16_t>(Get16(body + 2 * i)) / 32768.0f;
                } else {
                    const uint32_t u = Get32(body + 4 * i);
                    std::memcpy(&a->samples[i], &u, 4);
                }
            }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

int Same(int argc, char** argv) {
    if (argc < 4) return 2;
    Audio first;
    if (!ReadWav(argv[2], &first)) {
        std::fprintf(stderr, "cannot read %s as a float or 16-bit WAV\n", argv[2]);
        return 1;
    }
    int bad = 0;
    for (int i = 3; i < argc; ++i) {
        Audio a;
        if (!ReadWav(argv[i], &a)) {
            std::fprintf(stderr, "cannot read %s as a float or 16-bit WAV\n", argv[i]);
            return 1;
        }
        size_t differ = a.samples.size() == first.samples.size() ? 0 : a.samples.size() + 1;
        for (size_t k = 0; differ == 0 && k < a.samples.size(); ++k)
            if (std::memcmp(&a.samples[k], &first.samples[k], sizeof(float)) != 0) differ = k + 1;
        if (a.rate != first.rate || a.channels != first.channels || differ != 0) {
            std::fprintf(stderr, "%s differs from %s (%d Hz, %d ch, %zu samples; %s)\n", argv[i],
                         argv[2], a.rate, a.channels, a.samples.size(),
                         differ == 0 ? "the format" : "a sample");
            ++bad;
        }
    }
    std::printf("%d files, %zu samples each, %d differ from the first\n", argc - 2,
                first.samples.size(), bad);
    return bad == 0 ? 0 : 1;
}

int Silent(int argc, char** argv) {
    if (argc != 3) return 2;
    Audio a;
    if (!ReadWav(argv[2], &a)) {
        std::printf("%s: no WAV with samples\n", argv[2]);
        return 0;
    }
    size_t sounding = 0;
    for (float x : a.samples) sounding += x != 0.0f;
    std::printf("%s: %zu samples, %zu not 0\n", argv[2], a.samples.size(), sounding);
    return sounding == 0 ? 0 : 1;
}

int MakeWav(int argc, char** argv) {
    if (argc < 7 || argc == 9 || argc > 10) return 2;
    const std::string format = argc >= 8 ? argv[7] : "float";
    if (format != "float" && format != "s16" && format != "s16-float") return 2;
    Audio a;
    a.rate = std::atoi(argv[3]);
    a.channels = std::atoi(argv[4]);
    const size_t frames = static_cast<size_t>(std::atol(argv[5]));
    a.samples = vemo_lv2_test::TestSignal(frames, a.channels, a.rate,
                                          static_cast<uint32_t>(std::atol(argv[6])));
    if (format != "float")
        for (float& x : a.samples) x = QuantizeReference(x) / 32768.0f;
    if (argc == 10) {
        const size_t ch = static_cast<size_t>(a.channels);
        a.samples.insert(a.samples.begin(), static_cast<size_t>(std::atol(argv[8])) * ch, 0.0f);
        a.samples.resize(a.samples.size() + static_cast<size_t>(std::atol(argv[9])) * ch, 0.0f);
    }
    if (!WriteWav(argv[2], a, format == "s16")) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}

// The controls a host sets: a preset's (by position, 0 dB past its fifteen,
// `matched` off), then SYMBOL=VALUE changes; without a preset `matched` is
// on, its default. Values are floats, as the plugin reads them. False for an
// unknown symbol.
struct Levels {
    double preamp = 0.0;
    std::vector<double> bands;
    bool matched = true;  // the controls are dB to match
};
bool ParseLevels(int bands, int preset, char** changes, int count, Levels* out) {
    out->preamp = 0.0;
    out->bands.assign(static_cast<size_t>(bands), 0.0);
    out->matched = vemo::PresetLevels(preset) == nullptr;
    if (const double* p = vemo::PresetLevels(preset))
        for (int b = 0; b < bands && b < vemo::PRESET_BANDS; ++b)
            out->bands[static_cast<size_t>(b)] = p[b];
    for (int i = 0; i < count; ++i) {
        const std::string arg = changes[i];
        const size_t eq = arg.find('=');
        if (eq == std::string::npos) return false;
        const std::string sym = arg.substr(0, eq);
        const double value = static_cast<float>(std::atof(arg.c_str() + eq + 1));
        if (sym == "matched") {
            out->matched = !(value < 0.5);
        } else if (sym == "preamp") {
            out->preamp = value;
        } else if (sym.size() == 6 && sym.compare(0, 4, "band") == 0) {
            const int b = std::atoi(sym.c_str() + 4);
            if (b < 1 || b > bands) return false;
            out->bands[static_cast<size_t>(b - 1)] = value;
        } else {
            return false;
        }
    }
    return true;
}

int Controls(int argc, char** argv) {
    if (argc < 4) return 2;
    const int bands = std::atoi(argv[2]);
    Levels levels;
    if (!ParseLevels(bands, std::atoi(argv[3]), argv + 4, argc - 4, &levels)) return 2;
    std::printf("preamp %g\n", levels.preamp);
    for (int b = 0; b < bands; ++b)
        std::printf("band%02d %g\n", b + 1, levels.bands[static_cast<size_t>(b)]);
    std::printf("matched %d\n", levels.matched ? 1 : 0);
    return 0;
}

// The library levels the plugin runs for these controls: the controls
// themselves, or with `matched` the levels of the fit for them: its first
// levels (the least-squares stage's, which play from the first block on) or
// its final ones, those VemoMatchLevels finds.
void SetLevels(VemoContext* ctx, int bands, int rate, const Levels& levels, bool first) {
    if (!levels.matched) {
        VemoSetParam(ctx, bands, levels.preamp, levels.bands.data());
        return;
    }
    double preamp = 0.0;
    std::vector<double> found(levels.bands.size());
    if (first) {
        static vemo::match::LayoutFit fit;
        vemo::match::LayoutProblem pb;
        if (!vemo::match::SetUpLayout(bands, rate, &pb)) return;
        vemo::match::SetTargets(levels.preamp, levels.bands.data(), &pb);
        vemo::match::BeginFit(pb, &fit);
        vemo::match::ContinueFit(&fit.job, vemo::match::MAX_DESCENT_EVALUATIONS);
        const vemo::match::FitResult* r = vemo::match::FirstLevels(fit.job);
        VemoSetParam(ctx, bands, r->preampLevel, r->bandLevel);
        return;
    }
    vemo::match::MatchLevels(bands, rate, levels.preamp, levels.bands.data(), &preamp, found.data(),
                             nullptr);
    VemoSetParam(ctx, bands, preamp, found.data());
}

// The library's float output (16-bit scale) for `pcm` after `silent` frames
// of silence, on the first context of a fresh thread as a host's plugin
// gets it: the first context in a process, or on a thread, always draws the
// same dither table. With `matched`, the fit's first levels play for the
// first `finalFrom` frames of the signal and its final ones after (the
// silence goes through the filters alike with any levels).
std::vector<float> Reference(int bands, int rate, int channels, int preset, const Levels& levels,
                             const std::vector<int16_t>& pcm, size_t silent, size_t finalFrom) {
    std::vector<float> out;
    std::thread([&] {
        VemoContext* ctx = vemo::InitExtended(bands, rate, channels, preset);
        if (ctx == nullptr) return;
        const size_t c = static_cast<size_t>(channels);
        std::vector<int16_t> in(silent * c, 0);
        in.insert(in.end(), pcm.begin(), pcm.end());
        out.resize(in.size());
        const size_t split = std::min(in.size(), (silent + finalFrom) * c);
        SetLevels(ctx, bands, rate, levels, true);
        VemoDo_Float(ctx, in.data(), out.data(), static_cast<int>(split * 2));
        SetLevels(ctx, bands, rate, levels, false);
        VemoDo_Float(ctx, in.data() + split, out.data() + split,
                     static_cast<int>((in.size() - split) * 2));
        VemoUninit(ctx);
        out.erase(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(silent * c));
    }).join();
    return out;
}

// How far `got` (host output, full scale 1.0) is from the library's `want`
// (16-bit scale), in 16-bit steps. A host that writes 16 bits must round and
// saturate the library's float output: for it, a sample is exact when it is
// that float rounded to nearest and saturated. With `clip` the host limits
// its float output to full scale (-1 to 1).
struct Match {
    size_t exact = 0;
    size_t beyond = 0;  // samples further off than the tolerance
    double worst = 0.0;
};
struct Host {
    bool pcm16 = false;
    bool clip = false;
    double lsb = 0.0;  // tolerance, 16-bit steps
};
Match Measure(const float* got, const std::vector<float>& want, const Host& host, bool report) {
    Match m;
    const double top = host.pcm16 ? 32767.0 : 32768.0;
    for (size_t i = 0; i < want.size(); ++i) {
        double w = want[i];
        if (host.pcm16 || host.clip) w = std::min(top, std::max(-32768.0, w));
        const bool exact = host.pcm16 ? got[i] * 32768.0 == static_cast<double>(std::lround(w))
                                      : got[i] == static_cast<float>(w) / 32768.0f;
        if (exact) {
            ++m.exact;
            continue;
        }
        const double diff = std::fabs(static_cast<double>(got[i]) * 32768.0 - w);
        if (!(diff <= m.worst)) m.worst = diff;
        if (!(diff <= host.lsb)) {
            if (report && m.beyond < 5)
                std::fprintf(stderr, "sample %zu: got %.9g, library %.9g (16-bit scale)\n", i,
                             got[i] * 32768.0, static_cast<double>(want[i]));
            ++m.beyond;
        }
    }
    return m;
}

// The first frame of `got` further from `want` than the host's tolerance, or
// the frame count when there is none.
size_t FirstFrameOff(const float* got, const std::vector<float>& want, const Host& host,
                     int channels) {
    const size_t c = static_cast<size_t>(channels);
    for (size_t i = 0; i < want.size(); i += c) {
        const std::vector<float> frame(want.begin() + static_cast<std::ptrdiff_t>(i),
                                       want.begin() + static_cast<std::ptrdiff_t>(i + c));
        if (Measure(got + i, frame, host, false).beyond != 0) return i / c;
    }
    return want.size() / c;
}

// With the controls in dB, the plugin plays the fit's first levels until
// the fit ends, in a block the host chose, and the final ones after: the
// reference whose final levels start at the block (at most 64 frames before
// the first frame off the first levels) that gives the output, else the
// first levels' alone.
std::vector<float> ReferenceAcrossTheFit(int bands, int rate, int channels, int preset,
                                         const Levels& levels, const std::vector<int16_t>& pcm,
                                         const float* got, const Host& host) {
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    std::vector<float> ref = Reference(bands, rate, channels, preset, levels, pcm, 0, frames);
    if (!levels.matched) return ref;
    const size_t off = FirstFrameOff(got, ref, host, channels);
    if (off == frames) {
        std::printf("the fit's first levels throughout\n");
        return ref;
    }
    for (size_t k = off + 1; k-- > (off > 64 ? off - 64 : 0);) {
        std::vector<float> r = Reference(bands, rate, channels, preset, levels, pcm, 0, k);
        if (Measure(got, r, host, false).beyond == 0) {
            std::printf("the fit's first levels, its final ones from frame %zu\n", k);
            return r;
        }
    }
    return ref;
}

// The first frame with a sample beyond `threshold` (16-bit scale), or
// `samples` when there is none.
size_t FirstLoudFrame(const float* x, size_t samples, int channels, double scale,
                      double threshold) {
    for (size_t i = 0; i < samples; ++i)
        if (std::fabs(x[i] * scale) > threshold) return i / static_cast<size_t>(channels);
    return samples;
}

// The number of silent frames, at most `most`, after which the library's
// output for `pcm` is what `got` holds: one context runs on silence, and a
// copy of it at each count runs the start of the signal (64 frames); a count
// whose start matches is then judged on the whole signal. Counts a multiple
// of the dither's period apart give the same dither, and after a long
// silence their filter states differ only in the last bits of the slowest
// bands, which can show only later in the signal: the first count whose
// whole signal matches is the one, else the count that matched most.
size_t FindSilence(int bands, int rate, int channels, int preset, const Levels& levels,
                   const std::vector<int16_t>& pcm, const float* got, const Host& host,
                   size_t most) {
    size_t best = 0;
    std::thread([&] {
        VemoContext* ctx = vemo::InitExtended(bands, rate, channels, preset);
        if (ctx == nullptr) return;
        SetLevels(ctx, bands, rate, levels, false);
        std::vector<float> start(std::min(pcm.size(), 64 * static_cast<size_t>(channels)));
        std::vector<float> whole(pcm.size());
        const int16_t zero[2] = {0, 0};
        float sink[2];
        size_t bestStart = 0, bestWhole = 0;
        for (size_t s = 0; s <= most; ++s) {
            VemoContext copy = *ctx;
            VemoDo_Float(&copy, pcm.data(), start.data(), static_cast<int>(start.size() * 2));
            const size_t exact = Measure(got, start, host, false).exact;
            if (exact == start.size()) {
                copy = *ctx;
                VemoDo_Float(&copy, pcm.data(), whole.data(), static_cast<int>(whole.size() * 2));
                const size_t all = Measure(got, whole, host, false).exact;
                if (all > bestWhole || bestStart < start.size()) {
                    bestWhole = all;
                    bestStart = exact;
                    best = s;
                }
                if (all == whole.size()) break;
            } else if (exact > bestStart) {
                bestStart = exact;
                best = s;
            }
            VemoDo_Float(ctx, zero, sink, channels * 2);
        }
        VemoUninit(ctx);
    }).join();
    return best;
}

int Compare(int argc, char** argv) {
    if (argc < 5) return 2;
    Audio in, out;
    if (!ReadWav(argv[2], &in) || !ReadWav(argv[3], &out)) {
        std::fprintf(stderr, "cannot read %s or %s as a float or 16-bit WAV\n", argv[2], argv[3]);
        return 1;
    }
    const int bands = std::atoi(argv[4]);
    int preset = -1;
    Host host;
    bool align = false;
    int arg = 5;
    for (; arg < argc && std::strncmp(argv[arg], "--", 2) == 0; ++arg) {
        if (std::strcmp(argv[arg], "--align") == 0) {
            align = true;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--preset") == 0) {
            preset = std::atoi(argv[++arg]);
        } else if (std::strcmp(argv[arg], "--clip") == 0) {
            host.clip = true;
        } else if (arg + 1 < argc && std::strcmp(argv[arg], "--lsb") == 0) {
            host.lsb = std::atof(argv[++arg]);
        } else {
            return 2;
        }
    }
    Levels levels;
    if (!ParseLevels(bands, preset, argv + arg, argc - arg, &levels)) return 2;
    if (out.channels != in.channels || out.rate != in.rate ||
        (!align && out.samples.size() != in.samples.size())) {
        std::fprintf(
            stderr, "output is %d ch, %d Hz, %zu samples; input %d ch, %d Hz, %zu samples\n",
            out.channels, out.rate, out.samples.size(), in.channels, in.rate, in.samples.size());
        return 1;
    }

    host.pcm16 = out.bits == 16;
    std::vector<int16_t> pcm(in.samples.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = QuantizeReference(in.samples[i]);
    const size_t channels = static_cast<size_t>(in.channels);
    if (align) {
        // Silence around the signal, there for the graph to link up before
        // and to push the signal through after, is the same to the plugin
        // as the graph's own silence, and players may drop the end of
        // their last block: only the signal must come out.
        size_t end = pcm.size(), begin = 0;
        while (end > 0 && pcm[end - 1] == 0) --end;
        while (begin < end && pcm[begin] == 0) ++begin;
        pcm.resize((end + channels - 1) / channels * channels);
        pcm.erase(pcm.begin(),
                  pcm.begin() + static_cast<std::ptrdiff_t>(begin / channels * channels));
        in.samples.assign(pcm.size(), 0.0f);
        for (size_t i = 0; i < pcm.size(); ++i) in.samples[i] = pcm[i] / 32768.0f;
    }
    std::vector<float> ref;
    const float* got = out.samples.data();
    if (!align) {
        ref = ReferenceAcrossTheFit(bands, in.rate, in.channels, preset, levels, pcm, got, host);
    } else {
        // The signal starts where the output first gets loud, as far in as
        // the library's output gets loud. Before it the plugin ran on
        // silence for a number of frames that sets its dither phase and
        // filter state: the one that matches the output's start is found,
        // up to ten seconds more than the output holds.
        // A live graph's silence before the signal is longer than a fit in
        // its worker: the final levels play from the signal's start.
        const std::vector<float> plain =
            Reference(bands, in.rate, in.channels, preset, levels, pcm, 0, 0);
        const size_t lead = FirstLoudFrame(plain.data(), plain.size(), in.channels, 1.0, 64.0);
        const size_t start =
            FirstLoudFrame(out.samples.data(), out.samples.size(), in.channels, 32768.0, 64.0);
        if (lead * channels >= plain.size() || start < lead ||
            (start - lead) * channels + pcm.size() > out.samples.size()) {
            std::fprintf(stderr,
                         "the output does not hold the whole signal (it starts at frame %zu)\n",
                         start);
            return 1;
        }
        got += (start - lead) * channels;
        const size_t silence = FindSilence(bands, in.rate, in.channels, preset, levels, pcm, got,
                                           host, start - lead + 10 * static_cast<size_t>(in.rate));
        ref = Reference(bands, in.rate, in.channels, preset, levels, pcm, silence, 0);
        std::printf("signal at output frame %zu, after %zu frames of silence in the plugin\n",
                    start - lead, silence);
    }
    if (ref.empty()) return 1;

    const Match m = Measure(got, ref, host, true);
    std::printf("%zu samples, %zu bit-exact, %zu beyond %g steps (worst %.3g 16-bit steps)\n",
                ref.size(), m.exact, m.beyond, host.lsb, m.worst);
    // An output of silence or a copy of the input would be a broken host run.
    size_t changed = 0;
    for (size_t i = 0; i < ref.size(); ++i) changed += got[i] != in.samples[i];
    if (changed < ref.size() / 2) {
        std::fprintf(stderr, "only %zu of %zu samples differ from the input\n", changed,
                     ref.size());
        return 1;
    }
    return m.beyond == 0 ? 0 : 1;
}

// The sines of make-sines: for each band, SINE_SETTLE seconds to settle and
// SINE_MEASURE seconds measured.
constexpr double SINE_SETTLE = 1.0, SINE_MEASURE = 0.25, SINE_LEVEL = 0.1;

std::vector<double> RealCentres(int bands, int rate) {
    const vemo::BandTableRow& row = vemo::BAND_TABLE[vemo::SelectBandRow(bands, rate)];
    std::vector<double> hz;
    for (int b = 0; b < row.bandCount; ++b) hz.push_back(vemo::ScaleCentreToRate(row, b, rate));
    return hz;
}

size_t SineFrames(int rate) { return static_cast<size_t>((SINE_SETTLE + SINE_MEASURE) * rate); }

int MakeSines(int argc, char** argv) {
    if (argc != 5) return 2;
    Audio a;
    a.rate = std::atoi(argv[3]);
    a.channels = 1;
    const std::vector<double> hz = RealCentres(std::atoi(argv[4]), a.rate);
    const size_t each = SineFrames(a.rate);
    for (double f : hz)
        for (size_t n = 0; n < each; ++n)
            a.samples.push_back(
                static_cast<float>(SINE_LEVEL * std::sin(2.0 * 3.14159265358979323846 * f / a.rate *
                                                         static_cast<double>(n))));
    if (!WriteWav(argv[2], a, false)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}

// Amplitude of the sinusoid at hz in x[from, from + count), by a
// least-squares fit of a sine and a cosine.
double SineAmplitude(const std::vector<float>& x, size_t from, size_t count, double hz, int rate) {
    const double w = 2.0 * 3.14159265358979323846 * hz / rate;
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    for (size_t n = from; n < from + count; ++n) {
        const double t = static_cast<double>(n - from);
        const double sn = std::sin(w * t), cs = std::cos(w * t);
        ss += sn * sn, cc += cs * cs, sc += sn * cs, xs += x[n] * sn, xc += x[n] * cs;
    }
    const double det = ss * cc - sc * sc;
    return std::hypot((xs * cc - xc * sc) / det, (xc * ss - xs * sc) / det);
}

int SineGains(int argc, char** argv) {
    if (argc < 5) return 2;
    Audio in, out;
    if (!ReadWav(argv[2], &in) || !ReadWav(argv[3], &out) || in.channels != 1 ||
        out.channels != 1 || out.samples.size() != in.samples.size()) {
        std::fprintf(stderr, "cannot read %s and %s as mono WAVs of one length\n", argv[2],
                     argv[3]);
        return 1;
    }
    const int bands = std::atoi(argv[4]);
    Levels levels;
    if (!ParseLevels(bands, -1, argv + 5, argc - 5, &levels) || !levels.matched) return 2;
    double preamp = 0.0, worst = 0.0;
    std::vector<double> found(static_cast<size_t>(bands));
    if (vemo::match::MatchLevels(bands, in.rate, levels.preamp, levels.bands.data(), &preamp,
                                 found.data(), &worst) == VEMO_MATCH_BAD_ARG)
        return 2;
    const std::vector<double> hz = RealCentres(bands, in.rate);
    const size_t each = SineFrames(in.rate), measure = static_cast<size_t>(SINE_MEASURE * in.rate);
    int bad = 0;
    double largest = 0.0;
    for (size_t b = 0; b < hz.size(); ++b) {
        const size_t from = (b + 1) * each - measure;
        const double gain =
            20.0 * std::log10(SineAmplitude(out.samples, from, measure, hz[b], in.rate) /
                              SineAmplitude(in.samples, from, measure, hz[b], in.rate));
        const double want = levels.preamp + levels.bands[b];
        const double error = std::fabs(gain - want);
        largest = std::max(largest, error);
        const bool ok = error <= worst + 0.05 && error <= 0.25;
        std::printf("%8.1f Hz: %7.3f dB, asked %6.2f dB%s\n", hz[b], gain, want, ok ? "" : "  <-");
        bad += !ok;
    }
    std::printf("worst error %.3f dB at a centre (the fit's own figure: %.3f dB)\n", largest,
                worst);
    return bad == 0 ? 0 : 1;
}

// lv2info prints "Symbol:", "Name:", "Minimum:", "Maximum:", "Default:"
// lines for each port and the preset labels under "Presets:".
int Ports(int argc, char** argv) {
    if (argc != 4) return 2;
    const int bands = std::atoi(argv[2]);
    const int channels = std::atoi(argv[3]);
    const vemo::BandSet* set = nullptr;
    for (const vemo::BandSet* row = vemo::BandSetTable(); row->frequencies != nullptr; ++row)
        if (row->bandCount == bands && row->sampleRate == 44100.0) set = row;
    if (set == nullptr) return 2;

    struct Port {
        std::string symbol, name, min, max, def;
    };
    std::vector<Port> ports;
    std::vector<std::string> presets;
    std::string line;
    bool inPresets = false;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string key;
        words >> key;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (key == "Presets:") {
            inPresets = true;
            continue;
        }
        if (key.empty()) inPresets = false;
        if (key == "Port") inPresets = false;
        if (inPresets) {
            presets.push_back(line.substr(line.find_first_not_of(" \t")));
            continue;
        }
        if (key == "Symbol:") ports.push_back({rest, "", "", "", ""});
        if (ports.empty()) continue;
        if (key == "Name:") ports.back().name = rest;
        if (key == "Minimum:") ports.back().min = rest;
        if (key == "Maximum:") ports.back().max = rest;
        if (key == "Default:") ports.back().def = rest;
    }

    std::vector<Port> want;
    const char* mono[] = {"in", "out"};
    const char* stereo[] = {"in_l", "in_r", "out_l", "out_r"};
    for (int i = 0; i < 2 * channels; ++i)
        want.push_back({channels == 1 ? mono[i] : stereo[i], "", "", "", ""});
    const Port control = {"", "", "-20.000000", "20.000000", "0.000000"};
    want.push_back(control);
    want.back().symbol = "preamp";
    want.back().name = "Preamp";
    for (int b = 0; b < bands; ++b) {
        char sym[16];
        std::snprintf(sym, sizeof sym, "band%02d", b + 1);
        want.push_back(control);
        want.back().symbol = sym;
        want.back().name = FrequencyLabel(set->frequencies[b]);
    }
    want.push_back({"matched", "Levels in dB", "0.000000", "1.000000", "1.000000"});

    int bad = 0;
    if (ports.size() != want.size()) {
        std::fprintf(stderr, "%zu ports listed, %zu expected\n", ports.size(), want.size());
        ++bad;
    }
    for (size_t i = 0; i < ports.size() && i < want.size(); ++i) {
        const Port& g = ports[i];
        const Port& w = want[i];
        if (g.symbol != w.symbol || (!w.name.empty() && g.name != w.name) || g.min != w.min ||
            g.max != w.max || g.def != w.def) {
            std::fprintf(
                stderr, "port %zu: %s \"%s\" [%s, %s] %s; expected %s \"%s\" [%s, %s] %s\n", i,
                g.symbol.c_str(), g.name.c_str(), g.min.c_str(), g.max.c_str(), g.def.c_str(),
                w.symbol.c_str(), w.name.c_str(), w.min.c_str(), w.max.c_str(), w.def.c_str());
            ++bad;
        }
    }
    // Labels start with the preset's number, so hosts that sort by label
    // list them in order.
    std::vector<std::string> sorted = presets;
    std::sort(sorted.begin(), sorted.end());
    for (int p = 0; p < 5; ++p) {
        const std::string number = "Preset " + std::to_string(p) + ": ";
        if (static_cast<size_t>(p) >= sorted.size() ||
            sorted[static_cast<size_t>(p)].rfind(number, 0) != 0 ||
            sorted[static_cast<size_t>(p)].size() <= number.size()) {
            std::fprintf(stderr, "preset %d: no label \"%s...\" in its place\n", p, number.c_str());
            ++bad;
        }
    }
    if (presets.size() != 5) {
        std::fprintf(stderr, "%zu presets listed, 5 expected\n", presets.size());
        ++bad;
    }
    std::printf("%zu ports, %zu presets checked, %d problems\n", ports.size(), presets.size(), bad);
    return bad == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    int rc = 2;
    if (argc >= 2 && std::strcmp(argv[1], "make-wav") == 0) rc = MakeWav(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "compare") == 0) rc = Compare(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "ports") == 0) rc = Ports(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "controls") == 0) rc = Controls(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "make-sines") == 0) rc = MakeSines(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "sine-gains") == 0) rc = SineGains(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "silent") == 0) rc = Silent(argc, argv);
    if (argc >= 2 && std::strcmp(argv[1], "same") == 0) rc = Same(argc, argv);
    if (rc == 2)
        std::fprintf(stderr,
                     "usage: %s make-wav FILE RATE CHANNELS FRAMES SEED [float|s16|s16-float "
                     "[BEFORE AFTER]]\n"
                     "       %s compare IN OUT BANDS [--preset N] [--lsb X] [--clip] [--align] "
                     "[SYMBOL=VALUE...]\n"
                     "       %s ports BANDS CHANNELS < lv2info-output\n"
                     "       %s controls BANDS PRESET [SYMBOL=VALUE...]\n"
                     "       %s make-sines FILE RATE BANDS\n"
                     "       %s sine-gains IN OUT BANDS [SYMBOL=VALUE...]\n"
                     "       %s silent FILE\n"
                     "       %s same FILE FILE...\n",
                     argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return rc;
}
