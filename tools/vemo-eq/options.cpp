/*
 * Turns argv into a CommandLine of raw texts, and that into checked equalizer settings, file
 * options, a sample rate and a job count. ParseCommandLine() picks the command from the first
 * argument, looks options up in OPTIONS and stores them under their long names without judging
 * their values. SettingsFrom(), FileOptionsFrom(), RateFrom() and JobsFrom() then fetch those
 * texts by long name and convert them, so parsing has to come first. A refused option or value
 * goes to UsageError(), which does not return, so the code after a check may rely on it. The help
 * text is built here too, partly from the same limits that the checks use.
 */
#include "options.h"

#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "files/curve_file.h"
#include "files/failure.h"
#include "files/formats.h"
#include "files/layouts.h"
#include "vemo_match.h"

namespace vemo_eq {

namespace {

// One row per option. The parser takes all it knows about an option from its row; the meaning of
// the value is left to the function that later reads it by name.
struct OptionRow {
    const char* name;   // long form
    // One dash and one letter: TakeShortOptions() builds "-x" from each letter of a group and
    // looks that up, so a longer alias would not be found there.
    const char* alias;  // short form, or nullptr
    // Also decides where the option is stored: CommandLine::values when true, CommandLine::flags
    // when false. Value() sees only the first kind, Has() sees both.
    bool takesValue;
    unsigned commands;  // where it applies
};

// --gain, dB either way.
constexpr double MAX_GAIN_DB = 100.0;

// Names must be unique, since the first match wins; apart from that the order of the rows does not
// matter. The same long names are spelled out again in the functions that read the values, so
// renaming a row means changing those strings as well.
const OptionRow OPTIONS[] = {
    {"--bands", nullptr, true, EQUALIZE | RESPONSE},
    {"--preset", nullptr, true, ALL_COMMANDS},
    {"--preamp", nullptr, true, EQUALIZE | RESPONSE},
    {"--levels", nullptr, true, EQUALIZE | RESPONSE},
    {"--target", nullptr, true, EQUALIZE | RESPONSE},
    {"--target-preamp", nullptr, true, EQUALIZE | RESPONSE},
    {"--curve", nullptr, true, EQUALIZE | RESPONSE},
    {"--fit", nullptr, true, EQUALIZE | RESPONSE},
    {"--print-levels", nullptr, false, EQUALIZE | RESPONSE},
    {"--full-range", nullptr, false, EQUALIZE | RESPONSE},
    {"--float", nullptr, false, EQUALIZE},
    {"--bits", nullptr, true, EQUALIZE},
    {"--gain", nullptr, true, EQUALIZE},
    {"--bitrate", nullptr, true, EQUALIZE},
    {"--compression", nullptr, true, EQUALIZE},
    {"--format", nullptr, true, EQUALIZE},
    {"--block", nullptr, true, EQUALIZE},
    {"--buffers", nullptr, true, EQUALIZE},
    {"--resample", nullptr, false, EQUALIZE},
    {"--out-dir", nullptr, true, EQUALIZE | DEMO},
    {"--jobs", "-j", true, EQUALIZE},
    {"--rate", nullptr, true, RESPONSE},
    {"--svg", nullptr, true, RESPONSE},
    {"--csv", nullptr, true, RESPONSE},
    {"--quiet", "-q", false, ALL_COMMANDS},
    {"--no-clobber", "-n", false, EQUALIZE},
    {"--list", nullptr, false, EQUALIZE},
    {"--help", "-h", false, ALL_COMMANDS},
    {"--version", nullptr, false, ALL_COMMANDS},
};

// Gives the words that end "... does not apply to". The default branch serves EQUALIZE, which has
// no command word of its own to quote.
const char* CommandName(Command command) {
    switch (command) {
        case RESPONSE: return "'vemo-eq response'";
        case DEMO: return "'vemo-eq demo'";
        default: return "equalizing files";
    }
}

// Matches the whole text only, so a shortened name such as --band is unknown. The pointer is into
// the constant table and stays valid for the whole run.
const OptionRow* FindOption(const std::string& arg) {
    for (const OptionRow& o : OPTIONS)
        if (arg == o.name || (o.alias && arg == o.alias)) return &o;
    // Callers turn nullptr into their own message, because a long option and a letter within a
    // group are quoted differently.
    return nullptr;
}

// An int in base 10, the whole text, within the range of int.
bool ParseInt(const std::string& text, int* value) {
    // Without this, strtoll would convert nothing, leave end on the terminating zero and return 0,
    // so --preset= would pass as preset 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // strtoll sets errno on failure but does not reset it on success, so a value left by an
    // earlier call would look like an error here.
    errno = 0;
    const long long v = std::strtoll(text.c_str(), &end, 10);
    // long long is wider than int, so 3000000000 parses without an error and is caught by the
    // INT_MAX test. *end catches trailing text, as in "10x".
    if (errno != 0 || *end != '\0' || v < INT_MIN || v > INT_MAX) return false;
    *value = static_cast<int>(v);
    // *value is written on success only; after a failure the caller's default is still in place.
    return true;
}

// A finite number; values too small for a double (1e-400) are numbers too.
bool ParseDouble(std::string text, double* value) {
    while (!text.empty() && text.front() == ' ') text.erase(0, 1);
    while (!text.empty() && text.back() == ' ') text.pop_back();
    // Tested after trimming, so a text of spaces alone is refused too instead of being read as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan", which are not usable as a level or gain; isfinite()
    // refuses both.
    if (*end != '\0' || !std::isfinite(v)) return false;
    // ERANGE is reported for results too large and too small alike, and the magnitude tells them
    // apart: 1e-400 comes back close to 0 and is kept.
    if (errno == ERANGE && std::fabs(v) >= 1.0) return false;  // overflow
    *value = v;
    return true;
}

// What an option takes: levels in the library's own scale, or decibels
// measured (--target), within -limit..+limit.
struct Scale {
    // Changes the wording of messages only (Unit() and What()); the number is checked against the
    // limit in the same way for both kinds.
    bool decibels;
    // The limit itself is allowed, since the checks refuse only magnitudes greater than it.
    double limit;
    double fullLimit;  // with --full-range; 0: the same
    std::string Unit() const { return decibels ? " dB" : ""; }
    std::string Range() const {
        return "-" + FormatNumber(limit) + " to +" + FormatNumber(limit) + Unit();
    }
    // Where --full-range takes more: said with the range.
    std::string Beyond() const {
        // Empty for the scales whose fullLimit is 0, so the hint about --full-range appears only
        // where that option would really widen the range.
        if (fullLimit <= limit) return "";
        return "; with --full-range -" + FormatNumber(fullLimit) + " to +" +
               FormatNumber(fullLimit);
    }
    std::string What() const { return decibels ? "a number of dB" : "a level"; }
};

// Reads the single number of --preamp or --target-preamp. A value out of range is refused, not
// clamped to the limit; `option` is used only to name the culprit in the message.
double ParseLevel(const std::string& option, const std::string& text, const Scale& scale) {
    double v = 0.0;
    if (!ParseDouble(text, &v)) UsageError(option + ": '" + text + "' is not " + scale.What());
    if (std::fabs(v) > scale.limit)
        UsageError(option + ": " + text + scale.Unit() + " is out of range (" + scale.Range() +
                   scale.Beyond() + ")");
    return v;
}

// Splits at commas and checks each entry, stopping at the first bad one. The result has at least
// one entry, because an empty text counts as one empty entry and is refused. How many entries are
// allowed is left to the caller, who knows the band count.
std::vector<double> ParseLevels(const std::string& option, const std::string& text,
                                const Scale& scale) {
    std::vector<double> levels;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        // For "3,-2.5,0" the entries start at 0, 2 and 7; the last search finds no comma, so the
        // rest of the text is the entry.
        const std::string item =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        double v = 0.0;
        // A doubled or trailing comma gives an empty entry and fails here: "3," leaves start at 2,
        // the end of the text, where substr() still validly returns "". Skipping such entries
        // would shift the later levels to other bands.
        if (!ParseDouble(item, &v))
            UsageError(
                option + ": '" + text + "' is not a list of " +
                (scale.decibels ? "dB values" : "levels") + " like 3,-2.5,0 (" +
                (item.empty() ? std::string("empty entry") : "'" + item + "' is not a number") +
                ")");
        if (std::fabs(v) > scale.limit)
            UsageError(option + ": " + item + scale.Unit() + " is out of range (" + scale.Range() +
                       scale.Beyond() + ")");
        levels.push_back(v);
        // Tested after the entry is stored, so that the last one, which no comma follows, is kept.
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return levels;
}

// --full-range: the range of the levels the matching component gives.
const Scale TYPED_PREAMP{false, MAX_LEVEL_DB, VEMO_MATCH_PREAMP_LEVEL_MAX};
// The TYPED scales hold without --full-range; their third number is not a limit that is enforced,
// it only feeds the hint in Beyond().
const Scale TYPED_BANDS{false, MAX_LEVEL_DB, VEMO_MATCH_BAND_LEVEL_MAX};
// The FULL scales take over the matching component's maximum as the enforced limit. Levels printed
// by --print-levels can then be typed back even when they exceed MAX_LEVEL_DB.
const Scale FULL_PREAMP{false, VEMO_MATCH_PREAMP_LEVEL_MAX, 0};
const Scale FULL_BANDS{false, VEMO_MATCH_BAND_LEVEL_MAX, 0};
// For --target and --target-preamp. --full-range does not widen it, hence the 0.
const Scale DECIBELS{true, MAX_LEVEL_DB, 0};

}  // namespace

// Must not return, as the header promises: callers go on to dereference a looked-up option or use
// a parsed number without testing it again.
void UsageError(const std::string& message) {
    Fail(ExitCode::Usage, message + " (see vemo-eq --help)");
}

// A const array at namespace scope would be private to this source file; the extern declaration in
// options.h is what makes it visible to others.
const char USAGE[] =
    "Usage: vemo-eq [options] INPUT OUTPUT\n"
    "       vemo-eq [options] INPUT... --out-dir DIR\n"
    "       vemo-eq response [--bands N] [--rate HZ] [--preset N] [--preamp LEVEL]\n"
    "                        [--levels L,L,...] --svg FILE [--csv FILE]\n"
    "       vemo-eq response [--bands N] [--rate HZ] --target DB,DB,...\n"
    "                        [--target-preamp DB] [--print-levels] --svg FILE\n"
    "                        [--csv FILE]\n"
    "       vemo-eq response [--bands N] [--rate HZ] --curve FILE [--fit rms]\n"
    "                        [--target-preamp DB] [--print-levels] --svg FILE\n"
    "                        [--csv FILE]\n"
    "       vemo-eq demo [--out-dir DIR] [--preset N]\n"
    "       vemo-eq --list | --help | --version\n";

// The level ranges, format names and sample rates are inserted from the constants and functions
// that the checks use, so they follow a change by themselves. Other numbers, such as the defaults
// of --block and --buffers or the range of --compression, are plain text and have to be edited by
// hand.
std::string HelpText() {
    return std::string(USAGE) +
           "\n"
           "Equalizes INPUT into OUTPUT with vemo's graphic equalizer. Files are read\n"
           "and written by libsndfile (WAV, FLAC, OGG/Vorbis, Opus, MP3, AIFF and more);\n"
           "the output format follows --format, else OUTPUT's extension, else the\n"
           "input's format. '-' is standard input as INPUT and standard output as\n"
           "OUTPUT (a file named '-' is ./-). An OUTPUT that is a device, a FIFO or\n"
           "standard output is written as a stream; a link is written through.\n"
           "\n"
           "Equalizer settings (equalizing and 'response'; 'demo' takes --preset):\n"
           "  --bands N          band layout: 10, 15, 25 or 31 bands (default 10;\n"
           "                     22050 Hz always runs 10)\n"
           "  --preset N         start from built-in preset 0 to 4 (default: none, every\n"
           "                     band at level 0); see --list\n"
           "  --preamp LEVEL     preamplifier level (default 0)\n"
           "  --levels L,L,..    band levels, lowest band first, at most one per band;\n"
           "                     they replace the preset's levels band by band\n"
           "                     (levels and preamp: " +
           TYPED_BANDS.Range() +
           "). Levels are the library's own\n"
           "                     scale, not decibels: --preamp -6 measures -3.6 dB and\n"
           "                     a band at +12 about +8.4 dB; 'vemo-eq response' shows\n"
           "                     what a setting measures\n"
           "  --full-range       --preamp -100 to +100 and --levels -60 to +60, the range\n"
           "                     of the levels --target finds (and --print-levels prints)\n"
           "  --target DB,DB,..  in place of --preset, --preamp and --levels: the\n"
           "                     response wanted at each band centre, in dB measured at\n"
           "                     the output, lowest band first (bands not given: 0);\n"
           "                     the levels that come closest are found for the rate\n"
           "                     that runs (a note says when a target is out of reach)\n"
           "                     (-" +
           FormatNumber(MAX_LEVEL_DB) + " to +" + FormatNumber(MAX_LEVEL_DB) +
           " dB)\n"
           "  --curve FILE       in place of --target: a whole response wanted, at any\n"
           "                     frequencies: lines of Hz,dB (a header line and #\n"
           "                     comments allowed), or the text GraphicEQ: 20 -1.2;\n"
           "                     25 0.4; ... of headphone corrections; the levels\n"
           "                     that come closest from 20 Hz to 0.45 x the rate\n"
           "  --fit rms          with --curve: the least RMS error (default minimax,\n"
           "                     the least worst error)\n"
           "  --target-preamp DB an overall gain added to every target (default 0)\n"
           "  --print-levels     print the preamp and band levels that run (with\n"
           "                     --target or --curve, the ones found and the errors):\n"
           "                     on stdout for 'response', on stderr per file; given\n"
           "                     back to --preamp and --levels (with --full-range where\n"
           "                     they go beyond +-20) they run the same bits\n"
           "\n"
           "Equalizing files:\n"
           "  --float            write 32-bit float samples from the float-output path,\n"
           "                     scaled so 32768 is 1.0, never clipped (default: 16-bit\n"
           "                     samples, saturated)\n"
           "  --bits N           16, 24 or 32-bit integer samples (default: the\n"
           "                     input's where the format holds them, else 16; more\n"
           "                     than 16 from the float-output path, scaled and rounded)\n"
           "  --gain DB          scale the input by DB decibels before it is reduced to\n"
           "                     16 bits (then not the library's exact output of the file)\n"
           "  --bitrate KBPS     MP3 (constant), Opus (target) or Vorbis (nominal) bitrate\n"
           "                     (default: as sox and FFmpeg: MP3 128 kbps stereo at 44.1\n"
           "                     kHz, Opus 96 kbps stereo, Vorbis quality 3)\n"
           "  --compression N    FLAC level, 0 (fastest) to 8 (smallest; default 5)\n"
           "  --format NAME      output format: wav, flac, ogg, opus, mp3, aiff, caf,\n"
           "                     w64, ... (all: " +
           FormatNames() +
           ")\n"
           "  --resample         a file at a rate vemo does not take is converted to\n"
           "                     44100 or 48000 Hz (or 2 or 4 times, to keep its\n"
           "                     band), equalized and converted back\n"
           "                     (libsoxr, very high quality); the output is then not\n"
           "                     the library's exact output\n"
           "  --block FRAMES     frames per processing block (default 4096)\n"
           "  --buffers N        blocks between reading, equalizing and writing\n"
           "                     (default 8; the output depends on neither)\n"
           "  --out-dir DIR      equalize every INPUT into DIR under its own name\n"
           "                     (extension from --format when given)\n"
           "  --jobs N, -j N     files equalized at once with --out-dir (default: the\n"
           "                     number of processors)\n"
           "  --no-clobber, -n   never replace an existing output file\n"
           "  --quiet, -q        no progress bar and no notes, only errors\n"
           "\n"
           "Response picture (vemo-eq response):\n"
           "  --rate HZ          sample rate: " +
           SupportedRatesText(" or ") +
           "\n"
           "                     (default 44100)\n"
           "  --svg FILE         draw the measured magnitude response as SVG\n"
           "  --csv FILE         write it as frequency,dB columns\n"
           "\n"
           "Demo (vemo-eq demo): writes a generated chord with noise, its equalized\n"
           "version (preset 4 unless --preset) and that preset's response into\n"
           "--out-dir (default: the current folder), prints the paths and what the\n"
           "equalizer changed.\n"
           "\n"
           "  --list             print the band layouts and the presets\n"
           "  --help, -h         print this help\n"
           "  --version          print the version\n"
           "\n"
           "Exit status: 0 success, 1 internal error, 2 bad command line or option\n"
           "value, 3 input file error, 4 output file error. A failed run leaves no\n"
           "output file behind and never touches an existing one.\n";
}

namespace {

// Records one option; a value it takes comes from `value` when given with
// the option (--bands=31, -j4), else from the next argument.
void TakeOption(const OptionRow& known, const std::string* value, int argc, char** argv, int* i,
                CommandLine* cl) {
    // The long name is the key even when the alias was typed, so -j 4 is found later as "--jobs".
    const std::string name = known.name;
    // A bit test: --bands carries EQUALIZE | RESPONSE, which is 3, and DEMO is 4; 3 & 4 is 0, so
    // 'demo' refuses it.
    if (!(known.commands & cl->command))
        UsageError(name + " does not apply to " + CommandName(cl->command));
    if (!known.takesValue) {
        // The pointer, not the text, says whether a value was attached, so --quiet= is refused as
        // well as --quiet=1.
        if (value) UsageError(name + " takes no value");
        cl->flags.insert(name);
        return;
    }
    if (value) {
        // Assignment replaces an earlier value, so when an option is repeated the last one counts.
        cl->values[name] = *value;
        return;
    }
    if (*i + 1 >= argc) UsageError(name + " needs a value");
    // Moves the caller's index on, so that the main loop does not read the value again as an
    // argument. The text is taken even when it starts with a dash, which is what lets --preamp -6
    // work.
    cl->values[name] = argv[++*i];
}

// -qj 2, -qj2, -j4: short options together, the last one's value after it
// or in the next argument.
void TakeShortOptions(const std::string& arg, int argc, char** argv, int* i, CommandLine* cl) {
    // Starts at 1 to skip the dash. In "-qj2", q is recorded as a flag, then j takes the rest,
    // "2", as its value.
    for (size_t at = 1; at < arg.size(); ++at) {
        const OptionRow* known = FindOption(std::string("-") + arg[at]);
        // An unknown first letter quotes the whole argument, which may be a long option typed with
        // one dash; for a later letter, "-qx" gives '-x' in '-qx'.
        if (!known)
            UsageError("unknown option '" + (at == 1 ? arg : "-" + arg.substr(at, 1)) + "'" +
                       (at == 1 ? "" : " in '" + arg + "'"));
        if (known->takesValue && at + 1 < arg.size()) {
            const std::string value = arg.substr(at + 1);
            // Leaves the loop, since the remaining characters are the value and not further
            // options.
            return TakeOption(*known, &value, argc, argv, i, cl);
        }
        // Either a flag, after which the loop goes on, or an option whose value is missing from
        // this group; the latter is then the last letter and TakeOption() reads the next argument.
        TakeOption(*known, nullptr, argc, argv, i, cl);
    }
}

}  // namespace

// Sorts the arguments into flags, values and positionals. It does not check how many positionals
// there are, nor act on --help or --version: those are recorded like other flags, and a bad option
// after them still fails.
CommandLine ParseCommandLine(int argc, char** argv) {
    CommandLine cl;
    int i = 1;
    // Only the first argument can name a command: in "vemo-eq -q response" the word is a
    // positional. The command has to be known before the loop, because TakeOption() checks each
    // option against it.
    if (argc > 1 && std::strcmp(argv[1], "response") == 0) cl.command = RESPONSE;
    if (argc > 1 && std::strcmp(argv[1], "demo") == 0) cl.command = DEMO;
    if (cl.command != EQUALIZE) i = 2;
    bool optionsDone = false;
    for (; i < argc; ++i) {
        const std::string arg = argv[i];
        // A lone "-" is shorter than two characters and so counts as a positional, which leaves it
        // free to mean standard input or output. After "--" everything is positional, even names
        // that start with a dash.
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            cl.positional.push_back(arg);
        } else if (arg == "--") {
            optionsDone = true;
        } else if (arg[1] != '-') {
            TakeShortOptions(arg, argc, argv, &i, &cl);
        } else {
            // Splits at the first '=', so the value may contain more of them: --svg=a=b.svg gives
            // "a=b.svg". Without one, find() returns npos and substr(0, npos) is the whole
            // argument.
            const size_t eq = arg.find('=');
            const OptionRow* known = FindOption(arg.substr(0, eq));
            if (!known) UsageError("unknown option '" + arg.substr(0, eq) + "'");
            const std::string value = eq == std::string::npos ? "" : arg.substr(eq + 1);
            TakeOption(*known, eq == std::string::npos ? nullptr : &value, argc, argv, &i, &cl);
        }
    }
    return cl;
}

