// The LV2 plugin binary driven the way a host drives it, checked against the
// library on the same 16-bit input; and the table behind its .ttl files
// checked against the library's own band sets and presets.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <lv2/core/lv2.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../alloc_count.h"
#include "chunks.h"
#include "design/band_sets.h"
#include "interface/extended_init.h"
#include "interface/level_scale.h"
#include "interface/presets.h"
#include "lv2_test_support.h"
#include "match/fit.h"
#include "vemo.h"
#include "vemo_lv2_table.h"
#include "vemo_match.h"

using vemo_lv2::PLUGINS;
using vemo_lv2_test::QuantizeReference;
using vemo_lv2_test::TestSignal;

namespace {

// Runs f on a thread that has never made a context, in the plugin's copy of
// the library as in ours, so both start from the same dither table.
void OnFreshThread(const std::function<void()>& f) { std::thread(f).join(); }

class Binary {
public:
    Binary() {
        handle_ = dlopen(VEMO_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
        if (handle_ == nullptr) return;
        void* sym = dlsym(handle_, "lv2_descriptor");
        std::memcpy(&entry_, &sym, sizeof sym);
    }
    ~Binary() {
        if (handle_ != nullptr) dlclose(handle_);
    }
    Binary(const Binary&) = delete;
    Binary& operator=(const Binary&) = delete;
    const LV2_Descriptor* Descriptor(uint32_t i) const { return entry_ ? entry_(i) : nullptr; }
    const LV2_Descriptor* Find(const char* uri) const {
        for (uint32_t i = 0; const LV2_Descriptor* d = Descriptor(i); ++i)
            if (std::strcmp(d->URI, uri) == 0) return d;
        return nullptr;
    }

private:
    void* handle_ = nullptr;
    LV2_Descriptor_Function entry_ = nullptr;
};

const Binary& Plugin() {
    static Binary binary;
    return binary;
}

// One plugin instance with its ports, as a host holds it.
struct Host {
    const LV2_Descriptor* d = nullptr;
    LV2_Handle h = nullptr;
    int bands = 0, channels = 0;
    float preamp = 0.0f;
    float band[31] = {};
    // Levels in dB: off unless a test turns it on; unconnected it is on.
    float matched = 0.0f;
    bool connectMatched = true;
    // The worker extension, when a test offers it: what run() schedules is
    // worked on after that run(), and the answer handed back before the next.
    bool worker = false;
    // The work scheduled waits for Work() instead of following run().
    bool holdWork = false;
    struct Message {
        uint32_t size = 0;
        unsigned char data[512];
    };
    Message request;
    std::vector<Message> answers;  // in the order work() gave them
    int scheduled = 0;
    LV2_Worker_Schedule schedule{this, Schedule};
    LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};

