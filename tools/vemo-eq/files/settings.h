// What a run of vemo-eq is asked to do: the equalizer's settings, shared
// by every command, and how a file is equalized.
#ifndef VEMO_EQ_SETTINGS_H
#define VEMO_EQ_SETTINGS_H

#include <cstdint>
#include <string>
#include <vector>

#include "interface/level_scale.h"

namespace vemo_eq {

// The equalizer settings shared by every command.
struct EqSettings {
    int bands = 10;   // 10, 15, 25 or 31
    int preset = -1;  // 0..4, or -1 for every band at level 0
    // Levels in the library's own scale (not dB measured: see vemo.h).
    double preampDb = 0.0;
    std::vector<double> levels;  // lowest band first, at most `bands`
    // --target: the response wanted at each band centre, dB measured, in
    // place of the preset, --preamp and --levels (target.h finds the levels
    // for the rate that runs); --target-preamp: added to every target.
    std::vector<double> targetDb;
    double targetPreampDb = 0.0;
    // --curve FILE: a whole target response (curve_file.h), in place of
    // --target; --target-preamp is added to it; --fit rms: the least RMS
    // error instead of the least worst error.
    std::vector<double> curveHz, curveDb;
    std::string curveName;
    bool fitRms = false;
    bool printLevels = false;  // --print-levels: say the levels that run
};

// The levels are found by the matching component: --target or --curve.
bool Matched(const EqSettings& eq);

// Limit of the levels the tool accepts, either way: the range of every layer
// (vemo::LEVEL_MAX, see docs/lv2.md, "Level range").
constexpr double MAX_LEVEL_DB = vemo::LEVEL_MAX;

// The level each band is asked for: the preset's level by position (0 dB
// beyond its fifteen), replaced by --levels where given.
std::vector<double> RequestedLevels(const EqSettings& eq, int bands);

// "10 bands, 44100 Hz, preset 4, preamp -3, levels 3,0,-2" (levels in the
// library's scale; with --target: "..., target preamp -3 dB, targets 6,0")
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
    // Integer samples of 16, 24 or 32 bits; 0: the input's where the output
    // format holds them (more than 16 bits from the float path, scaled and
    // rounded), else 16.
    int bits = 0;
    // The input is scaled by this many dB before it is reduced to 16 bits
    // (then the output is not the library's exact output of the file); 0:
    // not scaled.
    double gainDb = 0.0;
    int bitrateKbps = 0;   // MP3, Opus, Vorbis output; 0: the encoder's default
    int compression = -1;  // FLAC output, 0 to 8; -1: 5, flac's default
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
    // After the output takes its name, the terminating signals stay blocked
    // in the calling thread (vemo-eq: a signal then waits until the process
    // is done, so a run ends with the new output and success); otherwise
    // its signal mask is restored.
    bool holdSignals = false;
    bool noClobber = false;  // never replace an existing output file
};

}  // namespace vemo_eq

#endif
