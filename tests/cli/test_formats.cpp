// Every format vemo-eq writes, decoded again and compared with its WAV
// output: the lossless ones sample for sample, the lossy ones by level and
// offset. And the formats it cannot write are refused as usage errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// Writes audio through vemo-eq in each format, reads it back and compares it with samples computed
// by Reference16, so the expected result does not come from the tool under test. Formats checks
// the formats that work and FormatRefused the combinations that must fail. The later tests look at
// what surrounds the samples: conversion of float and lossy input to 16 bits, tags, encoder
// settings and file names. An EqCase serves both sides, as arguments for the tool and as settings
// for the reference. Inputs and outputs live in a TempDir of each test.
constexpr int EXIT_USAGE = 2;
// One setting for the whole format table: the container is what varies there, and Args() and
// Reference16 both start from this value.
const EqCase EQ_CASE{10, 0, -3.0, {}};

// major is the container libsndfile must recognise in the result, so a file written in another
// format than asked for fails even if its samples are right.
struct Written {
    const char* format;
    int channels;
    int rate;
    int major;
    bool lossless;
    const char* bitrate = nullptr;  // --bitrate, where the default would lose too much
};

// Shows the format and channel count in gtest's output instead of the bytes of the struct.
void PrintTo(const Written& c, std::ostream* os) { *os << c.format << "_" << c.channels; }

// Formats that hold a single channel get mono input. Ogg Vorbis and Opus share one major value
// because both use the Ogg container. HTK stores the sample period in units of 100 ns: 16000 Hz
// gives exactly 625, while 44100 Hz would give about 226.76. MP3 may appear twice because the test
// names also hold the channel count.
std::vector<Written> WrittenCases() {
    return {
        {"wav", 2, 44100, SF_FORMAT_WAV, true},
        {"wavex", 2, 44100, SF_FORMAT_WAVEX, true},
        {"aiff", 2, 44100, SF_FORMAT_AIFF, true},
        {"flac", 2, 44100, SF_FORMAT_FLAC, true},
        {"caf", 2, 44100, SF_FORMAT_CAF, true},
        {"w64", 2, 44100, SF_FORMAT_W64, true},
        {"rf64", 2, 44100, SF_FORMAT_RF64, true},
        {"au", 2, 44100, SF_FORMAT_AU, true},
        {"voc", 2, 44100, SF_FORMAT_VOC, true},
        {"paf", 2, 44100, SF_FORMAT_PAF, true},
        {"ircam", 2, 44100, SF_FORMAT_IRCAM, true},
        {"svx", 1, 44100, SF_FORMAT_SVX, true},
        {"mat", 2, 44100, SF_FORMAT_MAT5, true},
        {"pvf", 2, 44100, SF_FORMAT_PVF, true},
        {"htk", 1, 16000, SF_FORMAT_HTK, true},  // (HTK's rates are whole 100 ns periods)
        {"avr", 2, 44100, SF_FORMAT_AVR, true},
        {"nist", 2, 44100, SF_FORMAT_NIST, true},
        {"ogg", 2, 44100, SF_FORMAT_OGG, false},
        {"opus", 2, 48000, SF_FORMAT_OGG, false},
        {"mp3", 2, 44100, SF_FORMAT_MPEG, false},
        // LAME's default for mono at 22050 Hz, 32 kbps, filters off the
        // test signal's 7.3 kHz part.
        {"mp3", 1, 22050, SF_FORMAT_MPEG, false, "64"},
    };
}

// Sums in double, since a few full-scale squares of about 1.07e9 each would overflow an int. The
// vector must not be empty, or this is 0 / 0; the caller checks the size first.
double Rms(const std::vector<int16_t>& v) {
    double sum = 0;
    for (int16_t s : v) sum += static_cast<double>(s) * s;
    return std::sqrt(sum / static_cast<double>(v.size()));
}

// The constant offset of the signal, near 0 for a sum of sines. As in Rms, an empty vector is not
// allowed.
double Mean(const std::vector<int16_t>& v) {
    double sum = 0;
    for (int16_t s : v) sum += s;
    return sum / static_cast<double>(v.size());
}

// Widened to int before the absolute value: for -32768 the result is 32768, which an int16_t
// cannot hold. An empty vector gives 0.
int Peak(const std::vector<int16_t>& v) {
    int peak = 0;
    for (int16_t s : v) peak = std::max(peak, std::abs(static_cast<int>(s)));
    return peak;
}

