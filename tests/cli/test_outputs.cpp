// Where vemo-eq writes: pipes and standard input/output, devices, FIFOs,
// links, long names, and what is left after a signal. Nothing that is not a
// regular file the tool made is ever replaced or removed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <random>
#include <regex>
#include <thread>
#include <tuple>

#include "cli_harness.h"
#include "reference.h"

namespace cli_test {
namespace {

constexpr int EXIT_USAGE = 2, EXIT_OUTPUT = 4;
// The one setting behind both the command line (EqArgs) and the expected samples (Reference16,
// ReferenceFloat). Changing it here keeps the two in step; changing only one side would break the
// comparisons.
const EqCase EQ_CASE{10, 4, -2.0, {}};

// The equalizer options come first and the tail keeps its order, so callers put the input and then
// the output last.
std::vector<std::string> EqArgs(std::vector<std::string> tail) {
    std::vector<std::string> args = EQ_CASE.Args();
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

// A folder with in.wav in it and the samples the tool should make of it. The expected samples come
// from the reference, not from a run of the tool, so the tests do not merely compare the tool with
// itself.
struct Fixture {
    TempDir dir;
    std::vector<int16_t> input;
    std::vector<int16_t> expected;
    explicit Fixture(int frames = 12007, int channels = 2) {
        input = TestSignal(frames, channels, 21);
        WriteAudio(dir.Path("in.wav"), input, 44100, channels);
        expected = Reference16(EQ_CASE, input, 44100, channels);
    }
};

// The hidden temporary file of filesystems without unnamed files: the
// signal handler removes it (SIGKILL cannot be caught: it is left there).
class ScopedNamedTemp {
public:
    // Set in the environment of this process, from which tools started during the object's life
    // inherit it. The destructor clears it even when it was not set, so nothing carries over to
    // the next test.
    explicit ScopedNamedTemp(bool on) {
        if (on) setenv("VEMO_EQ_NAMED_TEMP", "1", 1);
    }
    ~ScopedNamedTemp() { unsetenv("VEMO_EQ_NAMED_TEMP"); }
};

// lstat looks at the link itself; stat would follow it and report the target. A missing path
// counts as not a link.
bool IsLink(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Gives 0 for a path that does not exist, which equals none of the S_IF constants, so a comparison
// with a file type then simply fails.
mode_t Type(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? (st.st_mode & S_IFMT) : 0;
}

// Streams: standard output through a pipe gives the samples of a file run,
// in every format that can be written to a pipe.
struct StreamCase {
    const char* name;
    std::vector<std::string> options;
    // The container expected in the output, compared after masking off the sample format.
    int major;
    int inputFormat = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

// Carries the parameter only. The plain tests of the same name below do not use this class;
// GoogleTest lists the parameterized ones separately, under the Formats/ prefix.
class StdoutPipe : public ::testing::TestWithParam<StreamCase> {};

TEST_P(StdoutPipe, GivesTheSamplesOfAFileRun) {
    const StreamCase& c = GetParam();
    Fixture f;
    // Replaces the fixture's in.wav with the same samples in the format of the case, so the
    // fixture's expected samples still hold.
    WriteAudio(f.dir.Path("in.wav"), f.input, 44100, 2, c.inputFormat);
    RunOptions options;
    options.stdoutPipe = true;
    std::vector<std::string> args = EqArgs(c.options);
    args.insert(args.end(), {f.dir.Path("in.wav"), "-"});
    const RunResult r = RunTool(args, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutClipNotes(r.err), "");
    WriteFile(f.dir.Path("piped"), r.out);
    const Audio a = ReadAudio(f.dir.Path("piped"));
    // The type mask drops the sample format. The WAVEX input must come out as plain WAV, which has
    // a type code of its own.
    EXPECT_EQ(a.info.format & SF_FORMAT_TYPEMASK, c.major);
    EXPECT_EQ(a.info.channels, 2);
    EXPECT_EQ(a.info.samplerate, 44100);
    EXPECT_TRUE(a.pcm == f.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, StdoutPipe,
    ::testing::Values(
        StreamCase{"wav_like_the_input", {}, SF_FORMAT_WAV},
        StreamCase{"wav_like_a_wavex_input", {}, SF_FORMAT_WAV, SF_FORMAT_WAVEX | SF_FORMAT_PCM_16},
        StreamCase{"flac", {"--format", "flac"}, SF_FORMAT_FLAC},
        StreamCase{"au", {"--format", "au"}, SF_FORMAT_AU}),
    [](const ::testing::TestParamInfo<StreamCase>& p) { return p.param.name; });

TEST(StdoutPipe, FloatWavStreamHasTheLibrarysFloats) {
    Fixture f;
    RunOptions options;
    options.stdoutPipe = true;
    const RunResult r = RunTool(EqArgs({"--float", f.dir.Path("in.wav"), "-"}), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // A stream header: sizes unknown.
    ASSERT_GT(r.out.size(), 44u);
    // Bytes 4 to 7 of a WAV hold the RIFF size. A pipe cannot be rewound to fill it in afterwards,
    // so all ones stand for an unknown length.
    EXPECT_EQ(r.out.substr(4, 4), std::string(4, '\xff'));
    WriteFile(f.dir.Path("piped.wav"), r.out);
    const Audio a = ReadAudio(f.dir.Path("piped.wav"));
    const std::vector<float> ref = ReferenceFloat(EQ_CASE, f.input, 44100, 2);
    // Must stop the test on a mismatch: the memcmp below reads as many bytes as the reference has
    // from both buffers.
    ASSERT_EQ(a.floats.size(), ref.size());
    // Bit for bit, stricter than comparing floats: 0.0 and -0.0 would count as different.
    EXPECT_EQ(std::memcmp(a.floats.data(), ref.data(), ref.size() * sizeof(float)), 0);
}

TEST(StdoutPipe, FormatsThatNeedSeekingAreRefusedByName) {
    Fixture f;
    RunOptions options;
    options.stdoutPipe = true;
    const RunResult r = RunTool(EqArgs({"--format", "aiff", f.dir.Path("in.wav"), "-"}), options);
    EXPECT_EQ(r.exitCode, EXIT_USAGE);
    // The refusal has to come before the first byte, or a reader down the pipe would get a broken
    // start of a file.
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(
        std::regex_search(r.err, std::regex("standard output: AIFF .*cannot be written to a "
                                            "pipe; formats that can: wav, flac, .*au")))
        << r.err;
}

TEST(StdoutPipe, ReaderThatStopsEndsTheRunQuietlyBySigpipe) {
    // vemo-eq in.wav - | head -c 100: as any tool writing to a closed pipe.
    Fixture f(200000);
    for (const char* format : {"wav", "flac"}) {
        // PIPESTATUS is a bash array, which is why the script is run by bash and not by the plain
        // shell of std::system. Its first element is the status of vemo-eq; the status of the
        // pipeline would be that of head. Only the stderr of vemo-eq goes to the err file.
        WriteFile(f.dir.Path("run.sh"), std::string("'") + VEMO_EQ_PATH + "' --format " + format +
                                            " '" + f.dir.Path("in.wav") + "' - 2>'" +
                                            f.dir.Path("err") +
                                            "' | head -c 100 >/dev/null\nexit ${PIPESTATUS[0]}\n");
        const int status = std::system(("bash '" + f.dir.Path("run.sh") + "'").c_str());
        ASSERT_TRUE(WIFEXITED(status));
        // The shell reports death by a signal as 128 plus its number, here 128 + 13 = 141. A tool
        // that ignored the signal and exited with a write error would fail this.
        EXPECT_EQ(WEXITSTATUS(status), 128 + SIGPIPE) << format;
        EXPECT_EQ(ReadFile(f.dir.Path("err")), "") << format;
    }
}

TEST(StdoutPipe, TerminalIsRefused) {
    Fixture f;
    RunOptions options;
    options.terminal = true;
    // By any name: '-', /dev/stdout, the terminal's own device.
    for (const char* out : {"-", "/dev/stdout", "/dev/tty"}) {
        const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), out}), options);
        EXPECT_EQ(r.exitCode, EXIT_USAGE) << out;
        // The message may name the stream or the path that was given; both are accepted.
        EXPECT_TRUE(std::regex_search(
            r.err, std::regex("(standard output|" + std::string(out) + ") is a terminal")))
            << r.err;
        // The refusal is one short text, while the audio would be about 48000 bytes (12007 frames
        // of 4 bytes).
        EXPECT_LT(r.err.size(), 200u) << out << ": audio on the screen";
    }
    // Nor is a terminal read as audio (it would wait for typing).
    const RunResult r = RunTool(EqArgs({"/dev/tty", f.dir.Path("out.wav")}), options);
    EXPECT_EQ(r.exitCode, EXIT_USAGE);
    EXPECT_NE(r.err.find("/dev/tty is a terminal"), std::string::npos) << r.err;
}

TEST(StdoutFile, RedirectedStdoutGetsAWholeFile) {
    // Standard output that is a regular file can seek: a normal header.
    Fixture f;
    RunOptions options;
    options.stdoutFile = f.dir.Path("out.wav");
    const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), "-"}), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const std::string bytes = ReadFile(f.dir.Path("out.wav"));
    // The counterpart of the pipe test above: the size field holds a real number, as the tool
    // could go back and fill it in.
    EXPECT_NE(bytes.substr(4, 4), std::string(4, '\xff'));
    EXPECT_TRUE(ReadAudio(f.dir.Path("out.wav")).pcm == f.expected);
}

