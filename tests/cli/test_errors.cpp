// vemo-eq's failures: one clear line naming the file and the cause, a
// distinct exit status per kind, and nothing lost: no output file, no
// temporary file, an existing output untouched.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include "cli_harness.h"

namespace cli_test {
namespace {

// Runs vemo-eq on bad command lines, inputs and outputs and checks the exit status, stderr and the
// folder afterwards. A table of cases drives one parameterised test: a row's setup fills a fresh
// TempDir and returns the arguments, RunTool runs the tool on them, and Check compares the result
// with the row's status and message. The folder is listed after setup and before the run, so a
// name added or lost by the run shows up. The separate tests further down need what a row cannot
// express: file modes, another user, a file-size limit, file contents compared across the run, or
// a run that must succeed.
constexpr int EXIT_USAGE = 2, EXIT_INPUT = 3, EXIT_OUTPUT = 4;

// Gives a case an input with nothing wrong in it, so the run fails for the reason the case names.
// A case about the rate passes its own: 11025 still makes a readable WAV, which vemo then refuses.
void GoodWav(const TempDir& dir, const std::string& name = "in.wav", int rate = 44100,
             int channels = 2) {
    WriteAudio(dir.Path(name), TestSignal(4001, channels, 1), rate, channels);
}

// One failing run. The setup is a function, not a list of arguments, because the paths depend on
// the temporary folder, and because the test calls it twice when outputCanExist is set, each time
// with a new folder.
struct ErrorCase {
    // Becomes the last part of the gtest name, so it must be unique in the table and hold letters,
    // digits and underscores only.
    const char* name;
    // Makes the files and returns the arguments; the output is "out.wav".
    std::function<std::vector<std::string>(const TempDir&)> setup;
    int code;
    const char* message;  // regex the error line must contain
    // When true, the test repeats the run with an out.wav already in place and expects its bytes
    // to survive.
    bool outputCanExist;  // false where the output name cannot be a file
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of ErrorCase.
// Without it a failing case would be printed as the raw bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// Takes the options by value and appends input, then output, the order in which vemo-eq reads its
// two file arguments. The input need not exist: the missing-file case passes a name that no one
// has created.
std::vector<std::string> WithIo(const TempDir& dir, std::vector<std::string> options,
                                const std::string& input = "in.wav") {
    options.push_back(dir.Path(input));
    options.push_back(dir.Path("out.wav"));
    return options;
}

// Builds the table in three groups by what is at fault: command line, input, output, with the
// response picture's cases near the end. Parentheses and plus signs meant literally are escaped in
// the messages, since these are regular expressions; an unescaped dot, as in "in.wav", matches any
// character.
std::vector<ErrorCase> ErrorCases() {
    return {
        // Bad command lines.
        {"no_arguments", [](const TempDir&) { return std::vector<std::string>{}; }, EXIT_USAGE,
         "give an INPUT and an OUTPUT", true},
        {"one_argument",
         [](const TempDir& d) {
             GoodWav(d);
             return std::vector<std::string>{d.Path("in.wav")};
         },
         EXIT_USAGE, "give an INPUT and an OUTPUT", true},
        {"unknown_option",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--frobnicate"});
         },
         EXIT_USAGE, "unknown option '--frobnicate'", true},
        {"unknown_band_count",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--bands", "12"});
         },
         EXIT_USAGE, "--bands: '12' is not a band count; use 10, 15, 25 or 31", true},
        {"unknown_preset",
         [](const TempDir& d) {
             GoodWav(d);
             // One past the last preset, 4, so the upper bound itself is tested.
             return WithIo(d, {"--preset", "5"});
         },
         EXIT_USAGE, "--preset: '5' is not a preset; use 0 to 4", true},
        {"levels_do_not_parse",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--levels", "3,x,1"});
         },
         EXIT_USAGE, "--levels: .*'x' is not a number", true},
        {"levels_with_empty_entry",
         [](const TempDir& d) {
             GoodWav(d);
             // An empty entry must not count as 0 or be skipped: skipping it would move the 1 from
             // the third band to the second.
             return WithIo(d, {"--levels", "3,,1"});
         },
         EXIT_USAGE, "--levels: .*empty entry", true},
        {"too_many_levels",
         [](const TempDir& d) {
             GoodWav(d);
             // Eleven entries against the 10 bands used when --bands is absent, so one too many.
             return WithIo(d, {"--levels", "1,2,3,4,5,6,7,8,9,10,11"});
         },
         EXIT_USAGE, "--levels: 11 levels given, but 10 bands", true},
        {"level_out_of_range",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--levels", "1e6"});
         },
         EXIT_USAGE, "out of range", true},
        {"level_just_beyond_the_range",
         [](const TempDir& d) {
             GoodWav(d);
             // Half a decibel past the normal limit but well inside the --full-range one, so the
             // message has to name both ranges. The valid 0 in front shows that later entries are
             // checked too.
             return WithIo(d, {"--levels", "0,-20.5"});
         },
         EXIT_USAGE,
         "--levels: -20.5 is out of range \\(-20 to \\+20; with --full-range -60 to \\+60\\)",
         true},
        {"preamp_not_a_number",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--preamp", "loud"});
         },
         EXIT_USAGE, "--preamp: 'loud' is not a level", true},
        {"block_zero",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--block", "0"});
         },
         EXIT_USAGE, "--block: '0' is not a block size", true},
        // Values beyond an int are errors, not wrapped around to a valid one.
        {"bands_beyond_int",
         [](const TempDir& d) {
             GoodWav(d);
             // This is 2^32 + 10. Cut to 32 bits it becomes 10, a valid band count, and the run
             // would succeed.
             return WithIo(d, {"--bands", "4294967306"});
         },
         EXIT_USAGE, "--bands: '4294967306' is not a band count", true},
        {"block_beyond_int",
         [](const TempDir& d) {
             GoodWav(d);
             // This is 2^32 + 4096, which would wrap to a block of 4096.
             return WithIo(d, {"--block", "4294971392"});
         },
         EXIT_USAGE, "--block: '4294971392' is not a block size", true},
        {"preset_beyond_int",
         [](const TempDir& d) {
             GoodWav(d);
             // This is 1 - 2^32, which would wrap to preset 1; it covers the negative side of the
             // range.
             return WithIo(d, {"--preset", "-4294967295"});
         },
         EXIT_USAGE, "--preset: '-4294967295' is not a preset", true},
        {"jobs_beyond_int",
         [](const TempDir& d) {
             GoodWav(d);
             // This is 2^32 + 1, which would wrap to one job. The short option is given, yet the
             // message uses the long name. The folder "dir" must not appear either, since the
             // listing is compared after the run.
             return std::vector<std::string>{"-j", "4294967297", d.Path("in.wav"), "--out-dir",
                                             d.Path("dir")};
         },
         EXIT_USAGE, "--jobs: '4294967297' is not a number", true},
        {"unknown_format",
         [](const TempDir& d) {
             GoodWav(d);
             return WithIo(d, {"--format", "xyz"});
         },
         EXIT_USAGE, "--format: unknown format 'xyz'", true},
        {"float_into_flac",
         [](const TempDir& d) {
             GoodWav(d);
             // The output name alone selects FLAC here, so the clash with --float has to be found
             // without a --format option.
             return std::vector<std::string>{"--float", d.Path("in.wav"), d.Path("out.flac")};
         },
         EXIT_USAGE, "--float: .*cannot hold 32-bit float samples", true},
        // 4.5 GB of samples (a sparse file: no disk used) do not fit in
        // WAV's 32-bit sizes, which libsndfile would wrap around.
        {"wav_output_beyond_4_gb",
         [](const TempDir& d) {
             // Starts from a real W64 file with a single stereo frame, so that libsndfile writes
             // the headers and just the sizes in them need changing.
             WriteAudio(d.Path("in.w64"), TestSignal(1, 2, 1), 44100, 2,
                        SF_FORMAT_W64 | SF_FORMAT_PCM_16);
             std::string bytes = ReadFile(d.Path("in.w64"));
             // The first 8 of the 16 bytes that identify the data chunk, enough to find it. The
             // search gives the offset of the chunk's header, not of its samples.
             const std::string dataGuid("data\xf3\xac\xd3\x11", 8);
             const size_t at = bytes.find(dataGuid);
             if (at == std::string::npos) ADD_FAILURE() << "no W64 data chunk";
             // W64 chunk sizes include the chunk's own 24-byte header (16 bytes of identifier, 8
             // of size), hence 24 + samples = 4500000024. The samples alone exceed 2^32 =
             // 4294967296; in 32 bits they would wrap to 205032704.
             const uint64_t samples = 4500000000ull, chunk = 24 + samples;
             // The data chunk is made the last one, so its offset plus its size is the length of
             // the whole file. The header's size field and truncate() below both use this value.
             const uint64_t riff = at + chunk;
             // Both sizes are 64-bit little-endian and follow a 16-byte identifier: at offset 16
             // for the file, at + 16 for the chunk. Byte i takes bits 8i to 8i + 7.
             for (int i = 0; i < 8; ++i) {
                 bytes[16 + i] = static_cast<char>(riff >> (8 * i));
                 bytes[at + 16 + i] = static_cast<char>(chunk >> (8 * i));
             }
             // Drops the one real frame and whatever followed it; the samples begin right after
             // the 24-byte chunk header.
             bytes.resize(at + 24);
             WriteFile(d.Path("in.w64"), bytes);
             // Lengthening a file with truncate() leaves a hole that reads as zeros, which makes
             // 4.5 GB of silence without writing it.
             if (truncate(d.Path("in.w64").c_str(), static_cast<off_t>(riff)) != 0)
                 ADD_FAILURE() << "truncate";
             return std::vector<std::string>{d.Path("in.w64"), d.Path("out.wav")};
         },
         EXIT_USAGE, "out.wav: WAV holds at most 4 GB of samples; write rf64, w64", true},
        {"too_many_levels_at_22050",
         [](const TempDir& d) {
             GoodWav(d, "in.wav", 22050);
             // Eleven levels would fit the 31 bands asked for, but the input's rate forces 10. The
             // rate is known only from the input file, yet the fault counts as one of usage.
             return WithIo(d, {"--bands", "31", "--levels", "0,0,0,0,0,0,0,0,0,0,3"});
         },
         EXIT_USAGE, "22050 Hz always runs 10 bands, but --levels gives 11", true},
        // The input.
        {"missing_input", [](const TempDir& d) { return WithIo(d, {}, "nothing.wav"); }, EXIT_INPUT,
         "nothing.wav: no such file", true},
        {"input_is_a_folder",
         [](const TempDir& d) {
             mkdir(d.Path("sub").c_str(), 0755);
             return WithIo(d, {}, "sub");
         },
         EXIT_INPUT, "sub: is a folder", true},
        {"flac_with_no_frame_that_decodes",
         [](const TempDir& d) {
             // The frame count in FLAC's metadata stays intact while the audio after it is ruined,
             // so the file opens normally and fails later, at decoding.
             WriteAudio(d.Path("in.flac"), TestSignal(4001, 2, 1), 44100, 2,
                        SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
             std::string bytes = ReadFile(d.Path("in.flac"));
             // Past the metadata blocks ("fLaC", then 4-byte block headers
             // whose top bit marks the last), every byte is damaged.
             size_t at = 4;
             // Walks the metadata blocks. The three bytes after the flag byte are the big-endian
             // length of the block's body: for a first block of 34 bytes, at goes from 4 to 4 + 4
             // + 34 = 42. The size check stops the walk before it reads a header past the end.
             for (bool last = false; !last && at + 4 <= bytes.size();) {
                 last = (static_cast<unsigned char>(bytes[at]) & 0x80) != 0;
                 at += 4 + (static_cast<size_t>(static_cast<unsigned char>(bytes[at + 1])) << 16 |
                            static_cast<size_t>(static_cast<unsigned char>(bytes[at + 2])) << 8 |
                            static_cast<unsigned char>(bytes[at + 3]));
             }
             // XOR with a nonzero constant changes each byte it touches, so no frame header
             // survives by chance.
             for (size_t i = at; i < bytes.size(); ++i)
                 bytes[i] = static_cast<char>(bytes[i] ^ 0x5a);
             WriteFile(d.Path("in.flac"), bytes);
             return WithIo(d, {}, "in.flac");
         },
         EXIT_INPUT, "in.flac: no audio could be decoded \\(its header promises 4001 frames\\)",
         true},
        {"input_is_not_audio",
         [](const TempDir& d) {
             WriteFile(d.Path("notes.txt"), "these are not samples\n");
             return WithIo(d, {}, "notes.txt");
         },
         EXIT_INPUT, "notes.txt: not an audio file libsndfile can read", true},
        {"unsupported_rate",
         [](const TempDir& d) {
             GoodWav(d, "in.wav", 11025);
             return WithIo(d, {});
         },
         EXIT_INPUT,
         "in.wav: sample rate 11025 Hz is not supported; vemo takes 8000, 16000, 22050, 32000, "
         "44100, 48000, 88200, 96000, 176400 and 192000 Hz",
         true},
        // The output.
        {"output_folder_missing",
         [](const TempDir& d) {
             GoodWav(d);
             return std::vector<std::string>{d.Path("in.wav"), d.Path("nowhere/out.wav")};
         },
         EXIT_OUTPUT, "nowhere/out.wav: cannot be written: folder '.*nowhere' does not exist",
         false},
        {"output_is_a_folder",
         [](const TempDir& d) {
             GoodWav(d);
             mkdir(d.Path("sub").c_str(), 0755);
             return std::vector<std::string>{d.Path("in.wav"), d.Path("sub")};
         },
         EXIT_OUTPUT, "sub: is a folder, not a file", false},
        {"output_is_the_input",
         [](const TempDir& d) {
             GoodWav(d);
             // The "./" makes the two names differ as text, so comparing the strings would miss
             // that they are one file.
             return std::vector<std::string>{d.Path("in.wav"), d.Path("./in.wav")};
         },
         EXIT_OUTPUT, "in.wav: is the input file", false},
        // The response picture (written to out.wav here, so the same checks
        // apply).
        {"response_rate_beyond_int",
         [](const TempDir& d) {
             // This is 2^32 + 44100, which would wrap to a supported rate.
             return std::vector<std::string>{"response", "--rate", "4295011396", "--svg",
                                             d.Path("out.wav")};
         },
         EXIT_USAGE, "--rate: '4295011396' is not a sample rate", true},
        {"response_unknown_rate",
         [](const TempDir& d) {
             return std::vector<std::string>{"response", "--rate", "11025", "--svg",
                                             d.Path("out.wav")};
         },
         EXIT_USAGE,
         "--rate: '11025' is not a sample rate vemo takes; use 8000, 16000, 22050, 32000, 44100, "
         "48000, 88200, 96000, 176400 or 192000 Hz",
         true},
        {"response_without_output",
         [](const TempDir&) {
             return std::vector<std::string>{"response", "--preset", "1"};
         },
         EXIT_USAGE, "response: give --svg FILE, --csv FILE or both", true},
        {"response_too_many_levels_at_22050",
         [](const TempDir& d) {
             // Eleven levels fit the 15 bands asked for; it is the rate, which forces 10, that
             // makes them too many.
             return std::vector<std::string>{"response",
                                             "--rate",
                                             "22050",
                                             "--bands",
                                             "15",
                                             "--levels",
                                             "1,1,1,1,1,1,1,1,1,1,1",
                                             "--csv",
                                             d.Path("out.wav")};
         },
         EXIT_USAGE, "22050 Hz always runs 10 bands, but 11 levels were given", true},
        {"response_svg_and_csv_name_one_file",
         [](const TempDir& d) {
             // As with the input above, "./" hides from a plain string comparison that both
             // pictures would go to one file.
             return std::vector<std::string>{"response", "--svg", d.Path("out.wav"), "--csv",
                                             d.Path("./out.wav")};
         },
         EXIT_USAGE, "--svg and --csv name the same file", true},
        {"response_folder_missing",
         [](const TempDir& d) {
             return std::vector<std::string>{"response", "--svg", d.Path("nowhere/out.wav")};
         },
         EXIT_OUTPUT, "nowhere/out.wav: cannot be written: folder '.*nowhere' does not exist",
         false},
        {"output_is_a_link_to_the_input",
         [](const TempDir& d) {
             GoodWav(d);
             // The link's target is relative to the folder of the link, so "in.wav" means the file
             // beside it. ADD_FAILURE is used because the ASSERT macros return without a value,
             // which a lambda returning a vector does not allow.
             if (symlink("in.wav", d.Path("link.wav").c_str()) != 0) ADD_FAILURE() << "symlink";
             return std::vector<std::string>{d.Path("in.wav"), d.Path("link.wav")};
         },
         EXIT_OUTPUT, "link.wav: is the input file", false},
    };
}

