// Engine benchmarks: every layout x mono/stereo x output kind x block size at
// 44.1 kHz, the plain frame loop next to every block kernel this processor
// can run and the exported functions, in the same run; the 10- and 31-band
// layouts at 48, 96 and 192 kHz beside 44.1 kHz (the extended rates through
// the layers' entry, interface/extended_init.h); the cost of VemoInit; and
// the floors: the latency of one band's recursion, and the add-pipe work of
// widening and summing one frame's band products.
//
//   vemo_bench [--table=FILE] [Google Benchmark flags]
//
// With --table the medians of the repetitions (or the single runs) are
// written to FILE as a Markdown table with ns per frame, frames per second
// and the speed-up of each kernel over the plain loop.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_engine.h"
#include "floors.h"
#include "interface/extended_init.h"
#include "vemo.h"

namespace {

// The default of Config::rate, the rate of the init benchmarks over LAYOUTS, and the figure
// printed above the main table. The runs by sample rate take theirs from RATES instead.
constexpr int RATE = 44100;
// 65536 frames is a whole multiple of each size in BLOCK_SIZES and of RATE_BLOCK, so a pass uses
// the ring to its end: 16 blocks of 4096 or 1024 blocks of 64. A block size above this would run
// past the buffers, because the wrap in RunEngine only resets the position.
constexpr int RING_FRAMES = 1 << 16;  // frames of source audio cycled through

// What runs the frames: the plain loop, one kernel, or VemoDo / VemoDo_Float
// (the active kernel behind the exported functions).
struct Engine {
    enum Kind { Plain, OneKernel, Exported } kind;
    // Selects the code to run for OneKernel only. RunEngine and EngineName ignore it for the other
    // two kinds.
    vemo::Kernel kernel;
};

// The result becomes part of the benchmark names and of the table's headings, so two engines in
// one list must not share a name, or their times would overwrite each other in
// TableReporter::seconds.
std::string EngineName(Engine e) {
    switch (e.kind) {
        case Engine::Plain: return "plain";
        case Engine::OneKernel: return vemo::KernelName(e.kernel);
        case Engine::Exported: return "vemo";
    }
    return "?";
}

// The plain loop, every vector kernel available here, the exported functions.
std::vector<Engine> Engines() {
    // The order is relied on elsewhere: the plain loop must stay first and the exported functions
    // last. RegisterAll and WriteTable take them with front() and back(), and WriteTable treats
    // index 0 as the baseline for the speed-ups.
    std::vector<Engine> engines = {{Engine::Plain, vemo::Kernel::Plain}};
    for (vemo::Kernel k : vemo::ALL_KERNELS)
        if (k != vemo::Kernel::Plain && vemo::KernelAvailable(k))
            engines.push_back({Engine::OneKernel, k});
    engines.push_back({Engine::Exported, vemo::ActiveKernel()});
    return engines;
}

// One benchmark case, copied by value into its registration. rate comes last with a default so
// that the cases at the usual rate can leave it out.
struct Config {
    Engine engine;
    int bands, channels, block;
    bool toFloat;
    int rate = RATE;
};

// Fills RING_FRAMES interleaved frames from a fixed seed, so each engine gets identical input for
// a given channel count and the times can be compared. The generator relies on unsigned arithmetic
// wrapping at 32 bits and uses only the upper 16 bits of its state.
std::vector<int16_t> Source(int channels) {
    std::vector<int16_t> v(static_cast<size_t>(RING_FRAMES) * channels);
    uint32_t s = 12345;
    for (auto& x : v) {  // noise at about -12 dBFS
        s = s * 1664525u + 1013904223u;
        x = static_cast<int16_t>(static_cast<int32_t>(s >> 16) / 4 - 4096);
    }
    return v;
}

// Times one block per iteration. The context is set up once outside the timed loop and kept, so
// the filter state carries on from block to block as it would in a continuous stream.
void RunEngine(benchmark::State& state, Config c) {
    // The same entry serves the usual and the extended rates, so runs at different rates differ in
    // the rate argument and not in how they were set up. A refusal marks the run as an error,
    // which ReportRuns then leaves out of the table.
    VemoContext* ctx = vemo::InitExtended(c.bands, c.rate, c.channels, 1);
    if (ctx == nullptr) {
        state.SkipWithError("the rate or layout was refused");
        return;
    }
    // Levels away from 0 dB so every band's product is a real number.
    double levels[32];
    // The values cycle with period 7 from -6 to 6 in steps of 2: band 0 gets -6, band 6 gets 6 and
    // band 7 gets -6 again. The array has 32 entries, enough for the largest layout here, 31
    // bands.
    for (int b = 0; b < 32; ++b) levels[b] = (b % 7) * 2.0 - 6.0;
    VemoSetParam(ctx, 32, -3.0, levels);

    const std::vector<int16_t> source = Source(c.channels);
    // The int16 calls overwrite their input, so they work on this copy while source keeps the
    // samples for the next pass.
    std::vector<int16_t> ring = source;
    std::vector<float> out(ring.size());
    // The length counts the int16 input, at two bytes a sample, even when the output is float: 512
    // stereo frames give 512 * 2 * 2 = 2048.
    const int bytes = c.block * c.channels * 2;
    int at = 0;
    for (auto _ : state) {
        // Checked before the block runs, so no block crosses the end. With 4096 frames, at reaches
        // 65536 after 16 blocks, the sum exceeds the ring, and the next block starts again at 0.
        // Copying the ring back is kept out of the measured time.
        if (at + c.block > RING_FRAMES) {
            state.PauseTiming();
            ring = source;  // in-place output fed back forever would drift
            at = 0;
            state.ResumeTiming();
        }
        // at counts frames and the buffers hold interleaved samples, hence the factor: frame 512
        // in stereo starts at sample 1024. Input and output advance together.
        int16_t* p = ring.data() + static_cast<size_t>(at) * c.channels;
        float* o = out.data() + static_cast<size_t>(at) * c.channels;
        // The choice is made inside the timed loop, once per block, so its small cost is the same
        // kind of overhead for each engine and weighs most on the 64-frame blocks.
        switch (c.engine.kind) {
            case Engine::Plain:
                if (c.toFloat) {
                    vemo::ProcessToFloat(ctx, p, o, bytes, c.channels);
                } else {
                    vemo::ProcessInt16(ctx, p, bytes, c.channels);
                }
                break;
            case Engine::OneKernel:
                if (c.toFloat) {
                    vemo::ProcessToFloatWith(c.engine.kernel, ctx, p, o, bytes, c.channels);
                } else {
                    vemo::ProcessInt16With(c.engine.kernel, ctx, p, bytes, c.channels);
                }
                break;
            case Engine::Exported:
                if (c.toFloat) {
                    VemoDo_Float(ctx, p, o, bytes);
                } else {
                    VemoDo(ctx, p, bytes);
                }
                break;
        }
        // Makes the compiler assume that memory is read here, so writes to ring and out cannot be
        // dropped as unused.
        benchmark::ClobberMemory();
        at += c.block;
    }
    // An item is a frame, so the items per second that the library prints are frames per second.
    state.SetItemsProcessed(state.iterations() * c.block);
    state.counters["frames"] = c.block;
    VemoUninit(ctx);
}

// Setting up and tearing down are timed together, since each iteration must release the context it
// made. DoNotOptimize keeps the pointer from being treated as unused.
void RunInit(benchmark::State& state, int bands, int channels, int rate) {
    for (auto _ : state) {
        VemoContext* ctx = vemo::InitExtended(bands, rate, channels, 1);
        benchmark::DoNotOptimize(ctx);
        VemoUninit(ctx);
    }
}

// One band's recursion on one channel, nothing else: three dependent
// single-precision operations per frame (multiply, add, subtract) through
// y[n-1]. No engine can run a band faster than this.
void RunRecursionFloor(benchmark::State& state) {
    const int frames = 4096;
    // Two extra samples in front serve as history, so x[n - 2] is valid from the first step at n =
    // 2 and the loop still computes exactly 4096 outputs.
    std::vector<float> x(frames + 2);
    for (int i = 0; i < frames + 2; ++i) x[i] = static_cast<float>((i * 37) % 101 - 50);
    // Being volatile, the coefficients must be loaded at run time, so the compiler cannot fold
    // them into the loop. They are copied to locals once per iteration, which keeps those loads
    // out of the recursion itself.
    volatile float coeffAlpha = 0.01f, coeffGamma = 1.9f, coeffBeta = 0.95f;
    for (auto _ : state) {
        const float a = coeffAlpha, g = coeffGamma, b = coeffBeta;
        float y1 = 0.0f, y2 = 0.0f;
        for (int n = 2; n < frames + 2; ++n) {
            // y1 holds the previous output and y2 the one before. Each step needs the y1 just
            // computed, so successive frames cannot overlap fully and the loop measures latency
            // rather than throughput.
            const float y = ((x[n] - x[n - 2]) * a + y1 * g) - y2 * b;
            y2 = y1;
            y1 = y;
        }
        // The last output depends on the whole chain, so keeping this one value alive keeps all
        // the steps.
        benchmark::DoNotOptimize(y1);
    }
    state.SetItemsProcessed(state.iterations() * frames);
    state.counters["frames"] = frames;
}

// Must stay a multiple of 8, because the floor code works in groups of 8 frames: 4096 makes 512
// groups. WriteTable divides by the same constant to get the time per frame.
constexpr int FLOOR_FRAMES = 4096;

// The wrapper shares its name with the function it measures, so the call has to be qualified with
// vemo_bench. The returned sum goes to DoNotOptimize to keep the additions from being removed.
void RunAddPipeFloor(benchmark::State& state, vemo::Kernel kernel, int bands, int channels) {
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vemo_bench::RunAddPipeFloor(kernel, bands, channels, FLOOR_FRAMES));
    state.SetItemsProcessed(state.iterations() * FLOOR_FRAMES);
}

