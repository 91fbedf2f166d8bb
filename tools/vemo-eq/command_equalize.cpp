// vemo-eq [options] INPUT OUTPUT, or INPUT... --out-dir DIR.
#include "command_equalize.h"

#include <memory>

#include "command_batch.h"
#include "files/files.h"
#include "messages.h"
#include "progress.h"

namespace vemo_eq {

namespace {

// One file, with its notes on stderr and, for a file longer than a few
// seconds, a progress bar. The terminating signals stay blocked after the
// output takes its name: the run then ends with it and success.
void EqualizeOne(const std::string& input, const std::string& output, const EqSettings& eq,
                 FileOptions options) {
    options.holdSignals = true;
    std::unique_ptr<Progress> progress;
    double fraction = 0.0;
    FileEvents events;
    // The notes that come once the bar is drawn (how the input ended, what
    // clipped) follow its last line.
    events.note = [&](const std::string& text) {
        if (progress) progress->Finish(fraction);
        Note(text);
    };
    events.levels = [](const std::string& line) { Say(line); };
    events.progress = [&](double done, double total) {
        if (!progress)
            progress = std::make_unique<Progress>(!options.quiet && total > Progress::MIN_SECONDS);
        if (total > 0) progress->Update(fraction = done / total);
    };
    const FileReport report = EqualizeAudioFile(input, output, eq, options, events);
    if (report.brokenPipe) FailBrokenPipe();
    if (report.status != ExitCode::Ok) Fail(report.status, report.error);
    if (progress) progress->Finish(fraction);
}

}  // namespace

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
    EqualizeOne(cl.positional[0], cl.positional[1], eq, options);
}

}  // namespace vemo_eq
