// vemo-eq: equalize audio files with the vemo library, draw its response,
// list its layouts and presets, or run a demo.
#include <fftw3.h>
#include <sndfile.h>
#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "atomic_file.h"
#include "cli.h"
#include "layouts.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

const char kUsage[] =
    "Usage: vemo-eq [options] INPUT OUTPUT\n"
    "       vemo-eq response [--bands N] [--rate HZ] [--preset N] [--preamp DB]\n"
    "                        [--levels DB,DB,...] --svg FILE [--csv FILE]\n"
    "       vemo-eq demo [--out-dir DIR] [--preset N]\n"
    "       vemo-eq --list | --help | --version\n";

const char kHelp[] =
    "\n"
    "Equalizes INPUT into OUTPUT with vemo's graphic equalizer. Files are read\n"
    "and written by libsndfile (WAV, FLAC, OGG/Vorbis, AIFF and more); the output\n"
    "format follows OUTPUT's extension, or --format, else the input's format.\n"
    "\n"
    "Equalizer settings (all commands):\n"
    "  --bands N          band layout: 10, 15, 25 or 31 bands (default 10;\n"
    "                     22050 Hz always runs 10)\n"
    "  --preset N         start from built-in preset 0 to 4 (default: none, all\n"
    "                     bands at 0 dB); see --list\n"
    "  --preamp DB        preamplifier level (default 0)\n"
    "  --levels DB,DB,..  band levels, lowest band first, at most one per band;\n"
    "                     they replace the preset's levels band by band\n"
    "                     (levels and preamp: -20 to +20 dB)\n"
    "\n"
    "Equalizing files:\n"
    "  --float            write 32-bit float samples from the float-output path,\n"
    "                     scaled so 32768 is 1.0, never clipped (default: 16-bit\n"
    "                     samples, saturated)\n"
    "  --format NAME      output format: wav, flac, ogg, aiff, caf, w64, ...\n"
    "  --block FRAMES     frames per processing block (default 4096; the\n"
    "                     output does not depend on it)\n"
    "  --quiet, -q        no progress bar and no notes, only errors\n"
    "\n"
    "Response picture (vemo-eq response):\n"
    "  --rate HZ          sample rate: 8000, 16000, 22050, 32000, 44100 or 48000\n"
    "                     (default 44100)\n"
    "  --svg FILE         draw the measured magnitude response as SVG\n"
    "  --csv FILE         write it as frequency,dB columns\n"
    "\n"
    "Demo (vemo-eq demo): writes a generated chord with noise, its equalized\n"
    "version (preset 4 unless --preset) and that preset's response into\n"
    "--out-dir (default: the current folder) and prints the paths.\n"
    "\n"
    "  --list             print the band layouts and the presets\n"
    "  --help, -h         print this help\n"
    "  --version          print the version\n"
    "\n"
    "Exit status: 0 success, 1 internal error, 2 bad command line or option\n"
    "value, 3 input file error, 4 output file error. A failed run leaves no\n"
    "output file behind and never touches an existing one.\n";

[[noreturn]] void UsageError(const std::string& message) {
    Fail(kExitUsage, message + " (see vemo-eq --help)");
}

bool ParseIntText(const std::string& text, long* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (errno != 0 || *end != '\0') return false;
    *value = v;
    return true;
}

bool ParseDoubleText(std::string text, double* value) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno == ERANGE || *end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

double ParseLevel(const std::string& option, const std::string& text) {
    double v = 0.0;
    if (!ParseDoubleText(text, &v)) UsageError(option + ": '" + text + "' is not a number of dB");
    if (std::fabs(v) > kMaxLevelDb)
        UsageError(option + ": " + text + " dB is out of range (-20 to +20 dB)");
    return v;
}

