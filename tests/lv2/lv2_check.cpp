// Test driver for the LV2 bundle when real hosts run it.
//
//   lv2_check make-wav FILE RATE CHANNELS FRAMES SEED
//       writes a 32-bit float WAV: noise, a sweep, values between and exactly
//       halfway between 16-bit steps, and stretches beyond full scale.
//   lv2_check compare IN OUT BANDS [SYMBOL=VALUE...]
//       equalizes IN's audio, quantized to 16 bits, with the library on a
//       context of its own (the first one this process makes, as in a host
//       that runs one plugin) and checks that OUT holds that result, scaled
//       by 1/32768, to within one float step.
//   lv2_check ports BANDS CHANNELS < lv2info-output
//       checks that lv2info lists the ports and presets the bundle should
//       have: symbols, labels naming the library's centre frequencies,
//       ranges and defaults, five presets.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "design/band_sets.h"
#include "lv2_test_support.h"
#include "vemo.h"

namespace {

using vemo_lv2_test::FrequencyLabel;
using vemo_lv2_test::QuantizeReference;

struct Audio {
    int rate = 0;
    int channels = 0;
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
uint32_t Get16(const unsigned char* p) {
    return p[0] | (p[1] << 8);
}
uint32_t Get32(const unsigned char* p) {
    return Get16(p) | (Get16(p + 2) << 16);
}

bool WriteWav(const char* path, const Audio& a) {
    const uint32_t dataBytes = static_cast<uint32_t>(a.samples.size() * 4);
    std::vector<unsigned char> b;
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    Put32(&b, 4 + 8 + 16 + 8 + 4 + 8 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(&b, 16);
    Put16(&b, 3);  // IEEE float
    Put16(&b, static_cast<uint32_t>(a.channels));
    Put32(&b, static_cast<uint32_t>(a.rate));
    Put32(&b, static_cast<uint32_t>(a.rate * a.channels * 4));
    Put16(&b, static_cast<uint32_t>(a.channels * 4));
    Put16(&b, 32);
    b.insert(b.end(), {'f', 'a', 'c', 't'});
    Put32(&b, 4);
    Put32(&b, static_cast<uint32_t>(a.samples.size() / static_cast<size_t>(a.channels)));
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(&b, dataBytes);
    for (float f : a.samples) {
        uint32_t u;
        std::memcpy(&u, &f, 4);
        Put32(&b, u);
    }
    std::FILE* f = std::fopen(path, "wb");
    if (f == nullptr) return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    return std::fclose(f) == 0 && ok;
}

// Reads a WAV of 32-bit floats (plain or extensible format).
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
        const uint32_t size = Get32(&b[pos + 4]);
        const unsigned char* body = &b[pos + 8];
        if (pos + 8 + size > b.size()) return false;
        if (std::memcmp(&b[pos], "fmt ", 4) == 0 && size >= 16) {
            uint32_t format = Get16(body);
            if (format == 0xFFFE && size >= 26) format = Get16(body + 24);
            if (format != 3 || Get16(body + 14) != 32) return false;
            a->channels = static_cast<int>(Get16(body + 2));
            a->rate = static_cast<int>(Get32(body + 4));
            haveFormat = true;
        } else if (std::memcmp(&b[pos], "data", 4) == 0 && haveFormat) {
            a->samples.resize(size / 4);
            for (size_t i = 0; i < a->samples.size(); ++i) {
                const uint32_t u = Get32(body + 4 * i);
                std::memcpy(&a->samples[i], &u, 4);
            }
            return true;
        }
        pos += 8 + size + (size & 1);
    }
    return false;
}

int MakeWav(int argc, char** argv) {
    if (argc != 7) return 2;
    Audio a;
    a.rate = std::atoi(argv[3]);
    a.channels = std::atoi(argv[4]);
    const size_t frames = static_cast<size_t>(std::atol(argv[5]));
    a.samples = vemo_lv2_test::TestSignal(frames, a.channels, a.rate,
                                          static_cast<uint32_t>(std::atol(argv[6])));
    if (!WriteWav(argv[2], a)) {
        std::perror(argv[2]);
        return 1;
    }
    return 0;
}

int Compare(int argc, char** argv) {
    if (argc < 5) return 2;
    Audio in, out;
    if (!ReadWav(argv[2], &in) || !ReadWav(argv[3], &out)) {
        std::fprintf(stderr, "cannot read %s or %s as a float WAV\n", argv[2], argv[3]);
        return 1;
    }
    const int bands = std::atoi(argv[4]);
    double preamp = 0.0;
    std::vector<double> levels(static_cast<size_t>(bands), 0.0);
    for (int i = 5; i < argc; ++i) {
        const std::string arg = argv[i];
        const size_t eq = arg.find('=');
        const std::string sym = arg.substr(0, eq);
        const double value = std::atof(arg.c_str() + eq + 1);
        if (sym == "preamp") {
            preamp = value;
        } else if (sym.size() == 6 && sym.compare(0, 4, "band") == 0) {
            const int b = std::atoi(sym.c_str() + 4);
            if (b < 1 || b > bands) return 2;
            levels[static_cast<size_t>(b - 1)] = value;
        } else {
            return 2;
        }
    }
    if (out.channels != in.channels || out.rate != in.rate ||
        out.samples.size() != in.samples.size()) {
        std::fprintf(
            stderr, "output is %d ch, %d Hz, %zu samples; input %d ch, %d Hz, %zu samples\n",
            out.channels, out.rate, out.samples.size(), in.channels, in.rate, in.samples.size());
        return 1;
    }

    std::vector<int16_t> pcm(in.samples.size());
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = QuantizeReference(in.samples[i]);
    std::vector<float> ref(pcm.size());
    VemoContext* ctx = VemoInit(bands, in.rate, in.channels, -1);
    if (ctx == nullptr) return 1;
    VemoSetParam(ctx, bands, preamp, levels.data());
    VemoDo_Float(ctx, pcm.data(), ref.data(), static_cast<int>(pcm.size() * 2));
    VemoUninit(ctx);

    size_t exact = 0, bad = 0;
    double worst = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
        const float want = ref[i] / 32768.0f;
        const float got = out.samples[i];
        if (got == want) {
            ++exact;
            continue;
        }
        const float step = std::nextafter(std::fabs(want), INFINITY) - std::fabs(want);
        const double diff = std::fabs(static_cast<double>(got) - want) / step;
        if (diff > worst) worst = diff;
        if (!(diff <= 1.0)) {
            if (bad < 5) std::fprintf(stderr, "sample %zu: got %.9g, library %.9g\n", i, got, want);
            ++bad;
        }
    }
    std::printf("%zu samples, %zu bit-exact, %zu beyond one float step (worst %.3g steps)\n",
                ref.size(), exact, bad, worst);
    // An output of silence or a copy of the input would be a broken host run.
    size_t changed = 0;
    for (size_t i = 0; i < ref.size(); ++i) changed += out.samples[i] != in.samples[i];
    if (changed < ref.size() / 2) {
        std::fprintf(stderr, "only %zu of %zu samples differ from the input\n", changed,
                     ref.size());
        return 1;
    }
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
    for (int p = 0; p < 5; ++p) {
        const std::string label = "Preset " + std::to_string(p);
        int found = 0;
        for (const std::string& s : presets) found += s == label;
        if (found != 1) {
            std::fprintf(stderr, "preset \"%s\" listed %d times\n", label.c_str(), found);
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
    if (rc == 2)
        std::fprintf(stderr,
                     "usage: %s make-wav FILE RATE CHANNELS FRAMES SEED\n"
                     "       %s compare IN OUT BANDS [SYMBOL=VALUE...]\n"
                     "       %s ports BANDS CHANNELS < lv2info-output\n",
                     argv[0], argv[0], argv[0]);
    return rc;
}
