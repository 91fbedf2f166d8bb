/*
 * Turns a list of frequency and level points into the filter responses and target levels that a
 * fit compares. SetUpCurve rejects bad points through ValidCurve, has the filters set up, then
 * walks the frequencies with CompareAt, taking each target from CurveDb. CompareAt and CurveDb
 * check nothing themselves and rely on positive, strictly rising frequencies, so validation has to
 * come first. Results go straight into the caller's problem and centreDb.
 */
#include "curve.h"

#include <cmath>

#include "design/band_table.h"

namespace vemo {
namespace match {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double TARGET_LIMIT_DB = 200.0;  // as for the band centres' targets

// Walks the compared frequencies in rising order, calling visit(f) for each;
// returns how many there are.
template <typename Visit>
int CompareAt(int count, const double* hz, double low, double high, Visit visit) {
    int n = 0;
    double last = low;
    // Visits only the points strictly between `last` and `to`, leaving both ends to the code
    // around it. From 20 to 30 Hz is 0.585 octaves or 7.02 steps, rounded up to 8, so 7 points are
    // visited.
    auto fill = [&](double to) {
        const int steps = static_cast<int>(std::ceil(std::log2(to / last) / CURVE_STEP_OCTAVES));
        for (int k = 1; k < steps; ++k) {
            visit(last * std::pow(to / last, static_cast<double>(k) / steps));
            ++n;
        }
    };
    visit(low);
    ++n;
    for (int i = 0; i < count; ++i) {
        if (!(hz[i] > low && hz[i] < high)) continue;
        fill(hz[i]);
        visit(hz[i]);
        ++n;
        last = hz[i];
    }
    fill(high);
    visit(high);
    return n + 1;
}

}  // namespace

CurveFault FindCurveFault(int count, const double* hz, const double* db, int* index) {
    *index = 0;
    if (count < 1 || hz == nullptr || db == nullptr) return CurveFault::NoPoints;
    for (int i = 0; i < count; ++i) {
        *index = i;
        if (!std::isfinite(hz[i]) || !std::isfinite(db[i])) return CurveFault::NotFinite;
        if (!(hz[i] > 0.0)) return CurveFault::NotPositive;
        // Equal frequencies would make CurveDb divide by log(1), which is zero.
        if (i > 0 && !(hz[i] > hz[i - 1])) return CurveFault::NotRising;
    }
    return CurveFault::None;
}

bool ValidCurve(int count, const double* hz, const double* db) {
    int index;
    return FindCurveFault(count, hz, db, &index) == CurveFault::None;
}

double CurveDb(int count, const double* hz, const double* db, double f) {
    if (f <= hz[0]) return db[0];
    if (f >= hz[count - 1]) return db[count - 1];
    int lo = 0, hi = count - 1;  // hz[lo] < f < hz[hi]
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        (hz[mid] <= f ? lo : hi) = mid;
    }
    // With 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz gives t = ln 2 / ln 4 = 0.5, so 3 dB.
    const double t = std::log(f / hz[lo]) / std::log(hz[hi] / hz[lo]);
    return db[lo] + t * (db[hi] - db[lo]);
}

bool SetUpCurve(int bandCount, int sampleRate, double targetPreampDb, int count, const double* hz,
                const double* db, CurveProblem* pb, double* centreDb) {
    if (!ValidCurve(count, hz, db)) return false;
    double designRate;
    if (!SetUpFilters(bandCount, sampleRate, pb->filter, &designRate)) return false;
    pb->bands = bandCount;
    auto target = [&](double f) {
        const double t = CurveDb(count, hz, db, f) + targetPreampDb;
        return t < -TARGET_LIMIT_DB ? -TARGET_LIMIT_DB : t > TARGET_LIMIT_DB ? TARGET_LIMIT_DB : t;
    };
    int k = 0;
    auto add = [&](double f) {
        SetPoint(bandCount, pb->filter, TWO_PI * f / sampleRate, target(f), 1.0, &pb->point[k],
                 pb->response[k]);
        ++k;
    };
    const double low = CURVE_LOW_HZ, high = CURVE_HIGH_FRACTION * sampleRate;
    // The first pass only counts, because `add` writes to pb->point without checking a bound.
    if (CompareAt(count, hz, low, high, [](double) {}) <= MAX_CURVE_POINTS) {
        CompareAt(count, hz, low, high, add);
    } else {
        for (int i = 0; i < MAX_CURVE_POINTS; ++i)
            add(low * std::pow(high / low, static_cast<double>(i) / (MAX_CURVE_POINTS - 1)));
    }
    pb->points = k;
    pb->compared = k;
    const BandTableRow& row = BAND_TABLE[SelectBandRow(bandCount, sampleRate)];
    // Centres get the same shifted and limited target, though they need not be among the compared
    // points.
    for (int b = 0; b < bandCount; ++b) centreDb[b] = target(ScaleCentreToRate(row, b, sampleRate));
    return true;
}

}  // namespace match
}  // namespace vemo
