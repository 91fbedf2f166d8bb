// Equalizing a file: libsndfile in, the library in fixed-size blocks,
// libsndfile out into a temporary file that replaces the destination only
// when everything was written.
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "atomic_file.h"
#include "cli.h"
#include "layouts.h"
#include "progress.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

struct FormatEntry {
    const char* name;
    int major;
    int subtype;  // for 16-bit output; 0: 16-bit PCM
};

// Names for --format and the output extensions that pick a format.
const FormatEntry kFormats[] = {
    {"wav", SF_FORMAT_WAV, 0},       {"wave", SF_FORMAT_WAV, 0},
    {"aiff", SF_FORMAT_AIFF, 0},     {"aif", SF_FORMAT_AIFF, 0},
    {"aifc", SF_FORMAT_AIFF, 0},     {"flac", SF_FORMAT_FLAC, 0},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS}, {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS},  {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III},
    {"caf", SF_FORMAT_CAF, 0},       {"w64", SF_FORMAT_W64, 0},
    {"rf64", SF_FORMAT_RF64, 0},     {"au", SF_FORMAT_AU, 0},
    {"snd", SF_FORMAT_AU, 0},        {"voc", SF_FORMAT_VOC, 0},
    {"paf", SF_FORMAT_PAF, 0},       {"sf", SF_FORMAT_IRCAM, 0},
    {"ircam", SF_FORMAT_IRCAM, 0},   {"iff", SF_FORMAT_SVX, 0},
    {"svx", SF_FORMAT_SVX, 0},       {"mat", SF_FORMAT_MAT5, 0},
    {"pvf", SF_FORMAT_PVF, 0},       {"htk", SF_FORMAT_HTK, 0},
    {"sd2", SF_FORMAT_SD2, 0},       {"avr", SF_FORMAT_AVR, 0},
    {"nist", SF_FORMAT_NIST, 0},     {"sph", SF_FORMAT_NIST, 0},
};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const FormatEntry* FindFormat(const std::string& name) {
    const std::string key = Lower(name);
    for (const FormatEntry& f : kFormats)
        if (key == f.name) return &f;
    return nullptr;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";  // ".hidden"
    return path.substr(dot + 1);
}

std::string MajorName(int format) {
    SF_FORMAT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        const std::string name = info.name;  // "FLAC (Free Lossless Audio Codec)"
        return name.substr(0, name.find(" ("));
    }
    return "this format";
}

// libsndfile's message without its decorations: "System error : File too
// large." becomes "File too large".
std::string SfMessage(SNDFILE* file) {
    std::string why = sf_strerror(file);
    const std::string prefix = "System error : ";
    if (why.rfind(prefix, 0) == 0) why.erase(0, prefix.size());
    if (why.rfind("Error : ", 0) == 0) why.erase(0, 8);
    while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n')) why.pop_back();
    return why;
}

bool IsLossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// Describes sample formats finer than 16 bits, or returns "".
std::string WiderThan16(int subtype) {
    switch (subtype) {
        case SF_FORMAT_PCM_24: return "24-bit";
        case SF_FORMAT_PCM_32: return "32-bit";
        case SF_FORMAT_FLOAT: return "32-bit float";
        case SF_FORMAT_DOUBLE: return "64-bit float";
        case SF_FORMAT_DWVW_24: return "24-bit";
        case SF_FORMAT_ALAC_20: return "20-bit";
        case SF_FORMAT_ALAC_24: return "24-bit";
        case SF_FORMAT_ALAC_32: return "32-bit";
        default: return "";
    }
}

// The libsndfile format of the output.
int OutputFormat(const std::string& output, const FileOptions& options, int inputFormat,
                 int channels, int rate) {
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int subtype = IsLossy(inputFormat & SF_FORMAT_SUBMASK) ? (inputFormat & SF_FORMAT_SUBMASK) : 0;
    std::string what = "like the input";
    const FormatEntry* entry = nullptr;
    if (!options.format.empty()) {
        entry = FindFormat(options.format);  // checked when parsing
        what = "from --format " + options.format;
    } else {
        entry = FindFormat(Extension(output));
        if (entry) what = "from its extension";
    }
    if (entry) {
        major = entry->major;
        subtype = entry->subtype;
    }
    SF_INFO check;
    std::memset(&check, 0, sizeof check);
    check.channels = channels;
    check.samplerate = rate;
    if (options.floatOutput) {
        check.format = major | SF_FORMAT_FLOAT;
        if (!sf_format_check(&check))
            Fail(kExitUsage, "--float: " + output + " is " + MajorName(major) + " (" + what +
                                 "), which cannot hold 32-bit float samples; write wav, aiff, "
                                 "caf, w64, rf64 or au");
        return check.format;
    }
    check.format = major | (subtype ? subtype : SF_FORMAT_PCM_16);
    if (!sf_format_check(&check))
        Fail(kExitUsage, output + ": " + MajorName(major) + " (" + what + ") cannot hold 16-bit " +
                             (channels == 1 ? "mono" : "stereo") + " audio at " +
                             std::to_string(rate) + " Hz");
    return check.format;
}

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using Sndfile = std::unique_ptr<SNDFILE, SndfileCloser>;

struct ContextCloser {
    void operator()(VemoContext* ctx) const { VemoUninit(ctx); }
};

Sndfile OpenInput(const std::string& input, SF_INFO* info) {
    struct stat st;
    if (stat(input.c_str(), &st) != 0) {
        const int err = errno;
        if (err == ENOENT) Fail(kExitInput, input + ": no such file");
        Fail(kExitInput, input + ": cannot be read: " + std::strerror(err));
    }
    if (S_ISDIR(st.st_mode)) Fail(kExitInput, input + ": is a folder, not an audio file");
    if (access(input.c_str(), R_OK) != 0)
        Fail(kExitInput, input + ": cannot be read: " + std::strerror(errno));
    std::memset(info, 0, sizeof *info);
    Sndfile file(sf_open(input.c_str(), SFM_READ, info));
    if (!file) {
        Fail(kExitInput, input + ": not an audio file libsndfile can read (" + SfMessage(nullptr) + ")");
    }
    return file;
}

}  // namespace

