// How close each equalizer comes to the curve asked for: vemo with its levels
// set to the wanted decibels, vemo through the matching component, and
// peers (SoX, GStreamer, FFmpeg) with their sliders set to the same
// decibels. For every layout and case of tests/match (presets, one band at
// -12/-6/+6/+12 dB, alternating +6/-6, random smooth curves) each one's
// response is measured at the band centres from its impulse response, and
// the worst error per kind of case is printed as a Markdown table.
//
//   vemo_match_peers [--jobs N] [--peers LIST] [--work DIR] [--layout BANDS@RATE]
//
// LIST: comma-separated among sox, gst, gst10, anequalizer, firequalizer
// (default all). The peers run as commands on a float WAV impulse in DIR.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "match_measure.h"
#include "peer_audio.h"

using namespace vemo_match_test;
using namespace vemo_bench;

namespace {

// GStreamer's equalizer-10bands has bands of its own.
const double GST10_CENTRES[10] = {29, 59, 119, 237, 474, 947, 1889, 3770, 7523, 15011};

struct Peer {
    std::string key;
    std::string name;
};
const Peer PEERS[] = {
    {"sox", "SoX `equalizer` chain"},           {"gst", "GStreamer `equalizer-nbands`"},
    {"gst10", "GStreamer `equalizer-10bands`"}, {"anequalizer", "FFmpeg `anequalizer`"},
    {"firequalizer", "FFmpeg `firequalizer`"},
};

// The command that runs `peer` on `in` into `out` with its sliders at
// `gains` dB, or "" when the peer has no such layout.
std::string Command(const std::string& peer, const std::string& in, const std::string& out,
                    int rate, double octaves, const std::vector<double>& hz,
                    const std::vector<double>& gains) {
    std::ostringstream c;
    const size_t n = gains.size();
    if (peer == "sox") {
        c << "sox -D '" << in << "' -e floating-point -b 32 '" << out << "'";
        for (size_t b = 0; b < n; ++b)
            if (hz[b] < rate / 2.0)
                c << " equalizer " << Num(hz[b]) << " " << Num(octaves) << "o " << Num(gains[b]);
    } else if (peer == "gst" || peer == "gst10") {
        c << "gst-launch-1.0 -q filesrc location='" << in << "' ! wavparse ! audioconvert ! ";
        if (peer == "gst") {
            c << "equalizer-nbands num-bands=" << n;
            for (size_t b = 0; b < n; ++b)
                c << " band" << b << "::freq=" << Num(hz[b]) << " band" << b
                  << "::bandwidth=" << Num(WidthHz(hz[b], octaves)) << " band" << b
                  << "::gain=" << Num(std::clamp(gains[b], -24.0, 12.0));
        } else {
            if (n != 10) return "";
            c << "equalizer-10bands";
            for (size_t b = 0; b < n; ++b)
                c << " band" << b << "=" << Num(std::clamp(gains[b], -24.0, 12.0));
        }
        c << " ! audioconvert ! audio/x-raw,format=F32LE ! wavenc ! filesink location='" << out
          << "'";
    } else if (peer == "anequalizer") {
        c << "ffmpeg -v error -y -i '" << in << "' -af \"anequalizer=";
        bool first = true;
        for (size_t b = 0; b < n; ++b) {
            if (gains[b] == 0.0 || hz[b] >= rate / 2.0) continue;
            c << (first ? "" : "|") << "c0 f=" << Num(hz[b])
              << " w=" << Num(WidthHz(hz[b], octaves)) << " g=" << Num(gains[b]) << " t=0";
            first = false;
        }
        if (first) c << "c0 f=1000 w=100 g=0 t=0";
        c << "\" -c:a pcm_f32le '" << out << "'";
    } else if (peer == "firequalizer") {
        // 0.2 s of delay (the FIR is twice as long): fine enough for 20 Hz bands.
        c << "ffmpeg -v error -y -i '" << in << "' -af \"firequalizer=delay=0.2:"
          << "gain_entry='";
        for (size_t b = 0; b < n; ++b)
            c << (b ? ";" : "") << "entry(" << Num(hz[b]) << "," << Num(gains[b]) << ")";
        c << "'\" -c:a pcm_f32le '" << out << "'";
    }
    return c.str();
}

struct Figures {
    double worst[4] = {0, 0, 0, 0};
    bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    int jobs = 4;
    std::string only, work = "/tmp", peerList = "sox,gst,gst10,anequalizer,firequalizer";
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--jobs")
            jobs = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--peers")
            peerList = argv[i + 1];
        else if (a == "--work")
            work = argv[i + 1];
        else if (a == "--layout")
            only = argv[i + 1];
        else {
            std::fprintf(stderr,
                         "usage: %s [--jobs N] [--peers LIST] [--work DIR] [--layout BANDS@RATE]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<std::string> peers;
    for (const Peer& p : PEERS)
        if (("," + peerList + ",").find("," + p.key + ",") != std::string::npos)
            peers.push_back(p.key);

    // Columns: vemo with the levels as asked, vemo matched, then the peers.
    const int columns = 2 + static_cast<int>(peers.size());
    std::vector<std::vector<Figures>> figures(std::size(LAYOUTS),
                                              std::vector<Figures>(static_cast<size_t>(columns)));
    std::mutex lock;
    std::vector<bool> ran(std::size(LAYOUTS), false);

    for (size_t li = 0; li < std::size(LAYOUTS); ++li) {
        const Layout& l = LAYOUTS[li];
        if (!only.empty() && only != std::to_string(l.bands) + "@" + std::to_string(l.rate))
            continue;
        ran[li] = true;
        const std::vector<double> hz = Centres(l.bands, l.rate);
        const double octaves = l.bands == 10 ? 1.0 : l.bands == 15 ? 2.0 / 3.0 : 1.0 / 3.0;
        const std::string impulse = work + "/impulse-" + std::to_string(l.rate) + ".wav";
        if (!WriteImpulse(impulse, l.rate, RESPONSE_LENGTH)) {
            std::fprintf(stderr, "cannot write %s\n", impulse.c_str());
            return 1;
        }
        const std::vector<Case> cases = CasesFor(l.bands);
        std::atomic<size_t> next{0};
        auto worker = [&](int id) {
            for (size_t ci; (ci = next++) < cases.size();) {
                const Case& c = cases[ci];
                const int kind = static_cast<int>(c.kind);
                double err[16];
                bool bad[16] = {};
                // vemo with the levels as asked.
                const std::vector<double> plain = ImpulseResponse(l.bands, l.rate, 0.0, c.targetDb);
                err[0] = 0.0;
                for (size_t b = 0; b < hz.size(); ++b)
                    err[0] = std::max(
                        err[0], std::fabs(ResponseDbAt(plain, hz[b], l.rate) - c.targetDb[b]));
                err[1] = MatchAndMeasure(l.bands, l.rate, c.targetDb).worstErrorDb;
                for (size_t p = 0; p < peers.size(); ++p) {
                    const std::string out = work + "/out-" + std::to_string(id) + ".wav";
                    const std::string cmd =
                        Command(peers[p], impulse, out, l.rate, octaves, hz, c.targetDb);
                    err[2 + p] = -1.0;
                    if (cmd.empty()) continue;
                    std::vector<double> h;
                    if (std::system((cmd + " >/dev/null 2>&1").c_str()) != 0 ||
                        !ReadResponse(out, &h)) {
                        bad[2 + p] = true;
                        continue;
                    }
                    const double* at = peers[p] == "gst10" ? GST10_CENTRES : hz.data();
                    double e = 0.0;
                    for (size_t b = 0; b < hz.size(); ++b)
                        e = std::max(e, std::fabs(ResponseDbAt(h, at[b], l.rate) - c.targetDb[b]));
                    err[2 + p] = e;
                }
                std::lock_guard<std::mutex> g(lock);
                for (int k = 0; k < columns; ++k) {
                    Figures& f = figures[li][static_cast<size_t>(k)];
                    if (bad[k]) f.failed = true;
                    if (err[k] < 0)
                        f.worst[kind] = -1.0;
                    else if (f.worst[kind] >= 0)
                        f.worst[kind] = std::max(f.worst[kind], err[k]);
                }
            }
        };
        std::vector<std::thread> threads;
        for (int j = 0; j < jobs; ++j) threads.emplace_back(worker, j);
        for (std::thread& t : threads) t.join();
        std::fprintf(stderr, "%d bands at %d Hz done\n", l.bands, l.rate);
    }

    const char* kinds[4] = {"presets", "one band at -12..+12 dB", "alternating +6/-6 dB",
                            "smooth curves"};
    std::printf("| Layout | Cases | vemo, levels as asked | vemo, matched |");
    for (const std::string& p : peers)
        for (const Peer& q : PEERS)
            if (q.key == p) std::printf(" %s |", q.name.c_str());
    std::printf("\n|---|---|---:|---:|");
    for (size_t p = 0; p < peers.size(); ++p) std::printf("---:|");
    std::printf("\n");
    for (size_t li = 0; li < std::size(LAYOUTS); ++li)
        for (int k = 0; k < 4 && ran[li]; ++k) {
            std::printf("| %d bands, %d Hz | %s |", LAYOUTS[li].bands, LAYOUTS[li].rate, kinds[k]);
            for (int c = 0; c < columns; ++c) {
                const Figures& f = figures[li][static_cast<size_t>(c)];
                if (f.failed)
                    std::printf(" failed |");
                else if (f.worst[k] < 0)
                    std::printf(" - |");
                else
                    std::printf(" %.2f |", f.worst[k]);
            }
            std::printf("\n");
        }
    return 0;
}
