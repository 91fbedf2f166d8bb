// Shared pieces of the vemo-eq command-line tool.
#ifndef VEMO_EQ_CLI_H
#define VEMO_EQ_CLI_H

#include <cstdint>
#include <string>
#include <vector>

namespace vemo_eq {

// Exit statuses. Every failure prints one line on stderr first.
enum ExitCode {
    kExitOk = 0,
    kExitInternal = 1,  // the library refused a context, out of memory
    kExitUsage = 2,     // bad command line: unknown option, bad value
    kExitInput = 3,     // the input file: missing, unreadable, unsupported
    kExitOutput = 4,    // an output file: cannot be written, is the input
};

// Thrown to stop with a message and an exit status; main() prints it.
struct Failure {
    int code;
    std::string message;
};
[[noreturn]] void Fail(int code, const std::string& message);

// The equalizer settings shared by every command.
struct EqSettings {
    int bands = 10;             // 10, 15, 25 or 31
    int preset = -1;            // 0..4, or -1 for all bands at 0 dB
    double preampDb = 0.0;
    std::vector<double> levels; // lowest band first, at most `bands`
};

// Limits of the levels the tool accepts, dB: the LV2 plugin's range (see
// docs/lv2.md, "Level range").
constexpr double kMaxLevelDb = 20.0;

// The level each band is asked for: the preset's level by position (0 dB
// beyond its fifteen), replaced by --levels where given.
std::vector<double> RequestedLevels(const EqSettings& eq, int bands);

// "10 bands, 44100 Hz, preset 4, preamp -3 dB, levels 3,0,-2"
std::string DescribeSettings(const EqSettings& eq, int bands, int rate);

// Formats a number the short way: 3, -2.5, 0.25.
std::string FormatNumber(double value);

// How a file is equalized.
struct FileOptions {
    bool floatOutput = false;  // 32-bit float samples from the float path
    int blockFrames = 4096;
    bool quiet = false;
    std::string format;        // output format name; empty: from the extension
};

constexpr int kDefaultBlock = 4096;
constexpr int kMaxBlock = 1 << 20;

// Equalizes INPUT into OUTPUT; throws Failure.
void EqualizeFile(const std::string& input, const std::string& output, const EqSettings& eq,
                  const FileOptions& options);

// The output format names --format accepts, comma separated.
std::string FormatNames();
bool IsFormatName(const std::string& name);

// Measures the magnitude response of the engine with these settings.
struct Response {
    int rate = 0;
    int bands = 0;               // bands the library runs
    std::vector<double> hz;      // log-spaced, 20 Hz to rate / 2
    std::vector<double> db;
};
Response MeasureResponse(const EqSettings& eq, int rate);

// Writes the response as an SVG picture / as CSV; both throw Failure.
void WriteResponseSvg(const std::string& path, const Response& response, const EqSettings& eq);
void WriteResponseCsv(const std::string& path, const Response& response);

// Writes a generated test signal (a chord with some noise) as a 16-bit WAV.
void WriteDemoSignal(const std::string& path, int rate, int channels, double seconds);

}  // namespace vemo_eq

#endif
