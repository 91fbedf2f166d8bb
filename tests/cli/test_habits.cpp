// The tool's habits, as sox and ffmpeg users expect them: -n keeps what is
// there, a file replaced keeps its owner, group and mode, --out-dir makes
// its parents, a low open-file limit means fewer files at once, short
// options go together, --help and --version stand alone, names are shown
// with their control characters escaped, and the progress line fits the
// terminal and ends before the notes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <regex>

#include "cli_harness.h"

namespace cli_test {
namespace {

// A failed run's code tells where the trouble lay: 2 for the command line, 3 for an input that is
// missing, 4 for an output that is not written.
constexpr int EXIT_USAGE = 2, EXIT_INPUT = 3, EXIT_OUTPUT = 4;

TEST(NoClobber, NeverReplacesAnExistingOutput) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 2, 1), 44100, 2);
    // The old output is plain text, not audio, so comparing its bytes afterwards shows a rewrite
    // or a truncation alike.
    WriteFile(dir.Path("old.wav"), "precious");
    for (const char* option : {"-n", "--no-clobber"}) {
        const RunResult r = RunTool({option, dir.Path("in.wav"), dir.Path("old.wav")});
        EXPECT_EQ(r.exitCode, EXIT_OUTPUT);
        EXPECT_EQ(r.err, "vemo-eq: " + dir.Path("old.wav") +
                             ": exists; --no-clobber leaves it as it is\n");
        EXPECT_EQ(ReadFile(dir.Path("old.wav")), "precious");
        for (const char* named : {"0", "1"}) {  // both ways of making the file
            // The variable goes into the test's own environment for the tool to inherit, and is
            // unset after the run so that later runs do not see it.
            setenv("VEMO_EQ_NAMED_TEMP", named, 1);
            // Both loop values go into the name, as in new0-n.wav and new1--no-clobber.wav. A name
            // used twice would exist by the second run and be refused.
            const std::string fresh = dir.Path(std::string("new") + named + option + ".wav");
            EXPECT_EQ(RunTool({"-q", option, dir.Path("in.wav"), fresh}).exitCode, 0);
            EXPECT_EQ(ReadAudio(fresh).info.frames, 3000);
            unsetenv("VEMO_EQ_NAMED_TEMP");
        }
    }
    // In a batch: the existing output fails alone, the others are written.
    ASSERT_EQ(mkdir(dir.Path("out").c_str(), 0755), 0);
    // In a batch an output takes its input's file name, so in.wav collides here while other.wav
    // finds its place free.
    WriteFile(dir.Path("out/in.wav"), "precious");
    WriteAudio(dir.Path("other.wav"), TestSignal(3000, 2, 2), 44100, 2);
    const RunResult b =
        RunTool({"-n", dir.Path("in.wav"), dir.Path("other.wav"), "--out-dir", dir.Path("out")});
    // One refused file decides the exit code of the whole batch, even though the other was
    // written.
    EXPECT_EQ(b.exitCode, EXIT_OUTPUT);
    EXPECT_EQ(ReadFile(dir.Path("out/in.wav")), "precious");
    EXPECT_EQ(ReadAudio(dir.Path("out/other.wav")).info.frames, 3000);
}

TEST(Replace, KeepsOwnerGroupAndMode) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file another owner needs root";
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 2, 1), 44100, 2);
    WriteFile(dir.Path("out.wav"), "old");
    // The two ids differ from each other and from root's 0, so a lost or swapped one shows up.
    ASSERT_EQ(chown(dir.Path("out.wav").c_str(), 65534, 65533), 0);
    ASSERT_EQ(chmod(dir.Path("out.wav").c_str(), 0640), 0);
    // The second round replaces the file the first one made, so an owner or mode lost in round one
    // fails round two as well.
    for (const char* named : {"0", "1"}) {
        setenv("VEMO_EQ_NAMED_TEMP", named, 1);
        ASSERT_EQ(RunTool({"-q", dir.Path("in.wav"), dir.Path("out.wav")}).exitCode, 0);
        unsetenv("VEMO_EQ_NAMED_TEMP");
        struct stat st;
        ASSERT_EQ(stat(dir.Path("out.wav").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u);
        EXPECT_EQ(st.st_gid, 65533u);
        // The mask drops the file type bits and keeps the permissions with the setuid, setgid and
        // sticky bits, which must all be clear here.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // Without this, a run that left the old file alone would pass the owner and mode checks.
        EXPECT_EQ(ReadAudio(dir.Path("out.wav")).info.frames, 3000);
    }
}

