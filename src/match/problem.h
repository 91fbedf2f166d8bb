// What a fit is about: a layout's filters and the frequencies where its
// response is compared with a target.
//
// The bank's response at angular frequency w (radians per sample) is
//     H(w) = P * (1/4 + sum_b G_b * H_b(w)),
//     H_b(w) = alpha_b (1 - z^-2) / (1 - gamma_b z^-1 + beta_b z^-2),  z = e^{jw},
// with P the preamplifier factor, G_b the band factors and alpha, beta, gamma
// the band's float coefficients. In x = (P/4, P G_1, ..., P G_n) it is
// linear: H(w) = x_0 + sum_b x_b H_b(w), and so are the factor bounds
// (G_min <= G_b <= G_max is 4 G_min x_0 <= x_b <= 4 G_max x_0). The problem
// keeps H_b at every point, so a fit never designs or evaluates a filter.
#ifndef VEMO_MATCH_PROBLEM_H
#define VEMO_MATCH_PROBLEM_H

namespace vemo {
namespace match {

constexpr int MAX_FIT_BANDS = 31;
constexpr int MAX_UNKNOWNS = MAX_FIT_BANDS + 1;    // x_0 (the direct path), then the bands
constexpr int MAX_POINTS = 2 * MAX_FIT_BANDS + 1;  // centres, between them, beyond them
// Points of a whole-curve target, at most (vemo_match.h).
constexpr int MAX_CURVE_POINTS = 512;

struct Complex {
    double re, im;
};

// One band's coefficients, as the engine runs them (floats widened).
struct BandFilter {
    double alpha, beta, gamma;
};

// One frequency where the response is compared with the target.
struct FitPoint {
    double omega;     // radians per sample
    double targetDb;  // wanted response, dB
    double weight;    // of its error in the least-squares fit, and in the tie-break
};

// A problem as the fits see it (the points and responses of a
// LayoutProblem or CurveProblem).
struct PointSet {
    int bands;
    const BandFilter* filter;
    int points;
    const FitPoint* point;
    const Complex (*response)[MAX_UNKNOWNS];  // [point][0] = 1 (the direct path), then H_b
    // The first `compared` points are those whose worst error the fit
    // minimises and reports: the band centres, or every point of a curve.
    int compared;
};

template <int CAPACITY>
struct Problem {
    int bands = 0;
    BandFilter filter[MAX_FIT_BANDS];
    int points = 0;
    int compared = 0;
    FitPoint point[CAPACITY];
    Complex response[CAPACITY][MAX_UNKNOWNS];

    PointSet View() const { return {bands, filter, points, point, response, compared}; }
};

// The band centres first in band order, then the midpoints between
// neighbours, then the points beyond the lowest and (where below the
// Nyquist frequency's neighbourhood) the highest centre; the centres are
// compared.
using LayoutProblem = Problem<MAX_POINTS>;
// The curve's points, all compared.
using CurveProblem = Problem<MAX_CURVE_POINTS>;

// The layout's filters (from the library's design of its bands) and
// points, at any rate of LAYER_SAMPLE_RATES (design/band_table.h): the
// extended rates' filters designed at the true rate, as
// interface/extended_init.h creates them. False for a band count or rate with
// no layout of that count.
bool SetUpLayout(int bandCount, int sampleRate, LayoutProblem* problem);

// The targets at every point: targetDb[b] + targetPreampDb at centre b, the
// mean of neighbouring centres' between them, the outer centres' beyond.
void SetTargets(double targetPreampDb, const double* targetDb, LayoutProblem* problem);

// The filters a context of `bandCount` bands at `sampleRate` runs, and the
// rate they are designed at: false as for SetUpLayout.
bool SetUpFilters(int bandCount, int sampleRate, BandFilter* filter, double* designRate);
// A point at angular frequency `omega` with its target and weight, and the
// bands' responses there.
void SetPoint(int bands, const BandFilter* filter, double omega, double targetDb, double weight,
              FitPoint* point, Complex* response);

// The response of x at point p: x_0 + sum_b x_b H_b.
Complex ResponseAt(const PointSet& set, const double* x, int p);

// The modelled response, dB, of the given levels at one point.
double ModelDb(const PointSet& set, double preampLevel, const double* bandLevel, int point);
// The same at any angular frequency (the bands' responses computed there).
double ModelDbAt(const PointSet& set, double preampLevel, const double* bandLevel, double omega);

}  // namespace match
}  // namespace vemo

#endif
