// The file pipeline as a component (tools/vemo-eq/files/files.h), linked as
// the Python module links it: with the static library and matching
// component. What it writes is what vemo-eq writes; what it says comes back
// in the report, never on stderr; it leaves the caller's signal mask as it
// was; and its batch planning refuses the clashes vemo-eq refuses.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "cli_harness.h"
#include "files/files.h"

namespace cli_test {
namespace {

using vemo_eq::ExitCode;

// Calls the file pipeline inside the test process and holds it against vemo-eq run as a separate
// program. EqualizeAudioFile takes the paths, settings and options and returns a report; one test
// gives the same work to RunTool and compares the bytes and messages. OutputsInFolder and
// FindClashes are tested on their own, since they plan a batch without processing audio. The tests
// share one process, so one that changes a resource limit does it in a child, and the one that
// changes the signal mask puts it back.
TEST(FilesApi, WritesWhatTheToolWritesAndReportsWhatItSays) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(30011, 2, 5), 44100, 2);
    vemo_eq::EqSettings eq;
    eq.bands = 31;
    eq.preset = 4;
    // Three levels for 31 bands. These settings must stay equal to the arguments given to the tool
    // further down, or the byte comparison loses its meaning.
    eq.levels = {12, 12, 12};
    vemo_eq::FileOptions options;
    // Needed because ".out" names no format; the output's extension would otherwise have to
    // decide.
    options.format = "flac";
    std::vector<std::string> heard;
    vemo_eq::FileEvents events;
    // Called while the file is processed. The lambda holds heard by reference, so the vector has
    // to outlive the call; comparing it with report.notes later shows that both ways give the same
    // text in the same order.
    events.note = [&](const std::string& text) { heard.push_back(text); };
    // Starts at -1, which no real progress can equal, so a callback that is never called fails the
    // checks below.
    double lastDone = -1, lastTotal = -1;
    events.progress = [&](double done, double total) { lastDone = done, lastTotal = total; };
    const vemo_eq::FileReport report =
        vemo_eq::EqualizeAudioFile(dir.Path("in.wav"), dir.Path("api.out"), eq, options, events);
    ASSERT_EQ(report.status, ExitCode::Ok) << report.error;
    EXPECT_EQ(report.frames, 30011);
    EXPECT_EQ(report.rate, 44100);
    EXPECT_EQ(report.channels, 2);
    EXPECT_EQ(report.bands, 31);
    // The test signal's bursts clip: one note, the one the tool prints.
    ASSERT_EQ(report.notes.size(), 1u);
    EXPECT_EQ(report.notes, heard);
    EXPECT_NE(report.notes[0].find(dir.Path("in.wav") + ": "), std::string::npos);
    EXPECT_NE(report.notes[0].find(" clipped ("), std::string::npos);
    // Progress is counted in seconds of audio, not frames: 30011 / 44100 is about 0.68. The last
    // call must report the end, done equal to total.
    EXPECT_DOUBLE_EQ(lastTotal, 30011.0 / 44100);
    EXPECT_DOUBLE_EQ(lastDone, lastTotal);
    const RunResult r = RunTool({"--bands", "31", "--preset", "4", "--levels", "12,12,12",
                                 "--format", "flac", dir.Path("in.wav"), dir.Path("tool.out")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The report holds the bare text and the tool puts "vemo-eq: note: " before it. Comparing the
    // whole of stderr also shows that the tool said nothing else. The note names the input, which
    // both runs share, so the differing output names do not matter.
    EXPECT_EQ(r.err, "vemo-eq: note: " + report.notes[0] + "\n");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two binary files.
    EXPECT_TRUE(ReadFile(dir.Path("api.out")) == ReadFile(dir.Path("tool.out")));
}

TEST(FilesApi, FailuresComeBackAsTheToolsStatusAndTheSystemsError) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 1, 6), 44100, 1);
    WriteAudio(dir.Path("odd.wav"), TestSignal(3000, 1, 6), 11025, 1);
    ASSERT_EQ(mkdir(dir.Path("folder").c_str(), 0755), 0);
    // errnum is the system's error where a missing or unsuitable path is the cause, and 0 where
    // vemo's own rule refuses, as with an unsupported rate or an output that is the input.
    struct Case {
        std::string input, output;
        ExitCode status;
        int errnum;
        std::string says;
    };
    // The same folder gives Input or Output depending on which side it stands, so the status tells
    // the caller which path to correct.
    const Case cases[] = {
        {dir.Path("missing.wav"), dir.Path("o.wav"), ExitCode::Input, ENOENT, "no such file"},
        {dir.Path("folder"), dir.Path("o.wav"), ExitCode::Input, EISDIR, "is a folder"},
        {dir.Path("odd.wav"), dir.Path("o.wav"), ExitCode::Input, 0, "11025 Hz is not supported"},
        {dir.Path("in.wav"), dir.Path("nowhere/o.wav"), ExitCode::Output, ENOENT, "does not exist"},
        {dir.Path("in.wav"), dir.Path("folder"), ExitCode::Output, EISDIR, "is a folder"},
        {dir.Path("in.wav"), dir.Path("in.wav"), ExitCode::Output, 0, "is the input file"},
        {dir.Path("in.wav"), dir.Path("o.m4a"), ExitCode::Usage, 0, "is not the extension"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + " -> " + c.output);
        // No events are passed: the failure has to be complete in the returned report.
        const vemo_eq::FileReport report = vemo_eq::EqualizeAudioFile(c.input, c.output, {}, {});
        EXPECT_EQ(report.status, c.status);
        EXPECT_EQ(report.errnum, c.errnum);
        EXPECT_NE(report.error.find(c.says), std::string::npos) << report.error;
    }
    // No case may leave an o.wav, a temporary file or the folder "nowhere" behind.
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"folder", "in.wav", "odd.wav"}));
}