class Errors : public ::testing::TestWithParam<ErrorCase> {
protected:
    // Shared by both runs of a case. The ASSERT on the line count returns from this function
    // alone, so the caller still goes on to check the folder and the old output.
    void Check(const RunResult& r, const ErrorCase& c) {
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        // Must come before the uses of lines[0]: with an empty stderr there would be no such
        // element.
        ASSERT_EQ(lines.size(), 1u) << "stderr: " << r.err;
        // rfind with position 0 can match only at the start of the line, so this is a test for the
        // prefix.
        EXPECT_EQ(lines[0].rfind("vemo-eq: ", 0), 0u) << lines[0];
        EXPECT_TRUE(std::regex_search(lines[0], std::regex(c.message))) << lines[0];
        EXPECT_EQ(r.out, "");
    }
};

// Runs the case in an empty setting and then, where possible, over an existing output. Each run
// has its own TempDir, so nothing left by the first can hide a fault in the second.
TEST_P(Errors, OneLineDistinctStatusNothingWritten) {
    const ErrorCase& c = GetParam();
    {
        TempDir dir;
        const std::vector<std::string> args = c.setup(dir);
        // Taken after setup, so the case's own files count as present and only the run can change
        // the list.
        const std::vector<std::string> before = dir.List();
        const RunResult r = RunTool(args);
        Check(r, c);
        EXPECT_EQ(dir.List(), before) << "a failed run must leave the folder as it was";
    }
    if (c.outputCanExist) {
        TempDir dir;
        const std::vector<std::string> args = c.setup(dir);
        // Written after setup and before the listing. The listing holds names only, so the text is
        // read back below to show that the file was not replaced by another of the same name.
        WriteFile(dir.Path("out.wav"), "precious");
        const std::vector<std::string> before = dir.List();
        const RunResult r = RunTool(args);
        Check(r, c);
        EXPECT_EQ(ReadFile(dir.Path("out.wav")), "precious");
        EXPECT_EQ(dir.List(), before);
    }
}

