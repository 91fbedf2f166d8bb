// --target: levels found by the matching component (vemo_match.h) so that
// the measured response meets decibels given at the band centres.
#ifndef VEMO_EQ_TARGET_H
#define VEMO_EQ_TARGET_H

#include <string>
#include <vector>

#include "layouts.h"
#include "settings.h"

namespace vemo_eq {

// The settings the library runs for `eq` at `rate`.
struct AppliedSettings {
    EqSettings settings;   // with --target: no preset, the matched preamp and levels
    bool matched = false;  // --target was given
    bool met = true;       // every centre within the component's tolerance
    bool beyond = false;   // proven: no levels come within it
    bool curve = false;    // matched to --curve (the errors are over the curve's points)
    double worstErrorDb = 0.0;
    double rmsErrorDb = 0.0;
    double boundDb = 0.0;  // when beyond: no levels come closer than this
};

// With --target or --curve, finds the levels for the layout that runs at
// `rate` (the targets beyond those given are 0 dB); otherwise returns eq as
// it is. Throws Failure (ExitCode::Internal) if the component refuses.
AppliedSettings ApplyTarget(const EqSettings& eq, int rate);

// The response the targets (or the curve) ask for at each centre of the
// layout that runs (--target-preamp added; bands not given at 0 dB), for the
// picture.
std::vector<double> TargetCurve(const EqSettings& eq, const Layout& layout);

// What the curve asks for at `hz` (--target-preamp added).
double CurveAt(const EqSettings& eq, double hz);

// The shortest text of a level that --preamp (preamp) or --levels reads
// back into what the library keeps of it: the same bits run.
std::string LevelText(double level, bool preamp);

// The note on a target that is not met, one line without the file's name
// ("" when it is met): the closest fit found and how far off it is, and
// where it is proven that no levels come within the tolerance, that the
// target is beyond what the bands can reach and how close any can come.
std::string MatchNote(const AppliedSettings& applied);

// "preamp P, levels L,L,..." of what runs, in the library's scale, each
// number as LevelText gives it, then in brackets the layout, rate and, when
// matched, the worst error at a centre.
std::string LevelsLine(const AppliedSettings& applied, int rate);

}  // namespace vemo_eq

#endif
