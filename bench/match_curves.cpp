// How close each equalizer comes to whole curves, what delay it adds and
// what it costs: a headphone correction (the shape of the corrections that
// databases publish as GraphicEQ text, 1/12-octave points) and a room
// correction (cuts at three room modes and a gentle tilt, 1/24-octave
// points), on 10 and 31 bands at 44100 Hz:
//
// - vemo matched to the curve (VemoMatchCurve, minimax and RMS);
// - vemo with the curve's dB at its band centres as its levels;
// - GStreamer `equalizer-nbands` with vemo's band centres and widths and the
//   curve's dB at them as its gains (as a user sets its sliders);
// - FFmpeg `firequalizer` with the curve's points as its gain entries (at
//   most 100, all it takes: a curve of more points at 100 frequencies spread
//   evenly in log frequency), with 0.2 s of delay and with 0.02 s.
//
// Each response is measured from its impulse response (vemo's: the
// engine's float output, impulse minus silence; the peers': a float WAV
// impulse through the command) on a 1/48-octave grid from 20 Hz to 0.45 x
// the rate, against the curve (straight lines in dB over log frequency,
// flat beyond its ends): the worst and the RMS error. The cost is the time
// of the whole command over a minute of stereo noise (vemo-eq --curve, the
// fit included), the median of three runs.
//
//   vemo_match_curves --work DIR --vemo-eq PATH [--peers gst,firequalizer]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "match_cases.h"
#include "match_measure.h"
#include "peer_audio.h"
#include "vemo_match.h"

using namespace vemo_match_test;
using namespace vemo_bench;