// Standard input: a pipe or a redirected file gives what the file gives.
struct StdinCase {
    const char* name;
    int format;
    bool pipe;
};

void PrintTo(const StdinCase& c, std::ostream* os) { *os << c.name; }

class Stdin : public ::testing::TestWithParam<StdinCase> {};

TEST_P(Stdin, GivesWhatTheFileGives) {
    const StdinCase& c = GetParam();
    Fixture f;
    // The extension names no format, so the redirected or piped data has to be recognized by its
    // content.
    WriteAudio(f.dir.Path("in.any"), f.input, 44100, 2, c.format);
    const std::string bytes = ReadFile(f.dir.Path("in.any"));
    RunOptions options;
    if (c.pipe)
        options.stdinPipe = &bytes;
    else
        options.stdinFile = f.dir.Path("in.any");
    const RunResult r = RunTool(EqArgs({"-", f.dir.Path("out.wav")}), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(WithoutClipNotes(r.err), "");
    const std::vector<int16_t> got = ReadAudio(f.dir.Path("out.wav")).pcm;
    // MP3 changes the samples, so the reference made from the original input does not apply. The
    // same file given by name serves as the yardstick instead.
    if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG) {
        // Lossy: what a run on the file gives.
        ASSERT_EQ(RunTool(EqArgs({"-q", f.dir.Path("in.any"), f.dir.Path("file.wav")})).exitCode,
                  0);
        EXPECT_TRUE(got == ReadAudio(f.dir.Path("file.wav")).pcm);
        // The length must still be that of the original signal: what an MP3 encoder adds at the
        // start and end may not show up as extra frames.
        EXPECT_EQ(got.size(), f.expected.size());
    } else {
        EXPECT_TRUE(got == f.expected);
    }
}