// A music-like signal at about -14 dBFS, faded in and out: no clipping
// anywhere, no clicks for a lossy encoder to smear.
std::vector<int16_t> Moderate(int frames, int channels, int rate) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * static_cast<size_t>(channels));
    // A fixed start makes the noise, and with it the whole signal, the same on each run, so the
    // tool and the reference can be compared exactly.
    uint32_t seed = 77;
    // 20 ms in frames: 882 at 44100 Hz.
    const double fade = 0.02 * rate;
    for (int f = 0; f < frames; ++f)
        for (int ch = 0; ch < channels; ++ch) {
            // The distance to the nearer end over the fade length, held at 1. At 44100 Hz frame 0
            // gives 0, frame 441 gives 0.5, and frames from 882 on give 1 until the end comes
            // near.
            const double envelope = std::min(1.0, std::min(f, frames - 1 - f) / fade);
            // A linear congruential generator; unsigned arithmetic wraps at 2^32 by definition. It
            // steps once per sample, so each channel gets noise of its own.
            seed = seed * 1664525u + 1013904223u;
            const double t = static_cast<double>(f) / rate;
            // The channel number shifts the phase of the first sine by one radian per channel, so
            // swapped or merged channels show. The noise takes the top 24 bits, scaled to -0.5 up
            // to 0.5 and then to about ±300. The parts add up to at most 3000 + 2000 + 800 + 300 =
            // 6100, about -14.6 dBFS. The highest sine, 7300 Hz, needs a rate above 14600 Hz.
            const double s = 3000.0 * std::sin(2 * M_PI * 220.0 * t + ch) +
                             2000.0 * std::sin(2 * M_PI * 1870.0 * t) +
                             800.0 * std::sin(2 * M_PI * 7300.0 * t) +
                             (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 600.0;
            v[static_cast<size_t>(f) * static_cast<size_t>(channels) + static_cast<size_t>(ch)] =
                static_cast<int16_t>(std::lrint(envelope * s));
        }
    return v;
}

// Empty, because the test needs just the parameter.
class Formats : public ::testing::TestWithParam<Written> {};

// Lossless formats must return the reference sample for sample. Lossy ones are compared by level,
// offset and peak, measures that do not depend on where a codec's delay has moved the samples.
TEST_P(Formats, DecodeToTheWavOutput) {
    const Written& c = GetParam();
    TempDir dir;
    // Half a second, whatever the rate.
    const int frames = c.rate / 2;
    const std::vector<int16_t> input = Moderate(frames, c.channels, c.rate);
    WriteAudio(dir.Path("in.wav"), input, c.rate, c.channels);
    // The expected samples, computed directly from the input in memory without a file or the tool.
    const std::vector<int16_t> wav = Reference16(EQ_CASE, input, c.rate, c.channels);
    std::vector<std::string> args = EQ_CASE.Args();
    // The name "out" has no extension, so --format alone selects the container.
    args.insert(args.end(), {"--format", c.format, dir.Path("in.wav"), dir.Path("out")});
    if (c.bitrate) args.insert(args.begin(), {"--bitrate", c.bitrate});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Nothing but, at a rate that borrows the 44100 Hz coefficients, the
    // note of its centres.
    const bool borrowed = c.rate == 8000 || c.rate == 16000 || c.rate == 32000;
    EXPECT_EQ(Lines(r.err).size(), borrowed ? 1u : 0u) << r.err;
    if (borrowed) {
        EXPECT_NE(r.err.find("coefficients, so their centres sit at"), std::string::npos);
    }
    const Audio a = ReadAudio(dir.Path("out"));
    EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(a.info.channels, c.channels);
    EXPECT_EQ(a.info.samplerate, c.rate);
    std::vector<std::vector<int16_t>> decoded = {a.pcm};
    if (c.lossless) {
        EXPECT_TRUE(a.pcm == wav);
        // Exact equality leaves nothing for the looser checks below to add.
        return;
    }
    std::vector<int16_t> viaFfmpeg;
    int ffChannels = 0;
    // A second decoder catches files that only libsndfile would accept. Where ffmpeg cannot be
    // used, the test goes on with the first decoding and does not fail.
    if (DecodeWithFfmpeg(dir.Path("out"), &viaFfmpeg, &ffChannels)) {
        EXPECT_EQ(ffChannels, c.channels);
        decoded.push_back(viaFfmpeg);
    } else {
        std::printf("ffmpeg not available: the lossy output is decoded by libsndfile only\n");
    }
    for (const std::vector<int16_t>& d : decoded) {
        // The element's address tells which decoder it came from, so the loop variable has to
        // remain a reference.
        SCOPED_TRACE(&d == &decoded[0] ? "libsndfile" : "ffmpeg");
        // Codecs may pad or trim the ends, so the length is not compared exactly. The check also
        // keeps an almost empty decoding from passing and an empty one from reaching the divisions
        // in Rms and Mean.
        ASSERT_GT(d.size(), wav.size() / 2);
        // Half a decibel either way allows a ratio of about 0.944 to 1.059.
        EXPECT_NEAR(20 * std::log10(Rms(d) / Rms(wav)), 0.0, 0.5) << "level";
        // A constant offset of 1% of the reference's level is already too much; the level check
        // alone could miss it.
        EXPECT_LT(std::fabs(Mean(d)), 0.01 * Rms(wav)) << "offset";
        // A factor of 1.41 is about 3 dB, room for the overshoot of a lossy codec but not for
        // samples that wrapped around to the opposite sign.
        EXPECT_LT(Peak(d), 1.41 * Peak(wav)) << "peaks";
    }
}

