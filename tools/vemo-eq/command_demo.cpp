// vemo-eq demo: a test signal, its equalized version, the response of the
// preset and a few measured numbers; the four files appear together or not
// at all.
#include <fcntl.h>
#include <fftw3.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "command_demo.h"
#include "files/equalize.h"
#include "files/failure.h"
#include "files/formats.h"
#include "files/input.h"
#include "files/layouts.h"
#include "files/output.h"
#include "files/sink.h"
#include "files/target.h"
#include "measure.h"
#include "messages.h"
#include "svg.h"

namespace vemo_eq {

namespace {

// Makes a short chord, writes it as a WAV file, equalizes that file into a second one and
// describes the result with a response picture, a table and measured levels. RunDemo leads: it
// opens the outputs, WriteAndEqualize fills the two WAV files, MeasureResponse supplies the SVG
// and CSV, and Measure compares the signal before and after. Files are read back through
// duplicates of their open descriptors, as this happens before they are committed. CommitAll comes
// after everything that is written or measured, and the report is printed last.
constexpr double PI = 3.14159265358979323846;

// A chord with a little noise: an A major chord over a low A, each note
// with two overtones.
std::vector<int16_t> DemoSignal(int rate, int channels, double seconds) {
    const double notes[] = {55.0, 110.0, 220.0, 277.18, 329.63, 440.0};
    const int frames = static_cast<int>(seconds * rate);
    // The fade lasts a twentieth of a second, 2205 frames at 44100 Hz.
    const double fade = 0.05 * rate;
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    uint32_t seed = 12345;
    for (int f = 0; f < frames; ++f) {
        const double t = static_cast<double>(f) / rate;
        double v = 0.0;
        for (double hz : notes)
            for (int h = 1; h <= 3; ++h) v += std::sin(2.0 * PI * hz * h * t) / (h * h);
        // Rises from 0 at the first frame to 1 and falls back to 0 at the last, so the signal
        // neither starts nor stops with a click. At 44100 Hz frame 441 gets 441 / 2205 = 0.2.
        const double envelope = std::min(1.0, std::min(f, frames - 1 - f) / fade);
        for (int ch = 0; ch < channels; ++ch) {
            // Unsigned overflow wraps by definition, and the seed is fixed, so each run gives the
            // same noise. The generator steps once per sample, so the channels share the chord but
            // not the noise.
            seed = seed * 1664525u + 1013904223u;
            // The upper 24 bits divided by 2^24 lie in [0, 1), which makes the noise run from -600
            // to just under 600.
            const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 1200.0;
            // Cannot leave the 16-bit range: a note reaches at most 1 + 1/4 + 1/9 = 1.36, six
            // notes 8.17, so the sum stays below 8.17 * 1100 + 600, about 9590.
            const double s = envelope * (v * 1100.0 + noise);
            pcm[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::lrint(s));
        }
    }
    return pcm;
}

// Levels of a signal in frequency regions, and its peak, in dB relative to
// full scale (32768).
struct Levels {
    std::vector<double> regionDb;
    double peakDb = 0.0;
};

struct Region {
    const char* name;
    double fromHz, toHz;
};
// Each region includes its lower edge and excludes its upper one, so a bin at exactly 250 Hz
// counts once, in the second. Measure and PrintReport pair levels with regions by index.
const Region REGIONS[] = {
    {"below 250 Hz", 0.0, 250.0},
    {"250 Hz to 2 kHz", 250.0, 2000.0},
    {"2 to 6 kHz", 2000.0, 6000.0},
    {"above 6 kHz", 6000.0, 1e9},
};

// Memory from fftw_alloc_* must go back through fftw_free, not delete.
struct FftwFree {
    void operator()(void* p) const { fftw_free(p); }
};

// The floor of 1e-10 turns silence into -200 dB instead of minus infinity.
double Db(double ratio) { return 20.0 * std::log10(std::max(ratio, 1e-10)); }

// Transforms each channel on its own and averages the power over the channels, while the peak is
// the largest sample of any channel.
Levels Measure(const std::vector<int16_t>& pcm, int rate, int channels) {
    Levels levels;
    const size_t n = pcm.size() / static_cast<size_t>(channels);
    std::unique_ptr<double, FftwFree> x(fftw_alloc_real(n));
    std::unique_ptr<fftw_complex, FftwFree> spectrum(fftw_alloc_complex(n / 2 + 1));
    if (!x || !spectrum) Fail(ExitCode::Internal, "out of memory");
    std::vector<double> power(std::size(REGIONS), 0.0);
    int peak = 0;
    for (int ch = 0; ch < channels; ++ch) {
        for (size_t i = 0; i < n; ++i) {
            // Widened to int so that the magnitude of -32768 is representable.
            const int s = pcm[i * static_cast<size_t>(channels) + static_cast<size_t>(ch)];
            x.get()[i] = s;
            peak = std::max(peak, std::abs(s));
        }
        // FFTW_ESTIMATE plans without overwriting the arrays, so x can be filled before the plan
        // is made.
        fftw_plan plan =
            fftw_plan_dft_r2c_1d(static_cast<int>(n), x.get(), spectrum.get(), FFTW_ESTIMATE);
        fftw_execute(plan);
        fftw_destroy_plan(plan);
        // Parseval: the mean square of the part of the signal in a region.
        for (size_t k = 1; k <= n / 2; ++k) {
            const double hz = static_cast<double>(k) * rate / static_cast<double>(n);
            // The real transform omits the mirrored negative frequencies, hence the factor 2. A
            // sine of amplitude A on a bin has magnitude A * n / 2 there, which gives A * A / 2,
            // its mean square. The constant part, bin 0, is left out.
            const double p = 2.0 *
                             (spectrum.get()[k][0] * spectrum.get()[k][0] +
                              spectrum.get()[k][1] * spectrum.get()[k][1]) /
                             (static_cast<double>(n) * static_cast<double>(n));
            for (size_t r = 0; r < power.size(); ++r)
                if (hz >= REGIONS[r].fromHz && hz < REGIONS[r].toHz) power[r] += p / channels;
        }
    }
    // The root of the summed power is an RMS level: a full-scale sine reads about -3 dB here,
    // though its peak reads 0.
    for (double p : power) levels.regionDb.push_back(Db(std::sqrt(p) / 32768.0));
    levels.peakDb = Db(peak / 32768.0);
    return levels;
}

std::vector<int16_t> ReadBack(const Output& out) {
    // The duplicate is numbered 3 or higher, clear of the standard streams, and closing it leaves
    // the output's own descriptor open. Both share one file offset, so the seek rewinds the output
    // too: writing must be over by now.
    const int fd = fcntl(out.fd(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        Fail(ExitCode::Output, out.name() + ": cannot be read back: " + std::strerror(errno));
    std::unique_ptr<Source> in = Source::FromFd(fd, out.name());
    std::vector<int16_t> pcm(static_cast<size_t>(in->info().frames) *
                             static_cast<size_t>(in->info().channels));
    const sf_count_t got = in->Read(pcm.data(), in->info().frames);
    // Cuts the buffer to the frames that were really read, so Measure does not count padding as
    // silence.
    pcm.resize(static_cast<size_t>(got) * static_cast<size_t>(in->info().channels));
    return pcm;
}

}  // namespace

namespace {

constexpr int RATE = 44100, CHANNELS = 2;
constexpr double SECONDS = 4.0;

// The demo's folder, made when missing, without trailing slashes.
std::string DemoFolder(const CommandLine& cl) {
    std::string dir = cl.Value("--out-dir") ? *cl.Value("--out-dir") : ".";
    if (dir.empty()) UsageError("--out-dir: empty folder name");
    // An existing folder is reused. Only the last part of the path is created, so a missing parent
    // is an error.
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        Fail(ExitCode::Output, dir + ": cannot create the folder: " + std::strerror(errno));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    return dir;
}

// The signal into `input`, then read back from there and equalized into
// `output`, as a file run equalizes it.
void WriteAndEqualize(const std::vector<int16_t>& signal, Output& input, Output& output,
                      const EqSettings& eq) {
    FileOptions options;
    options.format = "wav";
    options.quiet = true;
    const OutputFormat wav = ChooseOutputFormat(
        OutputPlace{input.name(), input.path(), input.isStream(), !input.seekable()}, options,
        SF_FORMAT_WAV | SF_FORMAT_PCM_16, CHANNELS, RATE);
    // Sink counts frames, not samples: the 352800 samples of the signal are 176400 stereo frames.
    Sink sink(input, wav, RATE, CHANNELS, signal.size() / CHANNELS);
    sink.Write(signal.data(), signal.size() / CHANNELS);
    // The sink is closed and the output finished before the file is read again from its start.
    sink.Close();
    input.Finish();
    const int fd = fcntl(input.fd(), F_DUPFD_CLOEXEC, 3);
    if (fd < 0 || lseek(fd, 0, SEEK_SET) != 0)
        Fail(ExitCode::Output, input.name() + ": cannot be read back: " + std::strerror(errno));
    std::unique_ptr<Source> source = Source::FromFd(fd, input.name());
    EqualizeStream(*source, output, eq, options, FileEvents{});
}

// Expects the files in the order input, output, SVG, CSV. A null `after` leaves out the table of
// levels.
void PrintReport(const EqSettings& eq, const std::vector<Output*>& files, const Levels* before,
                 const Levels* after) {
    std::printf(
        "vemo-eq demo: %.0f s of a chord with noise (%d Hz stereo), equalized with preset %d "
        "(%d bands)\n",
        SECONDS, RATE, eq.preset, eq.bands);
    std::printf("  test signal:   %s\n", files[0]->name().c_str());
    std::printf("  equalized:     %s\n", files[1]->name().c_str());
    std::printf("  response SVG:  %s\n", files[2]->name().c_str());
    std::printf("  response CSV:  %s\n", files[3]->name().c_str());
    if (!after) return;
    std::printf("  measured, dB full scale:  before   after\n");
    for (size_t r = 0; r < before->regionDb.size(); ++r)
        std::printf("    level %-17s %7.1f %7.1f\n", REGIONS[r].name, before->regionDb[r],
                    after->regionDb[r]);
    std::printf("    peak                    %7.1f %7.1f\n", before->peakDb, after->peakDb);
}

}  // namespace

void RunDemo(const CommandLine& cl) {
    if (!cl.positional.empty()) UsageError("demo: unexpected argument '" + cl.positional[0] + "'");
    EqSettings eq = SettingsFrom(cl);
    // A negative preset is replaced, so the demo always has one to apply and to name in the
    // report.
    if (eq.preset < 0) eq.preset = 4;
    const std::string dir = DemoFolder(cl);
    std::unique_ptr<Output> input = Output::Open(dir + "/demo-input.wav");
    std::unique_ptr<Output> output = Output::Open(dir + "/demo-output.wav");
    std::unique_ptr<Output> svg = Output::Open(dir + "/demo-response.svg");
    std::unique_ptr<Output> csv = Output::Open(dir + "/demo-response.csv");

    const std::vector<int16_t> signal = DemoSignal(RATE, CHANNELS, SECONDS);
    WriteAndEqualize(signal, *input, *output, eq);
    const Response response = MeasureResponse(eq, RATE);
    svg->Write(ResponseSvg(response, eq));
    csv->Write(ResponseCsv(response));
    svg->Finish();
    csv->Finish();
    // A stream cannot be rewound for ReadBack. `after` is then only a copy of `before`, and the
    // null pointer passed below keeps it out of the report.
    const bool measured = !output->isStream();
    const Levels before = Measure(signal, RATE, CHANNELS);
    const Levels after = measured ? Measure(ReadBack(*output), RATE, CHANNELS) : before;
    const std::vector<Output*> files = {input.get(), output.get(), svg.get(), csv.get()};
    Output::CommitAll(files);
    PrintReport(eq, files, &before, measured ? &after : nullptr);
}

}  // namespace vemo_eq