// AIFF is read from a pipe here although writing it to one is refused.
INSTANTIATE_TEST_SUITE_P(
    Formats, Stdin,
    ::testing::Values(StdinCase{"wav_pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16, true},
                      StdinCase{"flac_pipe", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, true},
                      StdinCase{"au_pipe", SF_FORMAT_AU | SF_FORMAT_PCM_16, true},
                      StdinCase{"aiff_pipe", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, true},
                      StdinCase{"mp3_pipe", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, true},
                      StdinCase{"flac_redirected_file", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, false}),
    [](const ::testing::TestParamInfo<StdinCase>& p) { return p.param.name; });

TEST(Stdin, PipeToPipeChainsLikeFiles) {
    // vemo-eq - - | vemo-eq - OUT: a FLAC stream of unknown length.
    Fixture f;
    const std::string wav = ReadFile(f.dir.Path("in.wav"));
    RunOptions first;
    first.stdinPipe = &wav;
    first.stdoutPipe = true;
    const RunResult a = RunTool(EqArgs({"--format", "flac", "-", "-"}), first);
    ASSERT_EQ(a.exitCode, 0) << a.err;
    RunOptions second;
    // The output of the first run is fed on by pointer, so that result must outlive the second
    // run.
    second.stdinPipe = &a.out;
    const RunResult b = RunTool({"--preset", "0", "-", f.dir.Path("out.wav")}, second);
    ASSERT_EQ(b.exitCode, 0) << b.err;
    // The second run uses preset 0, so the expectation is the reference for that setting applied
    // to what the first run should have given, not to the original input.
    EXPECT_TRUE(ReadAudio(f.dir.Path("out.wav")).pcm ==
                Reference16(EqCase(10, 0, 0.0), f.expected, 44100, 2));
}

TEST(SameFile, StdinThatIsTheOutputIsRefused) {
    Fixture f;
    // A valid audio file is placed there, so the refusal can only come from input and output being
    // the same file and not from unreadable input.
    WriteAudio(f.dir.Path("out.wav"), f.input, 44100, 2);
    const std::string before = ReadFile(f.dir.Path("out.wav"));
    RunOptions options;
    options.stdinFile = f.dir.Path("out.wav");
    const RunResult r = RunTool(EqArgs({"-", f.dir.Path("out.wav")}), options);
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
    EXPECT_NE(r.err.find("out.wav: is the input file"), std::string::npos) << r.err;
    EXPECT_EQ(ReadFile(f.dir.Path("out.wav")), before);
}

// An output named by a descriptor that is open on the input (/dev/stdin,
// /proc/self/fd/N, /dev/fd/N, a link to one of them) is refused before
// anything cuts the input, whichever way the descriptor was opened. The
// proc and the /dev links are the test's own, in a private mount namespace.
TEST(SameFile, DescriptorPathsToTheInputCutNothing) {
    Fixture f;
    TempDir scratch;
    std::string why = PrivateTmpfs(scratch);
    // The proc mount is tried only once the private tmpfs is there; either reason ends up in the
    // skip message.
    if (why.empty()) why = MountProc(scratch.Path("proc"));
    if (!why.empty()) GTEST_SKIP() << "needs a private mount namespace with a proc: " << why;
    ASSERT_EQ(mkdir(scratch.Path("dev").c_str(), 0755), 0);
    // The link leads through proc/self, which is resolved by whichever process opens it. It
    // therefore means the tool's own descriptors, not those of this test.
    ASSERT_EQ(symlink(scratch.Path("proc/self/fd").c_str(), scratch.Path("dev/fd").c_str()), 0);
    // The fourth letter tells the names apart: "stdin" has an i there and links to descriptor 0,
    // "stdout" has an o and links to 1.
    for (const char* n : {"stdin", "stdout"})
        ASSERT_EQ(
            symlink(scratch.Path(std::string("proc/self/fd/") + (n[3] == 'i' ? "0" : "1")).c_str(),
                    scratch.Path(std::string("dev/") + n).c_str()),
            0);
    struct Descriptor {
        const char* name;
        int fd;
        // A plain function pointer is enough, because the lambdas in the table capture nothing.
        void (*open)(RunOptions*, const std::string& file);
    };
    const Descriptor descriptors[] = {
        {"0< input", 0, [](RunOptions* o, const std::string& p) { o->stdinFile = p; }},
        {"1>> input", 1,
         [](RunOptions* o, const std::string& p) {
             o->stdoutFile = p;
             // Append mode, as a shell's plain > would empty the file before the tool had a chance
             // to refuse.
             o->stdoutAppend = true;
         }},
        {"3< input", 3,
         [](RunOptions* o, const std::string& p) {
             o->fd3File = p;
             o->fd3Flags = O_RDONLY;
         }},
        {"3>> input", 3,
         [](RunOptions* o, const std::string& p) {
             o->fd3File = p;
             o->fd3Flags = O_WRONLY | O_APPEND;
         }},
        {"3<> input", 3,
         [](RunOptions* o, const std::string& p) {
             o->fd3File = p;
             o->fd3Flags = O_RDWR;
         }},
    };
    const std::string input = f.dir.Path("in.wav");
    const std::string before = ReadFile(input);
    for (const Descriptor& d : descriptors) {
        const std::string n = std::to_string(d.fd);
        std::vector<std::string> names = {"proc/self/fd/" + n, "proc/thread-self/fd/" + n,
                                          "dev/fd/" + n};
        // Only descriptors 0 and 1 have names of their own in the dev folder made above.
        if (d.fd < 2) names.push_back(d.fd == 0 ? "dev/stdin" : "dev/stdout");
        // Removes the link of the previous round; on the first round there is none and the failure
        // is ignored.
        unlink(scratch.Path("link.wav").c_str());
        // Points at the last name in the list, for descriptor 0 at dev/stdin and for 3 at
        // dev/fd/3, so the output is reached through a chain of links.
        ASSERT_EQ(symlink(scratch.Path(names.back()).c_str(), scratch.Path("link.wav").c_str()), 0);
        names.push_back("link.wav");
        for (const std::string& name : names) {
            SCOPED_TRACE(std::string(d.name) + ", output " + name);
            RunOptions options;
            d.open(&options, input);
            const RunResult r = RunTool(EqArgs({input, scratch.Path(name)}), options);
            EXPECT_EQ(r.exitCode, EXIT_OUTPUT) << r.err;
            EXPECT_NE(r.err.find(name + ": is the input file"), std::string::npos) << r.err;
            // Stops at the first difference, since the later rounds need the input whole.
            ASSERT_EQ(ReadFile(input), before);
        }
        // The same names on another file write it, replacing what it held
        // as sox does.
        SCOPED_TRACE(std::string(d.name) + " on another file");
        if (d.fd == 0) continue;  // standard input is not written
        WriteFile(f.dir.Path("other.wav"), "old");
        RunOptions options;
        // The same ways of opening, now on a file that is not the input. Even the read-only
        // descriptor works as an output, because on Linux opening a descriptor's path in proc
        // opens the file anew with the access asked for.
        d.open(&options, f.dir.Path("other.wav"));
        const RunResult r = RunTool(EqArgs({input, scratch.Path("dev/fd/" + n)}), options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        // Exact samples also rule out appending: the "old" text must be gone even where the
        // descriptor was opened with O_APPEND.
        EXPECT_TRUE(ReadAudio(f.dir.Path("other.wav")).pcm == f.expected);
    }
}

TEST(SameFile, FileNamedDashIsReachedAsDotSlash) {
    Fixture f;
    ASSERT_EQ(rename(f.dir.Path("in.wav").c_str(), f.dir.Path("-").c_str()), 0);
    // The names given below are relative, so the folder has to become the working directory that
    // the tool inherits. A bare "-" would mean a standard stream.
    ASSERT_EQ(chdir(f.dir.path().c_str()), 0);
    const RunResult r = RunTool(EqArgs({"./-", "./out-"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(ReadAudio(f.dir.Path("out-")).pcm == f.expected);
}

// Links: written through, the link stays a link.
TEST(Links, OutputLinkStaysALinkAndItsTargetGetsTheData) {
    Fixture f;
    ASSERT_EQ(mkdir(f.dir.Path("real").c_str(), 0755), 0);
    WriteFile(f.dir.Path("real/target.wav"), "old");
    // A relative target is resolved from the folder of the link, not from the working directory.
    ASSERT_EQ(symlink("real/target.wav", f.dir.Path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("link.wav", f.dir.Path("link2.wav").c_str()), 0);         // a chain
    ASSERT_EQ(symlink("real/new.wav", f.dir.Path("dangling.wav").c_str()), 0);  // to no file yet
    // The first two names reach the same file, so the second run also replaces an output that the
    // first one made.
    for (const char* name : {"link.wav", "link2.wav", "dangling.wav"}) {
        SCOPED_TRACE(name);
        const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), f.dir.Path(name)}));
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(IsLink(f.dir.Path(name)));
        EXPECT_TRUE(ReadAudio(f.dir.Path(name)).pcm == f.expected);
    }
    EXPECT_EQ(Type(f.dir.Path("real/target.wav")), static_cast<mode_t>(S_IFREG));
    EXPECT_EQ(Type(f.dir.Path("real/new.wav")), static_cast<mode_t>(S_IFREG));
    // No temporary file may remain beside the links, and no link may be missing.
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"dangling.wav", "in.wav", "link.wav",
                                                      "link2.wav", "real"}));
}

