// The matching component through the module: library levels for a
// response given in dB.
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
    double worstErrorDb = 0.0;   // at a band centre
    bool withinTolerance = false;
};

// The library levels whose response meets a target measured in dB at the
// band centres of a context running `bands` bands at `rate`, as vemo-eq
// --target finds them: at most one target per band, lowest band first,
// bands not given at 0 dB; targets and the overall gain (named gainName)
// within the level range.
MatchResult MatchLevels(int bands, int rate, const char* gainName, double gainDb,
                        const std::vector<double>& given);

// A vemo.Match of a result.
py::object MakeMatch(const MatchResult& r);

}  // namespace vemo_py

#endif
