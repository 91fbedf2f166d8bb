/*
 * Turns wanted decibels into the levels the library runs, and puts the outcome into words.
 * ApplyTarget does the fit and leaves levels, preamplifier and errors in an AppliedSettings;
 * MatchNote and LevelsLine only read that result, so the fit has to come first. TargetCurve and
 * CurveAt work from the request alone and need no fit. LevelText writes the numbers so that
 * reading them back gives the same setting.
 */
#include "target.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "layouts.h"
#include "match/curve.h"
#include "match/fit.h"
#include "vemo_match.h"

namespace vemo_eq {

AppliedSettings ApplyTarget(const EqSettings& eq, int rate) {
    AppliedSettings applied;
    applied.settings = eq;
    // Without a target the defaults stand: matched is false and met is true, so MatchNote returns
    // an empty note.
    if (!Matched(eq)) return applied;
    // The count comes from the layout, not the request: 31 bands asked for at 22050 Hz become 10,
    // and the buffers and the fit must agree on that number.
    const int bands = LayoutFor(eq.bands, rate).bands;
    std::vector<double> levels(static_cast<size_t>(bands));
    double preamp = 0.0;
    VemoMatchReport report{};
    int status;
    if (!eq.curveHz.empty()) {
        // VemoMatchCurve at every rate the tool runs.
        status = vemo::match::MatchCurve(
            bands, rate, eq.targetPreampDb, static_cast<int>(eq.curveHz.size()), eq.curveHz.data(),
            eq.curveDb.data(), eq.fitRms ? VEMO_MATCH_RMS : VEMO_MATCH_MINIMAX, &preamp,
            levels.data(), &report);
        if (status == VEMO_MATCH_NO_MEMORY) Fail(ExitCode::Internal, "out of memory");
    } else {
        // Starts at 0 dB, so bands without a target ask for no change. Targets past the last band
        // are dropped: of 12 given for 10 bands, the first ten count.
        std::vector<double> target(static_cast<size_t>(bands), 0.0);
        for (size_t b = 0; b < eq.targetDb.size() && b < target.size(); ++b)
            target[b] = eq.targetDb[b];
        // VemoMatchLevelsReport at every rate the tool runs.
        status = vemo::match::MatchLevelsReport(bands, rate, eq.targetPreampDb, target.data(),
                                                &preamp, levels.data(), &report);
    }
    if (status == VEMO_MATCH_BAD_ARG)
        Fail(ExitCode::Internal, "the level matching refused " + std::to_string(bands) +
                                     " bands at " + std::to_string(rate) + " Hz");
    applied.settings.preset = -1;
    applied.settings.preampDb = preamp;
    applied.settings.levels = levels;
    applied.matched = true;
    // A status other than OK or BEYOND leaves both flags false. The levels are still used then,
    // and the texts below speak of the closest fit found without claiming that nothing closer
    // exists.
    applied.met = status == VEMO_MATCH_OK;
    applied.beyond = status == VEMO_MATCH_BEYOND;
    applied.curve = !eq.curveHz.empty();
    applied.worstErrorDb = report.worstErrorDb;
    applied.rmsErrorDb = report.rmsErrorDb;
    applied.boundDb = report.boundDb;
    return applied;
}

namespace {

std::string Hundredths(double db) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", db);
    return text;
}

// A bound is given rounded down, so that it stays a bound.
std::string HundredthsBelow(double db) { return Hundredths(std::floor(db * 100.0) / 100.0); }

}  // namespace

// "0.85 dB off at a centre", or for a curve "0.85 dB off the curve at worst
// (0.31 dB RMS)".
std::string Off(const AppliedSettings& applied) {
    if (!applied.curve) return Hundredths(applied.worstErrorDb) + " dB off at a centre";
    return Hundredths(applied.worstErrorDb) + " dB off the curve at worst (" +
           Hundredths(applied.rmsErrorDb) + " dB RMS)";
}

