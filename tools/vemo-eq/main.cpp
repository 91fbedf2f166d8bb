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

#include "command_demo.h"
#include "command_equalize.h"
#include "command_list.h"
#include "command_response.h"
#include "files/failure.h"
#include "files/output.h"
#include "messages.h"
#include "options.h"
#include "vemo.h"

namespace vemo_eq {

namespace {

void Run(int argc, char** argv) {
    const CommandLine cl = ParseCommandLine(argc, argv);
    SetNotesShown(!cl.Has("--quiet"));
    for (const char* alone : {"--help", "--version", "--list"})
        if (cl.Has(alone) && (!cl.positional.empty() || !cl.values.empty() || cl.flags.size() > 1))
            UsageError(std::string(alone) + " takes no other arguments");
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
    if (cl.Has("--list")) return RunList();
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
