/*
 * Decides how an output is written: container, sample type, encoder and size limit, starting from
 * one constant table of names. ChooseOutputFormat drives the steps in a fixed order: PickFormat
 * settles the container, PickKind the samples, CheckHolds tests the pair against the channels and
 * rate, and only then are the libsndfile bits put together. Each step relies on the one before,
 * and a combination that cannot work ends in Fail with a usage message. The other public functions
 * answer questions about format names and tidy message text. Nothing here keeps state between
 * calls.
 */
#include "formats.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "encoders.h"
#include "failure.h"
#include "settings.h"

namespace vemo_eq {

namespace {

// One row per accepted name, so a format with two spellings has two rows. Row order matters:
// FindByMajor returns the first match, which makes "aiff", not "aifc", the row for an AIFF input.
struct FormatEntry {
    const char* name;
    int major;
    int subtype;     // of 16-bit output; 0: 16-bit PCM
    bool streams;    // can be written to a pipe
    int endian = 0;  // SF_ENDIAN_*, 0: the format's own
};

// Names for --format and the output extensions that pick a format. SD2 is
// not here: libsndfile writes it only with a resource fork, by file name.
const FormatEntry FORMATS[] = {
    {"wav", SF_FORMAT_WAV, 0, true},
    {"wave", SF_FORMAT_WAV, 0, true},
    {"wavex", SF_FORMAT_WAVEX, 0, false},
    {"aiff", SF_FORMAT_AIFF, 0, false},
    {"aif", SF_FORMAT_AIFF, 0, false},
    // libsndfile writes AIFF-C when the samples are little-endian ('sowt').
    {"aifc", SF_FORMAT_AIFF, 0, false, SF_ENDIAN_LITTLE},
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
    // tolower is undefined for negative values other than EOF, so bytes above 127 go through
    // unsigned char first.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const FormatEntry* FindFormat(const std::string& name) {
    // Only the argument is lowered, so names in FORMATS must be lower case to be found. The
    // returned pointer is into that constant table and stays valid.
    const std::string key = Lower(name);
    for (const FormatEntry& f : FORMATS)
        if (key == f.name) return &f;
    return nullptr;
}

// Ogg is the one container here with several codecs, so only there must the subtype match too. Ogg
// holding anything but Vorbis or Opus gives null, which ChooseOutputFormat refuses unless a name
// chose the format.
const FormatEntry* FindByMajor(int major, int subtype) {
    for (const FormatEntry& f : FORMATS)
        if (f.major == major && (major != SF_FORMAT_OGG || f.subtype == subtype)) return &f;
    return nullptr;
}

std::string Extension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t dot = path.find_last_of('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension, while
    // "a.b/c.tar.flac" gives "flac".
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    if (dot == (slash == std::string::npos ? 0 : slash + 1)) return "";  // ".hidden"
    return path.substr(dot + 1);
}

std::string MajorName(int format) {
    // Opus and Vorbis are told apart by subtype first, because both share the Ogg container and
    // the lookup below sees only the container bits.
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) return "Opus";
    if ((format & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS) return "Ogg Vorbis";
    SF_FORMAT_INFO info;
    std::memset(&info, 0, sizeof info);
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) {
        const std::string name = info.name;  // "FLAC (Free Lossless Audio Codec)"
        // Without " (" in the name, find gives npos and substr keeps the whole name.
        return name.substr(0, name.find(" ("));
    }
    return "this format";
}

bool IsLossy(int subtype) {
    return subtype == SF_FORMAT_VORBIS || subtype == SF_FORMAT_OPUS ||
           subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
           subtype == SF_FORMAT_MPEG_LAYER_III;
}

// Leaves out second spellings of a format already listed, to keep the message short; --format
// still accepts them.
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

// Each prefix is tried once, and only at the very start of the text. Trailing dots, spaces and
// newlines go in any mix: "Error : bad. \n" becomes "bad".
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
    if (!f) return "";
    // Other names are their own extension, in lower case: "AIFC" gives "aifc".
    return f->major == SF_FORMAT_WAVEX ? "wav" : Lower(name);  // WAVEX files are .wav files
}