// ValuesIn copies the table when the tests are registered, so no folder is made at that point;
// each setup runs later, inside its test.
INSTANTIATE_TEST_SUITE_P(Cases, Errors, ::testing::ValuesIn(ErrorCases()),
                         [](const ::testing::TestParamInfo<ErrorCase>& p) { return p.param.name; });

// Runs that must succeed. A plain TEST can share the name Errors because the parameterised suite
// is registered as "Cases/Errors".
TEST(Errors, TinyLevelsAreNumbers) {
    // A level too small for a double's normal range (or for any double) is
    // a number close to 0 dB, not an error.
    TempDir dir;
    GoodWav(dir);
    // The first two are subnormal doubles, the last underflows to 0. Conversion functions such as
    // strtod may flag all three as range errors, which must not be taken for a level out of range.
    // Each is tried as the preamp and as a second list entry.
    for (const char* level : {"1e-310", "-4.9e-324", "1e-400"}) {
        const RunResult r = RunTool({"-q", "--preamp", level, "--levels", std::string("0,") + level,
                                     dir.Path("in.wav"), dir.Path("out.wav")});
        EXPECT_EQ(r.exitCode, 0) << level << ": " << r.err;
    }
}

TEST(Errors, UnreadableInput) {
    TempDir dir;
    GoodWav(dir);
    // Lets another user enter the folder, so that the refusal comes from the file's own mode.
    ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir.Path("in.wav").c_str(), 0), 0);
    RunOptions options;
    if (geteuid() == 0) options.user = 65534;  // root reads anything; nobody does not
    // As root the run happens as a user who may not write to this 0755 folder either, so the
    // input's failure has to be reported ahead of any trouble with the output.
    const RunResult r = RunTool({dir.Path("in.wav"), dir.Path("out.wav")}, options);
    // These codes mean that vemo-eq itself did not run, so there is no behaviour to judge.
    if (r.exitCode == CANNOT_SWITCH_USER || r.exitCode == CANNOT_EXEC)
        GTEST_SKIP() << "cannot run vemo-eq as another user here";
    EXPECT_EQ(r.exitCode, EXIT_INPUT);
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    EXPECT_TRUE(std::regex_search(r.err, std::regex("in\\.wav: cannot be read: Permission denied")))
        << r.err;
    EXPECT_EQ(dir.List(), std::vector<std::string>{"in.wav"});
}

