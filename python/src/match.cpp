/*
 * Checks targets and curves given from Python, has the matching component search for library
 * levels, and wraps what it finds as a vemo.Match. Arguments are read and refused while the GIL is
 * held; the search runs without it, on plain C++ buffers. Afterwards the status is first turned
 * into an exception where it is a refusal, and only then is the report copied into the result.
 * Nothing is kept from one call to the next.
 */
#include "match.h"

#include <cmath>
#include <string>

#include "arguments.h"
#include "match/curve.h"
#include "match/fit.h"
#include "vemo_match.h"

namespace vemo_py {

namespace {

// Other statuses pass through: a target no levels can meet is a result with its flags set, not an
// exception.
void Refused(int status, int bands, int rate) {
    if (status == VEMO_MATCH_NO_MEMORY) throw std::bad_alloc();
    if (status == VEMO_MATCH_BAD_ARG)
        throw py::value_error("the matching component refused " + std::to_string(bands) +
                              " bands at " + std::to_string(rate) + " Hz");
}

// A status that is neither OK nor BEYOND leaves both flags false: the fit misses the tolerance,
// but nothing proves that no other could meet it.
void TakeReport(int status, const VemoMatchReport& report, MatchResult* r) {
    r->worstErrorDb = report.worstErrorDb;
    r->rmsErrorDb = report.rmsErrorDb;
    r->boundDb = report.boundDb;
    r->withinTolerance = status == VEMO_MATCH_OK;
    r->beyond = status == VEMO_MATCH_BEYOND;
}

// One side of a curve: a sequence of numbers, any length.
std::vector<double> CurveSide(const char* name, py::handle v) {
    PyObject* p = v.ptr();
    // Arrays of any shape pass PySequence_Check, so the shape has to be tested separately.
    if (py::isinstance<py::array>(v) && py::reinterpret_borrow<py::array>(v).ndim() != 1)
        throw py::value_error(std::string("curve: ") + name + " has shape " +
                              ShapeText(py::reinterpret_borrow<py::array>(v)) +
                              "; give one number per point");
    // Text and bytes are sequences to Python too; bytes would even read as numbers from 0 to 255.
    if (PyUnicode_Check(p) || PyBytes_Check(p) || PyByteArray_Check(p) || !PySequence_Check(p))
        throw py::type_error(std::string("curve: ") + name +
                             " must be a sequence of numbers, not " + TypeName(v));
    const py::ssize_t count = PySequence_Size(p);
    // A size of -1 means that the object's own length method raised; that Python exception is
    // passed on.
    if (count < 0) throw py::error_already_set();
    return ReadItems(name, v, count);
}

// Six significant digits: 12345.678 reads 12345.7. NaN and infinity print as words, which the
// NotFinite message needs.
std::string Number(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Refuses what is not a curve, in the words vemo-eq uses for a curve file.
void CheckCurve(const std::vector<double>& hz, const std::vector<double>& db) {
    // Compared first, because FindCurveFault takes one count for both arrays.
    if (hz.size() != db.size())
        throw py::value_error("curve: hz and db have " + std::to_string(hz.size()) + " and " +
                              std::to_string(db.size()) + " numbers; give one of each per point");
    int i = 0;
    // Captures i by reference, so the text names the point that FindCurveFault has stored by then,
    // counted from 0.
    const auto at = [&] { return " (point " + std::to_string(i) + ")"; };
    switch (vemo::match::FindCurveFault(static_cast<int>(hz.size()), hz.data(), db.data(), &i)) {
        case vemo::match::CurveFault::None: break;
        case vemo::match::CurveFault::NoPoints: throw py::value_error("curve has no points");
        case vemo::match::CurveFault::NotFinite:
            throw py::value_error("curve: " + Number(hz[i]) + " Hz, " + Number(db[i]) + " dB" +
                                  at() + " is not a pair of finite numbers");
        case vemo::match::CurveFault::NotPositive:
            throw py::value_error("curve: " + Number(hz[i]) + " Hz" + at() +
                                  ": frequencies must be above 0 Hz");
        case vemo::match::CurveFault::NotRising:
            throw py::value_error("curve: " + Number(hz[i]) + " Hz" + at() + " after " +
                                  Number(hz[i - 1]) + " Hz: frequencies must rise, each once");
    }
    for (size_t k = 0; k < db.size(); ++k)
        CheckRange("curve dB", db[k], MEASURED_DB, static_cast<py::ssize_t>(k));
}

}  // namespace

MatchResult MatchLevels(int bands, int rate, const char* gainName, double gainDb,
                        const std::vector<double>& given) {
    // Must come before the resize below, which would drop the extra targets without a word.
    if (static_cast<int>(given.size()) > bands)
        throw py::value_error("target has " + std::to_string(given.size()) +
                              " entries; this equalizer runs " + std::to_string(bands) + " bands");
    CheckRange(gainName, gainDb, MEASURED_DB);
    for (size_t i = 0; i < given.size(); ++i)
        CheckRange("target", given[i], MEASURED_DB, static_cast<py::ssize_t>(i));
    std::vector<double> target(given);
    // The search gets a bare pointer, so there must be one entry per band: {3, -2} on ten bands
    // becomes 3, -2 and eight zeros.
    target.resize(static_cast<size_t>(bands), 0.0);
    MatchResult r;
    r.levels.assign(target.size(), 0.0);
    int status;
    VemoMatchReport report{};
    {
        py::gil_scoped_release nogil;
        // VemoMatchLevelsReport at every rate the module runs.
        status = vemo::match::MatchLevelsReport(bands, rate, gainDb, target.data(), &r.preamp,
                                                r.levels.data(), &report);
    }
    Refused(status, bands, rate);
    TakeReport(status, report, &r);
    return r;
}

MatchResult MatchCurve(int bands, int rate, const char* gainName, double gainDb, py::handle curve,
                       py::handle fit) {
    CheckRange(gainName, gainDb, MEASURED_DB);
    PyObject* p = curve.ptr();
    // A string of two characters has length 2 as well, hence the separate test. A 2 x N array
    // passes, its rows being hz and db.
    if (PyUnicode_Check(p) || !PySequence_Check(p) || PySequence_Size(p) != 2)
        throw py::type_error("curve must be a pair (hz, db) of sequences of numbers, not " +
                             TypeName(curve));
    const auto side = [&](py::ssize_t i) {
        // PySequence_GetItem returns a new reference, which the object takes over and releases.
        return py::reinterpret_steal<py::object>(PySequence_GetItem(p, i));
    };
    const std::vector<double> hz = CurveSide("hz", side(0)), db = CurveSide("db", side(1));
    CheckCurve(hz, db);
    if (!PyUnicode_Check(fit.ptr()))
        throw py::type_error("fit must be 'minimax' or 'rms', not " + TypeName(fit));
    const std::string how = py::cast<std::string>(fit);
    if (how != "minimax" && how != "rms")
        throw py::value_error("fit must be 'minimax' or 'rms', not '" + how + "'");
    MatchResult r;
    // Sized before the call, which writes the levels through a raw pointer.
    r.levels.assign(static_cast<size_t>(bands), 0.0);
    int status;
    VemoMatchReport report{};
    {
        py::gil_scoped_release nogil;
        status =
            vemo::match::MatchCurve(bands, rate, gainDb, static_cast<int>(hz.size()), hz.data(),
                                    db.data(), how == "rms" ? VEMO_MATCH_RMS : VEMO_MATCH_MINIMAX,
                                    &r.preamp, r.levels.data(), &report);
    }
    Refused(status, bands, rate);
    TakeReport(status, report, &r);
    return r;
}

// The arguments are positional and follow the field order of the namedtuple in module.cpp, not
// that of MatchResult: withinTolerance comes before rmsErrorDb.
py::object MakeMatch(const MatchResult& r) {
    return py::module_::import("vemo._vemo")
        .attr("Match")(r.preamp, r.levels, r.worstErrorDb, r.withinTolerance, r.rmsErrorDb,
                       r.boundDb, r.beyond);
}

}  // namespace vemo_py