std::vector<double> ParseLevels(const std::string& text) {
    std::vector<double> levels;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        const std::string item = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0.0;
        if (!ParseDoubleText(item, &v))
            UsageError("--levels: '" + text + "' is not a list of dB values like 3,-2.5,0 (" +
                       (item.empty() ? std::string("empty entry") : "'" + item + "' is not a number") + ")");
        if (std::fabs(v) > kMaxLevelDb)
            UsageError("--levels: " + item + " dB is out of range (-20 to +20 dB)");
        levels.push_back(v);
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return levels;
}

// The parsed command line.
struct CommandLine {
    std::string command;  // "", "response", "demo"
    std::map<std::string, std::string> values;
    std::set<std::string> flags;
    std::vector<std::string> positional;
};

const std::set<std::string> kValueOptions = {"--bands", "--preset", "--preamp", "--levels", "--block",
                                             "--format", "--rate", "--svg", "--csv", "--out-dir"};
const std::set<std::string> kFlagOptions = {"--float", "--quiet", "--help", "--version", "--list"};

CommandLine Parse(int argc, char** argv) {
    CommandLine cl;
    int i = 1;
    if (argc > 1 && (std::strcmp(argv[1], "response") == 0 || std::strcmp(argv[1], "demo") == 0)) {
        cl.command = argv[1];
        i = 2;
    }
    bool optionsDone = false;
    for (; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            cl.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "-h") arg = "--help";
        if (arg == "-q") arg = "--quiet";
        std::string value;
        bool hasValue = false;
        const size_t eq = arg.find('=');
        if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg = arg.substr(0, eq);
            hasValue = true;
        }
        if (kValueOptions.count(arg)) {
            if (!hasValue) {
                if (i + 1 >= argc) UsageError(arg + " needs a value");
                value = argv[++i];
            }
            cl.values[arg] = value;
        } else if (kFlagOptions.count(arg)) {
            if (hasValue) UsageError(arg + " takes no value");
            cl.flags.insert(arg);
        } else {
            UsageError("unknown option '" + arg + "'");
        }
    }
    return cl;
}

void OnlyOptions(const CommandLine& cl, const std::set<std::string>& allowed, const std::string& where) {
    for (const auto& kv : cl.values)
        if (!allowed.count(kv.first)) UsageError(kv.first + " does not apply to " + where);
    for (const auto& f : cl.flags)
        if (!allowed.count(f)) UsageError(f + " does not apply to " + where);
}

EqSettings ParseSettings(const CommandLine& cl) {
    EqSettings eq;
    long v = 0;
    auto it = cl.values.find("--bands");
    if (it != cl.values.end()) {
        if (!ParseIntText(it->second, &v) || !IsSupportedBandCount(static_cast<int>(v)))
            UsageError("--bands: '" + it->second + "' is not a band count; use 10, 15, 25 or 31");
        eq.bands = static_cast<int>(v);
    }
    it = cl.values.find("--preset");
    if (it != cl.values.end()) {
        if (!ParseIntText(it->second, &v) || v < 0 || v >= kPresetCount)
            UsageError("--preset: '" + it->second + "' is not a preset; use 0 to 4 (vemo-eq --list shows them)");
        eq.preset = static_cast<int>(v);
    }
    it = cl.values.find("--preamp");
    if (it != cl.values.end()) eq.preampDb = ParseLevel("--preamp", it->second);
    it = cl.values.find("--levels");
    if (it != cl.values.end()) {
        eq.levels = ParseLevels(it->second);
        if (eq.levels.size() > static_cast<size_t>(eq.bands))
            UsageError("--levels: " + std::to_string(eq.levels.size()) + " levels given, but " +
                       std::to_string(eq.bands) + " bands (--bands " + std::to_string(eq.bands) + ")");
    }
    return eq;
}

std::string Trimmed(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hz);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

