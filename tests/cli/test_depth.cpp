// Depth and level of what goes in and out: an input deeper than 16 bits is
// rounded to the library's 16 bits by the one rule, and the output keeps
// the input's sample format where its format holds it, written from the
// library's float output scaled exactly and rounded by the same rule;
// --bits and --float choose otherwise. Float input beyond full scale is
// counted, and --gain avoids it.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstring>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// The exit code a refused command line must give. The refusal test expects exactly this value, so
// another kind of failure does not pass for a refusal.
constexpr int EXIT_USAGE = 2;
// FRAMES counts frames, not samples: the interleaved master holds 9001 * 2 = 18002 values. The
// sf_readf_ and sf_writef_ calls take frames, while the vectors are sized in samples.
constexpr int FRAMES = 9001, RATE = 48000, CHANNELS = 2;

// The rule, written out here on its own: round half to even at `bits`
// bits, saturate.
int64_t Round(double x, int bits) {
    // The scale is a power of two, so the product below is exact and nearbyint does the only
    // rounding.
    const double scale = std::ldexp(1.0, bits - 1);
    // With ties to even, 2.5 steps become 2 and 3.5 become 4. The result depends on the
    // floating-point rounding mode in force, so a test that changed the mode would have to restore
    // it.
    const double v = std::nearbyint(x * scale);  // the default mode: ties to even
    // Clamping comes after rounding, so a value that rounds up to full scale is caught too. At 16
    // bits 1.0 gives 32768, held to 32767, while -1.0 gives -32768 and fits.
    return static_cast<int64_t>(std::fmax(-scale, std::fmin(scale - 1.0, v)));
}

// A signal near full scale in the input's own resolution, with every
// fraction below the 16-bit step.
std::vector<double> Master() {
    // The seed is fixed, so each call gives the same samples. The sine reaches 0.7 and the noise
    // stays within 0.1 of zero, so the sum stays inside full scale and the depth cases never
    // depend on saturation of the input.
    std::vector<double> x(static_cast<size_t>(FRAMES) * CHANNELS);
    uint32_t seed = 5;
    for (size_t i = 0; i < x.size(); ++i) {
        // Unsigned arithmetic wraps modulo 2^32 by definition. The low bits of such a generator
        // repeat quickly, so the next line drops the lowest eight and maps the other 24 to [0, 1).
        seed = seed * 1664525u + 1013904223u;
        const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.2;
        // Dividing by CHANNELS gives both samples of a frame the same time. The remainder shifts
        // the second channel by one radian, so swapped or mixed channels would show in the
        // comparison.
        x[i] = 0.7 * std::sin(static_cast<double>(i / CHANNELS) * 0.031 + (i % CHANNELS)) + noise;
    }
    return x;
}

// Writes the master in `subtype` (exactly representable there) and gives
// back its samples as written.
std::vector<double> WriteMaster(const std::string& path, int format) {
    std::vector<double> x = Master();
    const int subtype = format & SF_FORMAT_SUBMASK;
    // Zero stands for the floating-point subtypes and picks the unquantized path below.
    const int bits = subtype == SF_FORMAT_PCM_16   ? 16
                     : subtype == SF_FORMAT_PCM_24 ? 24
                     : subtype == SF_FORMAT_PCM_32 ? 32
                                                   : 0;
    std::vector<int> ints(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        if (bits) {
            const int64_t k = Round(x[i], bits);
            // libsndfile takes int samples with the value in the top bits: a 24-bit k is
            // multiplied by 256, a 16-bit one by 65536. A product is used because k may be
            // negative, where a left shift is not defined in every C++ standard.
            ints[i] = static_cast<int>(k * (int64_t{1} << (32 - bits)));  // left-justified
            // Replaces the sample by the value the file will hold, k / 2^(bits - 1), so that the
            // caller computes its reference from the stored signal and not from the finer master.
            x[i] = std::ldexp(static_cast<double>(k), 1 - bits);
        }
        // A float file drops the digits a double has beyond float precision, so the returned value
        // must drop them as well. A double file needs no change.
        if (subtype == SF_FORMAT_FLOAT) x[i] = static_cast<float>(x[i]);
    }
    SF_INFO info{};
    info.samplerate = RATE;
    info.channels = CHANNELS;
    info.format = format;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // After a failed open there is no handle to ask, so the error is fetched with a null one.
    if (!f) throw std::runtime_error(sf_strerror(nullptr));
    // Integers as they are (libsndfile scales doubles by 2^(bits-1) - 1).
    if (bits)
        sf_writef_int(f, ints.data(), FRAMES);
    else
        sf_writef_double(f, x.data(), FRAMES);
    sf_close(f);
    return x;
}

