// Matching a case and measuring the result on the real engine.
#ifndef VEMO_TESTS_MATCH_MEASURE_H
#define VEMO_TESTS_MATCH_MEASURE_H

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine_response.h"
#include "match_cases.h"
#include "vemo_match.h"

namespace vemo_match_test {

// Points between two neighbouring centres where the overshoot is looked for.
constexpr int BETWEEN_POINTS = 7;

struct Measured {
    int status = VEMO_MATCH_BAD_ARG;
    double reportedErrorDb = 0.0;   // the fit's own figure
    double boundDb = 0.0;           // proven: no levels come closer
    double worstErrorDb = 0.0;      // engine, at the centres
    double worstOvershootDb = 0.0;  // engine, between centres, above the larger neighbour
    double worstDipDb = 0.0;        // engine, between centres, below the smaller neighbour
    double preampDb = 0.0;
    std::vector<double> levels;
    std::vector<double> centreDb;  // engine, at each centre
};

inline Measured MatchAndMeasure(int bands, int rate, const std::vector<double>& targetDb,
                                double targetPreampDb = 0.0, bool between = false) {
    Measured m;
    m.levels.assign(targetDb.size(), 0.0);
    VemoMatchReport report{};
    m.status = VemoMatchLevelsReport(bands, rate, targetPreampDb, targetDb.data(), &m.preampDb,
                                     m.levels.data(), &report);
    if (m.status == VEMO_MATCH_BAD_ARG) return m;
    m.reportedErrorDb = report.worstErrorDb;
    m.boundDb = report.boundDb;
    const std::vector<double> h = ImpulseResponse(bands, rate, m.preampDb, m.levels);
    const std::vector<double> hz = Centres(bands, rate);
    for (size_t b = 0; b < hz.size(); ++b) {
        const double db = ResponseDbAt(h, hz[b], rate);
        m.centreDb.push_back(db);
        m.worstErrorDb = std::max(m.worstErrorDb, std::fabs(db - (targetPreampDb + targetDb[b])));
    }
    if (between)
        for (size_t b = 0; b + 1 < hz.size(); ++b) {
            const double top = targetPreampDb + std::max(targetDb[b], targetDb[b + 1]);
            const double bottom = targetPreampDb + std::min(targetDb[b], targetDb[b + 1]);
            for (int i = 1; i <= BETWEEN_POINTS; ++i) {
                const double f = hz[b] * std::pow(hz[b + 1] / hz[b], i / (BETWEEN_POINTS + 1.0));
                const double db = ResponseDbAt(h, f, rate);
                m.worstOvershootDb = std::max(m.worstOvershootDb, db - top);
                m.worstDipDb = std::max(m.worstDipDb, bottom - db);
            }
        }
    return m;
}

}  // namespace vemo_match_test

#endif