INSTANTIATE_TEST_SUITE_P(Written, Formats, ::testing::ValuesIn(WrittenCases()),
                         [](const ::testing::TestParamInfo<Written>& p) {
                             // The channel count keeps the two MP3 rows apart, "mp3_2ch" and
                             // "mp3_1ch"; gtest requires unique names.
                             return std::string(p.param.format) + "_" +
                                    std::to_string(p.param.channels) + "ch";
                         });

// An input that is fine in itself, with options or an output name it cannot be combined with. Rate
// and channels describe the input file, as most limits depend on them.
struct Refusal {
    const char* name;
    int rate, channels;
    std::vector<std::string> options;
    const char* message;
    // Without an extension here the options decide the format; the row on unknown extensions sets
    // its own name.
    const char* output = "out";
};

void PrintTo(const Refusal& c, std::ostream* os) { *os << c.name; }

class FormatRefused : public ::testing::TestWithParam<Refusal> {};

// The message has to say what would be accepted as well as what was refused, so the expressions
// contain the allowed rates, channels or bitrates. The final listing shows that the refusal came
// before an output was left behind.
TEST_P(FormatRefused, AsAUsageErrorNamingWhatItTakes) {
    const Refusal& c = GetParam();
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), Moderate(4000, c.channels, c.rate), c.rate, c.channels);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {dir.Path("in.wav"), dir.Path(c.output)});
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, EXIT_USAGE);
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