// One run of the tool: the subtype written to the input, the extra options, and the subtype
// expected in the output. The expected subtype also selects how the samples are compared.
struct DepthCase {
    const char* name;
    int input;  // SF_FORMAT_*
    std::vector<std::string> options;
    const char* output;  // file name: its extension picks the format
    int subtype;         // what the output holds
};

void PrintTo(const DepthCase& c, std::ostream* os) { *os << c.name; }

// The parameterized tests register under the instantiation's prefix, as Cases/Depth, so the plain
// TEST(Depth, ...) cases below can share the name without a fixture clash.
class Depth : public ::testing::TestWithParam<DepthCase> {};

TEST_P(Depth, OutputIsTheLibrarysOutputOfTheRoundedInputAtItsDepth) {
    const DepthCase& c = GetParam();
    TempDir dir;
    // The input has no extension, so its format has to be found from its content.
    const std::vector<double> x = WriteMaster(dir.Path("in"), c.input);
    std::vector<int16_t> in16(x.size());
    // Rounds the stored samples, not the master. Going from the master straight to 16 bits could
    // differ by one step where the first rounding, to 24 bits, lands on a tie.
    for (size_t i = 0; i < x.size(); ++i) in16[i] = static_cast<int16_t>(Round(x[i], 16));
    const EqCase eq{10, 3, -2.0, {}};
    std::vector<std::string> args = eq.Args();
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"-q", dir.Path("in"), dir.Path(c.output)});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;

    SF_INFO info{};
    SNDFILE* f = sf_open(dir.Path(c.output).c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype);
    ASSERT_EQ(info.frames, FRAMES);
    // The fallback of 16 also covers the float and double subtypes, but the branch for those never
    // uses it.
    const int bits = c.subtype == SF_FORMAT_PCM_24 ? 24 : c.subtype == SF_FORMAT_PCM_32 ? 32 : 16;
    if (c.subtype == SF_FORMAT_FLOAT || c.subtype == SF_FORMAT_DOUBLE) {
        std::vector<double> got(x.size());
        sf_readf_double(f, got.data(), FRAMES);
        const std::vector<float> ref = ReferenceFloat(eq, in16, RATE, CHANNELS);
        size_t same = 0;
        // Widening a float to double is exact, so equality here allows no tolerance, for a float
        // and a double file alike. Matches are counted so that a failure prints one total instead
        // of a line for each sample.
        for (size_t i = 0; i < got.size(); ++i) same += got[i] == static_cast<double>(ref[i]);
        EXPECT_EQ(same, got.size());
    } else if (bits > 16) {
        std::vector<int> got(x.size());
        // Reading as int gives left-justified values, so the expected sample is shifted the same
        // way. A reference of 0.5 at 24 bits rounds to 4194304 and is compared as 4194304 * 256 =
        // 1073741824.
        sf_readf_int(f, got.data(), FRAMES);
        const std::vector<float> ref = ReferenceFloat(eq, in16, RATE, CHANNELS);
        size_t same = 0;
        for (size_t i = 0; i < got.size(); ++i)
            same += got[i] == static_cast<int>(Round(ref[i], bits) * (int64_t{1} << (32 - bits)));
        EXPECT_EQ(same, got.size());
    } else {
        std::vector<int16_t> got(x.size());
        sf_readf_short(f, got.data(), FRAMES);
        // At 16 bits the reference is the library's own integer output, not its float output
        // rounded by this file's rule.
        EXPECT_TRUE(got == Reference16(eq, in16, RATE, CHANNELS));
    }
    sf_close(f);
}