namespace {

constexpr int RATE = 44100;
constexpr int COST_SECONDS = 60;

struct Curve {
    std::string name;
    std::vector<double> hz, db;
};

// A bell of `peak` dB at fc, `width` octaves from its centre to where it
// has fallen by about 40%.
double Bell(double f, double fc, double width, double peak) {
    const double o = std::log2(f / fc) / width;
    return peak * std::exp(-0.5 * o * o);
}

Curve Headphone() {
    Curve c{"headphone correction", {}, {}};
    for (double f = 20.0; f < 20000.0; f *= std::pow(2.0, 1.0 / 12.0)) {
        const double shelf = 5.5 / std::sqrt(1.0 + (f / 105.0) * (f / 105.0));
        const double top = (f / 16000.0) * (f / 16000.0);
        const double db = shelf + Bell(f, 3000, 0.8, -3.5) + Bell(f, 6000, 0.5, 4.0) +
                          Bell(f, 9000, 0.7, -2.0) - 6.0 * top / (1.0 + top);
        c.hz.push_back(std::round(f * 10) / 10);
        c.db.push_back(std::round(db * 10) / 10);
    }
    return c;
}

Curve Room() {
    Curve c{"room correction", {}, {}};
    for (double f = 20.0; f < 20000.0; f *= std::pow(2.0, 1.0 / 24.0)) {
        const double tilt = f > 1000.0 ? -1.5 * std::log2(f / 1000.0) / 4.0 : 0.0;
        const double db =
            Bell(f, 42, 0.12, -9.0) + Bell(f, 68, 0.15, -6.0) + Bell(f, 115, 0.2, -5.0) + tilt;
        c.hz.push_back(std::round(f * 10) / 10);
        c.db.push_back(std::round(db * 10) / 10);
    }
    return c;
}

double CurveAt(const Curve& c, double f) {
    if (f <= c.hz.front()) return c.db.front();
    if (f >= c.hz.back()) return c.db.back();
    size_t i = 1;
    while (c.hz[i] < f) ++i;
    const double t = std::log(f / c.hz[i - 1]) / std::log(c.hz[i] / c.hz[i - 1]);
    return c.db[i - 1] + t * (c.db[i] - c.db[i - 1]);
}

struct Errors {
    double worst = -1.0, rms = -1.0;
};

Errors Judge(const std::vector<double>& h, const Curve& c) {
    Errors e{0.0, 0.0};
    int n = 0;
    for (double f = 20.0; f <= 0.45 * RATE; f *= std::pow(2.0, 1.0 / 48.0), ++n) {
        const double d = ResponseDbAt(h, f, RATE) - CurveAt(c, f);
        e.worst = std::max(e.worst, std::fabs(d));
        e.rms += d * d;
    }
    e.rms = std::sqrt(e.rms / n);
    return e;
}

std::string GraphicEq(const Curve& c) {
    std::string s = "GraphicEQ:";
    for (size_t i = 0; i < c.hz.size(); ++i)
        s += " " + Num(c.hz[i]) + " " + Num(c.db[i]) + (i + 1 < c.hz.size() ? ";" : "");
    return s + "\n";
}

std::string GstCommand(const std::string& in, const std::string& out, int bands,
                       const std::vector<double>& centres, const Curve& c) {
    const double octaves = bands == 10 ? 1.0 : 1.0 / 3.0;
    std::ostringstream s;
    s << "gst-launch-1.0 -q filesrc location='" << in << "' ! wavparse ! audioconvert ! "
      << "equalizer-nbands num-bands=" << bands;
    for (int b = 0; b < bands; ++b)
        s << " band" << b << "::freq=" << Num(centres[static_cast<size_t>(b)]) << " band" << b
          << "::bandwidth=" << Num(WidthHz(centres[static_cast<size_t>(b)], octaves)) << " band"
          << b
          << "::gain=" << Num(std::clamp(CurveAt(c, centres[static_cast<size_t>(b)]), -24.0, 12.0));
    s << " ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location='" << out << "'";
    return s.str();
}

// firequalizer takes at most this many gain entries: a curve of more
// points is given at as many frequencies spread evenly in log frequency.
constexpr size_t FIR_MAX_ENTRIES = 100;

std::string FirCommand(const std::string& in, const std::string& out, double delay,
                       const Curve& c) {
    std::ostringstream s;
    s << "ffmpeg -v error -y -i '" << in << "' -af \"firequalizer=delay=" << Num(delay)
      << ":gain_entry='";
    const size_t n = std::min(c.hz.size(), FIR_MAX_ENTRIES);
    for (size_t i = 0; i < n; ++i) {
        const double f = c.hz.size() <= FIR_MAX_ENTRIES
                             ? c.hz[i]
                             : c.hz.front() * std::pow(c.hz.back() / c.hz.front(),
                                                       static_cast<double>(i) / (n - 1));
        s << (i ? ";" : "") << "entry(" << Num(f) << "," << Num(CurveAt(c, f)) << ")";
    }
    s << "'\" -c:a pcm_f32le '" << out << "'";
    return s.str();
}

// The median of three whole runs, seconds; -1 when it fails.
double Seconds(const std::string& command) {
    std::vector<double> t;
    for (int i = 0; i < 3; ++i) {
        const auto a = std::chrono::steady_clock::now();
        if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) return -1.0;
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - a).count());
    }
    std::sort(t.begin(), t.end());
    return t[1];
}

bool WriteNoise(const std::string& path) {
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!f) return false;
    std::vector<short> x(static_cast<size_t>(RATE) * 2);
    uint32_t state = 1;
    bool ok = true;
    for (int s = 0; s < COST_SECONDS && ok; ++s) {
        for (short& v : x) v = static_cast<short>(Uniform(&state, -8000.0, 8000.0));
        ok = sf_writef_short(f, x.data(), RATE) == RATE;
    }
    sf_close(f);
    return ok;
}

bool WriteText(const std::string& path, const std::string& text) {
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    const bool ok = std::fputs(text.c_str(), f) >= 0;
    return std::fclose(f) == 0 && ok;
}

std::string Cell(const Errors& e) {
    if (e.worst < 0) return " - |";
    char s[48];
    std::snprintf(s, sizeof s, " %.2f / %.2f |", e.worst, e.rms);
    return s;
}

}  // namespace