// Several rows sit just past a limit: 9 channels where FLAC takes 8, 3 where MP3 takes 2,
// compression 9 where 8 is the highest. 192 kbps is refused because of the rate alone: at 22050 Hz
// MP3 ends at 160, while the Encoders test uses 192 at 48000 Hz with success.
INSTANTIATE_TEST_SUITE_P(
    Cases, FormatRefused,
    ::testing::Values(
        Refusal{"opus_at_44100",
                44100,
                2,
                {"--format", "opus"},
                "Opus .*cannot hold 16-bit stereo audio at 44100 Hz; Opus takes 8000, 12000, "
                "16000, 24000 and "
                "48000 Hz"},
        Refusal{"opus_at_22050", 22050, 1, {"--format", "opus"}, "Opus takes 8000, 12000"},
        Refusal{"mp3_at_96000", 96000, 2, {"--format", "mp3"}, "MP3 takes 8000 to 48000 Hz"},
        Refusal{"htk_stereo",
                44100,
                2,
                {"--format", "htk"},
                "HTK .*cannot hold 16-bit stereo audio at 44100 Hz; HTK takes only mono audio"},
        Refusal{
            "sd2_is_not_offered", 44100, 2, {"--format", "sd2"}, "--format: unknown format 'sd2'"},
        Refusal{"float_into_mp3",
                44100,
                2,
                {"--float", "--format", "mp3"},
                "cannot hold 32-bit float samples; write wav, aiff, caf"},
        // The real channel limits, not "only mono".
        Refusal{"flac_9_channels",
                44100,
                9,
                {"--format", "flac"},
                "FLAC .*cannot hold 16-bit 9-channel audio at 44100 Hz; FLAC takes 1 to 8 "
                "channels"},
        Refusal{"mp3_3_channels",
                44100,
                3,
                {"--format", "mp3"},
                "MPEG-1/2 Audio .*cannot hold 16-bit 3-channel audio at 44100 Hz; MPEG-1/2 "
                "Audio takes 1 or 2 channels"},
        // An extension that names no format is not written as WAV.
        Refusal{"unknown_extension",
                44100,
                2,
                {},
                "out.m4a: '.m4a' is not the extension of a format vemo-eq writes \\(wav, "
                ".*\\); name one with --format NAME",
                "out.m4a"},
        Refusal{"mp3_bitrate_not_in_the_list",
                44100,
                2,
                {"--format", "mp3", "--bitrate", "100"},
                "--bitrate: .* is MPEG-1/2 Audio at 44100 Hz, which takes 32, 40, .*, 256 or 320 "
                "kbps"},
        Refusal{"mp3_bitrate_at_22050",
                22050,
                1,
                {"--format", "mp3", "--bitrate", "192"},
                "at 22050 Hz, which takes 8, 16, .* or 160 kbps"},
        Refusal{"opus_bitrate_out_of_range",
                48000,
                2,
                {"--format", "opus", "--bitrate", "600"},
                "--bitrate: .* is Opus, which takes 12 to 512 kbps for 2 channels"},
        Refusal{"bitrate_for_flac",
                44100,
                2,
                {"--format", "flac", "--bitrate", "128"},
                "--bitrate: .* is FLAC, which is not compressed with a bitrate"},
        Refusal{"compression_for_mp3",
                44100,
                2,
                {"--format", "mp3", "--compression", "3"},
                "--compression: .* is MPEG-1/2 Audio; --compression is for flac outputs"},
        Refusal{"compression_9",
                44100,
                2,
                {"--format", "flac", "--compression", "9"},
                "--compression: '9' is not a FLAC level; use 0 \\(fastest\\) to 8"}),
    [](const ::testing::TestParamInfo<Refusal>& p) { return p.param.name; });