std::string FormatNames() {
    std::string names;
    for (const FormatEntry& f : kFormats) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

bool IsFormatName(const std::string& name) { return FindFormat(name) != nullptr; }

void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options) {
    SF_INFO inInfo;
    Sndfile in = OpenInput(input, &inInfo);
    if (inInfo.channels > 2)
        Fail(kExitInput, input + ": has " + std::to_string(inInfo.channels) +
                             " channels; vemo equalizes mono or stereo only");
    if (inInfo.channels < 1) Fail(kExitInput, input + ": has no audio channels");
    if (!IsSupportedRate(inInfo.samplerate))
        Fail(kExitInput, input + ": sample rate " + std::to_string(inInfo.samplerate) +
                             " Hz is not supported; vemo takes " + SupportedRatesText());
    const int rate = inInfo.samplerate;
    const int channels = inInfo.channels;
    const Layout layout = LayoutFor(eq.bands, rate);
    if (eq.levels.size() > static_cast<size_t>(layout.bands))
        Fail(kExitUsage, input + ": " + std::to_string(rate) + " Hz always runs " +
                             std::to_string(layout.bands) + " bands, but --levels gives " +
                             std::to_string(eq.levels.size()));

    if (SameFile(input, output))
        Fail(kExitOutput, output + ": is the input file; write the output to another file");
    const int outFormat = OutputFormat(output, options, inInfo.format, channels, rate);

    if (!options.quiet) {
        const std::string wide = WiderThan16(inInfo.format & SF_FORMAT_SUBMASK);
        if (!wide.empty())
            std::fprintf(stderr, "vemo-eq: note: %s has %s samples; they are reduced to 16 bits\n",
                         input.c_str(), wide.c_str());
        if (layout.bands != eq.bands)
            std::fprintf(stderr, "vemo-eq: note: %s is %d Hz, which always runs %d bands; "
                         "--bands %d does not apply\n", input.c_str(), rate, layout.bands,
                         eq.bands);
    }
    // Float input beyond full scale saturates instead of wrapping around.
    sf_command(in.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::unique_ptr<VemoContext, ContextCloser> ctx(VemoInit(eq.bands, rate, channels, eq.preset));
    if (!ctx) Fail(kExitInternal, input + ": the equalizer refused " + std::to_string(eq.bands) +
                                      " bands at " + std::to_string(rate) + " Hz");
    if (eq.preampDb != 0.0 || !eq.levels.empty())
        VemoSetParam(ctx.get(), static_cast<int>(eq.levels.size()), eq.preampDb,
                     eq.levels.empty() ? nullptr : eq.levels.data());

    AtomicFile file(output);
    SF_INFO outInfo;
    std::memset(&outInfo, 0, sizeof outInfo);
    outInfo.samplerate = rate;
    outInfo.channels = channels;
    outInfo.format = outFormat;
    Sndfile out(sf_open_fd(file.fd(), SFM_WRITE, &outInfo, SF_FALSE));
    if (!out) {
        Fail(kExitOutput, output + ": cannot be written as " + MajorName(outFormat) + " (" + SfMessage(nullptr) + ")");
    }
    for (int str = SF_STR_FIRST; str <= SF_STR_LAST; ++str)
        if (const char* text = sf_get_string(in.get(), str)) sf_set_string(out.get(), str, text);

    const size_t block = static_cast<size_t>(options.blockFrames);
    std::vector<int16_t> samples(block * static_cast<size_t>(channels));
    std::vector<float> floats(options.floatOutput ? samples.size() : 0);
    const int64_t total = inInfo.frames > 0 && inInfo.frames < SF_COUNT_MAX ? inInfo.frames : 0;
    Progress progress(!options.quiet, total, rate);
    int64_t done = 0;
    for (;;) {
        const sf_count_t frames = sf_readf_short(in.get(), samples.data(), static_cast<sf_count_t>(block));
        if (frames <= 0) break;
        const int bytes = static_cast<int>(frames) * channels * static_cast<int>(sizeof(int16_t));
        sf_count_t written;
        if (options.floatOutput) {
            VemoDo_Float(ctx.get(), samples.data(), floats.data(), bytes);
            // 32768 is full scale; dividing by a power of two is exact.
            const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
            for (size_t i = 0; i < n; ++i) floats[i] *= 1.0f / 32768.0f;
            written = sf_writef_float(out.get(), floats.data(), frames);
        } else {
            VemoDo(ctx.get(), samples.data(), bytes);
            written = sf_writef_short(out.get(), samples.data(), frames);
        }
        if (written != frames)
            Fail(kExitOutput, output + ": write failed: " + SfMessage(out.get()));
        done += frames;
        progress.Update(done);
    }
    if (sf_error(in.get()) != SF_ERR_NO_ERROR)
        Fail(kExitInput, input + ": read failed: " + SfMessage(in.get()));
    // Closing writes the final header; its errors count as much as any.
    const std::string pending = sf_error(out.get()) != SF_ERR_NO_ERROR ? SfMessage(out.get()) : "";
    const int closed = sf_close(out.release());
    if (closed != 0 || !pending.empty())
        Fail(kExitOutput, output + ": write failed: " +
                              (pending.empty() ? std::string(sf_error_number(closed)) : pending));
    file.Commit();
    progress.Finish();
}

}  // namespace vemo_eq
