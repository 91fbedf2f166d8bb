// vemo-eq response: the measured response of a setting as SVG and/or CSV;
// the outputs appear together or not at all.
#include "command_response.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

#include "files/layouts.h"
#include "files/output.h"
#include "files/target.h"
#include "measure.h"
#include "messages.h"
#include "svg.h"

namespace vemo_eq {

// Checks the settings against the bands the rate really runs, measures the response once and
// writes it in one or both forms. LayoutFor decides the band count, so its result, not --bands,
// limits the levels and targets. Arguments are checked and levels reported before any output is
// opened. Each output is then opened, written and finished, and a single CommitAll ends the run.
void RunResponse(const CommandLine& cl) {
    if (!cl.positional.empty())
        UsageError("response: unexpected argument '" + cl.positional[0] + "'");
    const EqSettings eq = SettingsFrom(cl);
    const int rate = RateFrom(cl);
    const std::string* svg = cl.Value("--svg");
    const std::string* csv = cl.Value("--csv");
    if (!svg && !csv) UsageError("response: give --svg FILE, --csv FILE or both");
    const Layout layout = LayoutFor(eq.bands, rate);
    // Fewer levels than bands are accepted, more are refused: at 22050 Hz, which runs 10 bands, 10
    // levels pass and 11 do not.
    if (eq.levels.size() > static_cast<size_t>(layout.bands))
        UsageError("--levels: " + std::to_string(rate) + " Hz always runs " +
                   std::to_string(layout.bands) + " bands, but " +
                   std::to_string(eq.levels.size()) + " levels were given");
    if (eq.targetDb.size() > static_cast<size_t>(layout.bands))
        UsageError("--target: " + std::to_string(rate) + " Hz always runs " +
                   std::to_string(layout.bands) + " bands, but " +
                   std::to_string(eq.targetDb.size()) + " targets were given");
    if (layout.bands != eq.bands && !cl.Has("--quiet"))
        Note(std::to_string(rate) + " Hz always runs " + std::to_string(layout.bands) +
             " bands; --bands " + std::to_string(eq.bands) + " does not apply");
    const std::string borrowed = BorrowedCentres(layout, rate);
    if (!borrowed.empty() && !cl.Has("--quiet")) Note(std::to_string(rate) + " Hz: " + borrowed);
    if (eq.printLevels || Matched(eq)) {
        const AppliedSettings applied = ApplyTarget(eq, rate);
        // On stdout, unless a picture or table goes there.
        const bool stdoutTaken = (svg && *svg == "-") || (csv && *csv == "-");
        if (eq.printLevels && stdoutTaken) Say(LevelsLine(applied, rate));
        if (eq.printLevels && !stdoutTaken) std::printf("%s\n", LevelsLine(applied, rate).c_str());
        if (!applied.met && !cl.Has("--quiet")) Note(MatchNote(applied));
    }
    const Response response = MeasureResponse(eq, rate);
    std::vector<std::unique_ptr<Output>> outputs;
    if (svg) {
        outputs.push_back(Output::Open(*svg));
        outputs.back()->Write(ResponseSvg(response, eq));
    }
    if (csv) {
        outputs.push_back(Output::Open(*csv));
        // The files are compared once both are open, which also catches two spellings of one path.
        // The SVG is at the front because it is pushed first. Nothing has been committed yet when
        // this throws.
        if (svg && outputs.back()->SameFileAs(*outputs.front()))
            UsageError("--svg and --csv name the same file, " + *csv + "; give two names");
        outputs.back()->Write(ResponseCsv(response));
    }
    std::vector<Output*> all;
    // Every output is finished before the first is committed, so a failure in the second cannot
    // leave the first in place alone.
    for (auto& out : outputs) {
        out->Finish();
        all.push_back(out.get());
    }
    Output::CommitAll(all);
}

}  // namespace vemo_eq