TEST(FloatInput, BecomesSixteenBitsByTheSharedRule) {
    // x * 32768, round to nearest with ties to even, saturate, NaN -> 0.
    TempDir dir;
    std::vector<float> in;
    // Dividing by 32768, a power of two, is exact in float, so these land precisely between two
    // integers. They show ties going to even: 0.5 becomes 0, 1.5 and 2.5 both become 2. Rounding
    // halves away from zero would give 1, 2 and 3.
    for (int n = -40; n < 40; ++n) in.push_back((static_cast<float>(n) + 0.5f) / 32768.0f);  // ties
    // Includes both ends of the range, where the sides differ: 1.0 scales to 32768 and saturates
    // to 32767, while -1.0 scales to -32768 and fits.
    for (float x : {0.5f, -0.5f, 0.25f, 1.0f, -1.0f, 1.5f, -2.0f, 0.999f, 1e-9f, -3e-5f,
                    12345.678f / 32768.0f})
        in.push_back(x);
    in.push_back(std::numeric_limits<float>::quiet_NaN());
    in.push_back(std::numeric_limits<float>::infinity());
    in.push_back(-std::numeric_limits<float>::infinity());
    while (in.size() < 6000) in.push_back(0.3f * std::sin(static_cast<float>(in.size()) * 0.01f));
    // The rule written out again, independent of the tool's own conversion.
    std::vector<int16_t> quantized;
    for (float x : in) {
        const double t = static_cast<double>(x) * 32768.0;
        // The order matters. NaN compares false with everything and would fall through to the
        // cast, so it is tested first. The limits come before the cast because converting a double
        // outside the range of int16_t is undefined. nearbyint follows the current rounding mode,
        // which by default is to nearest, ties to even.
        quantized.push_back(std::isnan(t)   ? 0
                            : t >= 32767.0  ? 32767
                            : t <= -32768.0 ? -32768
                                            : static_cast<int16_t>(std::nearbyint(t)));
    }
    // The same floats go into both files. Widening a float to double is exact, so one list of
    // expected samples serves both.
    for (int subtype : {SF_FORMAT_FLOAT, SF_FORMAT_DOUBLE}) {
        SCOPED_TRACE(subtype == SF_FORMAT_FLOAT ? "float" : "double");
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 1;
        info.format = SF_FORMAT_WAV | subtype;
        SNDFILE* f = sf_open(dir.Path("in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
        sf_writef_float(f, in.data(), static_cast<sf_count_t>(in.size()));
        sf_close(f);
        const EqCase eq{10, 2, 0.0, {}};
        std::vector<std::string> args = eq.Args();
        // Asks for 16-bit output so that the result can be compared directly with what Reference16
        // returns.
        args.insert(args.end(), {"-q", "--bits", "16", dir.Path("in.wav"), dir.Path("out.wav")});
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(ReadAudio(dir.Path("out.wav")).pcm == Reference16(eq, quantized, 48000, 1));
    }
}

TEST(LossyInput, DecodedBeyondFullScaleSaturatesByTheSharedRule) {
    // A full-scale square wave through a lossy encoder decodes to peaks
    // beyond full scale; they must saturate, not wrap around.
    TempDir dir;
    const int rate = 48000;
    std::vector<float> square(24000);
    // The sign changes every 50 samples, a period of 100, which is 480 Hz at this rate. The steep
    // edges are what make a lossy codec overshoot.
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 50) % 2 == 0 ? 0.999f : -0.999f;
    // One lossy input: its file name and the container and codec libsndfile is to write.
    struct Lossy {
        const char* name;
        int format;
    };
    for (const Lossy& c : {Lossy{"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III},
                           Lossy{"in.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS},
                           Lossy{"in.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS}}) {
        SCOPED_TRACE(c.name);
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = 1;
        info.format = c.format;
        SNDFILE* f = sf_open(dir.Path(c.name).c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_writef_float(f, square.data(), static_cast<sf_count_t>(square.size()));
        sf_close(f);
        // What the decoder gives, by the shared rule.
        SF_INFO readInfo{};
        // The expected samples come from decoding the file again, not from the square wave, since
        // the encoder has changed it.
        SNDFILE* r = sf_open(dir.Path(c.name).c_str(), SFM_READ, &readInfo);
        ASSERT_NE(r, nullptr);
        // Read as double, because values beyond 1.0 have to stay visible; reading as 16-bit would
        // already apply a conversion of the library's choosing.
        std::vector<double> decoded(4096);
        std::vector<int16_t> quantized;
        double peak = 0;
        sf_count_t n;
        // Reads blocks of up to 4096 frames until none are left. With one channel, frames and
        // samples count the same, so n can index the buffer directly.
        while ((n = sf_readf_double(r, decoded.data(), 4096)) > 0)
            for (sf_count_t i = 0; i < n; ++i) {
                const double x = decoded[static_cast<size_t>(i)];
                peak = std::max(peak, std::fabs(x));
                const double t = x * 32768.0;
                // A decoded 1.05 scales to 34406.4 and must give 32767. Wrapping round at 16 bits
                // would give -31130, a loud click.
                quantized.push_back(t >= 32767.0    ? 32767
                                    : t <= -32768.0 ? -32768
                                                    : static_cast<int16_t>(std::nearbyint(t)));
            }
        sf_close(r);
        // Guards the test itself: without an overshoot nothing would saturate and the comparison
        // would prove little.
        EXPECT_GT(peak, 1.0) << "the decoder should overshoot full scale";
        const EqCase eq{10, -1, -6.0, {}};
        std::vector<std::string> args = eq.Args();
        args.insert(args.end(), {"-q", dir.Path(c.name), dir.Path("out.wav")});
        const RunResult run = RunTool(args);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(ReadAudio(dir.Path("out.wav")).pcm == Reference16(eq, quantized, rate, 1));
    }
}

// Tags go out as UTF-8 into every format that holds them: UTF-8 as it
// is, plain Latin-1 converted, anything else left out with one note; none
// of them can end the run (libFLAC frees a comment that is not UTF-8
// twice).
struct TagCase {
    const char* name;
    const char* artist;    // as the input holds it
    const char* expected;  // as the output holds it; nullptr: left out
};

TEST(Tags, GoOutAsUtf8InEveryFormat) {
    // In Latin-1, 0xf6 is the letter U+00F6, which UTF-8 writes as c3 b6. The bytes 0x93 and 0x94
    // are quotation marks in Windows-1252 but control codes in Latin-1, so they count as no plain
    // text and the tag is dropped.
    const TagCase cases[] = {
        {"ascii", "The Testers", "The Testers"},
        {"utf8", "Bj\xc3\xb6rk \xe2\x99\xaa", "Bj\xc3\xb6rk \xe2\x99\xaa"},
        {"latin1", "Bj\xf6rk \xe0 la \xa9", "Bj\xc3\xb6rk \xc3\xa0 la \xc2\xa9"},
        {"windows1252", "\x93Quoted\x94", nullptr},
        {"binary", "\xff\xfe\x81\x01x", nullptr},
    };
    TempDir dir;
    const std::vector<int16_t> pcm = TestSignal(3001, 2, 8);
    for (const TagCase& c : cases) {
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = 2;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(dir.Path(std::string(c.name) + ".wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        // The title is the same plain text in each file. It shows later whether a format returns
        // tags at all, whatever happened to the artist.
        sf_set_string(f, SF_STR_TITLE, "A chord");
        // libsndfile gets the raw bytes of the case, valid UTF-8 or not, so the input really holds
        // what the tool must cope with.
        sf_set_string(f, SF_STR_ARTIST, c.artist);
        sf_writef_short(f, pcm.data(), 3001);
        sf_close(f);
        for (const char* format : {"flac", "ogg", "opus", "mp3", "wav", "aiff", "caf"}) {
            SCOPED_TRACE(std::string(c.name) + " into " + format);
            const std::string out = dir.Path(std::string(c.name) + "-out." + format);
            const RunResult r =
                RunTool({"--preamp", "-10", dir.Path(std::string(c.name) + ".wav"), out});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Empty when the tag can be written. Otherwise the note names the input, the tag and
            // the output it was left out of.
            const std::string note = c.expected ? ""
                                                : "vemo-eq: note: " + dir.Path(c.name) +
                                                      ".wav: the artist tag is neither UTF-8 nor "
                                                      "Latin-1 text; left out of " +
                                                      out + "\n";
            // Notes on clipping are removed first, as they are not the subject here. The rest must
            // match in full, so a needless note on a good tag fails as well.
            EXPECT_EQ(WithoutClipNotes(r.err), note);
            SF_INFO outInfo{};
            SNDFILE* o = sf_open(out.c_str(), SFM_READ, &outInfo);
            // A libsndfile that cannot open the .opus file ends the check for that format; for the
            // others a failed open is an error.
            if (!o && std::string(format) == "opus") continue;
            ASSERT_NE(o, nullptr) << sf_strerror(nullptr);
            const char* title = sf_get_string(o, SF_STR_TITLE);
            const char* artist = sf_get_string(o, SF_STR_ARTIST);
            // A missing title is taken to mean that the format, as libsndfile reads it, holds no
            // tags, and then the artist is not checked either.
            if (title) {  // the format holds tags
                EXPECT_STREQ(title, "A chord");
                if (c.expected)
                    EXPECT_STREQ(artist ? artist : "(none)", c.expected);
                else  // (libsndfile reads an MP3's missing tag as "")
                    EXPECT_STREQ(artist ? artist : "", "");
            }
            sf_close(o);
        }
    }
    // In a batch, such files are equalized beside the others.
    const RunResult r =
        RunTool({"-q", "--format", "flac", dir.Path("ascii.wav"), dir.Path("latin1.wav"),
                 dir.Path("binary.wav"), "--out-dir", dir.Path("batch")});
    // One unusable tag must not make the batch fail: the status is 0 and all three outputs are
    // there.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListFolder(dir.Path("batch")),
              (std::vector<std::string>{"ascii.flac", "binary.flac", "latin1.flac"}));
}

// The encoders' settings: their defaults are the peers', and --bitrate and
// --compression reach them.
double KbpsOf(const std::string& path, double seconds) {
    // Counts the whole file, headers included, so short audio would give too high a figure. For 4
    // seconds, 64000 bytes are 128 kbps.
    return static_cast<double>(ReadFile(path).size()) * 8.0 / seconds / 1000.0;
}

TEST(Encoders, BitratesAndLevelsAreThoseAskedForOrThePeersDefaults) {
    TempDir dir;
    constexpr int RATE = 48000;
    // Long enough for headers to matter little: 3% of a 128 kbps file of this length is still 1920
    // bytes.
    const double seconds = 4.0;
    WriteAudio(dir.Path("in.wav"), Moderate(static_cast<int>(seconds * RATE), 2, RATE), RATE, 2);
    WriteAudio(dir.Path("mono.wav"), Moderate(static_cast<int>(seconds * RATE), 1, RATE), RATE, 1);
    // The expected rate and how far the file may be from it. The output's extension selects the
    // encoder.
    struct Case {
        const char* input;
        std::vector<std::string> options;
        const char* output;
        double kbps, tolerance;  // share of kbps
    };
    // Constant-rate MP3 is held to 3%, so 128 allows about 124 to 132. Opus follows the signal
    // around its target, so it gets 35%: 96 allows about 62 to 130.
    const Case cases[] = {
        {"in.wav", {}, "default.mp3", 128, 0.03},  // LAME's default, constant
        {"mono.wav", {}, "mono.mp3", 64, 0.03},
        {"in.wav", {"--bitrate", "192"}, "192.mp3", 192, 0.03},
        {"in.wav", {"--bitrate", "48"}, "48.opus", 48, 0.35},  // a target: variable
        {"in.wav", {}, "default.opus", 96, 0.35},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-q", dir.Path(c.input), dir.Path(c.output)});
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_NEAR(KbpsOf(dir.Path(c.output), seconds), c.kbps, c.kbps * c.tolerance);
    }
    // Vorbis: quality 3 by default, a higher quality for more kbps.
    ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("q3.ogg")}).exitCode, 0);
    ASSERT_EQ(RunTool({"-q", "--bitrate", "256", dir.Path("in.wav"), dir.Path("256.ogg")}).exitCode,
              0);
    // Vorbis is compared with itself, as its size depends on the signal; the factor shows that
    // --bitrate reached the encoder.
    EXPECT_GT(KbpsOf(dir.Path("256.ogg"), seconds), 1.5 * KbpsOf(dir.Path("q3.ogg"), seconds));
    // FLAC: the levels change the size, never the samples.
    for (const char* level : {"0", "5", "8"})
        ASSERT_EQ(RunTool({"-q", "--compression", level, dir.Path("in.wav"),
                           dir.Path(std::string("l") + level + ".flac")})
                      .exitCode,
                  0);
    ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("default.flac")}).exitCode, 0);
    // Equal bytes show that the default is level 5, not merely one of similar size.
    EXPECT_EQ(ReadFile(dir.Path("l5.flac")), ReadFile(dir.Path("default.flac")));
    EXPECT_GT(ReadFile(dir.Path("l0.flac")).size(), ReadFile(dir.Path("l8.flac")).size());
    // The sizes differ but the decoded samples must not, since FLAC is lossless at every level.
    EXPECT_TRUE(ReadAudio(dir.Path("l0.flac")).pcm == ReadAudio(dir.Path("l8.flac")).pcm);
}

// AIFF and AIFF-C come from one family, so the decoded samples cannot tell them apart; the test
// reads the type from the file's header instead.
TEST(Names, AifcIsAiffCAndBatchWavexIsDotWav) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), Moderate(4000, 2, 44100), 44100, 2);
    ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("o.aifc")}).exitCode, 0);
    // Here the option has to select AIFF-C, as "o2" has no extension to do it.
    ASSERT_EQ(RunTool({"-q", "--format", "aifc", dir.Path("in.wav"), dir.Path("o2")}).exitCode, 0);
    ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("o.aiff")}).exitCode, 0);
    // An IFF file starts with "FORM" and a 4-byte size, so the form type is the four bytes at
    // offset 8.
    EXPECT_EQ(ReadFile(dir.Path("o.aifc")).substr(8, 4), "AIFC");
    EXPECT_EQ(ReadFile(dir.Path("o2")).substr(8, 4), "AIFC");
    EXPECT_EQ(ReadFile(dir.Path("o.aiff")).substr(8, 4), "AIFF");
    EXPECT_TRUE(ReadAudio(dir.Path("o.aifc")).pcm == ReadAudio(dir.Path("o.aiff")).pcm);
    const RunResult r =
        RunTool({"-q", "--format", "wavex", dir.Path("in.wav"), "--out-dir", dir.Path("batch")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The name in the folder ends in .wav, not .wavex, so only the header checked next shows which
    // kind was written.
    EXPECT_EQ(ListFolder(dir.Path("batch")), std::vector<std::string>{"in.wav"});
    EXPECT_EQ(ReadAudio(dir.Path("batch/in.wav")).info.format & SF_FORMAT_TYPEMASK,
              SF_FORMAT_WAVEX);
}

}  // namespace
}  // namespace cli_test
