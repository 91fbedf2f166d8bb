// What vemo-eq says: only lines of its own on stderr (never the decoding
// libraries' chatter), one line for a file cut short, and write errors on
// stdout reported like any other.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// The exit code the tests below expect when standard output cannot take the data.
constexpr int EXIT_OUTPUT = 4;

// The search may only match at position 0, so this is a prefix test: a line that merely mentions
// the program further on fails. Empty stderr passes, as there is no line to check.
void ExpectOnlyOwnLines(const std::string& err) {
    for (const std::string& line : Lines(err)) EXPECT_EQ(line.rfind("vemo-eq: ", 0), 0u) << line;
}

TEST(Messages, DamagedMp3GivesNoDecoderChatter) {
    TempDir dir;
    WriteAudio(dir.Path("good.mp3"), TestSignal(48000, 2, 3), 48000, 2,
               SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    std::string bytes = ReadFile(dir.Path("good.mp3"));
    // Garbage every 700 bytes, and the last third gone.
    uint32_t seed = 1;
    // The first 2000 bytes stay intact, so the file still starts as a real MP3 and the damage is
    // met while decoding.
    for (size_t i = 2000; i < bytes.size(); i += 700) {
        // Unsigned arithmetic wraps at 32 bits, so the same bytes are written on each run. From
        // seed 1 the first step gives 1015568748, whose top byte is 60. The top byte is taken
        // because the low bits of such a generator repeat with a short period.
        seed = seed * 1664525u + 1013904223u;
        bytes[i] = static_cast<char>(seed >> 24);
    }
    bytes.resize(bytes.size() * 2 / 3);
    WriteFile(dir.Path("bad.mp3"), bytes);
    const RunResult r = RunTool({"--preset", "1", dir.Path("bad.mp3"), dir.Path("out.wav")});
    ExpectOnlyOwnLines(r.err);
    EXPECT_EQ(r.err.find("libmpg123"), std::string::npos) << r.err;
    // Either outcome is accepted, success or failure. Only a run that claims success has to say
    // that the input was not whole.
    if (r.exitCode == 0) {
        EXPECT_TRUE(
            std::regex_search(r.err, std::regex("bad.mp3 (ends early|is damaged|is cut short)")))
            << r.err;
    }
}

// An aggregate filled in by position: the last two members have defaults, so a case that sets the
// rate must spell out the pipe flag before it, as the Opus one does.
struct CutCase {
    const char* name;
    int format;
    size_t keep;  // bytes of the file kept
    // A regular expression, not plain text, which is why the cases escape their parentheses. It
    // may match anywhere in the line.
    const char* note;
    bool pipe = false;  // given on standard input
    int rate = 44100;
};

// GoogleTest finds this by argument type and shows the name in its output instead of the raw bytes
// of the struct.
void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class CutShort : public ::testing::TestWithParam<CutCase> {};

TEST_P(CutShort, GivesOneLineOfOurOwn) {
    const CutCase& c = GetParam();
    TempDir dir;
    // 20000 stereo frames of 16 bits make 80000 bytes of PCM, the figure the WAV and AU notes
    // quote.
    const std::vector<int16_t> input = TestSignal(20000, 2, 4);
    WriteAudio(dir.Path("in"), input, c.rate, 2, c.format);
    std::string bytes = ReadFile(dir.Path("in"));
    // Without this check a file smaller than the kept size would be lengthened with zero bytes by
    // the resize, and the case would test padding instead of a cut.
    ASSERT_LT(c.keep, bytes.size());
    bytes.resize(c.keep);
    WriteFile(dir.Path("in"), bytes);
    RunOptions options;
    // The options hold a pointer to the bytes, so the string has to stay alive and unchanged until
    // the run is over.
    if (c.pipe) options.stdinPipe = &bytes;
    const RunResult r = RunTool(
        {"--preset", "0", "--preamp", "-6", c.pipe ? "-" : dir.Path("in"), dir.Path("out.wav")},
        options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ExpectOnlyOwnLines(r.err);
    // Clip notes depend on the signal, not on the cut, so they are left out before the lines are
    // counted. They still had to pass the prefix test above.
    const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
    ASSERT_EQ(lines.size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(lines[0], std::regex(c.note))) << lines[0];
    // What is there is equalized as it is.
    const Audio a = ReadAudio(dir.Path("out.wav"));
    // Both bounds are strict: some audio must come out, and it must not be padded up to the 20000
    // frames the header promised.
    EXPECT_GT(a.info.frames, 0);
    EXPECT_LT(a.info.frames, 20000);
}

// The uncompressed sizes are header plus whole frames: for WAV 44 + 4 * 5000 = 20044 bytes, so
// 20000 bytes of data remain where the header still says 80000. Counts that depend on an encoder
// or on the header layout are matched with \d+. The same cut WAV is worded differently through a
// pipe: a file's length can be held against its header, while a pipe only shows the shortage once
// it runs dry.
INSTANTIATE_TEST_SUITE_P(
    Formats, CutShort,
    ::testing::Values(
        CutCase{"wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44 + 4 * 5000,
                "in is cut short \\(its data chunk says 80000 bytes, the file holds 20000\\); the "
                "5000 frames there were equalized"},
        CutCase{"aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 54 + 4 * 5000, "in is cut short"},
        CutCase{"flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 30000,
                "in ends early: its header promises 20000 frames, \\d+ were read"},
        // Through a pipe, where the length of a file is not known.
        CutCase{"flac_pipe", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 30000,
                "standard input ends early: its header promises 20000 frames, \\d+ were read",
                true},
        CutCase{"mp3_pipe", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 4000,
                "standard input is cut short \\(its last frame is cut short\\); the \\d+ frames "
                "there were equalized",
                true},
        CutCase{"rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 30000,
                "in is cut short \\(its header says \\d+ bytes, the file holds \\d+\\)"},
        CutCase{"w64", SF_FORMAT_W64 | SF_FORMAT_PCM_16, 30000,
                "in is cut short \\(its header says \\d+ bytes, the file holds \\d+\\)"},
        CutCase{"au", SF_FORMAT_AU | SF_FORMAT_PCM_16, 30000,
                "in is cut short \\(its data chunk says 80000 bytes, the file holds \\d+\\)"},
        CutCase{"ogg_vorbis", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 11500,
                "in is cut short \\(the Ogg stream ends without its last page\\)"},
        CutCase{"opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 6500,
                "in is cut short \\(the Ogg stream ends without its last page\\)", false, 48000},
        // Through a pipe, where the header's size is all there is to go by.
        CutCase{"wav_pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44 + 4 * 5000,
                "standard input ends early: its header promises 20000 frames, 5000 were read",
                true},
        CutCase{"au_pipe", SF_FORMAT_AU | SF_FORMAT_PCM_16, 24 + 4 * 5000,
                "standard input ends early: its header promises 20000 frames, \\d+ were read",
                true},
        CutCase{"ogg_pipe", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 11500,
                "standard input is cut short \\(the Ogg stream ends without its last page\\)",
                true}),
    [](const ::testing::TestParamInfo<CutCase>& p) { return p.param.name; });

TEST(Messages, StreamWavIsNotCutShort) {
    // A WAV written to a pipe says "length unknown"; read from a file later
    // it is whole.
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(5000, 2, 5), 44100, 2);
    RunOptions options;
    options.stdoutPipe = true;
    // The first run only produces the stream header; its output is saved below as a regular file,
    // whose real length can then be compared with the sizes in the header.
    const RunResult piped = RunTool({"-q", dir.Path("in.wav"), "-"}, options);
    ASSERT_EQ(piped.exitCode, 0);
    WriteFile(dir.Path("stream.wav"), piped.out);
    const RunResult r = RunTool({"--preamp", "-10", dir.Path("stream.wav"), dir.Path("out.wav")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Any note about a cut would remain here, since only clip notes are removed.
    EXPECT_EQ(WithoutClipNotes(r.err), "");
}

TEST(StdoutErrors, FullDeviceIsAWriteError) {
    TempDir scratch;
    // An empty string means the mount worked; otherwise it holds the reason, which the skip
    // message passes on.
    const std::string why = PrivateTmpfs(scratch);
    if (!why.empty()) GTEST_SKIP() << "needs a private mount namespace to make a device: " << why;
    const std::string full = scratch.Path("full");
    // Character device 1:7 is what Linux calls /dev/full: opening it works and each write fails
    // with ENOSPC, hence the "No space left on device" expected below.
    ASSERT_EQ(mknod(full.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0) << std::strerror(errno);
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 1, 6), 44100, 1);
    // Texts, a demo run, a drawing and audio, so that the different kinds of output on standard
    // output are all held to the same message and exit code.
    const std::vector<std::vector<std::string>> commands = {
        {"--list"},
        {"--help"},
        {"--version"},
        {"demo", "--out-dir", dir.Path("demo")},
        {"response", "--svg", "-"},
        {"-q", dir.Path("in.wav"), "-"},
    };
    for (const auto& args : commands) {
        SCOPED_TRACE(args[0]);
        RunOptions options;
        options.stdoutFile = full;
        const RunResult r = RunTool(args, options);
        EXPECT_EQ(r.exitCode, EXIT_OUTPUT) << r.err;
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("standard output: write failed: No space left on device")))
            << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    // The device must still be there after the runs. lstat does not follow links, so a link put in
    // its place would be noticed too.
    struct stat st;
    ASSERT_EQ(lstat(full.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// POSIX hands out the lowest free descriptor, so with a standard stream closed the next file
// opened could take its number and be mistaken for it.
TEST(StdoutErrors, ClosedStandardStreamsAreErrorsNotNullDevices) {
    // vemo-eq in.wav - >&- must not pour the audio into a stand-in.
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 1, 6), 44100, 1);
    struct Case {
        std::vector<std::string> args;
        bool closeStdin, closeStdout;
        int code;
        const char* message;
    };
    for (const Case& c : {
             Case{{"-q", dir.Path("in.wav"), "-"},
                  false,
                  true,
                  EXIT_OUTPUT,
                  "standard output is closed"},
             Case{{"-q", "-", dir.Path("out.wav")}, true, false, 3, "standard input is closed"},
             Case{{"--version"}, false, true, EXIT_OUTPUT, "standard output: write failed"},
         }) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        RunOptions options;
        options.closeStdin = c.closeStdin;
        options.closeStdout = c.closeStdout;
        const RunResult r = RunTool(c.args, options);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << r.err;
        EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    }
    // The second case named out.wav as its output, so this also shows that a refused run creates
    // no file.
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
    // A run that does not use them is not disturbed.
    RunOptions closed;
    // Both paths are named files here, so the closed streams must not matter.
    closed.closeStdin = closed.closeStdout = true;
    EXPECT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("out.wav")}, closed).exitCode, 0);
}

}  // namespace
}  // namespace cli_test