std::string MatchNote(const AppliedSettings& applied) {
    if (!applied.matched || applied.met) return "";
    const std::string off = Off(applied);
    if (!applied.beyond) return "the closest fit found is " + off;
    // The bound is rounded the other way from the error: 0.857 appears as 0.85, since 0.86 would
    // claim more than was proven.
    return "the target is beyond what the bands can reach: the closest fit is " + off +
           ", and no setting is closer than " + HundredthsBelow(applied.boundDb) + " dB";
}

double CurveAt(const EqSettings& eq, double hz) {
    return eq.targetPreampDb + vemo::match::CurveDb(static_cast<int>(eq.curveHz.size()),
                                                    eq.curveHz.data(), eq.curveDb.data(), hz);
}

std::vector<double> TargetCurve(const EqSettings& eq, const Layout& layout) {
    std::vector<double> curve(static_cast<size_t>(layout.bands), eq.targetPreampDb);
    // The two cases treat the preamplifier differently. CurveAt already includes it, so its result
    // replaces the initial value; a band's own target is added to it. With a preamplifier of -3
    // and a target of 5, the entry is 2.
    for (size_t b = 0; b < curve.size(); ++b)
        if (!eq.curveHz.empty())
            curve[b] = CurveAt(eq, layout.centres[b]);
        else if (b < eq.targetDb.size())
            curve[b] += eq.targetDb[b];
    return curve;
}

std::string LevelText(double level, bool preamp) {
    // What the library keeps of a level: a band's rounded to float, the
    // preamplifier's plus 20 rounded to float.
    const auto kept = [preamp](double v) {
        // Adding 20 before rounding makes the preamplifier coarser near zero than a band level, so
        // the same number can need different digits in the two roles.
        return preamp ? static_cast<float>(v + 20.0) : static_cast<float>(v);
    };
    // Catches -0 as well as values lost in the rounding: 1e-7 as a preamplifier vanishes beside 20
    // and gives "0", while as a band level it survives and gives "1e-07".
    if (kept(level) == kept(0.0)) return "0";
    char text[40];
    // Adds digits until the text reads back to the same kept value. 12.5 passes through "1e+01"
    // and "12" before "12.5" stops the loop. Seventeen digits identify any double, so the text
    // left after the last pass is exact even if no pass broke out.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, level);
        // (plain decimals where they are short: 60, not 6e+01)
        const bool exponent = std::strchr(text, 'e') && std::fabs(level) >= 1e-4;
        if (!exponent && kept(std::strtod(text, nullptr)) == kept(level)) break;
    }
    return text;
}

// The rate has to be the one given to ApplyTarget, because the band count is looked up again here
// and must fit the matched levels.
std::string LevelsLine(const AppliedSettings& applied, int rate) {
    const EqSettings& eq = applied.settings;
    const int bands = LayoutFor(eq.bands, rate).bands;
    const std::vector<double> levels = RequestedLevels(eq, bands);
    const auto text = [](double v, bool preamp) { return LevelText(v, preamp); };
    std::string line = "preamp " + text(eq.preampDb, true) + ", levels ";
    for (size_t b = 0; b < levels.size(); ++b) line += (b ? "," : "") + text(levels[b], false);
    line +=
        " (library levels; " + std::to_string(bands) + " bands, " + std::to_string(rate) + " Hz";
    if (applied.matched) {
        line += applied.curve
                    ? "; worst error on the curve " + Hundredths(applied.worstErrorDb) +
                          " dB, RMS " + Hundredths(applied.rmsErrorDb) + " dB"
                    : "; worst error at a centre " + Hundredths(applied.worstErrorDb) + " dB";
        // Tested before met, which is false in this case too; the other order would lose the
        // bound.
        if (applied.beyond)
            line += ", beyond what the bands can reach: no setting is closer than " +
                    HundredthsBelow(applied.boundDb) + " dB";
        else if (!applied.met)
            line += ", the closest fit found";
    }
    return line + ")";
}

}  // namespace vemo_eq