// Options are handled in a fixed order, not the order typed: --bands comes first because the
// counts of --levels and --target are checked against it. Fields whose option is absent keep the
// defaults of EqSettings.
EqSettings SettingsFrom(const CommandLine& cl) {
    EqSettings eq;
    if (const std::string* v = cl.Value("--bands")) {
        if (!ParseInt(*v, &eq.bands) || !IsSupportedBandCount(eq.bands))
            UsageError("--bands: '" + *v + "' is not a band count; use 10, 15, 25 or 31");
    }
    if (const std::string* v = cl.Value("--preset")) {
        // The check uses PRESET_COUNT but the message says "0 to 4" in words, so both have to
        // change together.
        if (!ParseInt(*v, &eq.preset) || eq.preset < 0 || eq.preset >= PRESET_COUNT)
            UsageError("--preset: '" + *v +
                       "' is not a preset; use 0 to 4 (vemo-eq --list shows them)");
    }
    const bool full = cl.Has("--full-range");
    if (const std::string* v = cl.Value("--preamp"))
        eq.preampDb = ParseLevel("--preamp", *v, full ? FULL_PREAMP : TYPED_PREAMP);
    if (const std::string* v = cl.Value("--levels")) {
        eq.levels = ParseLevels("--levels", *v, full ? FULL_BANDS : TYPED_BANDS);
        // Fewer levels than bands are accepted; only a surplus is an error, such as 11 levels with
        // 10 bands.
        if (eq.levels.size() > static_cast<size_t>(eq.bands))
            UsageError("--levels: " + std::to_string(eq.levels.size()) + " levels given, but " +
                       std::to_string(eq.bands) + " bands (--bands " + std::to_string(eq.bands) +
                       ")");
    }
    if (const std::string* v = cl.Value("--target")) {
        // Has() looks at what was typed, so even --preamp 0 conflicts with --target.
        for (const char* other : {"--levels", "--preamp", "--preset"})
            if (cl.Has(other))
                UsageError(std::string("--target replaces ") + other +
                           "; give --target-preamp for an overall gain");
        eq.targetDb = ParseLevels("--target", *v, DECIBELS);
        if (eq.targetDb.size() > static_cast<size_t>(eq.bands))
            UsageError("--target: " + std::to_string(eq.targetDb.size()) + " targets given, but " +
                       std::to_string(eq.bands) + " bands (--bands " + std::to_string(eq.bands) +
                       ")");
    }
    if (const std::string* v = cl.Value("--curve")) {
        for (const char* other : {"--target", "--levels", "--preamp", "--preset"})
            if (cl.Has(other))
                UsageError(std::string("--curve replaces ") + other +
                           (std::strcmp(other, "--target") == 0
                                ? std::string("; give one of them")
                                : std::string("; give --target-preamp for an overall gain")));
        // The file is read here, while the settings are being built, and only after the conflicts
        // above are ruled out.
        const CurvePoints curve = ReadCurveFile(*v);
        eq.curveHz = curve.hz;
        eq.curveDb = curve.db;
        eq.curveName = *v;
    }
    if (const std::string* v = cl.Value("--fit")) {
        // Depends on --curve having been given, not on the order in which the two were typed.
        if (!cl.Has("--curve")) UsageError("--fit goes with --curve");
        if (*v != "rms" && *v != "minimax")
            UsageError("--fit: '" + *v + "' is not a fit; use minimax or rms");
        eq.fitRms = *v == "rms";
    }
    if (const std::string* v = cl.Value("--target-preamp")) {
        // Needs a target to add to; with plain levels the overall gain is --preamp.
        if (!cl.Has("--target") && !cl.Has("--curve"))
            UsageError("--target-preamp goes with --target or --curve");
        eq.targetPreampDb = ParseLevel("--target-preamp", *v, DECIBELS);
    }
    eq.printLevels = cl.Has("--print-levels");
    return eq;
}

