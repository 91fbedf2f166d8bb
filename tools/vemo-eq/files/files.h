// vemo-eq's file pipeline as a component, for the tool itself and for
// other programs that equalize files the tool's way (the Python module):
// one audio file into another with the tool's reader, engine, writer and
// output safety, and the planning of many files into a folder.
//
// The output is bit for bit what `vemo-eq` writes for the same settings.
// A file output appears only when it is complete (an unnamed file renamed
// into place), never replaces its input however it is named, and a failed
// run leaves an existing output as it was. Nothing here prints, installs
// signal handlers or touches the standard streams, except that "-" names
// them (standard input as the input, standard output as the output).
// Several files may run at once on different threads.
//
// Link the CMake target vemo_eq_files (a static library, position
// independent, so that a shared object can hold it) with the library and
// the matching component: vemo::vemo and vemo::vemo_match, or their
// static forms vemo_internal and vemo_match_internal.
#ifndef VEMO_EQ_FILES_H
#define VEMO_EQ_FILES_H

#include <cstdint>
#include <string>
#include <vector>

#include "batch_plan.h"  // BatchJob, BatchClash, OutputsInFolder, FindClashes
#include "events.h"      // FileEvents
#include "failure.h"     // ExitCode
#include "settings.h"    // EqSettings, FileOptions

namespace vemo_eq {

// How a run ended.
struct FileReport {
    ExitCode status = ExitCode::Ok;  // Ok, or Usage, Input, Output, Internal as vemo-eq exits
    std::string error;               // when not Ok: one line naming the file and the cause
    int errnum = 0;           // the system's error behind it, where there is one (ENOENT, ...)
    bool brokenPipe = false;  // the output was a pipe whose reader went away
    std::vector<std::string> notes;  // every note, in order (also given to events.note)
    int64_t frames = 0;              // frames read and equalized (per channel)
    int rate = 0, channels = 0;      // the input's
    int bands = 0;                   // the bands that ran
};

// Equalizes the audio file `input` into `output` as `vemo-eq [options]
// INPUT OUTPUT` does, with the settings `eq` (checked as the tool's command
// line checks them: see SettingsFrom in the tool) and `options`. Never
// throws (out of memory is ExitCode::Internal). After the output is
// committed the calling thread's signal mask is as it was, unless
// options.holdSignals.
FileReport EqualizeAudioFile(const std::string& input, const std::string& output,
                             const EqSettings& eq, const FileOptions& options,
                             const FileEvents& events = {});

}  // namespace vemo_eq

#endif
