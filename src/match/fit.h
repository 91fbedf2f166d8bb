// Fitting library levels to a response measured in decibels.
//
// The bank's response at angular frequency w (radians per sample) is
//     H(w) = P * (1/4 + sum_b G_b * H_b(w)),
//     H_b(w) = alpha_b (1 - z^-2) / (1 - gamma_b z^-1 + beta_b z^-2),  z = e^{jw},
// with P the preamplifier factor, G_b the band factors and alpha, beta, gamma
// the band's float coefficients. It is linear in the factors, but the target
// is a magnitude, so the fit is a small nonlinear least-squares problem in the
// levels themselves (through the level maps, which keeps every factor inside
// the range the maps can give): weighted errors in dB at the band centres, at
// points between them and just beyond the outer centres, solved by damped
// Gauss-Newton (Levenberg-Marquardt) steps from a start where each band alone
// meets its target.
#ifndef VEMO_MATCH_FIT_H
#define VEMO_MATCH_FIT_H

namespace vemo {
namespace match {

constexpr int MAX_FIT_BANDS = 31;
constexpr int MAX_UNKNOWNS = MAX_FIT_BANDS + 1;    // the preamplifier, then the bands
constexpr int MAX_POINTS = 2 * MAX_FIT_BANDS + 1;  // centres, between them, beyond them

// One band's coefficients, as the engine runs them (floats widened).
struct BandFilter {
    double alpha, beta, gamma;
};

// One frequency where the response is compared with the target.
struct FitPoint {
    double cos1, sin1, cos2, sin2;  // of w and 2w
    double targetDb;                // wanted response, dB
    double weight;                  // of its error in the sum of squares
};

struct FitProblem {
    int bands = 0;
    BandFilter filter[MAX_FIT_BANDS];
    int points = 0;
    FitPoint point[MAX_POINTS];  // the centres first, band order, then the rest
};

struct FitResult {
    double preampLevel;               // library scale, a float's value
    double bandLevel[MAX_FIT_BANDS];  // library scale, floats' values
    double worstErrorDb;              // at the centres, for those levels
    int iterations;
};

// Sets up the problem for a layout: the band filters come from the library's
// design of that layout's bands. Returns false for a band count or rate the
// library has no layout for.
bool SetUpProblem(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                  FitProblem* problem);

// Solves a set-up problem. Bounded work, no allocation.
void Fit(const FitProblem& problem, FitResult* result);

// The modelled response, dB, of the given levels at one point of the problem.
double ModelDb(const FitProblem& problem, double preampLevel, const double* bandLevel, int point);

}  // namespace match
}  // namespace vemo

#endif
