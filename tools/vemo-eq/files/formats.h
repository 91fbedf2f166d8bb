// The output formats: names for --format and extensions, and how a format
// is chosen and checked for an output.
#ifndef VEMO_EQ_FORMATS_H
#define VEMO_EQ_FORMATS_H

#include <cstdint>
#include <string>

#include "encoders.h"
#include "samples.h"

namespace vemo_eq {

struct FileOptions;

// The format of one output, as libsndfile's SF_FORMAT_* bits.
struct OutputFormat {
    int sf = 0;
    std::string label;  // "FLAC", "Opus"
    SampleKind kind = SampleKind::Pcm16;
    bool lossy = false;   // written from floats (MP3, Opus, Vorbis)
    bool ownWav = false;  // WAV to a pipe: written by our stream writer
    Encoder encoder;      // bitrate, FLAC level
    // Bytes of samples the format's 32-bit sizes can hold (WAV, AIFF: about
    // 4 GB; libsndfile wraps them around beyond), or 0: no such limit.
    int64_t maxSampleBytes = 0;
};

// The output `shown` (its name in messages) and how it is written.
struct OutputPlace {
    std::string shown;
    std::string path;     // for its extension; "" for standard output
    bool stream = false;  // a device, FIFO or standard output: named by the system
    bool pipe = false;    // cannot seek back
};

// Picks the format of an output: --format, else the extension of its path,
// else (no extension, or a stream's unknown one) the input's format; and
// its samples: --float, --bits, else the input's where the format holds
// them. Throws Failure (ExitCode::Usage) when the format cannot hold the
// audio, naming what it accepts, or when a file's extension names no
// format.
OutputFormat ChooseOutputFormat(const OutputPlace& place, const FileOptions& options,
                                int inputFormat, int channels, int rate);

// "OUT: WAV holds at most 4 GB of samples; write rf64, ..."
std::string TooLargeMessage(const std::string& output, const OutputFormat& format);

// The names --format accepts, comma separated; and a check of one.
std::string FormatNames();
bool IsFormatName(const std::string& name);
// The extension of --format's name for batch outputs ("flac"), or "".
std::string FormatExtension(const std::string& name);

// libsndfile's message without its decorations: "System error : File too
// large." becomes "File too large".
std::string SndfileMessage(const std::string& raw);

}  // namespace vemo_eq

#endif