// Used both to register the benchmark and to find its result in WriteTable, so the two cannot
// drift apart. Stereo with 10 bands on one kernel gives "floor/add-pipe/", the kernel's name, then
// "/bands:10/stereo".
std::string FloorKey(vemo::Kernel kernel, int bands, int channels) {
    return std::string("floor/add-pipe/") + vemo::KernelName(kernel) +
           "/bands:" + std::to_string(bands) + "/" + (channels == 2 ? "stereo" : "mono");
}

std::map<std::string, Config>& Configs() {
    static std::map<std::string, Config> m;
    return m;
}

// RegisterAll and WriteTable loop over the same arrays, so a layout or block size added here is
// both measured and given its rows.
const int LAYOUTS[] = {0, 10, 12, 15, 25, 31};
const int BLOCK_SIZES[] = {64, 512, 4096};
// The rates side by side: per frame the work is the same at every rate.
const int RATES[] = {44100, 48000, 96000, 192000};
const int RATE_LAYOUTS[] = {10, 31};
constexpr int RATE_BLOCK = 4096;

// The "rate/" prefix keeps these apart from the "eq/" names: 44100 Hz with 4096-frame blocks is
// measured in both groups, and each result needs its own entry.
std::string RateKey(Engine e, int bands, int channels, bool toFloat, int rate) {
    std::ostringstream s;
    s << "rate/" << EngineName(e) << "/bands:" << bands << "/"
      << (channels == 2 ? "stereo" : "mono") << "/" << (toFloat ? "float" : "int16")
      << "/rate:" << rate;
    return s.str();
}

