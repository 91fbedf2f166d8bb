// Fitting library levels to a response wanted in decibels: the whole fit,
// from a problem (problem.h) to the levels, their errors and what is
// proven about them.
//
// Minimax: the least-squares descent (descent.h) gives a first setting; local
// minimax searches from it and from a programme with every phase 0, then
// (for band-centre targets, while the worst error is above BRANCH_GAP_DB)
// the branch and bound over the phases, and the tie-break (minimax.h). RMS:
// the least-squares descent alone, over the curve's points.
//
// The work can be done at once (Fit) or spread over calls (BeginFit, then
// ContinueFit with a budget each time until it says it is done); both take
// the same steps and give the same result. The job is plain data; it keeps
// a view of the problem, which must stay where it is until the fit is done.
//
// The LV2 plugin carries a fit on in its run() through these functions
// when its host offers no worker thread: the plugin bundle builds the
// component's sources in (as it builds the library's), so it uses this
// internal interface rather than the C entry points alone.
#ifndef VEMO_MATCH_FIT_H
#define VEMO_MATCH_FIT_H

#include "descent.h"
#include "minimax.h"
#include "problem.h"
#include "vemo_match.h"

namespace vemo {
namespace match {

enum class FitMethod { Minimax, Rms };

// The most work a fit takes, in units of one evaluation of the errors or one
// pivot of a programme (each a few microseconds for 31 bands at most).
constexpr long MAX_FIT_WORK = 3 * MAX_DESCENT_EVALUATIONS + SEARCH_WORK + SMOOTH_WORK + 64;
// Local searches from scattered phases after the first two, each phase
// drawn from -SCATTER..SCATTER radians.
constexpr int SCATTERED_STARTS = 8;
constexpr double SCATTER = 1.2;
// The least-squares fit stands when its worst error is within KEEP_DB of
// the best found; otherwise it is held within CAP_SLACK_DB of the best.
constexpr double KEEP_DB = 0.015;
constexpr double CAP_SLACK_DB = 0.005;
// Where the least-squares fit does not stand, the smooth programme
// (minimax.h) holds the spread within SMOOTH_SLACK_DB of the best, and its
// setting is taken over the held fit when its levels are within KEEP_DB of
// the best and rise above the larger neighbouring target by SMOOTH_GAIN_DB
// less (a smaller gain is not worth the accuracy at the centres it costs),
// measured at RISE_POINTS points between each pair of neighbouring centres.
constexpr double SMOOTH_SLACK_DB = 0.014;
constexpr double SMOOTH_GAIN_DB = 0.1;
constexpr int RISE_POINTS = 7;

struct FitResult {
    double preampLevel;               // library scale, a float's value
    double bandLevel[MAX_FIT_BANDS];  // library scale, floats' values
    double worstErrorDb;              // at the compared points, for those levels
    double rmsErrorDb;                // the same, root mean square
    // Proven: no levels within the ranges have a smaller worst error at the
    // compared points (0 when nothing is proven).
    double boundDb;
    long work;  // units of work taken
};

struct FitJob {
    enum class Stage {
        Descent,
        LocalFromDescent,
        LocalFromZero,
        Starts,
        Reach,
        Branch,
        Constrained,
        Smooth,
        Done
    };
    Stage stage;
    FitMethod method;
    PointSet set;
    PointScratch* scratch;  // the owner's, one for each point of the set
    DescentJob descent;
    MinimaxJob minimax;
    // The least-squares fit's levels and worst error.
    FitResult leastSquares;
    // The least-squares fit held within this of the best worst error, from
    // the least-squares fit itself (fromBest false) or from the best.
    double capDb;
    bool fromBest;
    // The held fit (or the best setting) the smooth programme is set against.
    FitResult held;
    long work;
    int start;        // of the local searches from scattered phases
    unsigned random;  // their generator's state
    bool done;
    FitResult result;  // once done
};

// Starts a fit of `set`, whose targets at the band centres are centreDb
// (the start of the descent), with room for its points in `scratch`.
void BeginFit(const PointSet& set, const double* centreDb, FitMethod method, PointScratch* scratch,
              FitJob* job);

// A fit of a layout problem's centres (their targets as set by SetTargets),
// with its room.
struct LayoutFit {
    FitJob job;
    PointScratch scratch[MAX_POINTS];
};
void BeginFit(const LayoutProblem& problem, LayoutFit* fit);
// Goes on for at most `budget` units of work; true once done (job->result
// then holds the levels).
bool ContinueFit(FitJob* job, long budget);
// The first levels of a fit, before it is done: the least-squares fit's,
// once its descent has ended (at most MAX_DESCENT_EVALUATIONS units from
// the start); the result once the fit is done; null before either. A plugin
// plays them while the rest of the fit goes on.
const FitResult* FirstLevels(const FitJob& job);
// The whole fit at once.
void Fit(const LayoutProblem& problem, LayoutFit* fit, FitResult* result);

// VemoMatchLevels, VemoMatchLevelsReport and VemoMatchCurve (vemo_match.h),
// the same arguments and results, at any rate of LAYER_SAMPLE_RATES; the C
// entry points take the library's six.
int MatchLevels(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                double* preampDb, double* bandDb, double* worstErrorDb);
int MatchLevelsReport(int bandCount, int sampleRate, double targetPreampDb, const double* targetDb,
                      double* preampDb, double* bandDb, VemoMatchReport* report);
int MatchCurve(int bandCount, int sampleRate, double targetPreampDb, int pointCount,
               const double* hz, const double* db, int fit, double* preampDb, double* bandDb,
               VemoMatchReport* report);

}  // namespace match
}  // namespace vemo

#endif
