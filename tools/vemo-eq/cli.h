// Shared pieces of the vemo-eq command-line tool.
#ifndef VEMO_EQ_CLI_H
#define VEMO_EQ_CLI_H

#include <cstdint>
#include <string>
#include <vector>

#include "interface/level_scale.h"

namespace vemo_eq {

// Exit statuses. Every failure prints one line on stderr first.
enum class ExitCode : int {
    Ok = 0,
    Internal = 1,  // the library refused a context, out of memory
    Usage = 2,     // bad command line: unknown option, bad value, unusable format
    Input = 3,     // the input file: missing, unreadable, unsupported
    Output = 4,    // an output file: cannot be written, is the input
};

// Thrown to stop with a message and an exit status; main() prints it (an
// empty message: already reported).
struct Failure {
    ExitCode code;
    std::string message;
};
[[noreturn]] void Fail(ExitCode code, const std::string& message);
// The reader of a stream output went away (`vemo-eq in.wav - | head`):
// main() ends the process by SIGPIPE without a message, as a tool writing
// to a closed pipe does.
[[noreturn]] void FailBrokenPipe();
bool IsBrokenPipe(const Failure& failure);

// The equalizer settings shared by every command.
struct EqSettings {
    int bands = 10;   // 10, 15, 25 or 31
    int preset = -1;  // 0..4, or -1 for all bands at 0 dB
    double preampDb = 0.0;
    std::vector<double> levels;  // lowest band first, at most `bands`
    // --target: the response wanted at each band centre, dB measured, in
    // place of the preset, --preamp and --levels (target.h finds the levels
    // for the rate that runs); --target-preamp: added to every target.
    std::vector<double> targetDb;
    double targetPreampDb = 0.0;
    bool printLevels = false;  // --print-levels: say the levels that run
};

// Limit of the levels the tool accepts, either way: the range of every layer
// (vemo::LEVEL_MAX, see docs/lv2.md, "Level range").
constexpr double MAX_LEVEL_DB = vemo::LEVEL_MAX;

// The level each band is asked for: the preset's level by position (0 dB
// beyond its fifteen), replaced by --levels where given.
std::vector<double> RequestedLevels(const EqSettings& eq, int bands);

// "10 bands, 44100 Hz, preset 4, preamp -3 dB, levels 3,0,-2"
std::string DescribeSettings(const EqSettings& eq, int bands, int rate);

// Formats a number the short way: 3, -2.5, 0.25.
std::string FormatNumber(double value);

constexpr int DEFAULT_BLOCK = 4096;
constexpr int MAX_BLOCK = 1 << 20;
// Blocks in flight between reading, equalizing and writing.
constexpr int DEFAULT_BUFFERS = 8;
constexpr int MAX_BUFFERS = 1024;

// How a file is equalized.
struct FileOptions {
    bool floatOutput = false;  // 32-bit float samples from the float path
    int blockFrames = DEFAULT_BLOCK;
    bool quiet = false;
    std::string format;     // output format name; empty: from the extension
    bool resample = false;  // rates the library does not take: convert and back
    int buffers = DEFAULT_BUFFERS;
    // Reading, equalizing and writing on three threads. Off, or for an input
    // that fits in one block, the same stages take turns on the calling
    // thread (for in-process callers that run many tiny files, such as the
    // fuzz target); the output is the same.
    bool threads = true;
};

// Equalizes INPUT into OUTPUT ("-" for standard input or output); throws
// Failure.
void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options);

// Measures the magnitude response of the engine with these settings.
struct Response {
    int rate = 0;
    int bands = 0;           // bands the library runs
    std::vector<double> hz;  // log-spaced, 20 Hz to rate / 2
    std::vector<double> db;
};
Response MeasureResponse(const EqSettings& eq, int rate);
// The response as an SVG picture, and as frequency,dB rows.
std::string ResponseSvg(const Response& response, const EqSettings& eq);
std::string ResponseCsv(const Response& response);

}  // namespace vemo_eq

#endif
