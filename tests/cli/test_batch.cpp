// vemo-eq INPUT... --out-dir DIR: every file exactly as a run of its own
// would equalize it, a bad input does not stop the others, and names that
// would collide are refused before anything is written.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <regex>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

// Runs the tool on several inputs at once and checks its exit status, its stderr lines and the
// files left behind. Each test fills a fresh TempDir, passes a command line to RunTool and
// inspects the result; the expected audio comes from Reference16 or from a second, single-file
// run. Refusals are table rows run by one parameterized test, which rebuilds the same folders and
// links for each row. Jobs finish in varying order, so messages are joined or sorted before they
// are compared.
constexpr int EXIT_USAGE = 2, EXIT_INPUT = 3, EXIT_OUTPUT = 4;
// Args turns these settings into options and Reference16 computes the expected samples from them,
// so one change here moves both sides together.
const EqCase EQ_CASE{15, 2, 1.5, {3, -3}};

std::vector<std::string> Args(std::vector<std::string> tail) {
    std::vector<std::string> args = EQ_CASE.Args();
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

struct Input {
    const char* name;
    int rate, channels, format;
};

// The rows differ in rate, channel count and container. The first test counts on just one 22050 Hz
// and one 8000 Hz row for its two notes, and on five rows for the summary, so a new row means new
// expectations there.
const Input INPUTS[] = {
    {"a.wav", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"b.flac", 48000, 1, SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
    {"c.wav", 22050, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
    {"d.aiff", 8000, 1, SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
    {"e.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16},
};

TEST(Batch, EachFileIsWhatARunOfItsOwnGives) {
    TempDir dir;
    // Three jobs for five inputs: some files can run side by side while others have to wait for a
    // free job.
    std::vector<std::string> args = Args({"-j", "3"});
    // The seed rises per file, so an output made from another input's samples would not match its
    // reference.
    uint32_t seed = 1;
    for (const Input& in : INPUTS) {
        WriteAudio(dir.Path(in.name), TestSignal(7001, in.channels, seed++), in.rate, in.channels,
                   in.format);
        args.push_back(dir.Path(in.name));
    }
    args.insert(args.end(), {"--out-dir", dir.Path("out")});
    const RunResult r = RunTool(args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A note for the 22050 Hz file (always 10 bands) and one for the 8000 Hz
    // file's centres (its jobs run at once: either order), then the summary.
    const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
    // Asserted rather than expected, because the lines below index up to lines[2].
    ASSERT_EQ(lines.size(), 3u) << r.err;
    const std::string notes = lines[0] + lines[1];
    EXPECT_NE(notes.find("c.wav is 22050 Hz, which always runs 10 bands"), std::string::npos);
    EXPECT_NE(notes.find("d.aiff is 8000 Hz: its bands run the 44100 Hz coefficients"),
              std::string::npos);
    EXPECT_EQ(lines[2], "vemo-eq: 5 files equalized into " + dir.Path("out"));
    // The single runs write to a folder of their own, so that the listing of out at the end shows
    // only what the batch made.
    ASSERT_EQ(mkdir(dir.Path("single").c_str(), 0755), 0);
    std::vector<std::string> names;
    for (const Input& in : INPUTS) {
        SCOPED_TRACE(in.name);
        names.push_back(in.name);
        const Audio source = ReadAudio(dir.Path(in.name));
        const Audio out = ReadAudio(dir.Path("out/") + in.name);
        EXPECT_EQ(out.info.format, source.info.format);
        // Comparing inside EXPECT_TRUE reports a mismatch without printing thousands of samples.
        EXPECT_TRUE(out.pcm == Reference16(EQ_CASE, source.pcm, in.rate, in.channels));
        // Byte for byte the file a run of its own writes.
        ASSERT_EQ(RunTool(Args({"-q", dir.Path(in.name), dir.Path("single/") + in.name})).exitCode,
                  0);
        // Equal bytes also cover the headers, which the sample comparison above cannot see.
        EXPECT_EQ(ReadFile(dir.Path("out/") + in.name), ReadFile(dir.Path("single/") + in.name));
    }
    // The rows are in sorted order as they stand; the sort keeps the comparison valid if one is
    // added elsewhere. An exact match also shows that no extra file stays in out.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(ListFolder(dir.Path("out")), names);
}

TEST(Batch, ABadInputFailsAloneWithOneLine) {
    TempDir dir;
    WriteAudio(dir.Path("good1.wav"), TestSignal(4001, 2, 3), 44100, 2);
    WriteAudio(dir.Path("good2.wav"), TestSignal(4001, 1, 4), 48000, 1);
    WriteFile(dir.Path("notes.txt"), "not audio\n");
    WriteAudio(dir.Path("rate.wav"), TestSignal(4001, 1, 5), 11025, 1);
    // The bad inputs stand between the two good ones, so good2.wav is written only if the batch
    // goes on after three different failures: not audio, not there, and a rate that is not
    // supported.
    const RunResult r =
        RunTool(Args({dir.Path("good1.wav"), dir.Path("notes.txt"), dir.Path("missing.wav"),
                      dir.Path("rate.wav"), dir.Path("good2.wav"), "--out-dir", dir.Path("out")}));
    EXPECT_EQ(r.exitCode, EXIT_INPUT);
    const std::vector<std::string> lines = Lines(WithoutClipNotes(r.err));
    ASSERT_EQ(lines.size(), 4u) << r.err;
    // The summary is the last line and is left out here. The failures may come in any order;
    // sorted, they are missing, notes, rate, which fixes the indices used below.
    std::vector<std::string> failures(lines.begin(), lines.end() - 1);
    std::sort(failures.begin(), failures.end());
    EXPECT_TRUE(std::regex_search(failures[0], std::regex("missing.wav: no such file")))
        << failures[0];
    EXPECT_TRUE(std::regex_search(failures[1], std::regex("notes.txt: not an audio file")))
        << failures[1];
    EXPECT_TRUE(std::regex_search(failures[2], std::regex("rate.wav: sample rate 11025 Hz")))
        << failures[2];
    EXPECT_EQ(lines.back(),
              "vemo-eq: 2 of 5 files equalized into " + dir.Path("out") + " (3 failed)");
    // A failed input leaves nothing in the folder, not even a partial file.
    EXPECT_EQ(ListFolder(dir.Path("out")), (std::vector<std::string>{"good1.wav", "good2.wav"}));
}

TEST(Batch, TheStatusIsThatOfTheFirstInputThatFailed) {
    // The first input fails late (its output outgrows the file-size limit),
    // the second at once: the status follows the command's order.
    TempDir dir;
    WriteAudio(dir.Path("long.wav"), TestSignal(441000, 2, 3), 44100, 2);
    RunOptions options;
    // 441000 stereo frames of 16 bits are 441000 * 2 * 2 = 1764000 bytes, well over the limit of
    // 1048576, so writing breaks off partway.
    options.fileSizeLimit = 1 << 20;
    const RunResult r = RunTool(Args({"-q", "-j", "2", dir.Path("long.wav"),
                                      dir.Path("missing.wav"), "--out-dir", dir.Path("out")}),
                                options);
    // missing.wav alone would give EXIT_INPUT. EXIT_OUTPUT shows that the status does not depend
    // on which job failed first.
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT) << r.err;
    EXPECT_EQ(Lines(r.err).size(), 2u) << r.err;
}

// One command line that must be refused. The args are complete, without the settings Args would
// add, and the message is a regular expression searched for in stderr, so literal parentheses are
// escaped and .* spans the temporary folder's path.
struct RefusedCase {
    const char* name;
    std::vector<std::string> args;  // "@" stands for the folder
    int code;
    const char* message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RefusedCase; without it a failure would print the parameter as raw bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class BatchRefused : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(BatchRefused, BeforeAnythingIsWritten) {
    const RefusedCase& c = GetParam();
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.Path("b").c_str(), 0755), 0);
    // Y.wav lies in another folder than y.wav, so both can exist even where the file system
    // ignores case.
    for (const char* name : {"a/x.wav", "b/x.wav", "a/y.wav", "b/Y.wav"})
        WriteAudio(dir.Path(name), TestSignal(2001, 1, 6), 44100, 1);
    WriteAudio(dir.Path("a/y.flac"), TestSignal(2001, 1, 7), 44100, 1,
               SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    // A relative link target is resolved from the link's own folder, so a/alias.wav leads to
    // b/x.wav. With --out-dir b, the output of a/x.wav would then overwrite that input.
    ASSERT_EQ(symlink("../b/x.wav", dir.Path("a/alias.wav").c_str()), 0);
    ASSERT_EQ(symlink("y.wav", dir.Path("a/link-to-y.wav").c_str()), 0);
    std::vector<std::string> args;
    // Only a leading @ is replaced: "@/a/x.wav" becomes the folder's path followed by "/a/x.wav".
    for (const std::string& a : c.args) args.push_back(a[0] == '@' ? dir.path() + a.substr(1) : a);
    const std::vector<std::string> before = ListFolder(dir.Path("a"));
    const RunResult r = RunTool(args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    ASSERT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex(c.message))) << r.err;
    EXPECT_FALSE(Exists(dir.Path("out")));
    // Some rows name a, or a file in it, as the output folder; for these the unchanged listing,
    // not the absence of out, shows that no file was added.
    EXPECT_EQ(ListFolder(dir.Path("a")), before);
}

// The gone folder does not exist, yet its row expects EXIT_USAGE and not EXIT_INPUT: colliding
// outputs are refused before a missing input is reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, BatchRefused,
    ::testing::Values(
        RefusedCase{"same_output_name",
                    {"@/a/x.wav", "@/b/x.wav", "--out-dir", "@/out"},
                    EXIT_USAGE,
                    "a/x.wav and .*b/x.wav would both be written to .*out/x.wav"},
        RefusedCase{"same_name_after_format",
                    {"--format", "flac", "@/a/y.wav", "@/a/y.flac", "--out-dir", "@/out"},
                    EXIT_USAGE,
                    "would both be written to .*out/y.flac"},
        RefusedCase{"names_that_differ_only_in_case",
                    {"--format", "flac", "@/a/y.wav", "@/b/Y.wav", "--out-dir", "@/out"},
                    EXIT_USAGE,
                    "out/y.flac and .*out/Y.flac \\(the outputs of .*\\) differ only in case"},
        RefusedCase{"output_is_another_input",
                    {"@/a/x.wav", "@/a/alias.wav", "--out-dir", "@/b"},
                    EXIT_USAGE,
                    "b/x.wav \\(the output of .*a/x.wav\\) is the input .*a/alias.wav"},
        // Written through a link, two outputs would be one file.
        RefusedCase{"two_outputs_are_one_file",
                    {"@/gone/link-to-y.wav", "@/gone/y.wav", "--out-dir", "@/a"},
                    EXIT_USAGE,
                    "a/link-to-y.wav and .*a/y.wav \\(the outputs of .*\\) are one file"},
        RefusedCase{"out_dir_is_a_file",
                    {"@/a/x.wav", "@/a/y.wav", "--out-dir", "@/a/y.flac"},
                    EXIT_OUTPUT,
                    "--out-dir .*a/y.flac: is not a folder"},
        RefusedCase{"stdin_among_inputs",
                    {"@/a/x.wav", "-", "--out-dir", "@/out"},
                    EXIT_USAGE,
                    "'-' \\(standard input\\) cannot be an input of --out-dir"},
        RefusedCase{
            "no_inputs", {"--out-dir", "@/out"}, EXIT_USAGE, "give one or more INPUT files"},
        RefusedCase{"jobs_without_out_dir",
                    {"-j", "2", "@/a/x.wav", "@/out.wav"},
                    EXIT_USAGE,
                    "--jobs needs --out-dir"},
        RefusedCase{"jobs_zero",
                    {"--jobs", "0", "@/a/x.wav", "--out-dir", "@/out"},
                    EXIT_USAGE,
                    "--jobs: '0' is not a number"},
        RefusedCase{"three_files_without_out_dir",
                    {"@/a/x.wav", "@/b/x.wav", "@/out.wav"},
                    EXIT_USAGE,
                    "too many arguments.*--out-dir DIR"}),
    [](const ::testing::TestParamInfo<RefusedCase>& p) { return p.param.name; });

TEST(Batch, FormatGivesTheExtension) {
    TempDir dir;
    WriteAudio(dir.Path("song.wav"), TestSignal(3001, 2, 8), 44100, 2);
    const RunResult r = RunTool(
        Args({"-q", "--format", "flac", dir.Path("song.wav"), "--out-dir", dir.Path("out")}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // With -q even the summary line is held back.
    EXPECT_EQ(r.err, "");
    const Audio a = ReadAudio(dir.Path("out/song.flac"));
    // The mask drops the subtype and byte-order bits, so only the container is compared.
    EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, SF_FORMAT_FLAC);
}

TEST(Batch, OneProgressLineOnATerminal) {
    TempDir dir;
    std::vector<std::string> args = Args({});
    for (int i = 0; i < 3; ++i) {
        const std::string name = dir.Path("f" + std::to_string(i) + ".wav");
        WriteAudio(name, TestSignal(20011, 2, 10u + static_cast<uint32_t>(i)), 44100, 2);
        args.push_back(name);
    }
    args.insert(args.end(), {"--out-dir", dir.Path("out")});
    RunOptions options;
    options.terminal = true;
    const RunResult r = RunTool(args, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Only the final state of the progress line is matched. The elapsed time varies from run to
    // run, so its digits are left open.
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex(R"(100%\s+3/3 files\s+elapsed \d+:\d\d\s+remaining)")))
        << r.err;
    EXPECT_NE(r.err.find("3 files equalized into"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cli_test
