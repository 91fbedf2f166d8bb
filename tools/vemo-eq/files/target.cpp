#include "target.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "failure.h"
#include "layouts.h"
#include "match/fit.h"
#include "vemo_match.h"

namespace vemo_eq {

AppliedSettings ApplyTarget(const EqSettings& eq, int rate) {
    AppliedSettings applied;
    applied.settings = eq;
    if (eq.targetDb.empty()) return applied;
    const int bands = LayoutFor(eq.bands, rate).bands;
    std::vector<double> target(static_cast<size_t>(bands), 0.0);
    for (size_t b = 0; b < eq.targetDb.size() && b < target.size(); ++b) target[b] = eq.targetDb[b];
    std::vector<double> levels(target.size());
    double preamp = 0.0;
    VemoMatchReport report{};
    // VemoMatchLevelsReport at every rate the tool runs.
    const int status = vemo::match::MatchLevelsReport(bands, rate, eq.targetPreampDb, target.data(),
                                                      &preamp, levels.data(), &report);
    if (status == VEMO_MATCH_BAD_ARG)
        Fail(ExitCode::Internal, "the level matching refused " + std::to_string(bands) +
                                     " bands at " + std::to_string(rate) + " Hz");
    applied.settings.preset = -1;
    applied.settings.preampDb = preamp;
    applied.settings.levels = levels;
    applied.matched = true;
    applied.met = status == VEMO_MATCH_OK;
    applied.beyond = status == VEMO_MATCH_BEYOND;
    applied.worstErrorDb = report.worstErrorDb;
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

std::string MatchNote(const AppliedSettings& applied) {
    if (!applied.matched || applied.met) return "";
    const std::string off = Hundredths(applied.worstErrorDb) + " dB off at a centre";
    if (!applied.beyond) return "the closest fit found is " + off;
    return "the target is beyond what the bands can reach: the closest fit is " + off +
           ", and no setting is closer than " + HundredthsBelow(applied.boundDb) + " dB";
}

std::vector<double> TargetCurve(const EqSettings& eq, int bands) {
    std::vector<double> curve(static_cast<size_t>(bands), eq.targetPreampDb);
    for (size_t b = 0; b < eq.targetDb.size() && b < curve.size(); ++b) curve[b] += eq.targetDb[b];
    return curve;
}

std::string LevelText(double level, bool preamp) {
    // What the library keeps of a level: a band's rounded to float, the
    // preamplifier's plus 20 rounded to float.
    const auto kept = [preamp](double v) {
        return preamp ? static_cast<float>(v + 20.0) : static_cast<float>(v);
    };
    if (kept(level) == kept(0.0)) return "0";
    char text[40];
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, level);
        // (plain decimals where they are short: 60, not 6e+01)
        const bool exponent = std::strchr(text, 'e') && std::fabs(level) >= 1e-4;
        if (!exponent && kept(std::strtod(text, nullptr)) == kept(level)) break;
    }
    return text;
}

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
        line += "; worst error at a centre " + Hundredths(applied.worstErrorDb) + " dB";
        if (applied.beyond)
            line += ", beyond what the bands can reach: no setting is closer than " +
                    HundredthsBelow(applied.boundDb) + " dB";
        else if (!applied.met)
            line += ", the closest fit found";
    }
    return line + ")";
}

}  // namespace vemo_eq