    static LV2_Worker_Status Schedule(LV2_Worker_Schedule_Handle handle, uint32_t size,
                                      const void* data) {
        Host* host = static_cast<Host*>(handle);
        if (host->request.size != 0 || size > sizeof host->request.data)
            return LV2_WORKER_ERR_NO_SPACE;
        std::memcpy(host->request.data, data, size);
        host->request.size = size;
        ++host->scheduled;
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status Respond(LV2_Worker_Respond_Handle handle, uint32_t size,
                                     const void* data) {
        Host* host = static_cast<Host*>(handle);
        Message m;
        std::memcpy(m.data, data, size);
        m.size = size;
        host->answers.push_back(m);
        return LV2_WORKER_SUCCESS;
    }

    bool Instantiate(const vemo_lv2::PluginInfo& info, double rate) {
        d = Plugin().Find(info.uri);
        if (d == nullptr) return false;
        bands = info.bands;
        channels = info.channels;
        const LV2_Feature* features[] = {&scheduleFeature, nullptr};
        h = d->instantiate(d, rate, VEMO_LV2_BUNDLE, worker ? features : nullptr);
        if (h == nullptr) return false;
        const uint32_t c = static_cast<uint32_t>(channels);
        d->connect_port(h, 2 * c, &preamp);
        for (uint32_t b = 0; b < static_cast<uint32_t>(bands); ++b)
            d->connect_port(h, 2 * c + 1 + b, &band[b]);
        if (connectMatched) d->connect_port(h, 2 * c + 1 + static_cast<uint32_t>(bands), &matched);
        d->activate(h);
        return true;
    }
    // Runs one block of planar audio; out may be the same buffers as in.
    void Run(std::vector<float*> in, std::vector<float*> out, uint32_t frames) {
        for (uint32_t ch = 0; ch < static_cast<uint32_t>(channels); ++ch) {
            d->connect_port(h, ch, in[ch]);
            d->connect_port(h, static_cast<uint32_t>(channels) + ch, out[ch]);
        }
        const auto* work =
            static_cast<const LV2_Worker_Interface*>(d->extension_data(LV2_WORKER__interface));
        // The answers of the work done after the last run, first.
        vemo_test::CountAllocations(true);
        for (const Message& m : answers) work->work_response(h, m.size, m.data);
        vemo_test::CountAllocations(false);
        answers.clear();
        // Every allocator call of the process is counted during run().
        vemo_test::CountAllocations(true);
        d->run(h, frames);
        vemo_test::CountAllocations(false);
        if (!holdWork) Work();
    }
    // The worker thread's turn: the work scheduled, if any.
    void Work() {
        const auto* work =
            static_cast<const LV2_Worker_Interface*>(d->extension_data(LV2_WORKER__interface));
        if (request.size != 0) {
            work->work(h, Respond, this, request.size, request.data);
            request.size = 0;
        }
    }
    ~Host() {
        if (h != nullptr) {
            if (d->deactivate) d->deactivate(h);
            d->cleanup(h);
        }
    }
};

std::vector<std::vector<float>> Planar(const std::vector<float>& interleaved, int channels) {
    std::vector<std::vector<float>> p(static_cast<size_t>(channels));
    for (size_t i = 0; i < interleaved.size(); ++i)
        p[i % static_cast<size_t>(channels)].push_back(interleaved[i]);
    return p;
}

// The library's output for interleaved 16-bit input, scaled as the plugin
// scales it, split into channels.
std::vector<std::vector<float>> Expected(VemoContext* ctx, const std::vector<int16_t>& pcm,
                                         int channels) {
    std::vector<float> out(pcm.size());
    VemoDo_Float(ctx, pcm.data(), out.data(), static_cast<int>(pcm.size() * 2));
    for (float& f : out) f /= 32768.0f;
    return Planar(out, channels);
}

std::vector<int16_t> Quantized(const std::vector<float>& x) {
    std::vector<int16_t> q(x.size());
    for (size_t i = 0; i < x.size(); ++i) q[i] = QuantizeReference(x[i]);
    return q;
}

void ExpectSame(const std::vector<std::vector<float>>& got,
                const std::vector<std::vector<float>>& want, const std::string& what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t ch = 0; ch < got.size(); ++ch) {
        ASSERT_EQ(got[ch].size(), want[ch].size()) << what;
        size_t bad = 0;
        for (size_t i = 0; i < got[ch].size(); ++i) {
            if (std::memcmp(&got[ch][i], &want[ch][i], sizeof(float)) != 0 && bad++ < 3)
                ADD_FAILURE() << what << ": channel " << ch << " frame " << i << ": " << got[ch][i]
                              << " instead of " << want[ch][i];
        }
        EXPECT_EQ(bad, 0u) << what << ", channel " << ch;
    }
}

// Feeds `signal` to a plugin in blocks of the given sizes (cycled), in place
// or through separate buffers; returns the output.
std::vector<std::vector<float>> RunBlocks(Host* host, const std::vector<std::vector<float>>& signal,
                                          const std::vector<uint32_t>& blocks, bool inPlace) {
    std::vector<std::vector<float>> buf = signal, out = signal;
    for (auto& o : out) std::fill(o.begin(), o.end(), -7.0f);
    const size_t frames = signal[0].size();
    size_t pos = 0;
    for (size_t k = 0; pos < frames || k < blocks.size(); ++k) {
        uint32_t n = blocks[k % blocks.size()];
        if (n > frames - pos) n = static_cast<uint32_t>(frames - pos);
        std::vector<float*> in, o;
        for (size_t ch = 0; ch < buf.size(); ++ch) {
            in.push_back(buf[ch].data() + pos);
            o.push_back(inPlace ? buf[ch].data() + pos : out[ch].data() + pos);
        }
        host->Run(in, o, n);
        pos += n;
    }
    return inPlace ? buf : out;
}

// ---------------------------------------------------------------------------
// The table behind the .ttl files.

const double* TableFrequencies(int bands) {
    switch (bands) {
        case 10: return vemo_lv2::FREQS_10;
        case 15: return vemo_lv2::FREQS_15;
        case 25: return vemo_lv2::FREQS_25;
        case 31: return vemo_lv2::FREQS_31;
        default: return nullptr;
    }
}
const char* const* TableLabels(int bands) {
    switch (bands) {
        case 10: return vemo_lv2::LABELS_10;
        case 15: return vemo_lv2::LABELS_15;
        case 25: return vemo_lv2::LABELS_25;
        case 31: return vemo_lv2::LABELS_31;
        default: return nullptr;
    }
}

TEST(Lv2Table, PortLabelsNameTheLibrarysCentreFrequencies) {
    // The layouts the plugins label are the ones the library runs at 44.1
    // and 48 kHz.
    int rows = 0;
    for (const vemo::BandSet* row = vemo::BandSetTable(); row->frequencies != nullptr; ++row) {
        if (row->sampleRate == 22050.0) continue;
        ++rows;
        SCOPED_TRACE(testing::Message() << row->bandCount << " bands at " << row->sampleRate);
        const double* freqs = TableFrequencies(row->bandCount);
        ASSERT_NE(freqs, nullptr);
        for (int b = 0; b < row->bandCount; ++b) {
            EXPECT_EQ(freqs[b], row->frequencies[b]) << "band " << b + 1;
            EXPECT_EQ(std::string(TableLabels(row->bandCount)[b]),
                      vemo_lv2_test::FrequencyLabel(row->frequencies[b]));
        }
    }
    EXPECT_EQ(rows, 8);
    EXPECT_STREQ(vemo_lv2::LABELS_25[1], "31.5 Hz");
    EXPECT_STREQ(vemo_lv2::LABELS_31[28], "12.5 kHz");
}

TEST(Lv2Table, LevelRangeIsTheLayersRange) {
    // The generated table carries the one level range of every layer.
    EXPECT_EQ(vemo_lv2::LEVEL_MIN, vemo::LEVEL_MIN);
    EXPECT_EQ(vemo_lv2::LEVEL_MAX, vemo::LEVEL_MAX);
}

TEST(Lv2Table, PresetsAreTheLibrarysCurves) {
    ASSERT_EQ(vemo_lv2::PRESET_COUNT, vemo::PRESET_COUNT);
    for (int p = 0; p < vemo::PRESET_COUNT; ++p)
        for (int b = 0; b < vemo::PRESET_BANDS; ++b)
            EXPECT_EQ(vemo_lv2::PRESETS[p][b], vemo::PresetLevels(p)[b]) << p << "/" << b;
}

std::string ReadFile(const std::string& path) {
    std::ifstream f(path);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Lv2Table, PresetFilesSetEveryPortByPosition) {
    // presets.ttl as written: per plugin and preset a label starting with
    // its number, a comment, its number as index; preamp 0, bandNN the
    // library's level by position, every other band 0, matched 0.
    const std::string ttl = ReadFile(std::string(VEMO_LV2_BUNDLE) + "/presets.ttl");
    ASSERT_FALSE(ttl.empty());
    const std::regex head(
        R"re(^<([^>]+):preset-(\d)>\s+a pset:Preset ;\s+lv2:appliesTo <([^>]+)> ;\s+rdfs:label "Preset (\d): [^"]+" ;\s+rdfs:comment "[^"]+" ;\s+lv2:index (\d) ;)re");
    const std::regex value(R"re(lv2:symbol "(\w+)" ;\s+pset:value (-?[0-9.]+))re");
    std::map<std::string, int> seen;
    size_t pos = 0;
    while (pos < ttl.size()) {  // one statement per blank-line separated block
        size_t next = ttl.find("\n\n", pos);
        if (next == std::string::npos) next = ttl.size();
        const std::string body = ttl.substr(pos, next - pos);
        pos = next + 2;
        std::smatch m;
        if (body.empty() || body[0] != '<') continue;
        ASSERT_TRUE(std::regex_search(body, m, head)) << body.substr(0, 200);
        const std::string plugin = m[1], applies = m[3];
        const int p = std::stoi(m[2]);
        SCOPED_TRACE(plugin + " preset " + std::to_string(p));
        EXPECT_EQ(plugin, applies);
        EXPECT_EQ(std::stoi(m[4]), p);
        EXPECT_EQ(std::stoi(m[5]), p);
        int bands = 0;
        for (const vemo_lv2::PluginInfo& info : PLUGINS)
            if (plugin == info.uri) bands = info.bands;
        ASSERT_NE(bands, 0);
        std::map<std::string, double> values;
        for (std::sregex_iterator v(body.begin(), body.end(), value), end; v != end; ++v)
            values[(*v)[1]] = std::stod((*v)[2]);
        EXPECT_EQ(values.size(), static_cast<size_t>(bands + 2));
        EXPECT_EQ(values.count("preamp"), 1u);
        EXPECT_EQ(values["preamp"], 0.0);
        // The library's own levels, not decibels to match.
        ASSERT_EQ(values.count("matched"), 1u);
        EXPECT_EQ(values["matched"], 0.0);
        for (int b = 0; b < bands; ++b) {
            char sym[16];
            std::snprintf(sym, sizeof sym, "band%02d", b + 1);
            const double want = b < vemo::PRESET_BANDS ? vemo::PresetLevels(p)[b] : 0.0;
            ASSERT_EQ(values.count(sym), 1u) << sym;
            EXPECT_EQ(values[sym], want) << sym;
        }
        ++seen[plugin];
    }
    EXPECT_EQ(seen.size(), 8u);
    for (const auto& s : seen) EXPECT_EQ(s.second, 5) << s.first;
}

// ---------------------------------------------------------------------------
// The binary.

TEST(Lv2Chunks, EveryBlockEndsAndIsCoveredOnceInOrder) {
    // Lengths around a chunk and at the top of the range, where a count of
    // the frames done wraps past 2^32 (run() used to loop for ever there).
    const uint32_t chunks[] = {256, 0x80000000u};
    const uint32_t lengths[] = {0,           1,           255,         256,         257,        513,
                                0x7FFFFFFFu, 0x80000001u, 0xFFFFFF00u, 0xFFFFFF01u, 0xFFFFFFFFu};
    for (uint32_t chunk : chunks) {
        for (uint32_t frames : lengths) {
            uint64_t next = 0, calls = 0;
            const uint64_t most = frames / chunk + 1;
            bool ordered = true;
            try {
                vemo_lv2::ForEachChunk(frames, chunk, [&](uint32_t done, uint32_t n) {
                    if (done != next || n == 0 || n > chunk || ++calls > most)
                        throw std::runtime_error("out of order");
                    next += n;
                });
            } catch (const std::runtime_error&) {
                ordered = false;
            }
            EXPECT_TRUE(ordered) << frames << " frames in chunks of " << chunk;
            EXPECT_EQ(next, frames) << frames << " frames in chunks of " << chunk;
        }
    }
}

TEST(Lv2Binary, OneDescriptorPerPlugin) {
    for (uint32_t i = 0; i < static_cast<uint32_t>(vemo_lv2::PLUGIN_COUNT); ++i) {
        const LV2_Descriptor* d = Plugin().Descriptor(i);
        ASSERT_NE(d, nullptr) << i;
        EXPECT_STREQ(d->URI, PLUGINS[i].uri);
        EXPECT_NE(d->run, nullptr);
    }
    EXPECT_EQ(Plugin().Descriptor(8), nullptr);
    EXPECT_EQ(Plugin().Descriptor(1000), nullptr);
    // Exports nothing but the entry point: no copy of the library's API.
    void* h = dlopen(VEMO_LV2_BINARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(dlsym(h, "VemoInit"), nullptr);
    EXPECT_EQ(dlsym(h, "VemoDo_Float"), nullptr);
    dlclose(h);
}

TEST(Lv2Binary, SampleRates) {
    struct Row {
        double rate;
        bool ten, more;
    };
    const Row rows[] = {
        {44100, true, true},     {48000, true, true},
        {32000, true, true},     {16000, true, true},
        {8000, true, true},      {22050, true, false},  // 22050 Hz runs ten bands only
        {88200, true, true},     {96000, true, true},   // the extended rates
        {176400, true, true},    {192000, true, true},
        {11025, false, false},   {24000, false, false},
        {384000, false, false},  {44100.5, false, false},
        {96000.5, false, false}, {1e300, false, false},
        {0, false, false},       {-44100, false, false},
    };
    for (const vemo_lv2::PluginInfo& info : PLUGINS) {
        for (const Row& r : rows) {
            OnFreshThread([&] {
                Host host;
                EXPECT_EQ(host.Instantiate(info, r.rate), info.bands == 10 ? r.ten : r.more)
                    << info.uri << " at " << r.rate << " Hz";
            });
        }
    }
}

// Every plugin, several rates, block patterns, in place or not: the output
// is bit for bit the library's on the quantized input.
TEST(Lv2Binary, OutputIsTheLibrarysForAnyBlocking) {
    struct Blocking {
        const char* name;
        std::vector<uint32_t> sizes;
        bool inPlace;
    };
    const Blocking blockings[] = {
        {"one frame per run", {1}, false},
        {"4096-frame blocks in place", {4096}, true},
        {"empty, odd and chunk-edge blocks", {0, 7, 256, 257, 0, 1, 1000, 255, 513}, false},
        {"same, in place", {0, 7, 256, 257, 0, 1, 1000, 255, 513}, true},
    };
    const double rates[] = {44100, 48000, 22050, 8000, 96000, 176400};
    for (const vemo_lv2::PluginInfo& info : PLUGINS) {
        for (double rate : rates) {
            if (rate == 22050 && info.bands != 10) continue;
            const std::vector<float> signal = TestSignal(
                5000, info.channels, static_cast<int>(rate), static_cast<uint32_t>(info.bands));
            // Levels: each band its own, preamp down a little.
            std::vector<double> levels(static_cast<size_t>(info.bands));
            for (int b = 0; b < info.bands; ++b)
                levels[static_cast<size_t>(b)] = ((b * 7) % 25) - 12.0;
            std::vector<std::vector<float>> want;
            OnFreshThread([&] {
                VemoContext* ctx =
                    vemo::InitExtended(info.bands, static_cast<int>(rate), info.channels, -1);
                VemoSetParam(ctx, info.bands, -3.0, levels.data());
                want = Expected(ctx, Quantized(signal), info.channels);
                VemoUninit(ctx);
            });
            for (const Blocking& blocking : blockings) {
                std::vector<std::vector<float>> got;
                OnFreshThread([&] {
                    Host host;
                    ASSERT_TRUE(host.Instantiate(info, rate));
                    host.preamp = -3.0f;
                    for (int b = 0; b < info.bands; ++b)
                        host.band[b] = static_cast<float>(levels[static_cast<size_t>(b)]);
                    got = RunBlocks(&host, Planar(signal, info.channels), blocking.sizes,
                                    blocking.inPlace);
                });
                ExpectSame(got, want,
                           std::string(info.uri) + " at " + std::to_string(int(rate)) + " Hz, " +
                               blocking.name);
            }
        }
    }
}

TEST(Lv2Binary, StereoInputAndOutputMaySwapBuffers) {
    // A host may reuse the left input buffer as the right output and the
    // right input as the left output.
    const vemo_lv2::PluginInfo& info = PLUGINS[1];  // 10 bands, stereo
    ASSERT_EQ(info.channels, 2);
    const std::vector<float> signal = TestSignal(3000, 2, 44100, 5);
    std::vector<std::vector<float>> want, got;
    const double levels[10] = {9, -9, 6, 0, 0, 3, 0, 0, -6, 12};
    OnFreshThread([&] {
        VemoContext* ctx = VemoInit(10, 44100, 2, -1);
        VemoSetParam(ctx, 10, 0.0, levels);
        want = Expected(ctx, Quantized(signal), 2);
        VemoUninit(ctx);
    });
    OnFreshThread([&] {
        Host host;
        ASSERT_TRUE(host.Instantiate(info, 44100));
        for (int b = 0; b < 10; ++b) host.band[b] = static_cast<float>(levels[b]);
        got = Planar(signal, 2);
        for (uint32_t pos = 0; pos < 3000; pos += 700) {
            const uint32_t n = std::min<uint32_t>(700, 3000 - pos);
            host.Run({got[0].data() + pos, got[1].data() + pos},
                     {got[1].data() + pos, got[0].data() + pos}, n);
        }
    });
    std::swap(got[0], got[1]);
    ExpectSame(got, want, "swapped buffers");
}

TEST(Lv2Binary, ControlsActFromTheNextRun) {
    // Levels move between blocks; the library gets them at the same frame.
    // Out-of-range values act as the nearest end of the range, NaN as 0 dB.
    struct Step {
        uint32_t frames;
        float preamp, band1, band7;
        double wantPreamp, want1, want7;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Step steps[] = {
        {300, 0, 0, 0, 0, 0, 0},     {500, 0, 12, 0, 0, 12, 0},   {1, 0, 12, -6, 0, 12, -6},
        {700, 4, 12, -6, 4, 12, -6}, {400, 4, 12, -6, 4, 12, -6}, {600, 40, -75, 3, 20, -20, 3},
        {300, nan, nan, 3, 0, 0, 3}, {0, 9, 9, 9, 9, 9, 9},       {500, 9, 9, 9, 9, 9, 9},
    };
    for (int which : {0, 7}) {  // 10 bands mono, 31 bands stereo
        const vemo_lv2::PluginInfo& info = PLUGINS[which];
        uint32_t total = 0;
        for (const Step& s : steps) total += s.frames;
        const std::vector<float> signal = TestSignal(total, info.channels, 48000, 11);
        const std::vector<int16_t> pcm = Quantized(signal);
        std::vector<float> wantInterleaved(pcm.size());
        OnFreshThread([&] {
            VemoContext* ctx = VemoInit(info.bands, 48000, info.channels, -1);
            size_t pos = 0;
            std::vector<double> levels(static_cast<size_t>(info.bands), 0.0);
            for (const Step& s : steps) {
                levels[0] = s.want1;
                levels[6] = s.want7;
                VemoSetParam(ctx, info.bands, s.wantPreamp, levels.data());
                const size_t n = s.frames * static_cast<size_t>(info.channels);
                VemoDo_Float(ctx, pcm.data() + pos, wantInterleaved.data() + pos,
                             static_cast<int>(n * 2));
                pos += n;
            }
            VemoUninit(ctx);
        });
        for (float& f : wantInterleaved) f /= 32768.0f;
        std::vector<std::vector<float>> got = Planar(signal, info.channels);
        OnFreshThread([&] {
            Host host;
            ASSERT_TRUE(host.Instantiate(info, 48000));
            uint32_t pos = 0;
            for (const Step& s : steps) {
                host.preamp = s.preamp;
                host.band[0] = s.band1;
                host.band[6] = s.band7;
                std::vector<float*> io;
                for (auto& ch : got) io.push_back(ch.data() + pos);
                host.Run(io, io, s.frames);
                pos += s.frames;
            }
        });
        ExpectSame(got, Planar(wantInterleaved, info.channels), info.uri);
    }
}

TEST(Lv2Binary, PresetPortValuesGiveTheLibrarysPresets) {
    // A host applying an LV2 preset sets the ports; the result is the
    // library's preset chosen at creation.
    for (const vemo_lv2::PluginInfo& info : PLUGINS) {
        for (int p = 0; p < vemo::PRESET_COUNT; ++p) {
            const std::vector<float> signal =
                TestSignal(2000, info.channels, 44100, static_cast<uint32_t>(p));
            std::vector<std::vector<float>> want, got;
            OnFreshThread([&] {
                VemoContext* ctx = VemoInit(info.bands, 44100, info.channels, p);
                want = Expected(ctx, Quantized(signal), info.channels);
                VemoUninit(ctx);
            });
            OnFreshThread([&] {
                Host host;
                ASSERT_TRUE(host.Instantiate(info, 44100));
                for (int b = 0; b < info.bands && b < 15; ++b)
                    host.band[b] = static_cast<float>(vemo_lv2::PRESETS[p][b]);
                got = RunBlocks(&host, Planar(signal, info.channels), {512}, false);
            });
            ExpectSame(got, want, std::string(info.uri) + " preset " + std::to_string(p));
        }
    }
}

TEST(Lv2Binary, QuantizationCorners) {
    // Host floats and the 16-bit samples the library must receive.
    struct Row {
        float in;
        int16_t pcm;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const Row rows[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {1e-9f, 0},
        {0.49f / 32768, 0},
        {0.5f / 32768, 0},  // ties go to the even neighbour
        {-0.5f / 32768, 0},
        {0.51f / 32768, 1},
        {1.5f / 32768, 2},
        {2.5f / 32768, 2},
        {-2.5f / 32768, -2},
        {-3.5f / 32768, -4},
        {1000.0f / 32768, 1000},
        {32765.5f / 32768, 32766},
        {32766.5f / 32768, 32766},
        {1.0f, 32767},
        {-1.0f, -32768},
        {-32767.5f / 32768, -32768},
        {1.5f, 32767},
        {-3.0f, -32768},
        {inf, 32767},
        {-inf, -32768},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    std::vector<float> in;
    std::vector<int16_t> pcm;
    // Each value held for a few frames so every one passes the filters.
    for (const Row& r : rows)
        for (int k = 0; k < 3; ++k) {
            in.push_back(r.in);
            pcm.push_back(r.pcm);
        }
    std::vector<std::vector<float>> want, got;
    OnFreshThread([&] {
        VemoContext* ctx = VemoInit(15, 48000, 1, -1);
        const double levels[15] = {6, 0, -6, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 3};
        VemoSetParam(ctx, 15, 0.0, levels);
        want = Expected(ctx, pcm, 1);
        VemoUninit(ctx);
    });
    OnFreshThread([&] {
        Host host;
        ASSERT_TRUE(host.Instantiate(PLUGINS[2], 48000));
        const float levels[15] = {6, 0, -6, 0, 0, 0, 0, 12, 0, 0, 0, 0, 0, 0, 3};
        std::copy(levels, levels + 15, host.band);
        got = RunBlocks(&host, {in}, {static_cast<uint32_t>(in.size())}, false);
    });
    ExpectSame(got, want, "quantization corners");
    for (float f : got[0]) EXPECT_TRUE(std::isfinite(f));
}

TEST(Lv2Binary, ReactivationStartsFromSilence) {
    // deactivate + activate forgets the filter memory: the second pass is
    // what a freshly made context gives (the second one this thread makes).
    const vemo_lv2::PluginInfo& info = PLUGINS[3];  // 15 bands stereo
    const std::vector<float> signal = TestSignal(1500, 2, 48000, 3);
    std::vector<std::vector<float>> wantFirst, want, first, second;
    const double levels[15] = {12, 12, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -12, -12};
    OnFreshThread([&] {
        VemoContext* a = VemoInit(15, 48000, 2, -1);
        VemoContext* b = VemoInit(15, 48000, 2, -1);
        VemoSetParam(a, 15, 0.0, levels);
        VemoSetParam(b, 15, 0.0, levels);
        wantFirst = Expected(a, Quantized(signal), 2);
        want = Expected(b, Quantized(signal), 2);
        VemoUninit(b);
        VemoUninit(a);
    });
    OnFreshThread([&] {
        Host host;
        ASSERT_TRUE(host.Instantiate(info, 48000));
        for (int b = 0; b < 15; ++b) host.band[b] = static_cast<float>(levels[b]);
        first = RunBlocks(&host, Planar(signal, 2), {333}, false);
        if (host.d->deactivate != nullptr) host.d->deactivate(host.h);
        host.d->activate(host.h);
        second = RunBlocks(&host, Planar(signal, 2), {333}, false);
    });
    ExpectSame(first, wantFirst, "first pass");
    ExpectSame(second, want, "after reactivation");
}

TEST(Lv2Binary, RunNeverAllocates) {
    // Host::Run counts allocations during run(); here every control moves
    // before each block and the blocks have odd sizes, with the levels as
    // they are and in dB (every block then starts or carries on a fit).
    vemo_test::ResetAllocationCalls();
    for (const vemo_lv2::PluginInfo& info : PLUGINS)
        for (float matched : {0.0f, 1.0f}) {
            Host host;
            host.matched = matched;
            ASSERT_TRUE(host.Instantiate(info, 48000));
            const std::vector<float> signal = TestSignal(3000, info.channels, 48000, 9);
            std::vector<std::vector<float>> buf = Planar(signal, info.channels);
            uint32_t pos = 0;
            for (uint32_t n : {0u, 1u, 700u, 256u, 257u, 1786u}) {
                host.preamp = static_cast<float>(pos % 7);
                for (int b = 0; b < info.bands; ++b)
                    host.band[b] = static_cast<float>((pos + b) % 13) - 6;
                std::vector<float*> io;
                for (auto& ch : buf) io.push_back(ch.data() + pos);
                host.Run(io, io, n);
                pos += n;
            }
        }
    EXPECT_EQ(vemo_test::AllocationCalls(), 0);
}

TEST(Lv2Binary, InstantiationWithoutMemoryIsRefusedCleanly) {
    // With each of instantiate()'s allocations failing in turn (the C heap's
    // too where it can fail), it returns NULL, keeping no block and drawing
    // no dither from the thread: an instance made next on that thread plays
    // the bits of one made on a fresh thread.
    const std::vector<float> signal = TestSignal(2000, 2, 48000, 5);
    for (int which : {0, 7}) {
        const vemo_lv2::PluginInfo& info = PLUGINS[which];
        SCOPED_TRACE(info.uri);
        const LV2_Descriptor* d = Plugin().Find(info.uri);
        ASSERT_NE(d, nullptr);
        const std::vector<float> in(signal.begin(),
                                    signal.begin() + 1000 * static_cast<long>(info.channels));
        // Levels that are not flat, so that the output shows the dither.
        auto play = [&](std::vector<std::vector<float>>* out) {
            Host host;
            ASSERT_TRUE(host.Instantiate(info, 48000));
            for (int b = 0; b < info.bands; ++b) host.band[b] = static_cast<float>(b % 5) - 2.0f;
            *out = RunBlocks(&host, Planar(in, info.channels), {1000}, false);
        };
        std::vector<std::vector<float>> want;
        OnFreshThread([&] { play(&want); });
        for (long n = 1;; ++n) {
            ASSERT_LT(n, 100) << "an instantiation that never succeeds";
            LV2_Handle h = nullptr;
            long granted = 0, released = 0;
            std::vector<std::vector<float>> got;
            OnFreshThread([&] {
                vemo_test::ResetAllocationCalls();
                vemo_test::FailAllocation(n);
                vemo_test::CountAllocations(true);
                h = d->instantiate(d, 48000, VEMO_LV2_BUNDLE, nullptr);
                vemo_test::CountAllocations(false);
                granted = vemo_test::AllocationsGranted();
                released = vemo_test::BlocksReleased();
                vemo_test::ResetAllocationCalls();
                if (h == nullptr) play(&got);
            });
            if (h != nullptr) {  // n is past its allocations
                EXPECT_GE(n, vemo_test::CountsCHeap() ? 3 : 2);
                d->cleanup(h);
                break;
            }
            EXPECT_EQ(granted, released) << "allocation " << n << " failing";
            ExpectSame(got, want, "after allocation " + std::to_string(n) + " failed");
        }
    }
}

// ---------------------------------------------------------------------------
// Levels in dB.

// The library levels VemoMatchLevels gives for the controls as the plugin
// reads them (floats), at any rate the plugin runs.
struct Matched {
    double preamp = 0.0;
    std::vector<double> levels;
    bool operator==(const Matched& o) const { return preamp == o.preamp && levels == o.levels; }
};
Matched MatchFor(int bands, int rate, float preamp, const float* band) {
    std::vector<double> target(band, band + bands);
    Matched m;
    m.levels.resize(static_cast<size_t>(bands));
    EXPECT_NE(vemo::match::MatchLevels(bands, rate, preamp, target.data(), &m.preamp,
                                       m.levels.data(), nullptr),
              VEMO_MATCH_BAD_ARG);
    return m;
}

Matched LevelsOf(const vemo::match::FitResult& r, int bands) {
    Matched m;
    m.preamp = r.preampLevel;
    m.levels.assign(r.bandLevel, r.bandLevel + bands);
    return m;
}

// Levels that play from a frame on.
struct Segment {
    size_t frame;
    Matched levels;
    bool final;  // a fit's final levels (else its first)
};

// Controls in dB set before a block.
struct ControlChange {
    size_t block;
    float preamp;
    const float* band;
};

// What the plugin plays without a worker when the controls change before
// the given blocks (the first before block 0), blocks of the given sizes:
// before the first audio a fit's first stage runs whole
// (MAX_DESCENT_EVALUATIONS units), then one unit per 4 frames of each block
// (at least one); a fit's first levels play from the block they come in,
// its final ones from the block it ends in; a change drops a fit whose
// first levels play.
std::vector<Segment> PlanWithoutWorker(int bands, int rate, const std::vector<uint32_t>& blocks,
                                       const std::vector<ControlChange>& changes) {
    static vemo::match::LayoutFit fit;
    vemo::match::LayoutProblem pb;
    EXPECT_TRUE(vemo::match::SetUpLayout(bands, rate, &pb));
    std::vector<Segment> plan;
    bool fitting = false, firstPlayed = false, wanted = false;
    const ControlChange* now = nullptr;
    size_t frame = 0;
    for (size_t k = 0; k < blocks.size(); frame += blocks[k], ++k) {
        for (const ControlChange& c : changes) {
            if (c.block != k) continue;
            now = &c;
            wanted = true;
        }
        if (fitting && wanted && firstPlayed) fitting = false;
        if (!fitting && wanted) {
            std::vector<double> t(now->band, now->band + bands);
            vemo::match::SetTargets(now->preamp, t.data(), &pb);
            vemo::match::BeginFit(pb, &fit);
            fitting = true;
            firstPlayed = wanted = false;
        }
        if (!fitting) continue;
        const long budget = k == 0 ? vemo::match::MAX_DESCENT_EVALUATIONS
                                   : std::max(1L, static_cast<long>(blocks[k] / 4));
        if (vemo::match::ContinueFit(&fit.job, budget)) {
            plan.push_back({frame, LevelsOf(fit.job.result, bands), true});
            fitting = false;
        } else if (!firstPlayed && vemo::match::FirstLevels(fit.job) != nullptr) {
            plan.push_back({frame, LevelsOf(*vemo::match::FirstLevels(fit.job), bands), false});
            firstPlayed = true;
        }
    }
    return plan;
}

// The library's output for the signal with the levels of each segment from
// its frame on, scaled as the plugin scales it.
std::vector<std::vector<float>> ExpectedInSegments(const vemo_lv2::PluginInfo& info, int rate,
                                                   const std::vector<float>& signal,
                                                   const std::vector<Segment>& plan) {
    const std::vector<int16_t> pcm = Quantized(signal);
    std::vector<float> want(pcm.size());
    const size_t c = static_cast<size_t>(info.channels);
    OnFreshThread([&] {
        VemoContext* ctx = vemo::InitExtended(info.bands, rate, info.channels, -1);
        for (size_t i = 0; i < plan.size(); ++i) {
            const Matched& m = plan[i].levels;
            VemoSetParam(ctx, info.bands, m.preamp, m.levels.data());
            const size_t from = c * plan[i].frame;
            const size_t to = i + 1 < plan.size() ? c * plan[i + 1].frame : pcm.size();
            if (to > from)
                VemoDo_Float(ctx, pcm.data() + from, want.data() + from,
                             static_cast<int>((to - from) * 2));
        }
        VemoUninit(ctx);
    });
    for (float& f : want) f /= 32768.0f;
    return Planar(want, info.channels);
}

// Blocks of `n` frames and a last one to make `total`.
std::vector<uint32_t> BlocksOf(uint32_t first, uint32_t n, size_t total) {
    std::vector<uint32_t> blocks = {first};
    for (size_t done = first; done < total; done += blocks.back())
        blocks.push_back(static_cast<uint32_t>(std::min<size_t>(n, total - done)));
    return blocks;
}

TEST(Lv2Binary, LevelsInDbPlayFirstLevelsAtOnceAndTheFinalOnesOnceFitted) {
    // Controls set before the first block (as a host restores them): the
    // first sample out already has the fit's first levels, and its final
    // ones, those VemoMatchLevels gives, follow in the block where the fit
    // ends. Unconnected, the toggle is on.
    struct Run {
        int which;
        double rate;
        bool connect;
    };
    int twoSteps = 0;
    for (const Run r : {Run{0, 44100, true}, Run{3, 48000, false}, Run{7, 48000, true},
                        Run{6, 32000, true}, Run{7, 96000, true}, Run{2, 88200, true}}) {
        const vemo_lv2::PluginInfo& info = PLUGINS[r.which];
        const int rate = static_cast<int>(r.rate);
        SCOPED_TRACE(std::string(info.uri) + " at " + std::to_string(rate));
        float band[31];
        for (int b = 0; b < info.bands; ++b) band[b] = static_cast<float>((b * 7) % 13 - 6) * 1.5f;
        const float preamp = -2.5f;
        // Long enough for the fit to end (it takes VEMO_MATCH_MAX_WORK units
        // at most, one per 4 frames).
        const uint32_t block = 256;
        std::vector<uint32_t> blocks = BlocksOf(block, block, 4 * VEMO_MATCH_MAX_WORK + 4096);
        const std::vector<Segment> plan =
            PlanWithoutWorker(info.bands, rate, blocks, {{0, preamp, band}});
        ASSERT_FALSE(plan.empty());
        EXPECT_EQ(plan.front().frame, 0u);
        ASSERT_TRUE(plan.back().final);
        EXPECT_TRUE(plan.back().levels == MatchFor(info.bands, rate, preamp, band));
        twoSteps += plan.size() == 2 && !(plan[0].levels == plan[1].levels);
        // The signal ends a little after the final levels begin.
        const size_t frames = plan.back().frame + 700;
        blocks = BlocksOf(block, block, frames);
        const std::vector<float> signal = TestSignal(frames, info.channels, rate, 4);
        const auto want = ExpectedInSegments(info, rate, signal, plan);
        std::vector<std::vector<float>> got;
        OnFreshThread([&] {
            Host host;
            host.matched = 1.0f;
            host.connectMatched = r.connect;
            host.preamp = preamp;
            std::copy(band, band + info.bands, host.band);
            ASSERT_TRUE(host.Instantiate(info, r.rate));
            got = RunBlocks(&host, Planar(signal, info.channels), blocks, false);
        });
        ExpectSame(got, want, info.uri);
    }
    // Most of these targets are hard enough for the refinement to move the
    // levels.
    EXPECT_GE(twoSteps, 3);
}

// Two sets of controls in dB for the 31-band stereo plugin, a before a
// change and b (preamp 1) after, and a third, c, that moves one band of b.
struct Change {
    float a[31], b[31], c[31];
};
Change ChangeOf31Bands() {
    Change c;
    for (int i = 0; i < 31; ++i) {
        c.a[i] = static_cast<float>(i % 5) - 2.0f;
        c.b[i] = static_cast<float>((i * 3) % 11) - 5.0f;
        c.c[i] = c.b[i];
    }
    c.c[6] += 2.5f;
    return c;
}

// The same with a target before the change whose refinement moves the
// levels (band 7 alone at +12 dB): its first levels are not its final ones.
Change HardChangeOf31Bands() {
    Change c = ChangeOf31Bands();
    std::fill(c.a, c.a + 31, 0.0f);
    c.a[6] = 12.0f;
    return c;
}

TEST(Lv2Binary, LevelsInDbFollowTheControlsWithinBoundedRuns) {
    // Once audio flows and the host offers no worker, a change starts a fit
    // that run() carries on by one unit of its work per 4 frames of the
    // block (at least one): its first levels play from the block they come
    // in (within MAX_DESCENT_EVALUATIONS units), its final ones from the
    // block it ends in. A change while the refinement runs (a control being
    // dragged) drops it for a fit of the new controls.
    const vemo_lv2::PluginInfo& info = PLUGINS[7];  // 31 bands stereo
    const int rate = 48000;
    const Change change = ChangeOf31Bands();
    for (const uint32_t block : {64u, 1u}) {
        SCOPED_TRACE(std::to_string(block) + "-frame blocks");
        const long perBlock = std::max(1L, static_cast<long>(block / 4));
        // b before block 1; c once b's first levels play and 8 blocks on.
        const size_t toFirst = (vemo::match::MAX_DESCENT_EVALUATIONS + perBlock - 1) / perBlock;
        const size_t dragged = 1 + toFirst + 8;
        std::vector<uint32_t> blocks = BlocksOf(1000, block, 1000 + 4 * VEMO_MATCH_MAX_WORK + 4096);
        const std::vector<ControlChange> changes = {
            {0, 0.0f, change.a}, {1, 1.0f, change.b}, {dragged, 1.0f, change.c}};
        const std::vector<Segment> plan = PlanWithoutWorker(31, rate, blocks, changes);
        // a's first levels, b's first, c's first and final.
        ASSERT_EQ(plan.size(), 4u);
        EXPECT_FALSE(plan[1].final);
        EXPECT_LE(plan[1].frame, 1000 + block * toFirst);
        EXPECT_LT(plan[1].frame, 1000 + block * (dragged - 1));
        EXPECT_TRUE(plan[3].levels == MatchFor(31, rate, 1.0f, change.c));
        const size_t frames = plan.back().frame + 300;
        blocks = BlocksOf(1000, block, frames);
        const std::vector<float> signal = TestSignal(frames, 2, rate, 8);
        const auto want = ExpectedInSegments(info, rate, signal, plan);
        std::vector<std::vector<float>> got = Planar(signal, 2);
        OnFreshThread([&] {
            Host host;
            host.matched = 1.0f;
            ASSERT_TRUE(host.Instantiate(info, rate));
            size_t pos = 0;
            for (size_t k = 0; k < blocks.size(); pos += blocks[k], ++k) {
                for (const ControlChange& c : changes)
                    if (c.block == k) {
                        host.preamp = c.preamp;
                        std::copy(c.band, c.band + 31, host.band);
                    }
                std::vector<float*> io = {got[0].data() + pos, got[1].data() + pos};
                host.Run(io, io, blocks[k]);
            }
        });
        ExpectSame(got, want, "changes of the targets");
    }
}

TEST(Lv2Binary, LevelsInDbWithAWorkerComeBackInTheNextBlock) {
    // With the host's worker, a change during playback is fitted in work()
    // (after the run() that saw it), which answers twice, the first levels
    // and the final ones; here both are in before the next block, whose
    // levels are then the final ones. run() itself only schedules, and
    // allocates nothing. Before the first block run() fits the first levels
    // itself and gives the rest of that fit to the worker.
    const vemo_lv2::PluginInfo& info = PLUGINS[7];  // 31 bands stereo
    const int rate = 48000;
    const Change controls = HardChangeOf31Bands();
    const uint32_t block = 256, blocks = 8, change = 3;  // b is set before block 3
    const std::vector<Segment> quick =
        PlanWithoutWorker(31, rate, {block}, {{0, 0.0f, controls.a}});
    ASSERT_EQ(quick.size(), 1u);
    ASSERT_FALSE(quick[0].levels == MatchFor(31, rate, 0.0f, controls.a));
    const std::vector<Segment> plan = {
        quick[0],
        {block, MatchFor(31, rate, 0.0f, controls.a), true},
        {block * (change + 1), MatchFor(31, rate, 1.0f, controls.b), true}};
    const std::vector<float> signal = TestSignal(block * blocks, 2, rate, 8);
    const auto want = ExpectedInSegments(info, rate, signal, plan);
    std::vector<std::vector<float>> got = Planar(signal, 2);
    int scheduled = 0;
    size_t answers = 0;
    vemo_test::ResetAllocationCalls();
    OnFreshThread([&] {
        Host host;
        host.worker = true;
        host.matched = 1.0f;
        std::copy(controls.a, controls.a + 31, host.band);
        ASSERT_TRUE(host.Instantiate(info, rate));
        for (uint32_t i = 0; i < blocks; ++i) {
            if (i == change) {
                host.preamp = 1.0f;
                std::copy(controls.b, controls.b + 31, host.band);
            }
            std::vector<float*> io = {got[0].data() + i * block, got[1].data() + i * block};
            host.Run(io, io, block);
            if (i == change) answers = host.answers.size();
        }
        scheduled = host.scheduled;
    });
    EXPECT_EQ(scheduled, 2);
    EXPECT_EQ(answers, 2u);
    EXPECT_EQ(vemo_test::AllocationCalls(), 0);
    ExpectSame(got, want, "a change fitted in the worker");
}

TEST(Lv2Binary, LevelsInDbTheWorkerDropsARefinementTheControlsLeft) {
    // The controls move after run() gave the worker a fit and before the
    // worker took it up: the worker answers its first levels and then,
    // instead of the final ones, the first again; the next run() schedules
    // the new controls' fit, whose final levels play after it.
    const vemo_lv2::PluginInfo& info = PLUGINS[7];  // 31 bands stereo
    const int rate = 48000;
    const Change controls = HardChangeOf31Bands();
    const uint32_t block = 256, blocks = 5;
    const std::vector<Segment> quick =
        PlanWithoutWorker(31, rate, {block}, {{0, 0.0f, controls.a}});
    ASSERT_EQ(quick.size(), 1u);
    ASSERT_FALSE(quick[0].levels == MatchFor(31, rate, 0.0f, controls.a));
    const std::vector<Segment> plan = {quick[0],
                                       {block * 3, MatchFor(31, rate, 1.0f, controls.b), true}};
    const std::vector<float> signal = TestSignal(block * blocks, 2, rate, 8);
    const auto want = ExpectedInSegments(info, rate, signal, plan);
    std::vector<std::vector<float>> got = Planar(signal, 2);
    std::vector<size_t> answers;
    int scheduled = 0;
    OnFreshThread([&] {
        Host host;
        host.worker = true;
        host.holdWork = true;
        host.matched = 1.0f;
        std::copy(controls.a, controls.a + 31, host.band);
        ASSERT_TRUE(host.Instantiate(info, rate));
        for (uint32_t i = 0; i < blocks; ++i) {
            if (i == 1) {
                host.preamp = 1.0f;
                std::copy(controls.b, controls.b + 31, host.band);
            }
            std::vector<float*> io = {got[0].data() + i * block, got[1].data() + i * block};
            host.Run(io, io, block);
            // a's fit waits until the controls have moved (block 1); b's,
            // scheduled in block 2, is worked on at once.
            if (i >= 1) host.Work();
            answers.push_back(host.answers.size());
        }
        scheduled = host.scheduled;
    });
    EXPECT_EQ(scheduled, 2);
    EXPECT_EQ(answers[1], 2u);  // a's first levels, then those again
    EXPECT_EQ(answers[2], 2u);  // b's first and final levels
    ExpectSame(got, want, "a refinement dropped in the worker");
}

TEST(Lv2Binary, LevelsInDbOffActsAtOnceAndFlatIsFlat) {
    // Turning the toggle off makes the controls levels from the next block
    // on; all at 0 dB, on or off, is the library's flat setting.
    const vemo_lv2::PluginInfo& info = PLUGINS[1];  // 10 bands stereo
    const std::vector<float> signal = TestSignal(2000, 2, 44100, 6);
    const std::vector<int16_t> pcm = Quantized(signal);
    const double levels[10] = {3, 0, 0, -6, 0, 0, 0, 0, 9, 0};
    std::vector<float> want(pcm.size());
    OnFreshThread([&] {
        VemoContext* ctx = VemoInit(10, 44100, 2, -1);
        VemoDo_Float(ctx, pcm.data(), want.data(), 2 * 1000 * 2);
        VemoSetParam(ctx, 10, 0.0, levels);
        VemoDo_Float(ctx, pcm.data() + 2000, want.data() + 2000, 2 * 1000 * 2);
        VemoUninit(ctx);
    });
    for (float& f : want) f /= 32768.0f;
    std::vector<std::vector<float>> got = Planar(signal, 2);
    OnFreshThread([&] {
        Host host;
        host.matched = 1.0f;
        ASSERT_TRUE(host.Instantiate(info, 44100));
        std::vector<float*> io = {got[0].data(), got[1].data()};
        host.Run(io, io, 1000);
        host.matched = 0.0f;
        for (int b = 0; b < 10; ++b) host.band[b] = static_cast<float>(levels[b]);
        io = {got[0].data() + 1000, got[1].data() + 1000};
        host.Run(io, io, 1000);
    });
    ExpectSame(got, Planar(want, 2), "flat in dB, then levels");
}

}  // namespace
