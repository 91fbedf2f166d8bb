#include "problem.h"

#include <cmath>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "interface/level_maps.h"

namespace vemo {
namespace match {

namespace {

// Weights of the errors between and beyond the centres, relative to the
// centres' 1: enough to keep the curve from rippling, small enough that the
// centres come first.
constexpr double MID_WEIGHT = 0.05;
constexpr double EDGE_WEIGHT = 0.05;
// Beyond the outer centres only below this fraction of the Nyquist
// frequency, where the response still follows the bands.
constexpr double EDGE_LIMIT = 0.9;
// Targets are clamped to this range for the fit (errors are reported against
// the targets as given).
constexpr double TARGET_LIMIT_DB = 200.0;
constexpr double TWO_PI = 6.283185307179586;
constexpr double DB_PER_NEPER = 8.685889638065035;  // 20 / ln 10
constexpr double POWER_FLOOR = 1e-30;               // |H|^2, i.e. -300 dB

// The angles a band's response at w needs.
struct Turns {
    double cos1, sin1, cos2, sin2;
};
Turns TurnsAt(double w) { return {std::cos(w), std::sin(w), std::cos(2.0 * w), std::sin(2.0 * w)}; }

// H_b at angular frequency w (its turns t).
Complex BandResponse(const BandFilter& f, const Turns& t) {
    const double cos1 = t.cos1, sin1 = t.sin1, cos2 = t.cos2, sin2 = t.sin2;
    // 1 - z^-2 and 1 - gamma z^-1 + beta z^-2 with z^-1 = cos w - j sin w.
    const double nr = f.alpha * (1.0 - cos2);
    const double ni = f.alpha * sin2;
    const double dr = 1.0 - f.gamma * cos1 + f.beta * cos2;
    const double di = f.gamma * sin1 - f.beta * sin2;
    const double d2 = dr * dr + di * di;
    return {(nr * dr + ni * di) / d2, (ni * dr - nr * di) / d2};
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

bool SetUpFilters(int bandCount, int sampleRate, BandFilter* filter, double* designRate) {
    if (!IsLayerSampleRate(sampleRate) || bandCount < 1 || bandCount > MAX_FIT_BANDS) return false;
    // Only a layout's own count: any other count (and, at 22050 Hz, any
    // count but ten) runs a row with another number of bands.
    if (!RunsLayout(bandCount, sampleRate)) return false;
    const BandTableRow* row = &BAND_TABLE[SelectBandRow(bandCount, sampleRate)];
    // The rate the engine's coefficients are designed at: the row's own, or
    // an extended rate itself.
    *designRate = DesignRate(*row, sampleRate);
    for (int b = 0; b < bandCount; ++b) {
        BandCoeffs c{};
        DesignBand(row->frequencies[b], row->widthOctaves, *designRate, &c);
        filter[b] = {c.alpha, c.beta, c.gamma};
    }
    return true;
}

void SetPoint(int bands, const BandFilter* filter, double omega, double targetDb, double weight,
              FitPoint* point, Complex* response) {
    point->omega = omega;
    point->targetDb = targetDb;
    point->weight = weight;
    response[0] = {1.0, 0.0};
    const Turns t = TurnsAt(omega);
    for (int b = 0; b < bands; ++b) response[1 + b] = BandResponse(filter[b], t);
}

bool SetUpLayout(int bandCount, int sampleRate, LayoutProblem* pb) {
    double designRate;
    if (!SetUpFilters(bandCount, sampleRate, pb->filter, &designRate)) return false;
    const int n = bandCount;
    pb->bands = n;
    // Frequencies in Hz at the design rate, where the filters' angles are
    // those of the real rate.
    const double* f = BAND_TABLE[SelectBandRow(bandCount, sampleRate)].frequencies;
    int k = 0;
    auto add = [&](double hz, double weight) {
        SetPoint(n, pb->filter, TWO_PI * hz / designRate, 0.0, weight, &pb->point[k],
                 pb->response[k]);
        ++k;
    };
    for (int b = 0; b < n; ++b) add(f[b], 1.0);
    for (int b = 0; b + 1 < n; ++b) add(std::sqrt(f[b] * f[b + 1]), MID_WEIGHT);
    add(f[0] * std::sqrt(f[0] / f[1]), EDGE_WEIGHT);
    const double above = f[n - 1] * std::sqrt(f[n - 1] / f[n - 2]);
    if (above < EDGE_LIMIT * 0.5 * designRate) add(above, EDGE_WEIGHT);
    pb->points = k;
    pb->compared = n;
    return true;
}

void SetTargets(double targetPreampDb, const double* targetDb, LayoutProblem* pb) {
    const int n = pb->bands;
    auto target = [&](int b) {
        return Clamp(targetPreampDb + targetDb[b], -TARGET_LIMIT_DB, TARGET_LIMIT_DB);
    };
    for (int b = 0; b < n; ++b) pb->point[b].targetDb = target(b);
    for (int b = 0; b + 1 < n; ++b) pb->point[n + b].targetDb = 0.5 * (target(b) + target(b + 1));
    pb->point[2 * n - 1].targetDb = target(0);
    if (pb->points > 2 * n) pb->point[2 * n].targetDb = target(n - 1);
}

Complex ResponseAt(const PointSet& set, const double* x, int p) {
    const Complex* h = set.response[p];
    Complex sum{0.0, 0.0};
    for (int k = 0; k <= set.bands; ++k) {
        sum.re += x[k] * h[k].re;
        sum.im += x[k] * h[k].im;
    }
    return sum;
}

namespace {

// dB of P (1/4 + sum_b G_b H_b) with the bands' responses h[1..bands].
double LevelsDb(int bands, double preampLevel, const double* bandLevel, const Complex* h) {
    Complex sum{0.25, 0.0};
    for (int b = 0; b < bands; ++b) {
        const double g = BandFactor(bandLevel[b]);
        sum.re += g * h[1 + b].re;
        sum.im += g * h[1 + b].im;
    }
    const double power = sum.re * sum.re + sum.im * sum.im;
    return DB_PER_NEPER * std::log(PreampFactor(preampLevel)) +
           0.5 * DB_PER_NEPER * std::log(power > POWER_FLOOR ? power : POWER_FLOOR);
}

}  // namespace

double ModelDb(const PointSet& set, double preampLevel, const double* bandLevel, int point) {
    return LevelsDb(set.bands, preampLevel, bandLevel, set.response[point]);
}

double ModelDbAt(const PointSet& set, double preampLevel, const double* bandLevel, double omega) {
    Complex h[MAX_UNKNOWNS];
    const Turns t = TurnsAt(omega);
    for (int b = 0; b < set.bands; ++b) h[1 + b] = BandResponse(set.filter[b], t);
    return LevelsDb(set.bands, preampLevel, bandLevel, h);
}

}  // namespace match
}  // namespace vemo
