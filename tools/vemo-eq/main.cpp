// vemo-eq: equalize audio files with the vemo library, draw its response,
// list its layouts and presets, or run a demo.
#include <fftw3.h>
#include <sndfile.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "cli.h"
#include "commands.h"
#include "layouts.h"
#include "messages.h"
#include "options.h"
#include "output.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

std::string Trimmed(double hz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", hz);
    std::string s = text;
    if (s.size() > 2 && s.compare(s.size() - 2, 2, ".0") == 0) s.resize(s.size() - 2);
    return s;
}

void PrintList() {
    std::printf("Band layouts: centre frequencies in Hz, lowest band first\n");
    std::printf(
        "(8000, 16000 and 32000 Hz have no coefficients of their own: they run the\n"
        "44100 Hz coefficients unchanged, so every centre moves by rate / 44100.\n"
        "22050 Hz always runs 10 bands, with a set of its own.)\n");
    const char* widths[] = {"1 octave", "2/3 octave", "1/3 octave", "1/3 octave"};
    for (int l = 0; l < 4; ++l) {
        const int bands = BAND_COUNTS[l];
        std::printf("\n%d bands, %s wide\n", bands, widths[l]);
        for (int rate : SAMPLE_RATES) {
            const Layout layout = LayoutFor(bands, rate);
            if (layout.bands != bands) {
                std::printf("  %d Hz: always runs 10 bands (the 10-band set of 22050 Hz)\n", rate);
                continue;
            }
            std::string note;
            if (layout.designRate != rate) note = " (44100 Hz coefficients)";
            std::printf("  %d Hz%s:", rate, note.c_str());
            for (double hz : layout.centres) std::printf(" %s", Trimmed(hz).c_str());
            std::printf("\n");
        }
    }
    std::printf(
        "\nPresets: fifteen band levels in dB, lowest band first, applied by position\n"
        "(10 bands take the first ten; 25 and 31 bands leave bands 16 and up at 0 dB)\n");
    for (int p = 0; p < PRESET_COUNT; ++p) {
        std::printf("  %d:", p);
        for (double db : PRESETS[p]) std::printf(" %s", FormatNumber(db).c_str());
        std::printf("\n");
    }
}

void RunEqualize(const CommandLine& cl) {
    const EqSettings eq = SettingsFrom(cl);
    const FileOptions options = FileOptionsFrom(cl);
    if (cl.Value("--out-dir"))
        return RunBatch(cl.positional, *cl.Value("--out-dir"), eq, options, JobsFrom(cl));
    if (cl.Value("--jobs")) UsageError("--jobs needs --out-dir DIR (many files at once)");
    if (cl.positional.size() != 2)
        UsageError(cl.positional.size() < 2
                       ? "give an INPUT and an OUTPUT file"
                       : "too many arguments: give one INPUT and one OUTPUT, or INPUT... "
                         "--out-dir DIR");
    EqualizeFile(cl.positional[0], cl.positional[1], eq, options);
}

void Run(int argc, char** argv) {
    const CommandLine cl = ParseCommandLine(argc, argv);
    SetNotesShown(!cl.Has("--quiet"));
    if (cl.Has("--help")) {
        std::fputs(HelpText().c_str(), stdout);
        return;
    }
    if (cl.Has("--version")) {
        std::printf("vemo-eq %d.%d.%d (vemo library %d.%d.%d, %s, %s)\n", VEMO_VERSION_MAJOR,
                    VEMO_VERSION_MINOR, VEMO_VERSION_PATCH, VEMO_VERSION_MAJOR, VEMO_VERSION_MINOR,
                    VEMO_VERSION_PATCH, sf_version_string(), fftw_version);
        return;
    }
    if (cl.Has("--list")) {
        if (!cl.positional.empty() || !cl.values.empty() || cl.flags.size() > 1)
            UsageError("--list takes no other arguments");
        return PrintList();
    }
    if (cl.command == RESPONSE) return RunResponse(cl);
    if (cl.command == DEMO) return RunDemo(cl);
    RunEqualize(cl);
}

// What was printed on stdout must have arrived: a full disk or a closed
// pipe is an error like any other.
void CheckStdout() {
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno != 0 ? errno : EIO;
        Fail(ExitCode::Output, std::string("standard output: write failed: ") + std::strerror(err));
    }
}

}  // namespace

}  // namespace vemo_eq

int main(int argc, char** argv) {
    using namespace vemo_eq;
    SetUpMessages();
    InstallSignalCleanup();
    // What goes to stdout is short: it stays in the buffer until the end,
    // where a write error shows with its cause.
    static char stdoutBuffer[1 << 16];
    std::setvbuf(stdout, stdoutBuffer, _IOFBF, sizeof stdoutBuffer);
    try {
        Run(argc, argv);
        CheckStdout();
        return static_cast<int>(ExitCode::Ok);
    } catch (const Failure& failure) {
        if (IsBrokenPipe(failure)) {
            std::signal(SIGPIPE, SIG_DFL);
            UnblockSignals();
            std::raise(SIGPIPE);
        }
        std::fflush(stdout);
        if (!failure.message.empty()) Say(failure.message);
        return static_cast<int>(failure.code);
    } catch (const std::bad_alloc&) {
        Say("out of memory");
        return static_cast<int>(ExitCode::Internal);
    }
}