// Without options the input's depth carries over where the container holds it; 32-bit and float
// inputs going to FLAC are expected to come out at 24 bits. The cases with --bits or --float
// override that in both directions.
INSTANTIATE_TEST_SUITE_P(
    Cases, Depth,
    ::testing::Values(
        DepthCase{
            "pcm24_keeps_24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "o.wav", SF_FORMAT_PCM_24},
        DepthCase{
            "pcm24_into_flac", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {}, "o.flac", SF_FORMAT_PCM_24},
        DepthCase{
            "flac24_into_aiff", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, {}, "o.aiff", SF_FORMAT_PCM_24},
        DepthCase{
            "pcm32_keeps_32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {}, "o.wav", SF_FORMAT_PCM_32},
        DepthCase{
            "pcm32_into_flac_24", SF_FORMAT_WAV | SF_FORMAT_PCM_32, {}, "o.flac", SF_FORMAT_PCM_24},
        DepthCase{
            "float_keeps_float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "o.w64", SF_FORMAT_FLOAT},
        DepthCase{
            "double_keeps_double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, {}, "o.wav", SF_FORMAT_DOUBLE},
        DepthCase{
            "float_into_flac_24", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, "o.flac", SF_FORMAT_PCM_24},
        DepthCase{"pcm24_bits_16",
                  SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                  {"--bits", "16"},
                  "o.wav",
                  SF_FORMAT_PCM_16},
        DepthCase{"pcm16_bits_24",
                  SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                  {"--bits", "24"},
                  "o.flac",
                  SF_FORMAT_PCM_24},
        DepthCase{"pcm24_bits_32",
                  SF_FORMAT_WAV | SF_FORMAT_PCM_24,
                  {"--bits", "32"},
                  "o.caf",
                  SF_FORMAT_PCM_32},
        DepthCase{
            "pcm24_float", SF_FORMAT_WAV | SF_FORMAT_PCM_24, {"--float"}, "o.wav", SF_FORMAT_FLOAT},
        DepthCase{
            "pcm16_stays_16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {}, "o.flac", SF_FORMAT_PCM_16}),
    [](const ::testing::TestParamInfo<DepthCase>& p) { return p.param.name; });

TEST(Depth, ToAPipeTheWavStreamHoldsTheDepthToo) {
    TempDir dir;
    const std::vector<double> x = WriteMaster(dir.Path("in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24);
    // The same command to a regular file supplies the samples that the piped stream must match.
    ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("file.wav")}).exitCode, 0);
    RunOptions options;
    options.stdoutPipe = true;
    const RunResult r = RunTool({"-q", dir.Path("in.wav"), "-"}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Bytes 4 to 7 of a WAV hold the RIFF size. It cannot be filled in afterwards on a pipe, so
    // all bits set marks the length as unknown.
    EXPECT_EQ(r.out.substr(4, 4), std::string(4, '\xff'));  // a stream header
    WriteFile(dir.Path("piped.wav"), r.out);
    const Audio piped = ReadAudio(dir.Path("piped.wav")), file = ReadAudio(dir.Path("file.wav"));
    EXPECT_EQ(piped.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_24);
    SF_INFO a{}, b{};
    SNDFILE* fa = sf_open(dir.Path("piped.wav").c_str(), SFM_READ, &a);
    SNDFILE* fb = sf_open(dir.Path("file.wav").c_str(), SFM_READ, &b);
    // Compared as int because the 16-bit samples in Audio would hide a difference in the lowest
    // eight bits of a 24-bit file.
    std::vector<int> pa(x.size()), pb(x.size());
    // Asking for the exact frame count shows that the stream reads back whole although its header
    // gave no real size.
    EXPECT_EQ(sf_readf_int(fa, pa.data(), FRAMES), FRAMES);
    EXPECT_EQ(sf_readf_int(fb, pb.data(), FRAMES), FRAMES);
    sf_close(fa);
    sf_close(fb);
    EXPECT_TRUE(pa == pb);
}

TEST(Depth, BitsTheFormatCannotHoldAreRefusedNamingThoseThatCan) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 2, 1), 44100, 2);
    struct Case {
        std::vector<std::string> options;
        const char* output;
        const char* says;
    };
    // The expected texts are regular expressions searched for anywhere in stderr, so they need
    // only the part of the message that matters.
    for (const Case& c :
         {Case{{"--bits", "24"},
               "o.mp3",
               "--bits 24: .*o.mp3 is MPEG-1/2 Audio .*cannot hold "
               "24-bit samples; write wav, .*flac"},
          Case{{"--bits", "32"}, "o.flac", "--bits 32: .*cannot hold 32-bit samples; write wav"},
          Case{{"--bits", "20"}, "o.wav", "--bits: '20' is not a sample size; use 16, 24 or 32"},
          Case{{"--bits", "24", "--float"}, "o.wav", "--bits gives integer samples and --float"}}) {
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {dir.Path("in.wav"), dir.Path(c.output)});
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, EXIT_USAGE) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.says))) << r.err;
    }
    // A refusal must come before the output is created: only the input may be left, with no
    // partial or temporary file.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

