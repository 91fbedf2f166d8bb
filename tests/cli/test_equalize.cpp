// vemo-eq on files: the output is bit for bit the library's result over the
// whole file, whatever the block size, the blocks in flight, format or path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// One signal and setting, run once for every pairing of its block sizes with the buffer counts in
// the test. floatOutput adds --float and selects which reference the result is held to.
struct ExactCase {
    const char* name;
    int rate;
    int channels;
    EqCase eq;
    bool floatOutput;
    std::vector<int> blocks;
};

void PrintTo(const ExactCase& c, std::ostream* os) { *os << c.name; }

// Frame counts are prime so that no block size divides them.
constexpr int FRAMES = 30011;

// The block sizes go from a single frame to more than the file has: 100000 and 65536 both exceed
// 30011 frames, so the whole file fits in one block, while small sizes carry the filter state over
// thousands of block borders.
std::vector<ExactCase> ExactCases() {
    return {
        {"mono_44100_10_preset4_int16", 44100, 1, {10, 4, 0.0, {}}, false, {1, 7, 4096, 100000}},
        {"stereo_48000_31_levels_int16",
         48000,
         2,
         {31, 1, -3.0, {6, -6, 12, 0, 3.5, -9, 0, 0, 2, 20}},
         false,
         {1, 333, 4096}},
        {"stereo_44100_15_preset0_float", 44100, 2, {15, 0, 2.5, {}}, true, {1, 1000, 65536}},
        {"mono_22050_forced10_float", 22050, 1, {25, 2, 0.0, {3, 3, 3}}, true, {5, 4096}},
        {"stereo_8000_25_levels_int16",
         8000,
         2,
         {25, -1, 6.0, {-12, 12, -12, 12, 0, 9}},
         false,
         {2, 4096}},
        {"stereo_32000_10_flat_float", 32000, 2, {10, -1, 0.0, {}}, true, {4096}},
        // The extended rates, natively: no --resample.
        {"stereo_96000_31_levels_int16",
         96000,
         2,
         {31, 3, -2.0, {9, 6, 3, 0, -3, 0, 0, 4}},
         false,
         {1, 4096}},
        {"mono_192000_10_preset4_float", 192000, 1, {10, 4, 0.0, {}}, true, {333, 4096}},
        {"stereo_88200_15_levels_float", 88200, 2, {15, -1, 1.5, {0, 6, -6}}, true, {4096}},
        {"stereo_176400_25_preset1_int16", 176400, 2, {25, 1, 0.0, {}}, false, {4096}},
    };
}

class ExactOutput : public ::testing::TestWithParam<ExactCase> {};

