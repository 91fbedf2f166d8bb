// Beyond the library's own limits: more than two channels (one mono context
// each), rates it does not take (--resample), and samples that saturate
// (one note with a preamplifier level that avoids it).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// Checks the tool where one plain pass through the library is not enough. Each test writes a WAV
// file with known samples, runs the tool and decodes what it wrote. At rates the library accepts,
// the output must equal the reference sample for sample; after resampling only the gain of known
// sines is compared, in dB. The clip test goes one step further and feeds the level printed by the
// first run into two more runs, one that must not clip and one that must.
constexpr int EXIT_INPUT = 3;

// The speaker of each channel, as libsndfile says it (empty: none).
std::vector<int> ChannelMap(const std::string& path) {
    // libsndfile wants the format field to be zero when it opens a file for reading, hence the
    // braces.
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    // A file that does not open gives the same empty map as one without speakers, so a comparison
    // with a real layout fails in both cases.
    if (!f) return {};
    std::vector<int> map(static_cast<size_t>(info.channels));
    // The size is in bytes and has to match the channel count. When the command fails the map is
    // cleared, so that its zeros are not taken for speaker positions.
    if (sf_command(f, SFC_GET_CHANNEL_MAP_INFO, map.data(),
                   static_cast<int>(map.size() * sizeof(int))) != SF_TRUE)
        map.clear();
    sf_close(f);
    return map;
}

TEST(Channels, EachChannelHasAMonoContextOfItsOwn) {
    TempDir dir;
    for (int channels : {3, 6}) {
        SCOPED_TRACE(std::to_string(channels) + " channels");
        const EqCase eq{31, 4, -6.0, {2, 0, -3}};
        const std::vector<int16_t> input = TestSignal(9001, channels, 31);
        // 5.1 as an extensible WAV (as sox writes it): out.wav keeps which
        // speaker each channel is for.
        const std::vector<int> surround = {SF_CHANNEL_MAP_LEFT,      SF_CHANNEL_MAP_RIGHT,
                                           SF_CHANNEL_MAP_CENTER,    SF_CHANNEL_MAP_LFE,
                                           SF_CHANNEL_MAP_SIDE_LEFT, SF_CHANNEL_MAP_SIDE_RIGHT};
        // The six-channel file is written with libsndfile directly, because it needs a channel map
        // and the extensible WAV header that can hold one.
        if (channels == 6) {
            SF_INFO info{};
            info.samplerate = 48000;
            info.channels = channels;
            info.format = SF_FORMAT_WAVEX | SF_FORMAT_PCM_16;
            SNDFILE* f = sf_open(dir.Path("in.wav").c_str(), SFM_WRITE, &info);
            ASSERT_NE(f, nullptr);
            // sf_command takes a non-const pointer, so it gets a copy of the layout. The map is
            // set before the samples are written, as it belongs in the header.
            std::vector<int> map = surround;
            sf_command(f, SFC_SET_CHANNEL_MAP_INFO, map.data(),
                       static_cast<int>(map.size() * sizeof(int)));
            // The count is in frames, not samples: 9001 frames of six channels are 54006 values.
            ASSERT_EQ(sf_writef_short(f, input.data(), 9001), 9001);
            sf_close(f);
            // Makes sure the input really carries the layout; otherwise the check on out.wav would
            // say nothing about the tool.
            ASSERT_EQ(ChannelMap(dir.Path("in.wav")), surround);
        } else {
            WriteAudio(dir.Path("in.wav"), input, 48000, channels);
        }
        // Computed once for both block sizes, since the way the input is cut must not change a
        // sample.
        const std::vector<int16_t> expected = ReferenceChannels16(eq, input, 48000, channels);
        // Neither size divides 9001 frames: blocks of 1000 leave one frame over, blocks of 4096
        // leave 809. The last, short block is thus tested too.
        for (const char* block : {"1000", "4096"}) {
            std::vector<std::string> args = eq.Args();
            args.insert(args.end(), {"--block", block, dir.Path("in.wav"), dir.Path("out.wav")});
            const RunResult r = RunTool(args);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
            // One note for the whole file, not one per channel.
            ASSERT_EQ(lines.size(), 1u) << r.err;
            EXPECT_NE(lines[0].find("has " + std::to_string(channels) +
                                    " channels; they are equalized independently"),
                      std::string::npos)
                << lines[0];
            const Audio a = ReadAudio(dir.Path("out.wav"));
            EXPECT_EQ(a.info.channels, channels);
            EXPECT_TRUE(a.pcm == expected);
            if (channels == 6) {
                EXPECT_EQ(ChannelMap(dir.Path("out.wav")), surround);
            }
        }
    }
}

