#include "match.h"

#include "arguments.h"
#include "match/fit.h"
#include "vemo_match.h"

namespace vemo_py {

MatchResult MatchLevels(int bands, int rate, const char* gainName, double gainDb,
                        const std::vector<double>& given) {
    if (static_cast<int>(given.size()) > bands)
        throw py::value_error("target has " + std::to_string(given.size()) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    CheckRange(gainName, gainDb, MEASURED_DB);
    for (size_t i = 0; i < given.size(); ++i)
        CheckRange("target", given[i], MEASURED_DB, static_cast<py::ssize_t>(i));
    std::vector<double> target(given);
    target.resize(static_cast<size_t>(bands), 0.0);
    MatchResult r;
    r.levels.assign(target.size(), 0.0);
    int status;
    {
        py::gil_scoped_release nogil;
        // VemoMatchLevels at every rate the module runs.
        status = vemo::match::MatchLevels(bands, rate, gainDb, target.data(), &r.preamp,
                                          r.levels.data(), &r.worstErrorDb);
    }
    if (status == VEMO_MATCH_BAD_ARG)
        throw py::value_error("the matching component refused " + std::to_string(bands) +
                              " bands at " + std::to_string(rate) + " Hz");
    r.withinTolerance = status == VEMO_MATCH_OK;
    return r;
}

py::object MakeMatch(const MatchResult& r) {
    return py::module_::import("vemo._vemo")
        .attr("Match")(r.preamp, r.levels, r.worstErrorDb, r.withinTolerance);
}

}  // namespace vemo_py
