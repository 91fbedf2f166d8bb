/*
 * Runs one audio file through source, equalizer and output, in that order, commits the output only
 * once the stream is done, and returns failures and notes in a FileReport instead of throwing.
 */
#include "files.h"

#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <memory>
#include <new>

#include "equalize.h"
#include "input.h"
#include "output.h"

namespace vemo_eq {

FileReport EqualizeAudioFile(const std::string& input, const std::string& output,
                             const EqSettings& eq, const FileOptions& options,
                             const FileEvents& events) {
    FileReport report;
    FileEvents own = events;
    own.note = [&](const std::string& text) {
        report.notes.push_back(text);
        if (events.note) events.note(text);
    };
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    try {
        std::unique_ptr<Source> in = Source::Open(input);
        report.rate = in->info().samplerate;
        report.channels = in->info().channels;
        // The input's device and inode let the output recognise its own input under another name.
        std::unique_ptr<Output> out =
            Output::Open(output, {FileId{in->dev(), in->ino()}}, options.noClobber);
        const RunSummary summary = EqualizeStream(*in, *out, eq, options, own);
        // After a throw above, frames and bands stay 0, but rate and channels may already be set.
        report.frames = summary.frames;
        report.bands = summary.bands;
        out->Commit();
    } catch (const Failure& failure) {
        report.status = failure.code;
        report.errnum = failure.errnum;
        report.brokenPipe = IsBrokenPipe(failure);
        report.error = report.brokenPipe ? output + ": write failed: " + std::strerror(EPIPE)
                                         : failure.message;
    } catch (const std::bad_alloc&) {
        report.status = ExitCode::Internal;
        report.error = input + ": out of memory";
    }
    // Reached after failures too, since both handlers fall through to here.
    if (!options.holdSignals) pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    return report;
}

}  // namespace vemo_eq