// Amplitude of a sine of `hz` in the middle half of one channel.
double SineAmplitude(const std::vector<int16_t>& pcm, int channels, int channel, double hz,
                     int rate) {
    const size_t frames = pcm.size() / static_cast<size_t>(channels);
    // ss and cc sum the squares of the sine and the cosine; xs and xc sum their products with the
    // signal.
    double ss = 0, cc = 0, xs = 0, xc = 0;
    // Skipping the first and last quarter keeps the filters' settling and the edges of the
    // resampling out of the measurement. For 12001 frames the sum runs from 3000 to 9000.
    for (size_t n = frames / 4; n < 3 * frames / 4; ++n) {
        const double w = 2.0 * M_PI * hz / rate * static_cast<double>(n);
        const double x = pcm[n * static_cast<size_t>(channels) + static_cast<size_t>(channel)];
        ss += std::sin(w) * std::sin(w), cc += std::cos(w) * std::cos(w);
        xs += x * std::sin(w), xc += x * std::cos(w);
    }
    // For A*sin(w + p) the two quotients come close to A*cos(p) and A*sin(p), so their hypotenuse
    // is A whatever the delay. This needs a window of many periods, over which sine and cosine
    // products cancel.
    return std::hypot(xs / ss, xc / cc);
}

// Interleaved stereo with one sine per side. The amplitude of 6000 leaves headroom: a boost of 8
// dB brings it to about 15070, far below 32767, so clipping cannot distort a measured gain.
std::vector<int16_t> Sines(int frames, int rate, double leftHz, double rightHz) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2);
    for (int n = 0; n < frames; ++n) {
        v[2 * static_cast<size_t>(n)] =
            static_cast<int16_t>(std::lrint(6000 * std::sin(2 * M_PI * leftHz * n / rate)));
        v[2 * static_cast<size_t>(n) + 1] =
            static_cast<int16_t>(std::lrint(6000 * std::sin(2 * M_PI * rightHz * n / rate)));
    }
    return v;
}

TEST(Resample, RatesVemoDoesNotTakeNeedIt) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), Sines(2400, 24000, 1000, 300), 24000, 2);
    const RunResult r = RunTool({dir.Path("in.wav"), dir.Path("out.wav")});
    EXPECT_EQ(r.exitCode, EXIT_INPUT);
    EXPECT_NE(r.err.find("sample rate 24000 Hz is not supported; vemo takes 8000, 16000, 22050, "
                         "32000, 44100, 48000, 88200, 96000, 176400 and 192000 Hz (--resample "
                         "converts to 48000 Hz and back)"),
              std::string::npos)
        << r.err;
    // The refusal comes before the output file is created.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

// The file's rate and the rate at which the tool is expected to equalize it.
struct ResampleCase {
    int rate, eqRate;
};

class Resample : public ::testing::TestWithParam<ResampleCase> {};