TEST(Links, LoopsAndLongPathsSayTheRealCause) {
    Fixture f;
    // One loop sits in the folder part of the output path, the other in its last part, since the
    // two are met at different moments when a path is resolved.
    ASSERT_EQ(symlink("loop", f.dir.Path("loop").c_str()), 0);
    ASSERT_EQ(symlink("self.wav", f.dir.Path("self.wav").c_str()), 0);
    std::string longPath = f.dir.path();
    while (longPath.size() < 4200) longPath += "/" + std::string(200, 'x');
    struct Case {
        std::string output, cause;
    };
    for (const Case& c : {Case{f.dir.Path("loop/out.wav"), "Too many levels of symbolic links"},
                          Case{f.dir.Path("self.wav"), "Too many levels of symbolic links"},
                          Case{longPath + "/out.wav", "File name too long"}}) {
        const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), c.output}));
        EXPECT_EQ(r.exitCode, EXIT_OUTPUT) << r.err;
        EXPECT_NE(r.err.find(c.cause), std::string::npos) << r.err;
        // A path that cannot be resolved is easily taken for a missing folder, which would send
        // the user looking for the wrong problem.
        EXPECT_EQ(r.err.find("does not exist"), std::string::npos) << r.err;
    }
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"in.wav", "loop", "self.wav"}));
}

