#include "formats.h"

#include <sndfile.h>

#include <cctype>
#include <cstring>

#include "failure.h"
#include "settings.h"

namespace vemo_eq {

namespace {

struct FormatEntry {
    const char* name;
    int major;
    int subtype;   // of 16-bit output; 0: 16-bit PCM
    bool streams;  // can be written to a pipe
};

// Names for --format and the output extensions that pick a format. SD2 is
// not here: libsndfile writes it only with a resource fork, by file name.
const FormatEntry FORMATS[] = {
    {"wav", SF_FORMAT_WAV, 0, true},
    {"wave", SF_FORMAT_WAV, 0, true},
    {"wavex", SF_FORMAT_WAVEX, 0, false},
    {"aiff", SF_FORMAT_AIFF, 0, false},
    {"aif", SF_FORMAT_AIFF, 0, false},
    {"aifc", SF_FORMAT_AIFF, 0, false},
    {"flac", SF_FORMAT_FLAC, 0, true},
    {"ogg", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"oga", SF_FORMAT_OGG, SF_FORMAT_VORBIS, true},
    {"opus", SF_FORMAT_OGG, SF_FORMAT_OPUS, true},
    {"mp3", SF_FORMAT_MPEG, SF_FORMAT_MPEG_LAYER_III, true},
    {"caf", SF_FORMAT_CAF, 0, false},
    {"w64", SF_FORMAT_W64, 0, false},
    {"rf64", SF_FORMAT_RF64, 0, false},
    {"au", SF_FORMAT_AU, 0, true},
    {"snd", SF_FORMAT_AU, 0, true},
    {"voc", SF_FORMAT_VOC, 0, false},
    {"paf", SF_FORMAT_PAF, 0, true},
    {"sf", SF_FORMAT_IRCAM, 0, true},
    {"ircam", SF_FORMAT_IRCAM, 0, true},
    {"iff", SF_FORMAT_SVX, 0, false},
    {"svx", SF_FORMAT_SVX, 0, false},
    {"mat", SF_FORMAT_MAT5, 0, false},
    {"pvf", SF_FORMAT_PVF, 0, true},
    {"htk", SF_FORMAT_HTK, 0, false},
    {"avr", SF_FORMAT_AVR, 0, true},
    {"nist", SF_FORMAT_NIST, 0, false},
    {"sph", SF_FORMAT_NIST, 0, false},
};

// Opus takes only these rates.
const int OPUS_RATES[] = {8000, 12000, 16000, 24000, 48000};
// And MP3 these (MPEG-1, 2 and 2.5), which libsndfile's format check lets
// through to fail when the file is opened.
const int MP3_RATES[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const FormatEntry* FindFormat(const std::string& name) {
    const std::string key = Lower(name);
    for (const FormatEntry& f : FORMATS)
        if (key == f.name) return &f;
    return nullptr;
}

const FormatEntry* FindByMajor(int major, int subtype) {
    for (const FormatEntry& f : FORMATS)
        if (f.major == major && (major != SF_FORMAT_OGG || f.subtype == subtype)) return &f;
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
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return "Opus";
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return "Ogg Vorbis";
    SF_FORMAT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        const std::string name = info.name;  // "FLAC (Free Lossless Audio Codec)"
        return name.substr(0, name.find(" ("));
    }
    return "this format";
}

bool IsLossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

std::string StreamingNames() {
    std::string names;
    for (const FormatEntry& f : FORMATS)
        if (f.streams && std::strcmp(f.name, "wave") != 0 && std::strcmp(f.name, "oga") != 0 &&
            std::strcmp(f.name, "snd") != 0 && std::strcmp(f.name, "sf") != 0)
            names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

std::string Layout(int channels, int rate) {
    const std::string ch = channels == 1   ? "mono"
                           : channels == 2 ? "stereo"
                                           : std::to_string(channels) + "-channel";
    return ch + " audio at " + std::to_string(rate) + " Hz";
}

}  // namespace

std::string TooLargeMessage(const std::string& output, const OutputFormat& format) {
    return output + ": " + format.label +
           " holds at most 4 GB of samples; write rf64, w64, caf or flac (--format NAME)";
}

std::string SndfileMessage(const std::string& raw) {
    std::string why = raw;
    for (const char* prefix : {"System error : ", "Error : "})
        if (why.rfind(prefix, 0) == 0) why.erase(0, std::strlen(prefix));
    while (!why.empty() && (why.back() == '.' || why.back() == ' ' || why.back() == '\n'))
        why.pop_back();
    return why;
}

std::string FormatNames() {
    std::string names;
    for (const FormatEntry& f : FORMATS) names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

bool IsFormatName(const std::string& name) { return FindFormat(name) != nullptr; }

std::string FormatExtension(const std::string& name) {
    const FormatEntry* f = FindFormat(name);
    return f ? Lower(name) : "";
}

OutputFormat ChooseOutputFormat(const std::string& output, const std::string& path,
                                const FileOptions& options, int inputFormat, int channels, int rate,
                                bool pipe) {
    const int inSub = inputFormat & SF_FORMAT_SUBMASK;
    const FormatEntry* entry = FindByMajor(inputFormat & SF_FORMAT_TYPEMASK, inSub);
    int major = inputFormat & SF_FORMAT_TYPEMASK;
    int subtype = IsLossy(inSub) ? inSub : 0;
    std::string what = "like the input";
    if (!options.format.empty()) {
        entry = FindFormat(options.format);  // checked when parsing
        what = "from --format " + options.format;
    } else if (const FormatEntry* byName = FindFormat(Extension(path))) {
        entry = byName;
        what = "from its extension";
    }
    if (entry) {
        major = entry->major;
        subtype = entry->subtype;
    }
    // A .wav name does not tell WAV from WAVEX: a WAVEX input keeps the
    // extensible header where it carries more than two channels' layout,
    // and becomes a WAV stream on a pipe.
    const bool wavex = (inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    if (wavex && options.format.empty()) {
        if (pipe && major == SF_FORMAT_WAVEX) major = SF_FORMAT_WAV;
        if (!pipe && major == SF_FORMAT_WAV && channels > 2) major = SF_FORMAT_WAVEX;
        entry = FindByMajor(major, subtype);
    }
    OutputFormat format;
    format.label = MajorName(major | subtype);
    if (!entry)
        Fail(ExitCode::Usage, output + ": " + format.label +
                                  " (like the input) is not a format "
                                  "vemo-eq writes; choose one with --format NAME");
    if (pipe && (!entry || !entry->streams))
        Fail(ExitCode::Usage, output + ": " + format.label + " (" + what +
                                  ") cannot be written to a pipe; formats that can: " +
                                  StreamingNames() + " (--format NAME)");
    SF_INFO check;
    std::memset(&check, 0, sizeof check);
    check.channels = channels;
    check.samplerate = rate;
    if (options.floatOutput) {
        check.format = major | SF_FORMAT_FLOAT;
        if (!sf_format_check(&check))
            Fail(ExitCode::Usage, "--float: " + output + " is " + format.label + " (" + what +
                                      "), which cannot hold 32-bit float samples; write wav, "
                                      "aiff, caf, w64, rf64 or au");
    } else {
        check.format = major | (subtype ? subtype : SF_FORMAT_PCM_16);
        bool fits = sf_format_check(&check) != 0;
        std::string accepts;
        if (subtype == SF_FORMAT_OPUS) {
            fits = false;
            for (int r : OPUS_RATES) fits = fits || r == rate;
            accepts = "; Opus takes 8000, 12000, 16000, 24000 and 48000 Hz (write flac or ogg)";
        } else if (subtype == SF_FORMAT_MPEG_LAYER_III && fits) {
            fits = false;
            for (int r : MP3_RATES) fits = fits || r == rate;
            accepts = "; MP3 takes 8000 to 48000 Hz (write flac or ogg)";
        } else if (!fits && channels > 1) {
            SF_INFO mono = check;
            mono.channels = 1;
            if (sf_format_check(&mono)) accepts = "; " + format.label + " takes only mono audio";
        }
        if (!fits)
            Fail(ExitCode::Usage, output + ": " + format.label + " (" + what +
                                      ") cannot hold 16-bit " + Layout(channels, rate) + accepts);
    }
    format.sf = check.format;
    format.lossy = IsLossy(check.format & SF_FORMAT_SUBMASK);
    format.ownWav = pipe && major == SF_FORMAT_WAV;
    // The header's sizes are 32 bits; leave room for the header itself.
    if (!format.ownWav && (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX ||
                           major == SF_FORMAT_AIFF || major == SF_FORMAT_SVX))
        format.maxSampleBytes = int64_t{0xFFFFFFFF} - (int64_t{1} << 20);
    return format;
}

}  // namespace vemo_eq