TEST_P(ExactOutput, EqualsOneLibraryCallOverTheWholeFile) {
    const ExactCase& c = GetParam();
    TempDir dir;
    const std::vector<int16_t> input = TestSignal(FRAMES, c.channels, 99);
    WriteAudio(dir.Path("in.wav"), input, c.rate, c.channels);
    // Both references come from one call over the whole input, so any state lost or reset between
    // the tool's blocks shows up as a difference.
    const std::vector<int16_t> ref16 = Reference16(c.eq, input, c.rate, c.channels);
    const std::vector<float> refFloat = ReferenceFloat(c.eq, input, c.rate, c.channels);
    // Guards the test itself: with settings that changed nothing, a tool that merely copied its
    // input would pass. The 16-bit reference is therefore computed for the float cases as well.
    ASSERT_NE(ref16, input) << "the settings should change the signal";

    // Every block size, and as few and as many blocks in flight between
    // the reading, equalizing and writing threads as may be.
    for (int block : c.blocks)
        for (int buffers : {2, 3, 16}) {
            // The trace names the block size and buffer count in each failure message, as the
            // three loops share the same assertions.
            SCOPED_TRACE("block " + std::to_string(block) + ", buffers " + std::to_string(buffers));
            // The name depends on the block size alone, so the runs with 3 and 16 buffers write
            // over the file of the run before and also check that an existing output is replaced.
            const std::string out = dir.Path("out-" + std::to_string(block) + ".wav");
            std::vector<std::string> args = c.eq.Args();
            args.insert(args.end(),
                        {"--block", std::to_string(block), "--buffers", std::to_string(buffers)});
            if (c.floatOutput) args.push_back("--float");
            args.insert(args.end(), {dir.Path("in.wav"), out});
            const RunResult r = RunTool(args);
            // A failed run ends the test here, because the output file might then be missing or
            // left over from the previous buffer count.
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const Audio a = ReadAudio(out);
            EXPECT_EQ(a.info.samplerate, c.rate);
            EXPECT_EQ(a.info.channels, c.channels);
            EXPECT_EQ(a.info.frames, FRAMES);
            if (c.floatOutput) {
                ASSERT_EQ(a.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
                // The sizes must agree before the loop, which indexes both vectors by the
                // reference's length.
                ASSERT_EQ(a.floats.size(), refFloat.size());
                // The increment sits behind the comparison, so it runs only for differing samples,
                // and its old value is zero just once. If samples 5 and 9 differ, first becomes 5
                // and stays there while the count goes on to 2.
                size_t mismatches = 0, first = 0;
                for (size_t i = 0; i < refFloat.size(); ++i)
                    if (vemo_test::Bits(a.floats[i]) != vemo_test::Bits(refFloat[i]) &&
                        mismatches++ == 0)
                        first = i;
                EXPECT_EQ(mismatches, 0u) << "first at sample " << first << ": " << a.floats[first]
                                          << " vs " << refFloat[first];
            } else {
                ASSERT_EQ(a.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
                // Compared as one boolean so that a failure does not print tens of thousands of
                // samples.
                EXPECT_TRUE(a.pcm == ref16);
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, ExactOutput, ::testing::ValuesIn(ExactCases()),
                         [](const ::testing::TestParamInfo<ExactCase>& p) { return p.param.name; });

TEST(ExactOutput, FloatOutputIsNeverClipped) {
    // A +12 dB boost of near-full-scale audio goes past 1.0 in the float
    // file and saturates in the 16-bit one.
    TempDir dir;
    // 12 dB is a factor of 10^(12/20) = 3.98, so an input peak of about 0.38 is already enough to
    // pass the 1.5 checked below.
    const EqCase eq{10, -1, 12.0, {}};
    const std::vector<int16_t> input = TestSignal(8009, 1, 5);
    WriteAudio(dir.Path("in.wav"), input, 44100, 1);
    std::vector<std::string> args = eq.Args();
    args.insert(args.end(), {"--float", dir.Path("in.wav"), dir.Path("f.wav")});
    ASSERT_EQ(RunTool(args).exitCode, 0);
    const Audio a = ReadAudio(dir.Path("f.wav"));
    float peak = 0;
    // The magnitude is taken because the largest excursion may be negative.
    for (float f : a.floats) peak = std::max(peak, std::fabs(f));
    // Any limit at full scale would hold the peak at 1.0. The margin up to 1.5 keeps a slight
    // overshoot from passing as unclipped output.
    EXPECT_GT(peak, 1.5f);
}

// The format follows --format, else the output's extension, else the
// input's; lossless formats keep the samples exact.
struct FormatCase {
    // The file names matter here, because their extensions are part of what is tested. lossless
    // tells whether the samples can be compared exactly or only the length roughly.
    const char* name;
    int inputFormat;
    const char* inputName;
    const char* outputName;
    std::vector<std::string> options;
    int expectMajor;
    int expectSubtype;
    bool lossless;
};

void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// The cases set the sources of the format against each other: an upper-case extension, a name with
// no extension that falls back to the input's format, and an option that contradicts the
// extension.
std::vector<FormatCase> FormatCases() {
    return {
        {"flac_to_flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         "in.flac",
         "out.flac",
         {},
         SF_FORMAT_FLAC,
         SF_FORMAT_PCM_16,
         true},
        {"wav_to_flac_by_extension",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "in.wav",
         "out.FLAC",
         {},
         SF_FORMAT_FLAC,
         SF_FORMAT_PCM_16,
         true},
        {"aiff_keeps_input_format_without_extension",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         "in.aiff",
         "out",
         {},
         SF_FORMAT_AIFF,
         SF_FORMAT_PCM_16,
         true},
        {"format_option_beats_extension",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "in.wav",
         "out.wav",
         {"--format", "aiff"},
         SF_FORMAT_AIFF,
         SF_FORMAT_PCM_16,
         true},
        {"float_caf",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "in.wav",
         "out.caf",
         {"--float"},
         SF_FORMAT_CAF,
         SF_FORMAT_FLOAT,
         true},
        {"wav_to_ogg_vorbis",
         SF_FORMAT_WAV | SF_FORMAT_PCM_16,
         "in.wav",
         "out.ogg",
         {},
         SF_FORMAT_OGG,
         SF_FORMAT_VORBIS,
         false},
    };
}

class OutputFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormat, FollowsOptionExtensionOrInput) {
    const FormatCase& c = GetParam();
    TempDir dir;
    const EqCase eq{10, 3, 0.0, {}};
    const std::vector<int16_t> input = TestSignal(9001, 2, 7);
    // The input really is written in the case's format, so the fallback to the input's format is
    // tested on a true AIFF file and not just on a name.
    WriteAudio(dir.Path(c.inputName), input, 44100, 2, c.inputFormat);
    std::vector<std::string> args = eq.Args();
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {dir.Path(c.inputName), dir.Path(c.outputName)});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const Audio a = ReadAudio(dir.Path(c.outputName));
    // libsndfile packs the container and the sample encoding into one integer. The two masks take
    // them apart, so a wrong container and a wrong encoding fail separately.
    EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.expectMajor);
    EXPECT_EQ(a.info.format & SF_FORMAT_SUBMASK, c.expectSubtype);
    EXPECT_EQ(a.info.channels, 2);
    if (!c.lossless) {
        // A lossy codec may pad or trim the ends, so any length from 7801 to 10201 frames passes,
        // and the exact checks below are skipped.
        EXPECT_NEAR(static_cast<double>(a.info.frames), 9001.0, 1200.0);
        return;
    }
    EXPECT_EQ(a.info.frames, 9001);
    if (c.expectSubtype == SF_FORMAT_FLOAT) {
        const std::vector<float> ref = ReferenceFloat(eq, input, 44100, 2);
        ASSERT_EQ(a.floats.size(), ref.size());
        // memcmp compares the bytes, so it is stricter than ==: 0.0 and -0.0 count as different.
        // The size check above keeps it from reading past the shorter vector.
        EXPECT_EQ(std::memcmp(a.floats.data(), ref.data(), ref.size() * sizeof(float)), 0);
    } else {
        EXPECT_TRUE(a.pcm == Reference16(eq, input, 44100, 2));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, OutputFormat, ::testing::ValuesIn(FormatCases()),
                         [](const ::testing::TestParamInfo<FormatCase>& p) {
                             return p.param.name;
                         });

TEST(WideInput, IsRoundedTo16BitsWithOneNote) {
    // 24-bit input: rounded to 16 bits by the one rule (not cut as
    // libsndfile's 16-bit reads cut it); the tool says so once and, asked
    // for 16 bits, writes exactly the library's output of those samples.
    TempDir dir;
    const std::vector<int16_t> base = TestSignal(20011, 2, 3);
    std::vector<int> wide(base.size());
    std::vector<int16_t> rounded(base.size());
    for (size_t i = 0; i < base.size(); ++i) {
        // low is the part below the 16-bit step, in 1/256ths. It runs through all 256 values, with
        // 128 as the exact tie.
        const int low = static_cast<int>(i % 256);  // every half-step case
        // The 24-bit sample sits in the top of the int, as sf_writef_int expects. The largest
        // case, 32767 * 65536 + 255 * 256 = 2147483392, still fits.
        wide[i] = base[i] * 65536 + low * 256;
        // Above the half the sample goes up; on the half only an odd base does, to reach the even
        // neighbour. With low at 128, base 5 becomes 6, base 4 stays 4 and base -3 becomes -2.
        const int up = low > 128 || (low == 128 && (base[i] & 1));
        // The top value cannot go up, since 32768 does not fit 16 bits, so it saturates.
        rounded[i] = static_cast<int16_t>(base[i] == 32767 ? 32767 : base[i] + up);
    }
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(dir.Path("in24.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_int(f, wide.data(), 20011);
    sf_close(f);

    const EqCase eq{10, 0, 0.0, {}};
    std::vector<std::string> args = eq.Args();
    // Blocks of 1000 cut the 20011 frames into 21 pieces, so a note given per block instead of per
    // file would fail the count of lines below.
    args.insert(args.end(),
                {"--bits", "16", "--block", "1000", dir.Path("in24.wav"), dir.Path("out.wav")});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Notes about clipping depend on how loud the equalized signal gets, so they are removed
    // before the lines are counted.
    const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_NE(lines[0].find("has 24-bit samples: the library equalizes them rounded to 16 bits; "
                            "the output holds 16 bits"),
              std::string::npos)
        << lines[0];
    EXPECT_TRUE(ReadAudio(dir.Path("out.wav")).pcm == Reference16(eq, rounded, 48000, 2));

    // --quiet keeps stderr empty.
    args.insert(args.begin(), "--quiet");
    // The same arguments run again over the existing output. The option goes in front because the
    // two paths end the list.
    const RunResult q = RunTool(args);
    ASSERT_EQ(q.exitCode, 0);
    EXPECT_EQ(q.err, "");
}

// The progress bar: only on a terminal, only for files longer than a few
// seconds, never with --quiet.
struct ProgressCase {
    // terminal is passed to the harness, quiet adds the option, and expectBar is the outcome
    // wanted from the combination with the length.
    const char* name;
    double seconds;
    bool terminal;
    bool quiet;
    bool expectBar;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.name; }

// The first case meets all the conditions for a bar. Each of the others changes just one of them,
// so a failure points at the condition that was ignored.
std::vector<ProgressCase> ProgressCases() {
    return {
        {"long_file_on_terminal", 8.0, true, false, true},
        {"long_file_not_a_terminal", 8.0, false, false, false},
        {"long_file_quiet", 8.0, true, true, false},
        {"short_file_on_terminal", 2.0, true, false, false},
    };
}

class ProgressBar : public ::testing::TestWithParam<ProgressCase> {};

TEST_P(ProgressBar, ShowsOnlyWhereItHelps) {
    const ProgressCase& c = GetParam();
    TempDir dir;
    // At 22050 Hz the long cases have 176400 frames and the short one 44100. The low rate keeps
    // the work small while the playing time stays long.
    const int frames = static_cast<int>(c.seconds * 22050);
    WriteAudio(dir.Path("in.wav"), TestSignal(frames, 1, 11), 22050, 1);
    std::vector<std::string> args = {"--preset", "1", dir.Path("in.wav"), dir.Path("out.wav")};
    if (c.quiet) args.insert(args.begin(), "--quiet");
    RunOptions options;
    options.terminal = c.terminal;
    const RunResult r = RunTool(args, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (c.expectBar) {
        // Only the final state is looked for, as the steps before it depend on how fast the
        // machine is. The times are matched by shape for the same reason.
        EXPECT_TRUE(
            std::regex_search(r.err, std::regex(R"(100%\s+elapsed \d+:\d\d\s+remaining \d+:\d\d)")))
            << r.err;
    } else {
        // Without a bar nothing may appear on stderr except notes about clipping, which belong to
        // the signal and not to the progress display.
        EXPECT_EQ(WithoutClipNotes(r.err), "");
    }
    EXPECT_EQ(r.out, "");
    // Whether a bar is shown must not affect the result, so the full length is checked in every
    // case.
    EXPECT_EQ(ReadAudio(dir.Path("out.wav")).info.frames, frames);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgressBar, ::testing::ValuesIn(ProgressCases()),
                         [](const ::testing::TestParamInfo<ProgressCase>& p) {
                             return p.param.name;
                         });

}  // namespace
}  // namespace cli_test

namespace cli_test {
namespace {

TEST(Metadata, TextTagsAreCopied) {
    TempDir dir;
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(dir.Path("in.flac").c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    // The tags are set before any audio is written because FLAC keeps them in metadata blocks
    // ahead of the audio frames.
    sf_set_string(f, SF_STR_TITLE, "A chord");
    sf_set_string(f, SF_STR_ARTIST, "The Testers");
    const std::vector<int16_t> pcm = TestSignal(4001, 1, 8);
    sf_writef_short(f, pcm.data(), 4001);
    sf_close(f);
    ASSERT_EQ(RunTool({"--preset", "2", dir.Path("in.flac"), dir.Path("out.flac")}).exitCode, 0);
    SF_INFO outInfo{};
    SNDFILE* out = sf_open(dir.Path("out.flac").c_str(), SFM_READ, &outInfo);
    ASSERT_NE(out, nullptr);
    // The returned strings belong to the open handle, so they have to be compared before sf_close.
    const char* title = sf_get_string(out, SF_STR_TITLE);
    const char* artist = sf_get_string(out, SF_STR_ARTIST);
    // A tag that was not copied comes back as null. It is turned into an empty string, which
    // differs from the expected text and so fails the comparison.
    EXPECT_STREQ(title ? title : "", "A chord");
    EXPECT_STREQ(artist ? artist : "", "The Testers");
    sf_close(out);
}

}  // namespace
}  // namespace cli_test
