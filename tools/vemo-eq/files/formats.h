// The output formats: names for --format and extensions, and how a format
// is chosen and checked for an output.
#ifndef VEMO_EQ_FORMATS_H
#define VEMO_EQ_FORMATS_H

#include <cstdint>
#include <string>

namespace vemo_eq {

struct FileOptions;

// The format of one output, as libsndfile's SF_FORMAT_* bits.
struct OutputFormat {
    int sf = 0;
    std::string label;    // "FLAC", "Opus"
    bool lossy = false;   // written from floats (MP3, Opus, Vorbis)
    bool ownWav = false;  // WAV to a pipe: written by our stream writer
    // Bytes of samples the format's 32-bit sizes can hold (WAV, AIFF: about
    // 4 GB; libsndfile wraps them around beyond), or 0: no such limit.
    int64_t maxSampleBytes = 0;
};

// Picks the format of the output `shown` (its name in messages): --format,
// else the extension of `path` (empty for standard output), else the
// input's format. `pipe`: the output cannot seek back. Throws Failure
// (ExitCode::Usage) when the format cannot hold the audio, naming what it
// accepts.
OutputFormat ChooseOutputFormat(const std::string& shown, const std::string& path,
                                const FileOptions& options, int inputFormat, int channels, int rate,
                                bool pipe);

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