TEST(Errors, OutputWeMayNotWriteIsKept) {
    // The folder would allow replacing it, the file itself is read-only.
    TempDir dir;
    GoodWav(dir);
    WriteFile(dir.Path("out.wav"), "precious");
    // Anyone may create and rename files here, so replacing out.wav by a new file would succeed.
    // The tool has to respect the mode of the old file itself.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    // The input must be readable by the other user, or the run would end with the input status
    // before it reached the output.
    ASSERT_EQ(chmod(dir.Path("in.wav").c_str(), 0644), 0);
    ASSERT_EQ(chmod(dir.Path("out.wav").c_str(), 0444), 0);
    RunOptions options;
    if (geteuid() == 0) options.user = 65534;
    const RunResult r = RunTool({dir.Path("in.wav"), dir.Path("out.wav")}, options);
    if (r.exitCode == CANNOT_SWITCH_USER || r.exitCode == CANNOT_EXEC)
        GTEST_SKIP() << "cannot run vemo-eq as another user here";
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex("out\\.wav: cannot be written: Permission denied")))
        << r.err;
    EXPECT_EQ(ReadFile(dir.Path("out.wav")), "precious");
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", "out.wav"}));
}

// The table's case for this compares just the folder's names; here the input's bytes are compared
// as well, with a preset that would change them if they were written.
TEST(Errors, InputSurvivesBeingNamedAsOutput) {
    TempDir dir;
    GoodWav(dir);
    const std::string before = ReadFile(dir.Path("in.wav"));
    const RunResult r = RunTool({"--preset", "4", dir.Path("in.wav"), dir.Path("in.wav")});
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
    EXPECT_EQ(ReadFile(dir.Path("in.wav")), before);
}