// ParseInt() writes straight into the options, before the range is tested. That is harmless, as a
// value out of range ends in UsageError() and the half-filled options are never returned.
FileOptions FileOptionsFrom(const CommandLine& cl) {
    FileOptions options;
    options.floatOutput = cl.Has("--float");
    options.noClobber = cl.Has("--no-clobber");
    options.quiet = cl.Has("--quiet");
    if (const std::string* v = cl.Value("--block")) {
        if (!ParseInt(*v, &options.blockFrames) || options.blockFrames < 1 ||
            options.blockFrames > MAX_BLOCK)
            UsageError("--block: '" + *v + "' is not a block size; use 1 to " +
                       std::to_string(MAX_BLOCK) + " frames");
    }
    if (const std::string* v = cl.Value("--buffers")) {
        if (!ParseInt(*v, &options.buffers) || options.buffers < 2 || options.buffers > MAX_BUFFERS)
            UsageError("--buffers: '" + *v + "' is not a number of blocks; use 2 to " +
                       std::to_string(MAX_BUFFERS));
    }
    if (const std::string* v = cl.Value("--bits")) {
        if (!ParseInt(*v, &options.bits) ||
            (options.bits != 16 && options.bits != 24 && options.bits != 32))
            UsageError("--bits: '" + *v + "' is not a sample size; use 16, 24 or 32");
        // Tested inside the --bits branch because options.bits has a default, which alone cannot
        // show whether the user asked for a sample size.
        if (options.floatOutput)
            UsageError("--bits gives integer samples and --float 32-bit floats; give one of them");
    }
    if (const std::string* v = cl.Value("--gain")) {
        if (!ParseDouble(*v, &options.gainDb) || std::fabs(options.gainDb) > MAX_GAIN_DB)
            UsageError("--gain: '" + *v + "' is not a gain in dB from -" +
                       FormatNumber(MAX_GAIN_DB) + " to +" + FormatNumber(MAX_GAIN_DB));
    }
    if (const std::string* v = cl.Value("--bitrate")) {
        if (!ParseInt(*v, &options.bitrateKbps) || options.bitrateKbps < 1 ||
            options.bitrateKbps > 2000)
            UsageError("--bitrate: '" + *v + "' is not a bitrate in kbps, like 128");
    }
    if (const std::string* v = cl.Value("--compression")) {
        if (!ParseInt(*v, &options.compression) || options.compression < 0 ||
            options.compression > 8)
            UsageError("--compression: '" + *v +
                       "' is not a FLAC level; use 0 (fastest) to 8 "
                       "(smallest)");
    }
    options.resample = cl.Has("--resample");
    if (const std::string* v = cl.Value("--format")) {
        // Checked now so that a misspelt name is reported as a usage error together with the list
        // of valid ones.
        if (!IsFormatName(*v))
            UsageError("--format: unknown format '" + *v + "'; use one of " + FormatNames());
        options.format = *v;
    }
    return options;
}