TEST(Names, LongestNamesWork) {
    Fixture f;
    for (bool namedTemp : {false, true})
        for (size_t length : {244u, 250u, 255u}) {
            const ScopedNamedTemp way(namedTemp);
            // The four characters of the extension are taken off first: 255 gives 251 letters plus
            // ".wav".
            const std::string name = std::string(length - 4, 'n') + ".wav";
            const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), f.dir.Path(name)}));
            ASSERT_EQ(r.exitCode, 0) << length << ": " << r.err;
            EXPECT_TRUE(ReadAudio(f.dir.Path(name)).pcm == f.expected);
            // And again, replacing the file just written.
            ASSERT_EQ(RunTool(EqArgs({f.dir.Path("in.wav"), f.dir.Path(name)})).exitCode, 0);
            // Cleared so that the list at the end shows only what the tool itself left behind.
            unlink(f.dir.Path(name).c_str());
        }
    EXPECT_EQ(f.dir.List(), std::vector<std::string>{"in.wav"});
}

// FIFOs and devices are streams: written directly, never replaced.
TEST(Fifo, OutputIsReadByAnotherProcess) {
    Fixture f;
    const std::string fifo = f.dir.Path("out.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::string received;
    // Opening a FIFO for writing waits until someone reads it, so the reader needs a thread of its
    // own, started before the tool.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buf[65536];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) > 0) received.append(buf, static_cast<size_t>(n));
        close(fd);
    });
    // The .fifo extension says nothing about the format, so it is given by option.
    const RunResult r = RunTool(EqArgs({"--format", "wav", f.dir.Path("in.wav"), fifo}));
    // The reader ends when the last writer has closed the FIFO. Only after the join is the
    // received data complete and free to use from this thread.
    reader.join();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Type(fifo), static_cast<mode_t>(S_IFIFO));
    WriteFile(f.dir.Path("received.wav"), received);
    EXPECT_TRUE(ReadAudio(f.dir.Path("received.wav")).pcm == f.expected);
    EXPECT_EQ(f.dir.List(), (std::vector<std::string>{"in.wav", "out.fifo", "received.wav"}));
}