TEST(Errors, WriteFailureIsReportedAndKeepsTheOldOutput) {
    // A file-size limit makes the writes fail part way, as a full disk does.
    TempDir dir;
    // 100000 stereo frames take 400000 bytes as 16-bit samples and 800000 as float, far beyond the
    // 16384 allowed below, so the failure comes after some data has gone out.
    WriteAudio(dir.Path("in.wav"), TestSignal(100000, 2, 2), 44100, 2);
    WriteFile(dir.Path("out.wav"), "precious");
    // Ogg Vorbis: libsndfile says "internal error" where the system said why.
    for (const char* extra : {"", "--float", "--format=ogg"}) {
        SCOPED_TRACE(extra);
        std::vector<std::string> args = {"--preset", "0", dir.Path("in.wav"), dir.Path("out.wav")};
        if (*extra) args.insert(args.begin(), extra);
        RunOptions options;
        options.fileSizeLimit = 16 * 1024;
        const RunResult r = RunTool(args, options);
        EXPECT_EQ(r.exitCode, EXIT_OUTPUT) << r.err;
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 1u) << r.err;
        EXPECT_TRUE(
            std::regex_search(lines[0], std::regex("out\\.wav: write failed: .*File too large")))
            << lines[0];
        // The old text survives only if the new data is not written over it before the write is
        // known to have worked. The listing then shows that the partial data was removed too.
        EXPECT_EQ(ReadFile(dir.Path("out.wav")), "precious");
        EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", "out.wav"}));
    }
}

}  // namespace
}  // namespace cli_test