TEST(OutDir, MakesTheFoldersAboveIt) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 2, 1), 44100, 2);
    const RunResult r = RunTool({"-q", dir.Path("in.wav"), "--out-dir", dir.Path("a/b/c/")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The folder must hold exactly this one name, so a leftover beside the output fails too.
    EXPECT_EQ(ListFolder(dir.Path("a/b/c")), std::vector<std::string>{"in.wav"});
}

TEST(OutDir, ALowOpenFileLimitMeansFewerFilesAtOnce) {
    TempDir dir;
    // 64 jobs, each with an input and an output open, would need 128 descriptors, far above the
    // limit of 40 set below.
    std::vector<std::string> args = {"-q", "-j", "64"};
    WriteAudio(dir.Path("0.wav"), TestSignal(2000, 1, 1), 8000, 1);
    const std::string bytes = ReadFile(dir.Path("0.wav"));
    for (int i = 0; i < 120; ++i) {
        const std::string name = dir.Path(std::to_string(i) + ".wav");
        // File 0 is the encoded original and the other 119 are copies of its bytes, which saves
        // encoding each one.
        if (i > 0) WriteFile(name, bytes);
        args.push_back(name);
    }
    args.insert(args.end(), {"--out-dir", dir.Path("out")});
    RunOptions options;
    options.openFileLimit = 40;
    const RunResult r = RunTool(args, options);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ListFolder(dir.Path("out")).size(), 120u);
}

TEST(CommandLine, ShortOptionsGoTogether) {
    TempDir dir;
    WriteAudio(dir.Path("in.wav"), TestSignal(3000, 2, 1), 44100, 2);
    // The letter that takes a value comes last in its group, and the value is either the next
    // argument or the rest of the word: -qj2 means -q and -j 2.
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"-qj", "2"}, {"-qj2"}, {"-nqj", "1"}}) {
        SCOPED_TRACE(options[0]);
        std::vector<std::string> args = options;
        // Each round writes to a folder named after its own options. In a shared folder, -nqj
        // would find in.wav already there and refuse it.
        args.insert(args.end(), {dir.Path("in.wav"), "--out-dir", dir.Path(options[0])});
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");  // -q took effect
    }
    // An unknown letter inside a group is reported by itself and with the whole word, so the user
    // can find it.
    const RunResult r = RunTool({"-qx", dir.Path("in.wav"), dir.Path("o.wav")});
    EXPECT_EQ(r.exitCode, EXIT_USAGE);
    EXPECT_NE(r.err.find("unknown option '-x' in '-qx'"), std::string::npos) << r.err;
}

TEST(CommandLine, HelpVersionAndListStandAlone) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--version", "extra"},
                                                 {"--help", "foo"},
                                                 {"-h", "-q"},
                                                 {"--list", "--bands", "10"}}) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult r = RunTool(args);
        EXPECT_EQ(r.exitCode, EXIT_USAGE);
        EXPECT_EQ(r.out, "");
        // The message gives the long name even for -h, which is why the pattern has no short form.
        EXPECT_TRUE(std::regex_search(r.err, std::regex("(--help|--version|--list) takes no "
                                                        "other arguments")))
            << r.err;
    }
    EXPECT_EQ(RunTool({"--version"}).exitCode, 0);
    // Asking for help after the word response is allowed, unlike the extra arguments above.
    EXPECT_EQ(RunTool({"response", "--help"}).exitCode, 0);
}