// WriteTable rebuilds this string to look a result up, so a change of format is harmless as long
// as both sides go through this function.
std::string Key(Engine e, int bands, int channels, bool toFloat, int block) {
    std::ostringstream s;
    s << "eq/" << EngineName(e) << "/bands:" << bands << "/" << (channels == 2 ? "stereo" : "mono")
      << "/" << (toFloat ? "float" : "int16") << "/block:" << block;
    return s.str();
}

// Has to run after the library has read its flags and before the benchmarks are started. The order
// of registration is the order of the loops, with the engine innermost, so the runs that are
// compared with each other follow closely in time.
void RegisterAll() {
    const std::vector<Engine> engines = Engines();
    for (int bands : LAYOUTS)
        for (int channels : {1, 2})
            for (bool toFloat : {false, true})
                for (int block : BLOCK_SIZES)
                    for (Engine e : engines) {  // side by side
                        // rate is left to its default here, while the loop over RATES below sets
                        // it.
                        const Config c{e, bands, channels, block, toFloat};
                        const std::string name = Key(e, bands, channels, toFloat, block);
                        Configs()[name] = c;
                        benchmark::RegisterBenchmark(name.c_str(), RunEngine, c)
                            ->Unit(benchmark::kMicrosecond);
                    }
    // The plain loop and the exported functions' kernel at each rate.
    const Engine rateEngines[] = {engines.front(), engines.back()};
    for (int bands : RATE_LAYOUTS)
        for (int channels : {1, 2})
            for (bool toFloat : {false, true})
                for (int rate : RATES)
                    for (Engine e : rateEngines) {
                        const Config c{e, bands, channels, RATE_BLOCK, toFloat, rate};
                        const std::string name = RateKey(e, bands, channels, toFloat, rate);
                        Configs()[name] = c;
                        benchmark::RegisterBenchmark(name.c_str(), RunEngine, c)
                            ->Unit(benchmark::kMicrosecond);
                    }
    for (int bands : LAYOUTS)
        for (int channels : {1, 2}) {
            std::ostringstream s;
            // These names are spelled out again in WriteTable, not shared through a helper, so
            // both places must change together. The same goes for the two init names with a rate
            // and for "floor/one-band-recursion".
            s << "init/bands:" << bands << "/" << (channels == 2 ? "stereo" : "mono");
            benchmark::RegisterBenchmark(s.str().c_str(), RunInit, bands, channels, RATE)
                ->Unit(benchmark::kMicrosecond);
        }
    for (int rate : {96000, 192000})
        benchmark::RegisterBenchmark(("init/bands:31/stereo/rate:" + std::to_string(rate)).c_str(),
                                     RunInit, 31, 2, rate)
            ->Unit(benchmark::kMicrosecond);
    for (vemo::Kernel k : {vemo::Kernel::Avx2, vemo::Kernel::Avx512}) {
        // A kernel whose instruction set this processor lacks gets no floor benchmark. Its key is
        // then absent from the results, and WriteTable copes with that.
        if (!vemo_bench::AddPipeFloorAvailable(k)) continue;
        for (int bands : {10, 31})
            for (int channels : {1, 2})
                benchmark::RegisterBenchmark(FloorKey(k, bands, channels).c_str(), RunAddPipeFloor,
                                             k, bands, channels)
                    ->Unit(benchmark::kMicrosecond);
    }
    benchmark::RegisterBenchmark("floor/one-band-recursion", RunRecursionFloor)
        ->Unit(benchmark::kMicrosecond);
}