TEST(Devices, NullDeviceAndLinksToItStayDevices) {
    Fixture f;
    TempDir scratch;
    const std::string why = PrivateTmpfs(scratch);
    if (!why.empty()) GTEST_SKIP() << "needs a private mount namespace to make a device: " << why;
    // A device made for the test, so a tool that replaced its output would not damage the system's
    // own.
    const std::string null = scratch.Path("null");
    ASSERT_TRUE(MakeNullDevice(null)) << std::strerror(errno);
    ASSERT_EQ(symlink(null.c_str(), scratch.Path("to-null.wav").c_str()), 0);
    // The way /dev/stdout leads into /proc.
    ASSERT_EQ(symlink("/proc/self/fd/1", scratch.Path("stdout").c_str()), 0);
    for (const char* name : {"null", "to-null.wav"}) {
        SCOPED_TRACE(name);
        // AIFF is included although a pipe refuses it: the null device must take it with exit code
        // 0.
        for (const char* format : {"wav", "flac", "aiff"}) {
            const RunResult r =
                RunTool(EqArgs({"--format", format, f.dir.Path("in.wav"), scratch.Path(name)}));
            EXPECT_EQ(r.exitCode, 0) << format << ": " << r.err;
        }
        // Checked after the runs through the link too: neither the device nor the link may have
        // turned into a regular file.
        EXPECT_EQ(Type(null), static_cast<mode_t>(S_IFCHR));
        EXPECT_TRUE(IsLink(scratch.Path("to-null.wav")));
    }
    RunOptions options;
    options.stdoutPipe = true;
    // Writes to the pipe by way of the link, so the samples can be checked, which the null device
    // does not allow.
    const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), scratch.Path("stdout")}), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    WriteFile(f.dir.Path("piped.wav"), r.out);
    EXPECT_TRUE(ReadAudio(f.dir.Path("piped.wav")).pcm == f.expected);
    EXPECT_TRUE(IsLink(scratch.Path("stdout")));
    EXPECT_EQ(scratch.List(), (std::vector<std::string>{"null", "stdout", "to-null.wav"}));
}

