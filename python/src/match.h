// The matching component through the module: library levels for a
// response given in dB, at the band centres or as a whole curve.
#ifndef VEMO_PYTHON_MATCH_H
#define VEMO_PYTHON_MATCH_H

#include <pybind11/pybind11.h>

#include <vector>

namespace vemo_py {

namespace py = pybind11;

// What the matching component found for a target.
struct MatchResult {
    double preamp = 0.0;         // library scale
    std::vector<double> levels;  // library scale, one per band
    double worstErrorDb = 0.0;   // at a compared point (a band centre, or the curve's)
    double rmsErrorDb = 0.0;
    double boundDb = 0.0;  // proven: no levels come closer (0: nothing proven)
    bool withinTolerance = false;
    bool beyond = false;  // proven: no levels come within the tolerance
};

// The library levels whose response meets a target measured in dB at the
// band centres of a context running `bands` bands at `rate`, as vemo-eq
// --target finds them: at most one target per band, lowest band first,
// bands not given at 0 dB; targets and the overall gain (named gainName)
// within the level range.
MatchResult MatchLevels(int bands, int rate, const char* gainName, double gainDb,
                        const std::vector<double>& given);

// The same for a whole curve, as vemo-eq --curve: `curve` a pair (hz, db)
// of sequences of numbers (frequencies above 0 and rising, levels within the
// level range), `fit` "minimax" or "rms".
MatchResult MatchCurve(int bands, int rate, const char* gainName, double gainDb, py::handle curve,
                       py::handle fit);

// A vemo.Match of a result.
py::object MakeMatch(const MatchResult& r);

}  // namespace vemo_py

#endif