void PrintList() {
    std::printf("Band layouts: centre frequencies in Hz, lowest band first\n");
    std::printf("(8000, 16000 and 32000 Hz have no coefficients of their own: they run the\n"
                "44100 Hz coefficients unchanged, so every centre moves by rate / 44100.\n"
                "22050 Hz always runs 10 bands, with a set of its own.)\n");
    const char* widths[] = {"1 octave", "2/3 octave", "1/3 octave", "1/3 octave"};
    for (int l = 0; l < 4; ++l) {
        const int bands = kBandCounts[l];
        std::printf("\n%d bands, %s wide\n", bands, widths[l]);
        for (int rate : kSampleRates) {
            const Layout layout = LayoutFor(bands, rate);
            if (layout.bands != bands) {
                std::printf("  %d Hz: always runs 10 bands (the 10-band set of 22050 Hz)\n", rate);
                continue;
            }
            std::string note;
            if (layout.designRate != rate) note = " (44100 Hz coefficients)";
            std::printf("  %d Hz%s:", rate, note.c_str());
            for (double hz : layout.centres) std::printf(" %s", Trimmed(hz).c_str());
            std::printf("\n");
        }
    }
    std::printf("\nPresets: fifteen band levels in dB, lowest band first, applied by position\n"
                "(10 bands take the first ten; 25 and 31 bands leave bands 16 and up at 0 dB)\n");
    for (int p = 0; p < kPresetCount; ++p) {
        std::printf("  %d:", p);
        for (double db : kPresets[p]) std::printf(" %s", FormatNumber(db).c_str());
        std::printf("\n");
    }
}

int RunResponse(const CommandLine& cl) {
    OnlyOptions(cl, {"--bands", "--preset", "--preamp", "--levels", "--rate", "--svg", "--csv", "--quiet"},
                "'vemo-eq response'");
    if (!cl.positional.empty()) UsageError("response: unexpected argument '" + cl.positional[0] + "'");
    EqSettings eq = ParseSettings(cl);
    int rate = 44100;
    auto it = cl.values.find("--rate");
    if (it != cl.values.end()) {
        long v = 0;
        if (!ParseIntText(it->second, &v) || !IsSupportedRate(static_cast<int>(v)))
            UsageError("--rate: '" + it->second + "' is not a sample rate vemo takes; use " +
                       SupportedRatesText(" or "));
        rate = static_cast<int>(v);
    }
    const auto svg = cl.values.find("--svg");
    const auto csv = cl.values.find("--csv");
    if (svg == cl.values.end() && csv == cl.values.end())
        UsageError("response: give --svg FILE, --csv FILE or both");
    const Layout layout = LayoutFor(eq.bands, rate);
    if (eq.levels.size() > static_cast<size_t>(layout.bands))
        UsageError("--levels: " + std::to_string(rate) + " Hz always runs " + std::to_string(layout.bands) +
                   " bands, but " + std::to_string(eq.levels.size()) + " levels were given");
    if (layout.bands != eq.bands && !cl.flags.count("--quiet"))
        std::fprintf(stderr, "vemo-eq: note: %d Hz always runs %d bands; --bands %d does not apply\n",
                     rate, layout.bands, eq.bands);
    const Response response = MeasureResponse(eq, rate);
    if (svg != cl.values.end()) WriteResponseSvg(svg->second, response, eq);
    if (csv != cl.values.end()) WriteResponseCsv(csv->second, response);
    return kExitOk;
}