TEST(Devices, ProcFdOfStdout) {
    Fixture f;
    RunOptions options;
    options.stdoutPipe = true;
    const RunResult r = RunTool(EqArgs({f.dir.Path("in.wav"), "/proc/self/fd/1"}), options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    WriteFile(f.dir.Path("piped.wav"), r.out);
    EXPECT_TRUE(ReadAudio(f.dir.Path("piped.wav")).pcm == f.expected);
}

// Several outputs of one run appear together or not at all.
TEST(AllOrNothing, ResponseKeepsTheFirstOutputWhenTheSecondFails) {
    TempDir dir;
    WriteFile(dir.Path("r.svg"), "precious");
    // The SVG comes first and could be written; the CSV fails because its folder does not exist. A
    // tool that put each file in place as it finished would already have replaced the SVG.
    const RunResult r = RunTool({"response", "--preset", "1", "--svg", dir.Path("r.svg"), "--csv",
                                 dir.Path("nowhere/r.csv")});
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
    EXPECT_EQ(ReadFile(dir.Path("r.svg")), "precious");
    EXPECT_EQ(dir.List(), std::vector<std::string>{"r.svg"});
}

TEST(AllOrNothing, DemoKeepsEveryOldFileWhenOneOutputCannotBeWritten) {
    TempDir dir;
    for (const char* name : {"demo-input.wav", "demo-output.wav", "demo-response.svg"})
        WriteFile(dir.Path(name), "precious");
    // A folder under the name of one output makes just that output impossible, whatever the user's
    // rights.
    ASSERT_EQ(mkdir(dir.Path("demo-response.csv").c_str(), 0755), 0);
    const RunResult r = RunTool({"demo", "--out-dir", dir.path()});
    EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
    EXPECT_NE(r.err.find("demo-response.csv: is a folder"), std::string::npos) << r.err;
    for (const char* name : {"demo-input.wav", "demo-output.wav", "demo-response.svg"})
        EXPECT_EQ(ReadFile(dir.Path(name)), "precious") << name;
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"demo-input.wav", "demo-output.wav",
                                                    "demo-response.csv", "demo-response.svg"}));
}

// Dying: an unfinished output is an unnamed file, so nothing is left
// whatever ends the process, and the old output stays.
class Killed : public ::testing::TestWithParam<std::tuple<int, bool>> {};

// The names of the files the process has open.
std::vector<std::string> OpenFiles(int pid) {
    std::vector<std::string> names;
    // Looks at the first 64 descriptors only. Numbers that are not open make readlink fail and are
    // skipped.
    for (int fd = 0; fd < 64; ++fd) {
        char link[64], target[4096];
        std::snprintf(link, sizeof link, "/proc/%d/fd/%d", pid, fd);
        const ssize_t n = readlink(link, target, sizeof target - 1);
        // readlink adds no terminating zero, so the name is built from the returned length.
        if (n > 0) names.emplace_back(target, static_cast<size_t>(n));
    }
    return names;
}