int main(int argc, char** argv) {
    std::string work = "/tmp", vemoEq, peers = "gst,firequalizer";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--work")
            work = argv[i + 1];
        else if (a == "--vemo-eq")
            vemoEq = argv[i + 1];
        else if (a == "--peers")
            peers = argv[i + 1];
    }
    if (vemoEq.empty()) {
        std::fprintf(stderr, "usage: %s --work DIR --vemo-eq PATH [--peers gst,firequalizer]\n",
                     argv[0]);
        return 2;
    }
    const bool gst = peers.find("gst") != std::string::npos;
    const bool fir = peers.find("firequalizer") != std::string::npos;
    const std::string impulse = work + "/impulse.wav", out = work + "/out.wav",
                      noise = work + "/noise.wav";
    if (!WriteImpulse(impulse, RATE, RESPONSE_LENGTH) || !WriteNoise(noise)) {
        std::fprintf(stderr, "cannot write into %s\n", work.c_str());
        return 1;
    }
    const Curve curves[] = {Headphone(), Room()};
    std::printf(
        "| Curve | Layout | vemo matched, minimax | vemo matched, RMS | vemo, the curve as "
        "levels | GStreamer `equalizer-nbands` | FFmpeg `firequalizer`, 0.2 s | FFmpeg "
        "`firequalizer`, 0.02 s |\n|---|---|---:|---:|---:|---:|---:|---:|\n");
    std::string costs;
    for (const Curve& c : curves) {
        const std::string file = work + "/curve.txt";
        WriteText(file, GraphicEq(c));
        for (int bands : {10, 31}) {
            const std::vector<double> centres = Centres(bands, RATE);
            Errors e[6];
            for (int fit = 0; fit < 2; ++fit) {
                double preamp, levels[VEMO_MATCH_MAX_BANDS];
                VemoMatchCurve(bands, RATE, 0.0, static_cast<int>(c.hz.size()), c.hz.data(),
                               c.db.data(), fit, &preamp, levels, nullptr);
                e[fit] = Judge(ImpulseResponse(bands, RATE, preamp,
                                               std::vector<double>(levels, levels + bands)),
                               c);
            }
            std::vector<double> asked;
            for (double f : centres) asked.push_back(CurveAt(c, f));
            e[2] = Judge(ImpulseResponse(bands, RATE, 0.0, asked), c);
            std::vector<double> h;
            if (gst &&
                std::system(
                    (GstCommand(impulse, out, bands, centres, c) + " >/dev/null 2>&1").c_str()) ==
                    0 &&
                ReadResponse(out, &h))
                e[3] = Judge(h, c);
            for (int k = 0; k < 2 && fir; ++k)
                if (std::system((FirCommand(impulse, out, k ? 0.02 : 0.2, c) + " >/dev/null 2>&1")
                                    .c_str()) == 0 &&
                    ReadResponse(out, &h))
                    e[4 + k] = Judge(h, c);
            std::printf("| %s (%zu points) | %d bands |", c.name.c_str(), c.hz.size(), bands);
            for (const Errors& x : e) std::printf("%s", Cell(x).c_str());
            std::printf("\n");
            std::fflush(stdout);
            // The cost of a minute of stereo, on the headphone curve.
            if (&c != &curves[0]) continue;
            char line[160];
            const double vemo = Seconds("'" + vemoEq + "' -q --bands " + std::to_string(bands) +
                                        " --curve '" + file + "' '" + noise + "' '" + out + "'");
            const double nbands = gst ? Seconds(GstCommand(noise, out, bands, centres, c)) : -1;
            std::snprintf(line, sizeof line, "| %d bands | %.2f s | %.2f s |", bands, vemo, nbands);
            costs += line;
            if (bands == 10) {
                const double slow = fir ? Seconds(FirCommand(noise, out, 0.2, c)) : -1;
                const double fast = fir ? Seconds(FirCommand(noise, out, 0.02, c)) : -1;
                std::snprintf(line, sizeof line, " %.2f s | %.2f s |", slow, fast);
                costs += line;
            } else {
                costs += " | |";
            }
            costs += "\n";
        }
    }
    std::printf(
        "\nA minute of 44100 Hz stereo through each, the whole command (vemo-eq with the fit; "
        "firequalizer's cost does not depend on a band count):\n\n"
        "| Layout | vemo-eq --curve | GStreamer `equalizer-nbands` | FFmpeg `firequalizer`, "
        "0.2 s | FFmpeg `firequalizer`, 0.02 s |\n|---|---:|---:|---:|---:|\n%s",
        costs.c_str());
    return 0;
}
