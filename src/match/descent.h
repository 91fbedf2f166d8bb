// The least-squares fit: weighted errors in dB at every point of a problem,
// over the preamplifier level and the band factors (each inside the range
// the level maps can give), by damped Gauss-Newton (Levenberg-Marquardt)
// steps from three starts. It is the start of the minimax fit, and the fit
// itself for a curve fitted by its RMS error.
//
// The work can be spread over calls (BeginDescent, then ContinueDescent
// with a budget each time until it says it is done); the steps taken do not
// depend on how the budget is split.
#ifndef VEMO_MATCH_DESCENT_H
#define VEMO_MATCH_DESCENT_H

#include "problem.h"

namespace vemo {
namespace match {

constexpr int START_COUNT = 3;
// Bound on the evaluations of the errors of one descent.
constexpr int MAX_DESCENT_EVALUATIONS = 200;

// The unknowns: x[0] the preamplifier level, x[1 + b] band b's factor.
struct DescentState {
    double x[MAX_UNKNOWNS];
};

// One descent from one start.
struct Refinement {
    DescentState s;
    DescentState ref;  // what a weak pull draws the unknowns towards
    double cost;
    double damping;
    bool done;
    bool haveNormal;  // the job's normal matrix is this refinement's at s
};

// A descent in progress. Plain data: it may live in a plugin's instance and
// be carried on from one call to the next.
struct DescentJob {
    Refinement r[START_COUNT];
    int phase;      // 0 .. START_COUNT - 1: that start's first steps; then the best one's
    bool begun;     // the phase's refinement has started
    int phaseUsed;  // evaluations in this phase
    int best;
    int active;  // refinement the workspace belongs to, or -1
    int used;    // evaluations so far
    bool done;
    double centreDb[MAX_FIT_BANDS];  // the starts' targets
    double capDb;                    // the errors at compared points are held under this
    double betweenScale;             // on the weights of the other points
    // Once done: the preamplifier level and band factors found (not rounded).
    double preampLevel;
    double bandFactor[MAX_FIT_BANDS];
    // Workspace of the active refinement.
    double normal[MAX_UNKNOWNS * MAX_UNKNOWNS];
    double gradient[MAX_UNKNOWNS];
    bool fixed[MAX_UNKNOWNS];
    double scratch[MAX_UNKNOWNS * MAX_UNKNOWNS];
};

// Starts from the targets at the band centres, centreDb (one per band).
void BeginDescent(const PointSet& set, const double* centreDb, DescentJob* job);
// Starts from one setting (a preamplifier level and band factors) with the
// errors at the compared points held under capDb by a steep penalty: the
// least-squares fit among the settings whose worst error is capDb.
void BeginDescentFrom(const PointSet& set, double preampLevel, const double* bandFactor,
                      double capDb, DescentJob* job);
// Goes on for at most `budget` evaluations of the errors; returns the
// evaluations used (job->done once the descent has ended).
int ContinueDescent(const PointSet& set, DescentJob* job, int budget);

}  // namespace match
}  // namespace vemo

#endif