TEST_P(Resample, GivesTheLibrarysResponseAtTheNearestRateAndTheInputsLength) {
    // A sine on each side; one band boosted. The gain of the resampled run
    // is the library's gain for the same sines at the equalizing rate.
    const ResampleCase& c = GetParam();
    TempDir dir;
    const EqCase eq{10, -1, 0.0, {0, 0, 0, 0, 0, 8, 0, -6}};  // +8 at 1 kHz, -6 at 4 kHz
    const int frames = c.rate / 2 + 1;  // odd: the conversions round the length
    // Both sines must lie below half of every rate in the table; the tightest is 11025 Hz, which
    // ends at 5512.5 Hz.
    const std::vector<int16_t> input = Sines(frames, c.rate, 1000, 4000);
    WriteAudio(dir.Path("in.wav"), input, c.rate, 2);
    std::vector<std::string> args = eq.Args();
    args.insert(args.end(),
                {"--resample", "--block", "1500", dir.Path("in.wav"), dir.Path("out.wav")});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(
        r.err.find(
            "equalized at " + std::to_string(c.eqRate) +
            " Hz and converted back with libsoxr; the output is not the library's exact output"),
        std::string::npos)
        << r.err;
    const Audio a = ReadAudio(dir.Path("out.wav"));
    EXPECT_EQ(a.info.samplerate, c.rate);
    // The length must match to the frame, although the audio went through two conversions.
    EXPECT_EQ(a.info.frames, frames);

    // The reference gets its own half second of the same sines, generated at the equalizing rate,
    // so no resampling enters it.
    const int eqFrames = c.eqRate / 2;
    const std::vector<int16_t> atEqRate = Sines(eqFrames, c.eqRate, 1000, 4000);
    const std::vector<int16_t> ref = Reference16(eq, atEqRate, c.eqRate, 2);
    for (int side = 0; side < 2; ++side) {
        const double hz = side == 0 ? 1000 : 4000;
        // Dividing by the input's measured amplitude leaves the gain alone, which can be compared
        // across the two rates. The tolerance of 0.05 dB is about 0.6 percent in amplitude.
        const double gain =
            SineAmplitude(a.pcm, 2, side, hz, c.rate) / SineAmplitude(input, 2, side, hz, c.rate);
        const double refGain = SineAmplitude(ref, 2, side, hz, c.eqRate) /
                               SineAmplitude(atEqRate, 2, side, hz, c.eqRate);
        EXPECT_NEAR(20 * std::log10(gain), 20 * std::log10(refGain), 0.05) << hz << " Hz";
    }
    // --quiet keeps the note back; the samples do not change.
    args.insert(args.begin(), "-q");
    // The output path is the last argument, so replacing it redirects the run and keeps out.wav
    // for the comparison.
    args.back() = dir.Path("quiet.wav");
    const RunResult q = RunTool(args);
    ASSERT_EQ(q.exitCode, 0);
    EXPECT_EQ(q.err, "");
    EXPECT_EQ(ReadFile(dir.Path("quiet.wav")), ReadFile(dir.Path("out.wav")));
}

// 64000 Hz goes up to 96000 because 48000 would cut off everything above 24 kHz. 352800 and 384000
// Hz exceed every accepted rate and take the highest of their family, 176400 and 192000.
INSTANTIATE_TEST_SUITE_P(Rates, Resample,
                         // The lowest rate of the family that keeps the file's band.
                         ::testing::Values(ResampleCase{64000, 96000}, ResampleCase{24000, 48000},
                                           ResampleCase{11025, 44100}, ResampleCase{352800, 176400},
                                           ResampleCase{384000, 192000}),
                         [](const ::testing::TestParamInfo<ResampleCase>& p) {
                             // GoogleTest requires the names to be unique, so each rate can appear
                             // in one row only.
                             return std::to_string(p.param.rate);
                         });

// At a rate the library accepts, --resample must change nothing: the samples equal the reference
// exactly, which a conversion there and back would not give.
TEST(Resample, AcceptedRatesStayExact) {
    TempDir dir;
    const EqCase eq{10, 1, 0.0, {}};
    const std::vector<int16_t> input = TestSignal(5001, 2, 12);
    WriteAudio(dir.Path("in.wav"), input, 44100, 2);
    std::vector<std::string> args = eq.Args();
    args.insert(args.end(), {"-q", "--resample", dir.Path("in.wav"), dir.Path("out.wav")});
    ASSERT_EQ(RunTool(args).exitCode, 0);
    EXPECT_TRUE(ReadAudio(dir.Path("out.wav")).pcm == Reference16(eq, input, 44100, 2));
}

// A 1 kHz tone that saturates in many places, then a tenth of a second of
// a louder 100 Hz tone that saturates in fewer but goes far higher.
std::vector<int16_t> ToneThenBurst(int frames) {
    std::vector<int16_t> v(static_cast<size_t>(frames) * 2, 0);
    for (int n = 0; n < frames; ++n) {
        double x = 0.0;
        if (n < 20000) x = 20000 * std::sin(2 * M_PI * 1000 * n / 44100.0);
        // 441 frames at 44100 Hz are one full period of the 100 Hz sine, so the burst begins and
        // ends near zero. The 4000 silent frames before it keep it apart from the tone.
        if (n >= 24000 && n < 24441) x = 30000 * std::sin(2 * M_PI * 100 * (n - 24000) / 44100.0);
        v[2 * static_cast<size_t>(n)] = v[2 * static_cast<size_t>(n) + 1] =
            static_cast<int16_t>(std::lrint(x));
    }
    return v;
}

