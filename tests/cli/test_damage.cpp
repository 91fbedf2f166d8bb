// Inputs that are empty, cut or damaged: a valid empty input gives valid
// empty outputs, and an input that says it holds audio but gives none is
// an input error that replaces nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "cli_harness.h"

namespace cli_test {
namespace {

constexpr int EXIT_INPUT = 3;

struct NothingCase {
    const char* name;
    int format;
    int rate;
    size_t keep;  // bytes of the file kept
};

void PrintTo(const NothingCase& c, std::ostream* os) { *os << c.name; }

class NothingDecodes : public ::testing::TestWithParam<NothingCase> {};

TEST_P(NothingDecodes, IsAnInputErrorThatKeepsTheOldOutput) {
    const NothingCase& c = GetParam();
    TempDir dir;
    WriteAudio(dir.Path("in"), TestSignal(c.rate, 2, 4), c.rate, 2, c.format);
    std::string bytes = ReadFile(dir.Path("in"));
    ASSERT_LT(c.keep, bytes.size());
    bytes.resize(c.keep);
    WriteFile(dir.Path("in"), bytes);
    for (const char* out : {"out.wav", "out.flac"}) {
        WriteFile(dir.Path(out), "precious");
        const RunResult r = RunTool({"--preset", "0", dir.Path("in"), dir.Path(out)});
        EXPECT_EQ(r.exitCode, EXIT_INPUT) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex("in: (no audio could be decoded|not an "
                                                        "audio file)")))
            << r.err;
        EXPECT_EQ(ReadFile(dir.Path(out)), "precious");
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in", "out.flac", "out.wav"}));
    // A stream gets nothing, not even a header.
    RunOptions options;
    options.stdoutPipe = true;
    const RunResult r = RunTool({"--format", "flac", dir.Path("in"), "-"}, options);
    EXPECT_EQ(r.exitCode, EXIT_INPUT) << r.err;
    EXPECT_EQ(r.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Formats, NothingDecodes,
    ::testing::Values(
        // Cut inside the header, or just after it.
        NothingCase{"flac_after_streaminfo", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 42},
        NothingCase{"flac_after_the_header", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 1200},
        // (Not an Ogg Vorbis file cut inside its headers: libsndfile refuses
        // it, but leaks its vorbis_info doing so, which the sanitizer stage
        // would report.)
        NothingCase{"ogg_after_the_headers", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100, 5000},
        NothingCase{"opus_in_the_headers", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 300},
        NothingCase{"wav_at_its_data", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 44},
        NothingCase{"mp3_in_its_first_frame", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100,
                    300}),
    [](const ::testing::TestParamInfo<NothingCase>& p) { return p.param.name; });

// A valid empty input gives an output in every format that reads back as
// empty, to a file and, for the formats that stream, to a pipe.
TEST(EmptyInput, GivesValidEmptyOutputs) {
    TempDir dir;
    WriteAudio(dir.Path("empty.wav"), {}, 48000, 2);
    struct Case {
        const char* format;
        bool streams;
    };
    for (const Case& c :
         {Case{"wav", true}, Case{"wavex", false}, Case{"flac", true}, Case{"ogg", true},
          Case{"opus", true}, Case{"mp3", true}, Case{"aiff", false}, Case{"caf", false},
          Case{"w64", false}, Case{"rf64", false}, Case{"au", true}}) {
        for (bool pipe : {false, true}) {
            if (pipe && !c.streams) continue;
            SCOPED_TRACE(std::string(c.format) + (pipe ? " to a pipe" : " to a file"));
            const std::string out =
                dir.Path(std::string("out-") + (pipe ? "pipe." : "file.") + c.format);
            RunOptions options;
            options.stdoutPipe = pipe;
            const RunResult r =
                RunTool({"--format", c.format, dir.Path("empty.wav"), pipe ? "-" : out}, options);
            ASSERT_EQ(r.exitCode, 0) << r.err;
            EXPECT_EQ(r.err, "");
            if (pipe) WriteFile(out, r.out);
            ASSERT_GT(ReadFile(out).size(), 0u);
            // An Opus stream without audio, and an MP3 of its LAME header
            // frame alone that could not be rewritten on a pipe, are what
            // the encoders make of nothing, as FFmpeg and sox write them;
            // neither libsndfile nor FFmpeg reads them back.
            const std::string format = c.format;
            if (format == "opus") {
                EXPECT_NE(ReadFile(out).find("OpusHead"), std::string::npos);
                continue;
            }
            if (format == "mp3" && pipe) {
                EXPECT_NE(ReadFile(out).find("LAME"), std::string::npos);
                continue;
            }
            const Audio a = ReadAudio(out);
            EXPECT_EQ(a.pcm.size(), 0u);
            EXPECT_EQ(a.info.channels, 2);
            EXPECT_EQ(a.info.samplerate, 48000);
        }
    }
}

// Damage in the middle of a FLAC or MP3: decoded past, as FFmpeg and sox
// do (libsndfile's readers stop there), with one note of where and how much
// was lost; up to the damage the output is what the clean file gives.
struct DamageCase {
    const char* name;
    int format;
    bool pipe;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class Damaged : public ::testing::TestWithParam<DamageCase> {};

TEST_P(Damaged, IsDecodedPastWithOneNote) {
    const DamageCase& c = GetParam();
    TempDir dir;
    constexpr int FRAMES = 3 * 44100;
    WriteAudio(dir.Path("clean"), TestSignal(FRAMES, 2, 9), 44100, 2, c.format);
    std::string bytes = ReadFile(dir.Path("clean"));
    uint32_t seed = 7;
    for (size_t i = bytes.size() / 2; i < bytes.size() / 2 + 2000; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    WriteFile(dir.Path("bad"), bytes);
    ASSERT_EQ(RunTool({"-q", "--preamp", "-8", dir.Path("clean"), dir.Path("clean.wav")}).exitCode,
              0);
    RunOptions options;
    if (c.pipe) options.stdinPipe = &bytes;
    const RunResult r =
        RunTool({"--preamp", "-8", c.pipe ? "-" : dir.Path("bad"), dir.Path("bad.wav")}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(" is damaged \\((at|in \\d places from) 1\\.[0-9]+ s, 0\\.[0-9]+ s "
                             "(lost|given as silence)\\); the \\d+ frames "
                             "around it were equalized")))
        << lines[0];
    const Audio clean = ReadAudio(dir.Path("clean.wav")), bad = ReadAudio(dir.Path("bad.wav"));
    EXPECT_GT(bad.info.frames, FRAMES * 9 / 10);  // libsndfile gave half
    const size_t before = static_cast<size_t>(FRAMES) * 2 * 4 / 10;
    ASSERT_GT(bad.pcm.size(), before);
    EXPECT_TRUE(std::equal(bad.pcm.begin(), bad.pcm.begin() + static_cast<std::ptrdiff_t>(before),
                           clean.pcm.begin()));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Damaged,
    ::testing::Values(DamageCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false},
                      DamageCase{"flac_pipe", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                      DamageCase{"mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, false},
                      DamageCase{"mp3_pipe", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true}),
    [](const ::testing::TestParamInfo<DamageCase>& p) { return p.param.name; });

}  // namespace
}  // namespace cli_test