// A write that fails part way (a file-size limit, as a full disk) comes
// back with the system's error number, whichever writer failed: libsndfile
// (16-bit, float, Ogg Vorbis, whose own message is an internal error) or
// the tool's own (WAV on a pipe is not here: a pipe has no size limit).
TEST(FilesApi, AFailedWriteComesBackWithTheSystemsError) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(100000, 2, 2), 44100, 2);
    for (const char* format : {"wav", "caf", "ogg", "flac"}) {
        for (const bool floatOutput : {false, true}) {
            // Float is tried with WAV only, which leaves five runs: wav, wav float, caf, ogg and
            // flac.
            if (floatOutput && std::string(format) != "wav") continue;
            SCOPED_TRACE(std::string(format) + (floatOutput ? " float" : ""));
            const std::string out = dir.Path(std::string("out.") + format);
            // In a child of its own: the limit and SIGXFSZ stay there.
            const pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                // By default SIGXFSZ kills the process at the limit. Once ignored, the write fails
                // with EFBIG instead, which is the error the report must carry.
                signal(SIGXFSZ, SIG_IGN);
                // Soft and hard limit are both 16384 bytes, while the 16-bit samples alone need
                // 400000. An unprivileged process cannot raise a hard limit again, one more reason
                // for the child.
                const rlimit limit{16 * 1024, 16 * 1024};
                setrlimit(RLIMIT_FSIZE, &limit);
                vemo_eq::FileOptions options;
                options.floatOutput = floatOutput;
                const vemo_eq::FileReport report =
                    vemo_eq::EqualizeAudioFile(dir.Path("in.wav"), out, {}, options);
                // The verdict leaves the child as its exit status; a failed EXPECT there would be
                // recorded only in the child's copy of gtest.
                const bool ok =
                    report.status == ExitCode::Output && report.errnum == EFBIG &&
                    report.error.find("write failed: File too large") != std::string::npos;
                if (!ok)
                    fprintf(stderr, "%d %d %s\n", static_cast<int>(report.status), report.errnum,
                            report.error.c_str());
                // _exit ends the child at once, so it neither runs the destructor of dir, which
                // belongs to the parent, nor returns into gtest to go on with the remaining tests.
                _exit(ok ? 0 : 1);
            }
            int status = 0;
            ASSERT_EQ(waitpid(child, &status, 0), child);
            // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED comes first; a
            // child killed by a signal counts as a failure.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
    EXPECT_EQ(dir.List(), (std::vector<std::string>{"in.wav"}));
}

