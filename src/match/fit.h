// Fitting library levels to a response measured in decibels.
//
// The bank's response at angular frequency w (radians per sample) is
//     H(w) = P * (1/4 + sum_b G_b * H_b(w)),
//     H_b(w) = alpha_b (1 - z^-2) / (1 - gamma_b z^-1 + beta_b z^-2),  z = e^{jw},
// with P the preamplifier factor, G_b the band factors and alpha, beta, gamma
// the band's float coefficients. It is linear in the factors, but the target
// is a magnitude, so the fit is a small nonlinear least-squares problem:
// weighted errors in dB at the band centres, at points between them and just
// beyond the outer centres, over the preamplifier level and the band factors
// (each inside the range the level maps can give), solved by damped
// Gauss-Newton (Levenberg-Marquardt) steps from three starts.
//
// The work can be done at once (Fit) or spread over calls (BeginFit, then
// ContinueFit with a budget each time until it says it is done); both take
// the same steps and give the same result.
#ifndef VEMO_MATCH_FIT_H
#define VEMO_MATCH_FIT_H

namespace vemo {
namespace match {

constexpr int MAX_FIT_BANDS = 31;
constexpr int MAX_UNKNOWNS = MAX_FIT_BANDS + 1;    // the preamplifier, then the bands
constexpr int MAX_POINTS = 2 * MAX_FIT_BANDS + 1;  // centres, between them, beyond them
constexpr int START_COUNT = 3;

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

// The layout's filters and points, and the targets at the points: the
// centres first in band order, then the midpoints between neighbours, then
// the points beyond the lowest and (where below the Nyquist frequency's
// neighbourhood) the highest centre.
struct FitProblem {
    int bands = 0;
    BandFilter filter[MAX_FIT_BANDS];
    int points = 0;
    FitPoint point[MAX_POINTS];
};

struct FitResult {
    double preampLevel;               // library scale, a float's value
    double bandLevel[MAX_FIT_BANDS];  // library scale, floats' values
    double worstErrorDb;              // at the centres, for those levels
    int evaluations;                  // of the errors, at most VEMO_MATCH_MAX_ITERATIONS
};

// The unknowns: x[0] the preamplifier level, x[1 + b] band b's factor.
struct FitState {
    double x[MAX_UNKNOWNS];
};

// One descent from one start.
struct Refinement {
    FitState s;
    FitState ref;  // what a weak pull draws the unknowns towards
    double cost;
    double damping;
    bool done;
    bool haveNormal;  // the job's normal matrix is this refinement's at s
};

// A fit in progress. Plain data (about 22 KB): it may live in a plugin's
// instance and be carried on from one call to the next.
struct FitJob {
    Refinement r[START_COUNT];
    int phase;      // 0 .. START_COUNT - 1: that start's first steps; then the best one's
    bool begun;     // the phase's refinement has started
    int phaseUsed;  // evaluations in this phase
    int best;
    int active;  // refinement the workspace belongs to, or -1
    int used;    // evaluations so far
    bool done;
    FitResult result;  // once done
    // Workspace of the active refinement.
    double normal[MAX_UNKNOWNS * MAX_UNKNOWNS];
    double gradient[MAX_UNKNOWNS];
    bool fixed[MAX_UNKNOWNS];
    double scratch[MAX_UNKNOWNS * MAX_UNKNOWNS];
};

// The layout's filters (from the library's design of its bands) and
// points, at any rate of LAYER_SAMPLE_RATES (design/band_table.h): the
// extended rates' filters designed at the true rate, as
// interface/extended_init.h creates them. False for a band count or rate with
// no layout of that count.
bool SetUpLayout(int bandCount, int sampleRate, FitProblem* problem);

// VemoMatchLevels (vemo_match.h), the same arguments and results, at any rate
// of LAYER_SAMPLE_RATES; VemoMatchLevels itself takes the library's six.
int MatchLevels(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                double* preampDb, double* bandDb, double* worstErrorDb);

// The targets at every point: targetDb[b] + targetPreampDb at centre b, the
// mean of neighbouring centres' between them, the outer centres' beyond.
void SetTargets(double targetPreampDb, const double* targetDb, FitProblem* problem);

void BeginFit(const FitProblem& problem, FitJob* job);
// Goes on for at most `budget` evaluations of the errors; true once done
// (job->result then holds the levels).
bool ContinueFit(const FitProblem& problem, FitJob* job, int budget);
// The whole fit at once.
void Fit(const FitProblem& problem, FitResult* result);

// The modelled response, dB, of the given levels at one point of the problem.
double ModelDb(const FitProblem& problem, double preampLevel, const double* bandLevel, int point);

}  // namespace match
}  // namespace vemo

#endif