TEST(Messages, ControlCharactersInNamesAreEscaped) {
    TempDir dir;
    // A hex escape in C++ runs on through every hex digit, so \x1b ends safely at the bracket and
    // \x7f at the dot. No such file is made, since only the message matters.
    const std::string name = dir.Path("a\nb\x1b[31m\tc\x7f.wav");
    const RunResult r = RunTool({name, dir.Path("o.wav")});
    EXPECT_EQ(r.exitCode, EXIT_INPUT);
    // A raw newline from the name would split the message into two lines.
    EXPECT_EQ(Lines(r.err).size(), 1u) << r.err;
    // Newline and tab appear in their short forms, ESC and DEL as \x with two digits.
    EXPECT_NE(r.err.find("a\\nb\\x1b[31m\\tc\\x7f.wav: no such file"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos);
}

// What a terminal shows: the lines the carriage returns and erasures leave.
std::vector<std::string> ScreenLines(const std::string& text) {
    // For example, "10%\r\033[K100%\nnote" comes out as the two lines "100%" and "note". A lone
    // return drops the line gathered so far.
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < text.size(); ++i) {
        // The sequence is three characters long: two are skipped here and the third by the loop.
        // Near the end of the text compare sees fewer characters and finds no match.
        if (text.compare(i, 3, "\033[K") == 0) {
            i += 2;
        } else if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')) {
            line.clear();  // (a terminal ends lines with \r\n)
        } else if (text[i] == '\r') {
        } else if (text[i] == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += text[i];
        }
    }
    // Text after the last newline counts as a line, but a final newline adds no empty one.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

TEST(Progress, FitsTheTerminalShowsForKnownPipesAndEndsBeforeTheNotes) {
    TempDir dir;
    // Seven seconds that clip: a bar, then the note.
    WriteAudio(dir.Path("in.wav"), TestSignal(7 * 22050, 1, 3), 22050, 1);
    for (int columns : {100, 40, 20}) {
        SCOPED_TRACE(columns);
        RunOptions options;
        options.terminal = true;
        options.columns = columns;
        std::string widest;
        const RunResult r =
            RunTool({"--preamp", "6", dir.Path("in.wav"), dir.Path("o.wav")}, options);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::string piece;  // each drawing of the line, between carriage returns
        // The added return closes the last piece, which would otherwise never be measured.
        for (const char c : r.err + "\r") {
            if (c != '\r' && c != '\n') {
                piece += c;
                continue;
            }
            // Only what follows the last erasure stays visible, so the sequence and everything
            // before it are not counted in the width.
            const size_t erase = piece.rfind("\033[K");
            if (erase != std::string::npos) piece.erase(0, erase + 3);
            // A percent sign marks a drawing of the bar. Notes may hold one too, so lines starting
            // with the tool's name are left out.
            if (piece.find('%') != std::string::npos && piece.rfind("vemo-eq:", 0) != 0 &&
                piece.size() > widest.size())
                widest = piece;
            piece.clear();
        }
        ASSERT_FALSE(widest.empty()) << r.err;
        // Strictly less, so at most 19 characters on 20 columns: text that fills the last column
        // may wrap, and a return would then not reach the start of the bar.
        EXPECT_LT(widest.size(), static_cast<size_t>(columns)) << widest;
        const std::vector<std::string> screen = ScreenLines(r.err);
        // The finished bar keeps its own line and the note follows on the next. A note run onto
        // the bar would leave fewer lines.
        ASSERT_EQ(screen.size(), 2u) << r.err;
        EXPECT_NE(screen[0].find("100%"), std::string::npos) << screen[0];
        EXPECT_NE(screen[1].find(" clipped ("), std::string::npos) << screen[1];
    }
    // Through a pipe, a WAV whose header gives its size has a bar too.
    const std::string bytes = ReadFile(dir.Path("in.wav"));
    RunOptions options;
    options.terminal = true;
    // The options hold only a pointer, so bytes has to outlive the run.
    options.stdinPipe = &bytes;
    // The lone dash reads the input from the pipe, while -6 must be taken as the value of --preamp
    // and not as an option.
    const RunResult r = RunTool({"--preamp", "-6", "-", dir.Path("p.wav")}, options);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("100%"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace cli_test