int RunDemo(const CommandLine& cl) {
    OnlyOptions(cl, {"--out-dir", "--preset", "--quiet"}, "'vemo-eq demo'");
    if (!cl.positional.empty()) UsageError("demo: unexpected argument '" + cl.positional[0] + "'");
    EqSettings eq = ParseSettings(cl);
    if (eq.preset < 0) eq.preset = 4;
    std::string dir = ".";
    auto it = cl.values.find("--out-dir");
    if (it != cl.values.end()) dir = it->second;
    if (dir.empty()) UsageError("--out-dir: empty folder name");
    if (mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST)
        Fail(kExitOutput, dir + ": cannot create the folder: " + std::strerror(errno));
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::string input = dir + "/demo-input.wav";
    const std::string output = dir + "/demo-output.wav";
    const std::string svg = dir + "/demo-response.svg";
    const std::string csv = dir + "/demo-response.csv";
    const int rate = 44100;
    const double seconds = 4.0;
    WriteDemoSignal(input, rate, 2, seconds);
    FileOptions options;
    options.quiet = true;
    EqualizeFile(input, output, eq, options);
    const Response response = MeasureResponse(eq, rate);
    WriteResponseSvg(svg, response, eq);
    WriteResponseCsv(csv, response);
    std::printf("vemo-eq demo: %.0f s of a chord with noise (%d Hz stereo), equalized with preset %d "
                "(%d bands)\n", seconds, rate, eq.preset, eq.bands);
    std::printf("  test signal:   %s\n", input.c_str());
    std::printf("  equalized:     %s\n", output.c_str());
    std::printf("  response SVG:  %s\n", svg.c_str());
    std::printf("  response CSV:  %s\n", csv.c_str());
    return kExitOk;
}

int RunEqualize(const CommandLine& cl) {
    OnlyOptions(cl, {"--bands", "--preset", "--preamp", "--levels", "--float", "--block", "--quiet", "--format"},
                "equalizing files");
    if (cl.positional.size() != 2)
        UsageError(cl.positional.size() < 2 ? "give an INPUT and an OUTPUT file"
                                            : "too many arguments: give one INPUT and one OUTPUT file");
    const EqSettings eq = ParseSettings(cl);
    FileOptions options;
    options.floatOutput = cl.flags.count("--float") > 0;
    options.quiet = cl.flags.count("--quiet") > 0;
    auto it = cl.values.find("--block");
    if (it != cl.values.end()) {
        long v = 0;
        if (!ParseIntText(it->second, &v) || v < 1 || v > kMaxBlock)
            UsageError("--block: '" + it->second + "' is not a block size; use 1 to " + std::to_string(kMaxBlock) +
                       " frames");
        options.blockFrames = static_cast<int>(v);
    }
    it = cl.values.find("--format");
    if (it != cl.values.end()) {
        if (!IsFormatName(it->second))
            UsageError("--format: unknown format '" + it->second + "'; use one of " + FormatNames());
        options.format = it->second;
    }
    EqualizeFile(cl.positional[0], cl.positional[1], eq, options);
    return kExitOk;
}

int Run(int argc, char** argv) {
    const CommandLine cl = Parse(argc, argv);
    if (cl.flags.count("--help")) {
        std::printf("%s%s", kUsage, kHelp);
        return kExitOk;
    }
    if (cl.flags.count("--version")) {
        std::printf("vemo-eq %d.%d.%d (vemo library %d.%d.%d, %s, %s)\n", VEMO_VERSION_MAJOR,
                    VEMO_VERSION_MINOR, VEMO_VERSION_PATCH, VEMO_VERSION_MAJOR, VEMO_VERSION_MINOR,
                    VEMO_VERSION_PATCH, sf_version_string(), fftw_version);
        return kExitOk;
    }
    if (cl.flags.count("--list")) {
        if (!cl.command.empty() || !cl.positional.empty() || cl.values.size() || cl.flags.size() > 1)
            UsageError("--list takes no other arguments");
        PrintList();
        return kExitOk;
    }
    if (cl.command == "response") return RunResponse(cl);
    if (cl.command == "demo") return RunDemo(cl);
    return RunEqualize(cl);
}

}  // namespace

}  // namespace vemo_eq

int main(int argc, char** argv) {
    vemo_eq::InstallSignalCleanup();
    try {
        return vemo_eq::Run(argc, argv);
    } catch (const vemo_eq::Failure& failure) {
        std::fflush(stdout);
        std::fprintf(stderr, "vemo-eq: %s\n", failure.message.c_str());
        return failure.code;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "vemo-eq: out of memory\n");
        return vemo_eq::kExitInternal;
    }
}