namespace {

// The format an output is written in, and where that came from.
struct Choice {
    // Null when the input's format is not in FORMATS and nothing else chose one;
    // ChooseOutputFormat tests for that before using it.
    const FormatEntry* entry = nullptr;
    // A subtype of 0 leaves the sample type to PickKind; any other value fixes the codec.
    int major = 0, subtype = 0;
    std::string what;  // "from its extension"
};

// Starts from the input's format and lets --format, or failing that a known extension, replace it.
// The input's own WAVEX header is considered last, and only without --format.
Choice PickFormat(const OutputPlace& place, const FileOptions& options, int inputFormat,
                  int channels) {
    const int inSub = inputFormat & SF_FORMAT_SUBMASK;
    Choice c;
    c.entry = FindByMajor(inputFormat & SF_FORMAT_TYPEMASK, inSub);
    c.major = inputFormat & SF_FORMAT_TYPEMASK;
    // Kept for the label in the message when no row matches; a row's own subtype replaces it
    // below.
    c.subtype = IsLossy(inSub) ? inSub : 0;
    c.what = "like the input";
    const std::string ext = Extension(place.path);
    if (!options.format.empty()) {
        c.entry = FindFormat(options.format);  // checked when parsing
        c.what = "from --format " + options.format;
    } else if (const FormatEntry* byName = FindFormat(ext)) {
        c.entry = byName;
        c.what = "from its extension";
    } else if (!ext.empty() && !place.stream) {
        // A file called out.xyz stops here instead of silently getting the input's format. A
        // stream's unknown extension, or a name with none, falls through and keeps it.
        Fail(ExitCode::Usage, place.shown + ": '." + ext +
                                  "' is not the extension of a format vemo-eq writes (" +
                                  FormatNames() + "); name one with --format NAME");
    }
    // The row wins over the input's bits. An MPEG Layer II input, matched by container alone, is
    // therefore written as Layer III.
    if (c.entry) {
        c.major = c.entry->major;
        c.subtype = c.entry->subtype;
    }
    // A .wav name does not tell WAV from WAVEX: a WAVEX input keeps the
    // extensible header where it carries more than two channels' layout,
    // and becomes a WAV stream on a pipe.
    const bool wavex = (inputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX;
    if (wavex && options.format.empty()) {
        // The table marks WAVEX as not streamable, so without this switch ChooseOutputFormat would
        // refuse the pipe.
        if (place.pipe && c.major == SF_FORMAT_WAVEX) c.major = SF_FORMAT_WAV;
        // Six channels into out.wav become WAVEX; two channels stay plain WAV.
        if (!place.pipe && c.major == SF_FORMAT_WAV && channels > 2) c.major = SF_FORMAT_WAVEX;
        c.entry = FindByMajor(c.major, c.subtype);
    }
    return c;
}

// Asks libsndfile whether it can write this container and subtype with these channels and this
// rate. The format must include a subtype, so callers combine both first.
bool Holds(int format, int channels, int rate) {
    SF_INFO check;
    std::memset(&check, 0, sizeof check);
    check.channels = channels;
    check.samplerate = rate;
    check.format = format;
    return sf_format_check(&check) != 0;
}

// The formats vemo-eq writes that hold samples of `subtype`, for a message.
std::string NamesHolding(int subtype, int channels, int rate) {
    std::string names;
    // Rows with a fixed codec or byte order are passed over, as are WAVEX and second spellings, so
    // each format is offered under one name.
    for (const FormatEntry& f : FORMATS)
        if (f.subtype == 0 && f.endian == 0 && f.major != SF_FORMAT_WAVEX &&
            std::strcmp(f.name, "wave") != 0 && std::strcmp(f.name, "aif") != 0 &&
            std::strcmp(f.name, "snd") != 0 && std::strcmp(f.name, "ircam") != 0 &&
            std::strcmp(f.name, "iff") != 0 && std::strcmp(f.name, "sph") != 0 &&
            Holds(f.major | subtype, channels, rate))
            names += (names.empty() ? "" : ", ") + std::string(f.name);
    return names;
}

int SubtypeOf(SampleKind kind) {
    switch (kind) {
        case SampleKind::Pcm24: return SF_FORMAT_PCM_24;
        case SampleKind::Pcm32: return SF_FORMAT_PCM_32;
        case SampleKind::Float: return SF_FORMAT_FLOAT;
        case SampleKind::Double: return SF_FORMAT_DOUBLE;
        default: return SF_FORMAT_PCM_16;
    }
}

// What the input's samples are: more than 16 bits keep their depth where
// the output holds it; anything else is 16-bit output.
SampleKind InputKind(int inputFormat) {
    // There is no 20-bit kind, so 20-bit ALAC goes up to 24 bits rather than losing four. Lossy
    // inputs and those of 8 bits land in the default.
    switch (inputFormat & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_PCM_24:
        case SF_FORMAT_DWVW_24:
        case SF_FORMAT_ALAC_20:
        case SF_FORMAT_ALAC_24: return SampleKind::Pcm24;
        case SF_FORMAT_PCM_32:
        case SF_FORMAT_ALAC_32: return SampleKind::Pcm32;
        case SF_FORMAT_FLOAT: return SampleKind::Float;
        case SF_FORMAT_DOUBLE: return SampleKind::Double;
        default: return SampleKind::Pcm16;
    }
}

// --float and --bits choose; otherwise the input's kind, or the deepest the
// output holds below it (a float master into FLAC: 24 bits).
SampleKind PickKind(const Choice& c, const OutputPlace& place, const FileOptions& options,
                    int inputFormat, int channels, int rate, const std::string& label) {
    SampleKind asked = SampleKind::Pcm16;
    std::string option;
    // --float wins if --bits is set as well. A request for 16 bits leaves option empty and is
    // handled further down.
    if (options.floatOutput) {
        asked = SampleKind::Float;
        option = "--float";
    } else if (options.bits == 24 || options.bits == 32) {
        asked = options.bits == 24 ? SampleKind::Pcm24 : SampleKind::Pcm32;
        option = "--bits " + std::to_string(options.bits);
    }
    if (!option.empty()) {
        // An explicit request is met exactly or refused, never lowered. A lossy codec has no such
        // sample type, so it refuses each of these requests.
        if (c.subtype != 0 || !Holds(c.major | SubtypeOf(asked), channels, rate))
            Fail(ExitCode::Usage, option + ": " + place.shown + " is " + label + " (" + c.what +
                                      "), which cannot hold " + SampleKindName(asked) +
                                      " samples; write " +
                                      NamesHolding(SubtypeOf(asked), channels, rate));
        return asked;
    }
    // For a lossy codec this value does not reach the format bits: ChooseOutputFormat uses the
    // codec's subtype instead.
    if (c.subtype != 0 || options.bits == 16) return SampleKind::Pcm16;  // lossy, or asked
    // Steps down until the output holds the kind: Double, Float, Pcm24, Pcm16, or Pcm32, Pcm24,
    // Pcm16. Floats skip Pcm32 even where the output could hold it. Each step is strictly lower,
    // so the loop ends.
    for (SampleKind kind = InputKind(inputFormat); kind != SampleKind::Pcm16;) {
        if (Holds(c.major | SubtypeOf(kind), channels, rate)) return kind;
        kind = kind == SampleKind::Double                               ? SampleKind::Float
               : kind == SampleKind::Float || kind == SampleKind::Pcm32 ? SampleKind::Pcm24
                                                                        : SampleKind::Pcm16;
    }
    // Not tested here. Too many channels make each test above fail as well, so such audio arrives
    // as Pcm16 and CheckHolds rejects it.
    return SampleKind::Pcm16;
}

// The most channels a format takes at `rate` (1 to 1024), or 0.
int MostChannels(int format, int rate) {
    // Doubles to find the largest power of two that holds, then adds ever smaller halves. For a
    // limit of 6: 1, 2 and 4 hold, 8 fails, 4 + 2 holds, 6 + 1 fails. This relies on a format that
    // takes N channels taking fewer too.
    int most = 0;
    for (int channels = 1; channels <= 1024; channels *= 2)
        if (Holds(format, channels, rate)) most = channels;
    if (most == 0) return 0;
    for (int step = most / 2; step > 0; step /= 2)
        if (Holds(format, most + step, rate)) most += step;
    return most;
}

// Opus's and MP3's rates, and the channels a format takes, named where the audio
// does not fit.
void CheckHolds(const Choice& c, const OutputPlace& place, SampleKind kind, int channels, int rate,
                const std::string& label) {
    // Byte order is not part of this test; ChooseOutputFormat adds it afterwards.
    const int format = c.major | (c.subtype ? c.subtype : SubtypeOf(kind));
    bool fits = Holds(format, channels, rate);
    std::string accepts;
    if (c.subtype == SF_FORMAT_OPUS) {
        fits = fits && std::find(std::begin(OPUS_RATES), std::end(OPUS_RATES), rate) !=
                           std::end(OPUS_RATES);
        accepts = "; Opus takes 8000, 12000, 16000, 24000 and 48000 Hz (write flac or ogg)";
    } else if (c.subtype == SF_FORMAT_MPEG_LAYER_III && fits) {
        // Reached only when libsndfile's check passed. If that check refuses the channels, accepts
        // stays empty and the channel hint below applies.
        fits = std::find(std::begin(MP3_RATES), std::end(MP3_RATES), rate) != std::end(MP3_RATES);
        accepts = "; MP3 takes 8000 to 48000 Hz (write flac or ogg)";
    }
    if (!fits && accepts.empty()) {
        // A result of 0 means that not even mono fits at this rate, so the message gets no channel
        // hint. With a limit of 8, ten channels read "takes 1 to 8 channels".
        const int most = MostChannels(format, rate);
        if (most == 1)
            accepts = "; " + label + " takes only mono audio";
        else if (most > 1 && channels > most)
            accepts = "; " + label + " takes 1 " + (most == 2 ? "or " : "to ") +
                      std::to_string(most) + " channels";
    }
    if (!fits)
        Fail(ExitCode::Usage, place.shown + ": " + label + " (" + c.what + ") cannot hold " +
                                  SampleKindName(kind) + " " + Layout(channels, rate) + accepts);
}

}  // namespace

OutputFormat ChooseOutputFormat(const OutputPlace& place, const FileOptions& options,
                                int inputFormat, int channels, int rate) {
    const Choice c = PickFormat(place, options, inputFormat, channels);
    OutputFormat format;
    // Made before the entry is tested, because the refusal below needs a name for a format that
    // has no row.
    format.label = MajorName(c.major | c.subtype);
    if (!c.entry)
        Fail(ExitCode::Usage, place.shown + ": " + format.label +
                                  " (like the input) is not a format "
                                  "vemo-eq writes; choose one with --format NAME");
    if (place.pipe && !c.entry->streams)
        Fail(ExitCode::Usage, place.shown + ": " + format.label + " (" + c.what +
                                  ") cannot be written to a pipe; formats that can: " +
                                  StreamingNames() + " (--format NAME)");
    // Must come after the entry and pipe checks and before CheckHolds, which tests the kind chosen
    // here.
    format.kind = PickKind(c, place, options, inputFormat, channels, rate, format.label);
    CheckHolds(c, place, format.kind, channels, rate, format.label);
    // For "aifc" with 16-bit samples this is AIFF, PCM_16 and the little-endian flag together.
    format.sf = c.major | (c.subtype ? c.subtype : SubtypeOf(format.kind)) | c.entry->endian;
    format.lossy = IsLossy(c.subtype);
    // Includes a WAVEX input that PickFormat turned into WAV for the pipe. Such output also gets
    // no size limit below.
    format.ownWav = place.pipe && c.major == SF_FORMAT_WAV;
    // Needs the finished sf bits, so it follows them.
    format.encoder = ChooseEncoder(place.shown, options, format.sf, format.label, rate, channels);
    // The header's sizes are 32 bits; leave room for the header itself.
    if (!format.ownWav && (c.major == SF_FORMAT_WAV || c.major == SF_FORMAT_WAVEX ||
                           c.major == SF_FORMAT_AIFF || c.major == SF_FORMAT_SVX))
        format.maxSampleBytes = int64_t{0xFFFFFFFF} - (int64_t{1} << 20);
    // A limited format now has 4294967295 - 1048576 = 4293918719 bytes: at 4 bytes a frame (16-bit
    // stereo) and 48000 Hz, a little over six hours. The others keep 0, no limit.
    return format;
}

}  // namespace vemo_eq