// The clip note counts exactly the saturated samples, and the preamp level
// it suggests does avoid them.
TEST(ClipNote, CountsSaturationAndSuggestsAPreampThatAvoidsIt) {
    TempDir dir;
    struct Case {
        const char* name;
        int channels;
        std::vector<int16_t> input;
    };
    // The four-channel row takes the path with one context per channel. In the last row most
    // clipping is in the tone but the highest peak is in the burst, so a level chosen from the
    // tone alone would still clip.
    for (const Case& c :
         {Case{"bursts", 2, TestSignal(30011, 2, 5)}, Case{"bursts", 4, TestSignal(30011, 4, 5)},
          Case{"tone_then_louder_burst", 2, ToneThenBurst(30011)}}) {
        const int channels = c.channels;
        const std::vector<int16_t>& input = c.input;
        SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(channels) + " channels");
        const EqCase eq{10, 4, 0.0, {}};
        WriteAudio(dir.Path("in.wav"), input, 44100, channels);
        const std::vector<int16_t> out = channels <= 2
                                             ? Reference16(eq, input, 44100, channels)
                                             : ReferenceChannels16(eq, input, 44100, channels);
        size_t saturated = 0;
        // Counts samples, not frames: a stereo frame with both sides at the limit adds two.
        for (int16_t s : out) saturated += s == 32767 || s == -32768;
        ASSERT_GT(saturated, 0u);
        std::vector<std::string> args = eq.Args();
        // 30011 frames make 38 blocks of 777 and one of 485, so the count has to add up across
        // blocks.
        args.insert(args.end(), {"--block", "777", dir.Path("in.wav"), dir.Path("out.wav")});
        const RunResult r = RunTool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::smatch m;
        const std::regex note(
            R"(note: .*in\.wav: (\d+) samples clipped \((\d+\.\d\d)%\); --preamp (-?[\d.]+) would avoid it)");
        ASSERT_TRUE(std::regex_search(r.err, m, note)) << r.err;
        EXPECT_EQ(std::stoul(m[1]), saturated);
        // The note prints two decimals, which can be off by 0.005 from rounding; the tolerance is
        // just above that.
        EXPECT_NEAR(std::stod(m[2]),
                    100.0 * static_cast<double>(saturated) / static_cast<double>(out.size()),
                    0.006);
        const std::string preamp = m[3];
        // WithoutClipNotes drops the clip notes, so the difference in line counts is their number:
        // one, however many channels clip.
        EXPECT_EQ(Lines(r.err).size() - Lines(WithoutClipNotes(r.err)).size(), 1u) << r.err;

        // The suggestion works, and is not far lower than needed.
        std::vector<std::string> again = EqCase(10, 4, std::stod(preamp)).Args();
        again.insert(again.end(), {dir.Path("in.wav"), dir.Path("out2.wav")});
        const RunResult r2 = RunTool(again);
        ASSERT_EQ(r2.exitCode, 0);
        EXPECT_EQ(r2.err.find("clipped"), std::string::npos)
            << "with --preamp " << preamp << ": " << r2.err;
        // Bounds the suggestion from the other side: 1.5 dB more must clip again, so a needlessly
        // low level fails here.
        std::vector<std::string> higher = EqCase(10, 4, std::stod(preamp) + 1.5).Args();
        higher.insert(higher.end(), {dir.Path("in.wav"), dir.Path("out3.wav")});
        EXPECT_NE(RunTool(higher).err.find("clipped"), std::string::npos)
            << "1.5 dB above " << preamp;
    }
}

TEST(ClipNote, SilentWithQuietAndAbsentForFloatOutput) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(8001, 2, 6), 44100, 2);
    // Stereo at 44100 Hz calls for no other note, so stderr has to be completely empty for either
    // option.
    for (const char* extra : {"--quiet", "--float"}) {
        const RunResult r =
            RunTool({"--preset", "4", extra, dir.Path("in.wav"), dir.Path("out.wav")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "") << extra;
    }
}

}  // namespace
}  // namespace cli_test