// Float input beyond full scale: counted, with the gain that avoids it;
// that gain then gives the library's output of the scaled, rounded input.
TEST(Gain, AvoidsTheInputClippingItIsOfferedFor) {
    TempDir dir;
    std::vector<float> x(8000);
    // The peak is 1.6, which a float file stores unclipped, so the clipping happens in the tool's
    // reduction to 16 bits.
    for (size_t i = 0; i < x.size(); ++i) x[i] = 1.6f * std::sin(static_cast<float>(i) * 0.05f);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* f = sf_open(dir.Path("hot.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
    const RunResult r = RunTool({"--preamp", "-8", dir.Path("hot.wav"), dir.Path("a.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(r.err, m,
                                  std::regex("hot.wav: \\d+ input samples beyond full scale "
                                             "clipped \\(.*\\) in the reduction to 16 bits; "
                                             "--gain (-[0-9.]+) would avoid it")))
        << r.err;
    const std::string gain = m[1];
    // Rounding down matters: -4.0 dB would still leave 1.6 * 0.631 = 1.01, while -4.5 dB gives 1.6
    // * 0.596 = 0.95.
    EXPECT_EQ(gain, "-4.5");  // 20 log10(1 / 1.6) = -4.08, down to a half dB
    // A float input would otherwise keep float output, so --bits 16 is needed for the comparison
    // with Reference16.
    const RunResult g = RunTool(
        {"--preamp", "-8", "--gain", gain, "--bits", "16", dir.Path("hot.wav"), dir.Path("b.wav")});
    ASSERT_EQ(g.exitCode, 0) << g.err;
    EXPECT_EQ(g.err.find("input samples"), std::string::npos) << g.err;
    EXPECT_NE(g.err.find("is scaled by --gain -4.5 before it is reduced to 16 bits; the output "
                         "is not the library's exact output"),
              std::string::npos)
        << g.err;
    const double factor = std::pow(10.0, -4.5 / 20.0);
    std::vector<int16_t> in16(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        in16[i] = static_cast<int16_t>(Round(static_cast<double>(x[i]) * factor, 16));
    EXPECT_TRUE(ReadAudio(dir.Path("b.wav")).pcm ==
                Reference16(EqCase(10, -1, -8.0), in16, 44100, 1));
}

}  // namespace
}  // namespace cli_test