int RateFrom(const CommandLine& cl) {
    int rate = 44100;
    if (const std::string* v = cl.Value("--rate")) {
        if (!ParseInt(*v, &rate) || !IsSupportedRate(rate))
            UsageError("--rate: '" + *v + "' is not a sample rate vemo takes; use " +
                       SupportedRatesText(" or "));
    }
    return rate;
}

// Works out a default first, then lets --jobs replace it. The result is between 1 and MAX_JOBS.
int JobsFrom(const CommandLine& cl) {
    constexpr int MAX_JOBS = 256;
    // The processors this process may run on (taskset, cgroups), else all.
    int jobs = 0;
    cpu_set_t cpus;
    // If the call fails, jobs stays 0 and the next line asks the standard library, which may
    // itself answer 0 when it cannot tell; one job is then the last resort.
    if (sched_getaffinity(0, sizeof cpus, &cpus) == 0) jobs = CPU_COUNT(&cpus);
    if (jobs < 1) jobs = static_cast<int>(std::thread::hardware_concurrency());
    if (jobs < 1) jobs = 1;
    // Only the default is capped: a machine with 512 processors gets 256 jobs, whereas --jobs 512
    // is refused below.
    if (jobs > MAX_JOBS) jobs = MAX_JOBS;
    if (const std::string* v = cl.Value("--jobs")) {
        if (!ParseInt(*v, &jobs) || jobs < 1 || jobs > MAX_JOBS)
            UsageError("--jobs: '" + *v + "' is not a number of files at once; use 1 to " +
                       std::to_string(MAX_JOBS));
    }
    return jobs;
}

}  // namespace vemo_eq