TEST(FilesApi, LeavesTheSignalMaskAsItWasUnlessAskedToHoldIt) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 1, 7), 8000, 1);
    sigset_t before, after;
    // With a null new set, pthread_sigmask changes nothing and only reports the current mask.
    pthread_sigmask(SIG_SETMASK, nullptr, &before);
    vemo_eq::FileOptions options;
    ASSERT_EQ(vemo_eq::EqualizeAudioFile(dir.Path("in.wav"), dir.Path("a.wav"), {}, options).status,
              ExitCode::Ok);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_EQ(sigismember(&after, SIGINT), sigismember(&before, SIGINT));
    EXPECT_EQ(sigismember(&after, SIGTERM), sigismember(&before, SIGTERM));
    // With holdSignals the block on SIGINT and SIGTERM outlasts the call, so the caller can finish
    // its own work before a signal arrives and must lift the block itself.
    options.holdSignals = true;
    ASSERT_EQ(vemo_eq::EqualizeAudioFile(dir.Path("in.wav"), dir.Path("b.wav"), {}, options).status,
              ExitCode::Ok);
    pthread_sigmask(SIG_SETMASK, nullptr, &after);
    EXPECT_TRUE(sigismember(&after, SIGINT));
    EXPECT_TRUE(sigismember(&after, SIGTERM));
    // Blocked signals stay blocked for the thread and are inherited by child processes, so later
    // tests would not react to an interrupt without this.
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// Builds a folder tree with links, then checks the naming of outputs and the search for clashes.
// Empty files are enough, since planning looks at paths and not at audio.
TEST(FilesApi, BatchPlanningRefusesTheClashesOfTheTool) {
    TempDir dir;
    for (const char* name : {"a/x.wav", "b/x.wav", "c/Song.wav", "c/song.WAV", "d/in.wav"}) {
        // The first letter is the folder. The second "c" fails with EEXIST, which is harmless, so
        // the result is not checked.
        mkdir(dir.Path(std::string(name).substr(0, 1)).c_str(), 0755);
        WriteFile(dir.Path(name), "");
    }
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
    // Link targets count from the link's own folder: from out/, "../d/in.wav" leads to d/in.wav.
    ASSERT_EQ(symlink("../d/in.wav", dir.Path("out/in.wav").c_str()), 0);
    WriteFile(dir.Path("out/real.wav"), "");
    ASSERT_EQ(symlink("real.wav", dir.Path("out/link.wav").c_str()), 0);
    ASSERT_EQ(mkdir(dir.Path("out/y").c_str(), 0777), 0);
    ASSERT_EQ(symlink("y", dir.Path("out/z").c_str()), 0);

    // Output names: under the folder, with the format's extension.
    const std::vector<vemo_eq::BatchJob> named = vemo_eq::OutputsInFolder(
        {dir.Path("a/x.wav"), dir.Path("c/Song.wav"), "noext"}, dir.Path("out//"), "flac");
    // The doubled slash of "out//" must not appear in the results. An existing extension is
    // replaced, x.wav to x.flac, and a name without one gets it added. "noext" does not exist, so
    // naming does not require the input to be there.
    ASSERT_EQ(named.size(), 3u);
    EXPECT_EQ(named[0].output, dir.Path("out/x.flac"));
    EXPECT_EQ(named[1].output, dir.Path("out/Song.flac"));
    EXPECT_EQ(named[2].output, dir.Path("out/noext.flac"));

    struct Case {
        const char* name;
        std::vector<vemo_eq::BatchJob> jobs;
        std::string reason;  // "" : no clash
    };
    const std::string out = dir.Path("out/");
    // The link cases need more than a comparison of text. For y/new/x.wav and z/new/x.wav the
    // folder "new" does not exist yet, so the part that does must be resolved: z leads to y, and
    // both become out/y/new/x.wav.
    const Case cases[] = {
        {"apart", {{dir.Path("a/x.wav"), out + "a.wav"}, {dir.Path("b/x.wav"), out + "b.wav"}}, ""},
        {"one name twice",
         {{dir.Path("a/x.wav"), out + "x.wav"}, {dir.Path("b/x.wav"), out + "x.wav"}},
         "would both be written to " + out + "x.wav"},
        {"names that differ in case",
         {{dir.Path("c/Song.wav"), out + "Song.wav"}, {dir.Path("c/song.WAV"), out + "song.wav"}},
         "differ only in case"},
        {"folders that differ in case",
         {{dir.Path("a/x.wav"), out + "A/x.wav"}, {dir.Path("b/x.wav"), out + "a/x.wav"}},
         "differ only in case"},
        {"an output that is another input through a link",
         {{dir.Path("a/x.wav"), out + "in.wav"}, {dir.Path("d/in.wav"), out + "d.wav"}},
         "is the input " + dir.Path("d/in.wav")},
        {"two outputs that are one file through a link",
         {{dir.Path("a/x.wav"), out + "real.wav"}, {dir.Path("b/x.wav"), out + "link.wav"}},
         "are one file"},
        {"two outputs to be made in folders that are one through a link",
         {{dir.Path("a/x.wav"), out + "y/new/x.wav"}, {dir.Path("b/x.wav"), out + "z/new/x.wav"}},
         "are one file"},
        {"outputs to be made in folders that are apart",
         {{dir.Path("a/x.wav"), out + "y/new/x.wav"}, {dir.Path("b/x.wav"), out + "new/x.wav"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<vemo_eq::BatchClash> clashes = vemo_eq::FindClashes(c.jobs);
        if (c.reason.empty()) {
            EXPECT_TRUE(clashes.empty());
            continue;
        }
        // Two jobs that collide make one clash, not one for each of them.
        ASSERT_EQ(clashes.size(), 1u);
        // The clash names its job by index into the list that was passed in.
        EXPECT_LT(clashes[0].job, c.jobs.size());
        EXPECT_NE(clashes[0].reason.find(c.reason), std::string::npos) << clashes[0].reason;
    }
}

}  // namespace
}  // namespace cli_test
