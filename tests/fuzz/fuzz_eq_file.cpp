// Fuzz target for vemo-eq's own file path: arbitrary bytes written as an
// input file and equalized by the tool's EqualizeFile into a WAV file, as
// `vemo-eq in out.wav` does. The last byte of the input is not part of the
// file: it picks the block size, the band count, the preset and 16-bit or
// float output.
//
// Checks: the tool either succeeds, and then its output is a readable file
// with the input's channel count and rate, or it stops with one of its
// documented failures for a bad input (never "the equalizer refused", which
// would mean its own checks let through something the library refuses).
// Files live in a private folder in /dev/shm (or the temporary folder).

#include <sndfile.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/equalize.h"
#include "fuzz_common.h"

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail) {
    std::fprintf(stderr, "vemo-eq fuzz check failed: %s (%s)\n", what, detail.c_str());
    std::abort();
}

std::string gWorkDir;

void RemoveWorkDir() {
    std::remove((gWorkDir + "/in").c_str());
    std::remove((gWorkDir + "/out.wav").c_str());
    rmdir(gWorkDir.c_str());
}

const std::string& WorkDir() {
    static const std::string dir = [] {
        std::string base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        if (const char* t = std::getenv("TMPDIR"); t != nullptr && base == "/tmp") base = t;
        std::string templ = base + "/vemo-eq-fuzz-XXXXXX";
        if (mkdtemp(templ.data()) == nullptr) Fail("mkdtemp", templ);
        gWorkDir = templ;
        std::atexit(RemoveWorkDir);
        return templ;
    }();
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const vemo_fuzz::FileSettings settings = vemo_fuzz::DecodeFileSettings(data[size - 1]);

    const std::string input = WorkDir() + "/in";
    const std::string output = WorkDir() + "/out.wav";
    if (FILE* f = std::fopen(input.c_str(), "wb")) {
        if (size > 1 && std::fwrite(data, 1, size - 1, f) != size - 1) Fail("write", input);
        std::fclose(f);
    } else {
        Fail("open", input);
    }

    vemo_eq::EqSettings eq;
    eq.bands = settings.bands;
    eq.preset = settings.preset;
    vemo_eq::FileOptions options;
    options.blockFrames = settings.blockFrames;
    options.floatOutput = settings.floatOutput;
    options.quiet = true;
    // The stages of the pipeline take turns on this thread: the same work
    // per block without a thread hand-off for each (blocks of 1 or 7
    // frames), which on a busy machine cost more than the rest together.
    options.threads = false;

    bool ok = true;
    try {
        vemo_eq::EqualizeFile(input, output, eq, options);
    } catch (const vemo_eq::Failure& failure) {
        ok = false;
        if (failure.message.empty())
            Fail("failure without a message", std::to_string(static_cast<int>(failure.code)));
        if (failure.code != vemo_eq::ExitCode::Input && failure.code != vemo_eq::ExitCode::Usage)
            Fail("unexpected failure",
                 std::to_string(static_cast<int>(failure.code)) + ": " + failure.message);
    }
    if (ok) {
        SF_INFO in{}, out{};
        SNDFILE* a = sf_open(input.c_str(), SFM_READ, &in);
        SNDFILE* b = sf_open(output.c_str(), SFM_READ, &out);
        if (a == nullptr || b == nullptr) Fail("reopen", sf_strerror(nullptr));
        if (in.channels != out.channels || in.samplerate != out.samplerate)
            Fail("output layout", std::to_string(out.channels) + " channels, " +
                                      std::to_string(out.samplerate) + " Hz");
        sf_close(a);
        sf_close(b);
    }
    std::remove(output.c_str());
    return 0;
}