TEST_P(Killed, LeavesNothingAndKeepsTheOldOutput) {
    const int sig = std::get<0>(GetParam());
    const bool namedTemp = std::get<1>(GetParam());
    if (namedTemp && sig == SIGKILL)
        GTEST_SKIP() << "SIGKILL leaves a hidden temporary file behind";
    const ScopedNamedTemp way(namedTemp);
    TempDir dir;
    WriteAudio(dir.Path("whole.wav"), TestSignal(50000, 2, 4), 44100, 2);
    const std::string whole = ReadFile(dir.Path("whole.wav"));
    ASSERT_EQ(mkfifo(dir.Path("pipe.wav").c_str(), 0600), 0);
    // Kept apart from the input so that an open file below this folder can only be the output,
    // which the wait loop below relies on.
    TempDir outDir;
    WriteFile(outDir.Path("out.wav"), "precious");
    const int pid = StartTool({"--block", "64", dir.Path("pipe.wav"), outDir.Path("out.wav")});
    // Feed the header and a few frames, then stall: the tool waits for more
    // with its output open.
    int fd = -1;
    for (int i = 0; i < 5000 && fd < 0; ++i) {
        // Opened without blocking, a FIFO fails as long as nobody reads it. The loop thus waits
        // for the tool for about 5 seconds and then gives up, where a blocking open would hang if
        // the tool had died.
        fd = open(dir.Path("pipe.wav").c_str(), O_WRONLY | O_NONBLOCK);
        if (fd < 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Comes before the assertion, which leaves the test at once and would leave the tool running.
    if (fd < 0) kill(pid, SIGKILL);
    ASSERT_GE(fd, 0) << "vemo-eq did not open its input";
    // Back to blocking mode, so the write below is not cut off half way.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // The 44-byte header and 30000 bytes, which is 7500 of the 50000 frames. The tool has audio to
    // work on but not the end of it.
    ASSERT_EQ(write(fd, whole.data(), 44 + 30000), 44 + 30000);
    bool writing = false;
    for (int i = 0; i < 5000 && !writing; ++i) {
        // Matches by the start of the path, because Linux shows an unnamed file as its folder
        // followed by a made-up name.
        for (const std::string& name : OpenFiles(pid))
            writing = writing || name.rfind(outDir.path() + "/", 0) == 0;
        if (!writing) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(writing) << "the output was never opened";
    // The descriptor is still open here and is closed only after the wait. Closing it first would
    // give the tool the end of its input and let it finish.
    kill(pid, sig);
    const RunResult r = WaitTool(pid);
    close(fd);
    // The process must have died of the signal itself; catching it to clean up and then exiting
    // with a code would not do.
    EXPECT_EQ(r.signal, sig);
    EXPECT_EQ(ReadFile(outDir.Path("out.wav")), "precious");
    EXPECT_EQ(outDir.List(), std::vector<std::string>{"out.wav"});
}

// Seven signals with both kinds of temporary file give 14 cases, of which SIGKILL with the named
// file is skipped.
INSTANTIATE_TEST_SUITE_P(Signals, Killed,
                         ::testing::Combine(::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGQUIT,
                                                              SIGUSR1, SIGALRM, SIGXCPU),
                                            ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<int, bool>>& p) {
                             // Yields names without the SIG prefix, such as TERM_unnamed, made of
                             // characters GoogleTest allows in a test name.
                             return std::string(sigabbrev_np(std::get<0>(p.param))) +
                                    (std::get<1>(p.param) ? "_named_temp" : "_unnamed");
                         });

TEST(Killed, SignalAroundTheCommitGivesOldOutputAndFailureOrNewOutputAndSuccess) {
    // Signals at random moments of many short runs: a run that succeeded
    // has written the new output, a run the signal ended has left the old.
    TempDir dir;
    const std::vector<int16_t> input = TestSignal(3001, 1, 9);
    WriteAudio(dir.Path("in.wav"), input, 8000, 1);
    // A fixed seed gives the same delays each time, though where they hit the tool still varies
    // with the machine.
    std::mt19937 random(12345);
    int ended = 0, finished = 0;
    for (bool namedTemp : {false, true}) {
        const ScopedNamedTemp way(namedTemp);
        for (int run = 0; run < 25; ++run) {
            SCOPED_TRACE(std::string(namedTemp ? "named" : "unnamed") + " run " +
                         std::to_string(run));
            // Written anew before each run, as a run that finished has replaced it.
            WriteFile(dir.Path("out.wav"), "precious");
            const int pid = StartTool({"--preset", "1", dir.Path("in.wav"), dir.Path("out.wav")});
            // Between 0 and 5999 microseconds, meant to fall before, during and after the moment
            // the output is put in place.
            std::this_thread::sleep_for(std::chrono::microseconds(random() % 6000));
            // Odd runs get SIGTERM, even ones SIGUSR2. The tool may already have ended; its
            // process id stays reserved until it is waited for, so the signal cannot hit another
            // process.
            kill(pid, run % 2 ? SIGTERM : SIGUSR2);
            const RunResult r = WaitTool(pid);
            const std::string out = ReadFile(dir.Path("out.wav"));
            // The two outcomes leave no middle: old content goes with death by the signal, new
            // content with exit code 0.
            if (r.signal != 0) {
                ++ended;
                EXPECT_EQ(out, "precious") << "ended by a signal after replacing the output";
            } else {
                ++finished;
                EXPECT_EQ(r.exitCode, 0);
                EXPECT_NE(out, "precious") << "success without the new output";
            }
            EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav", "out.wav"}));
        }
    }
    // Printed but not checked, as the balance depends on the speed of the machine.
    std::printf("%d runs ended by the signal, %d finished first\n", ended, finished);
}

}  // namespace
}  // namespace cli_test