// Console output as usual, plus the medians kept for the table.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Keyed by the name given at registration. A benchmark that was filtered out or failed has no
    // entry, and WriteTable reads absence as "not measured".
    std::map<std::string, double> seconds;  // per iteration, median or single run

    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the runs, so collecting the results does not change the
        // console output.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            // The library reports the time per iteration in the benchmark's own unit. The switch
            // brings it to seconds, so 20 from a microsecond benchmark is stored as 0.00002. A
            // time already in seconds passes through the default case.
            double t = r.GetAdjustedRealTime();
            switch (r.time_unit) {
                case benchmark::kNanosecond: t *= 1e-9; break;
                case benchmark::kMicrosecond: t *= 1e-6; break;
                case benchmark::kMillisecond: t *= 1e-3; break;
                default: break;
            }
            // This part of the name leaves out suffixes that the library adds for settings such as
            // repetitions, so it equals the string built by Key, RateKey or FloorKey.
            const std::string name = r.run_name.function_name;
            // With repetitions the median stands for them; without, the run.
            if (r.run_type == Run::RT_Aggregate) {
                if (r.aggregate_name == "median") seconds[name] = t;
            } else if (r.repetitions <= 1) {
                seconds[name] = t;
            }
        }
    }
};

// The processor as /proc/cpuinfo names it: model name, family and model
// numbers, and the vector extensions the kernels care about.
std::string CpuDescription() {
    std::ifstream in("/proc/cpuinfo");
    std::string line, name, family, model, flags;
    // Takes the text after the colon and the one space that follows it: "cpu family\t: 6" gives
    // "6". A line without a colon gives an empty string.
    auto value = [](const std::string& l) {
        const auto colon = l.find(':');
        return colon == std::string::npos ? std::string() : l.substr(colon + 2);
    };
    while (std::getline(in, line)) {
        // The file repeats its block for each logical processor, and the empty() tests keep the
        // first value found. rfind with position 0 is a test for a prefix.
        if (line.rfind("model name", 0) == 0 && name.empty()) name = value(line);
        if (line.rfind("cpu family", 0) == 0 && family.empty()) family = value(line);
        // The tab tells this line from "model name", which starts with the same word.
        if (line.rfind("model\t", 0) == 0 && model.empty()) model = value(line);
        // x86 lists its extensions under "flags" and ARM under "Features". The spaces put around
        // the list let the search below match whole words, so "fma" is not found inside "fma4",
        // even for the first or last entry.
        if ((line.rfind("flags", 0) == 0 || line.rfind("Features", 0) == 0) && flags.empty())
            flags = " " + value(line) + " ";
    }
    std::string vector;
    for (const char* f :
         {"sse2", "avx2", "fma", "avx512f", "avx512dq", "avx512bw", "avx512vl", "asimd"})
        if (flags.find(std::string(" ") + f + " ") != std::string::npos)
            vector += std::string(vector.empty() ? "" : " ") + f;
    std::string d = name.empty() ? "unknown processor" : name;
    if (!family.empty()) d += ", family " + family + " model " + model;
    if (!vector.empty()) d += ", vector units: " + vector;
    return d;
}

// Clang defines __GNUC__ as well, so it has to be tested first or it would be reported as GCC.
std::string CompilerName() {
#if defined(__clang__)
    return "Clang " __clang_version__;
#elif defined(__GNUC__)
    return "GCC " __VERSION__;
#else
    return "unknown compiler";
#endif
}

// Works only from the stored times and rebuilds the names used at registration, so it must run
// after the benchmarks have finished. Rows or cells without a result are skipped or left blank,
// which lets a filtered run still give a well-formed table.
void WriteTable(const TableReporter& rep, const std::string& path) {
    std::ofstream out(path);
    char date[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    // Built anew rather than passed in. Engines() gives the same list as in RegisterAll, so names
    // and columns agree with what was run.
    const std::vector<Engine> engines = Engines();
    out << "Processor: " << CpuDescription() << "; " << std::thread::hardware_concurrency()
        << " logical processors; compiler: " << CompilerName()
        << "; active kernel: " << vemo::KernelName(vemo::ActiveKernel()) << "; " << date << ".\n"
        << "Times are medians of the repetitions, ns per frame at " << RATE
        << " Hz; x plain = plain loop time / kernel time, measured side by side in one run; "
           "vemo = VemoDo / VemoDo_Float (the active kernel).\n\n";
    out << "| bands | channels | output | block | plain ns/frame |";
    std::string rule = "|---:|---|---|---:|---:|";
    // Starts at 1 because the plain loop already has its own column. Each further engine adds two
    // columns, a time and a speed-up, and the rule under the heading must grow by the same two.
    for (size_t i = 1; i < engines.size(); ++i) {
        const std::string n = EngineName(engines[i]);
        out << " " << n << " ns/frame | " << n << " x plain |";
        rule += "---:|---:|";
    }
    out << "\n" << rule << "\n";
    // One iteration handles one block, so the stored seconds are divided by its frames: 0.00002 s
    // for 4096 frames is 20000 / 4096 = 4.88 ns. A missing result gives -1, which no real time can
    // be, and the callers test the sign.
    auto nsPerFrame = [&](const std::string& key, int block) {
        const auto it = rep.seconds.find(key);
        return it == rep.seconds.end() ? -1.0 : it->second * 1e9 / block;
    };
    char buf[256];
    for (int bands : LAYOUTS)
        for (int channels : {1, 2})
            for (bool toFloat : {false, true})
                for (int block : BLOCK_SIZES) {
                    const double plain =
                        nsPerFrame(Key(engines[0], bands, channels, toFloat, block), block);
                    // Without the baseline no speed-up can be formed, so the whole row is left
                    // out, even if some kernels were measured.
                    if (plain < 0) continue;
                    std::snprintf(buf, sizeof buf, "| %d | %s | %s | %d | %.2f |", bands,
                                  channels == 2 ? "stereo" : "mono",
                                  toFloat ? "float" : "int16 in place", block, plain);
                    out << buf;
                    for (size_t i = 1; i < engines.size(); ++i) {
                        const double t =
                            nsPerFrame(Key(engines[i], bands, channels, toFloat, block), block);
                        if (t > 0) {
                            // A plain time of 20 ns against 5 ns for the kernel prints as 4.00. A
                            // missing time prints two blank cells instead, so that the later
                            // columns stay in place.
                            std::snprintf(buf, sizeof buf, " %.2f | %.2f |", t, plain / t);
                        } else {
                            std::snprintf(buf, sizeof buf, " | |");
                        }
                        out << buf;
                    }
                    out << "\n";
                }
    out << "\nBy sample rate: ns per frame, block " << RATE_BLOCK
        << ", the plain loop and the exported functions (" << EngineName(engines.back()) << ", the "
        << vemo::KernelName(vemo::ActiveKernel())
        << " kernel); 96 and 192 kHz through the layers' entry (vemo::InitExtended).\n\n"
        << "| bands | channels | output | engine |";
    for (int rate : RATES) out << " " << rate << " Hz |";
    out << "\n|---:|---|---|---|";
    for (size_t i = 0; i < sizeof RATES / sizeof RATES[0]; ++i) out << "---:|";
    out << "\n";
    for (int bands : RATE_LAYOUTS)
        for (int channels : {1, 2})
            for (bool toFloat : {false, true})
                for (const Engine& e : {engines.front(), engines.back()}) {
                    std::snprintf(buf, sizeof buf, "| %d | %s | %s | %s |", bands,
                                  channels == 2 ? "stereo" : "mono",
                                  toFloat ? "float" : "int16 in place", EngineName(e).c_str());
                    out << buf;
                    for (int rate : RATES) {
                        const double t =
                            nsPerFrame(RateKey(e, bands, channels, toFloat, rate), RATE_BLOCK);
                        if (t > 0) {
                            std::snprintf(buf, sizeof buf, " %.2f |", t);
                        } else {
                            std::snprintf(buf, sizeof buf, " |");
                        }
                        out << buf;
                    }
                    out << "\n";
                }
    out << "\nVemoInit + VemoUninit, microseconds (median):\n\n| bands | mono | stereo "
           "|\n|---:|---:|---:|\n";
    for (int bands : LAYOUTS) {
        const auto m = rep.seconds.find("init/bands:" + std::to_string(bands) + "/mono");
        const auto s = rep.seconds.find("init/bands:" + std::to_string(bands) + "/stereo");
        // A row needs both its mono and its stereo result, otherwise it is dropped.
        if (m == rep.seconds.end() || s == rep.seconds.end()) continue;
        std::snprintf(buf, sizeof buf, "| %d | %.2f | %.2f |\n", bands, m->second * 1e6,
                      s->second * 1e6);
        out << buf;
    }
    for (int rate : {96000, 192000}) {
        const auto it = rep.seconds.find("init/bands:31/stereo/rate:" + std::to_string(rate));
        if (it == rep.seconds.end()) continue;
        std::snprintf(buf, sizeof buf,
                      "\nvemo::InitExtended + VemoUninit at %d Hz, 31 bands, stereo: %.2f "
                      "microseconds (median).\n",
                      rate, it->second * 1e6);
        out << buf;
    }
    const auto fl = rep.seconds.find("floor/one-band-recursion");
    // The section below compares everything with the latency floor, so it is left out when that
    // benchmark did not run. Anything not about floors has to be written before this point.
    if (fl == rep.seconds.end()) return;
    // The divisor must equal the frame count in RunRecursionFloor, which is a local constant
    // there.
    const double latency = fl->second * 1e9 / 4096;
    out << "\nFloors, ns per frame. Latency: one band's recursion alone (three dependent "
           "single-precision operations per frame, through the previous output) takes ";
    // Formatting through buf fixes three decimals for this number without changing the stream's
    // own settings.
    std::snprintf(buf, sizeof buf, "%.3f", latency);
    out << buf
        << " ns per frame, and every band and channel runs such a chain; no engine runs a frame "
           "faster. Add pipes: the additions a frame needs (an add and a subtract per vector of "
           "lanes, a widening and a double add per vector of band products, two double adds per "
           "vector of output samples), in the kernel's instruction set, with nothing waiting on "
           "anything. The best a kernel can do is the larger floor; x plain at the floor is the "
           "plain loop's time over it.\n\n";
    out << "| kernel | bands | channels | kernel ns/frame (int16, 4096) | latency floor | add-pipe "
           "floor | kernel / floor | x plain | x plain at the floor |\n"
           "|---|---:|---|---:|---:|---:|---:|---:|---:|\n";
    for (const Engine& e : engines) {
        // The plain loop is the baseline, and the exported functions run one of the kernels again,
        // so neither gets a row.
        if (e.kind != Engine::OneKernel) continue;
        for (int bands : {10, 31})
            for (int channels : {1, 2}) {
                // The floors are compared with the int16 runs at the largest block, where the
                // overhead per call is spread over the most frames.
                const double t = nsPerFrame(Key(e, bands, channels, false, 4096), 4096);
                const double plain =
                    nsPerFrame(Key(engines[0], bands, channels, false, 4096), 4096);
                if (t < 0 || plain < 0) continue;
                const auto ap = rep.seconds.find(FloorKey(e.kernel, bands, channels));
                const double addPipe =
                    ap == rep.seconds.end() ? -1 : ap->second * 1e9 / FLOOR_FRAMES;
                // Both limits hold at once, so the larger one decides. A missing add-pipe floor is
                // -1 and loses to the latency. With latency 2.5, add-pipe 4, kernel 6 and plain 40
                // ns, best is 4, kernel / floor is 1.50, x plain is 6.67 and x plain at the floor
                // is 10.00.
                const double best = addPipe > latency ? addPipe : latency;
                // Stays empty when the kernel has no add-pipe floor, so the cell is blank instead
                // of showing -1.
                char addText[32] = "";
                if (addPipe > 0) std::snprintf(addText, sizeof addText, "%.2f", addPipe);
                std::snprintf(buf, sizeof buf,
                              "| %s | %d | %s | %.2f | %.2f | %s | %.2f | %.2f | %.2f |\n",
                              EngineName(e).c_str(), bands, channels == 2 ? "stereo" : "mono", t,
                              latency, addText, t / best, plain / t, plain / best);
                out << buf;
            }
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string table;
    std::vector<char*> args;
    for (int i = 0; i < argc; ++i) {
        // This option is taken out before the library sees the arguments, because
        // ReportUnrecognizedArguments would otherwise reject it and end the program. The 8 is the
        // length of "--table=", so the path starts right after it. An empty path means no table.
        if (std::strncmp(argv[i], "--table=", 8) == 0) {
            table = argv[i] + 8;
        } else {
            args.push_back(argv[i]);
        }
    }
    int n = static_cast<int>(args.size());
    // Removes the flags it knows from args and lowers n to match, so whatever is left besides the
    // program name is an error.
    benchmark::Initialize(&n, args.data());
    if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
    RegisterAll();
    TableReporter reporter;
    // A reporter passed in replaces the library's default display, which is why TableReporter
    // derives from the console one.
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    if (!table.empty()) {
        WriteTable(reporter, table);
        std::printf("table written to %s\n", table.c_str());
    }
    return 0;
}
