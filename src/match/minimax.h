// The minimax fit: the worst error in dB at the compared points, as small as
// the bands allow, and a proof of how small that is.
//
// Scale first: the levels' response at point p is H_p = x_0 + sum_b x_b H_b
// (problem.h), and with T_p the wanted magnitude the errors are the ratios
// r_p = |H_p| / T_p. Scaling x (the preamplifier) scales every ratio alike,
// so the least worst error is 10 log10 of the least max_p r_p / min_p r_p,
// and the programme fixes the smallest ratio at 1: minimise u subject to
//     |H_p| >= T_p  and  |H_p| <= u T_p  at every compared point
// and the factor bounds. |H_p| <= u T_p is convex (a disc: a row for every
// angle, generated as needed); |H_p| >= T_p is not, but with the phase of
// H_p fixed at phi_p it is the half-plane Re(e^{-j phi_p} H_p) >= T_p, a
// row. So:
//
// - Local: fix the phases at those of a setting, solve, take the phases of
//   the solution, and again, while the worst error falls. Every step keeps
//   the previous setting feasible, so the error never rises, and a setting
//   that no step improves is a stationary point of the true problem.
// - Branch and bound, over the phases: with the phase of H_p only known to
//   lie in a box [a, b] (narrower than a half turn), |H_p| >= T_p relaxes to
//   the convex hull of that piece of the annulus (the chord
//   Re(e^{-j(a+b)/2} H_p) >= T_p cos((b-a)/2) and the two rays), so the
//   programme over boxes gives a lower bound on every setting whose phases
//   lie in them; boxes are split where the relaxed solution falls short.
//   Settings the relaxations produce start local searches. When every box
//   left is bounded within BRANCH_GAP_DB of the best setting found, that
//   setting is within BRANCH_GAP_DB of the optimum, and the least bound is a
//   proof: no setting within the level ranges comes closer.
// - Reach: how far the response at one point can go while every compared
//   point stays within its target bounds the spread from below (ReachSearch)
//   and gives the phase boxes the branch and bound starts from.
//
// - Smooth: among the settings whose spread is within a cap, the one whose
//   response at the midpoints between neighbouring centres rises least
//   above the larger of the two targets: with the centres' phases fixed,
//   min v subject to |H_p| >= T_p, |H_p| <= cap T_p at the centres and
//   |H_q| <= v max(T_b, T_b+1) at the midpoints, and again from the
//   solution's phases while v falls (each programme keeps the last setting
//   feasible).
//
// What the worst error leaves free (most of the curve, away from the hard
// spot) is settled afterwards by the least-squares fit (fit.h), or by the
// smooth programme where that rises less between the centres.
//
// The preamplifier's range takes no part in the programmes (the overall
// gain is set afterwards, inside its range), so the bounds hold for any
// preamplifier level.
#ifndef VEMO_MATCH_MINIMAX_H
#define VEMO_MATCH_MINIMAX_H

#include "lp.h"
#include "problem.h"

namespace vemo {
namespace match {

// The branch and bound ends once the best setting is proven within this of
// the optimum.
constexpr double BRANCH_GAP_DB = 0.01;
// Bounds of the work: nodes of the branch and bound, steps of a local search,
// local searches started from relaxed settings.
constexpr int MAX_NODES = 1024;
constexpr int MAX_LOCAL_STEPS = 25;
constexpr int MAX_LOCAL_RUNS = 24;
// Units of work (one pivot or one programme set up each) for the searches
// and bounds together: past it each stops where it is, with the best it has.
constexpr long SEARCH_WORK = 60000;
// The reach bound: the points it is taken at, and the directions of its
// polygon around each.
constexpr int MAX_REACH_POINTS = 4;
constexpr int MAX_REACH_DIRECTIONS = 24;
// Units of work the smooth programmes may take, beyond SEARCH_WORK.
constexpr long SMOOTH_WORK = 2000;

// cos and sin of an angle.
struct Turn {
    double c, s;
};

// What the minimax fit keeps for each point of its problem; the owner of a
// job provides it for as many points as its problems have.
struct PointScratch {
    double target;  // the wanted |H_p|, the largest compared one 1
    double phase;   // the phase the programme holds H_p to
    Turn turn;      // of that phase
};

struct PhaseBox {
    bool set;
    double lo, hi;  // radians, lo < hi < lo + pi
};

// The rows of the four kinds of programme: Minimax (phases fixed), Relaxed
// (phases in boxes), Reach (how far one point's response goes) and Smooth
// (the least rise between the centres within a cap on the spread; a
// layout's problem, whose midpoints follow its centres).
class Programme final : public RowSource {
public:
    enum class Mode { Minimax, Relaxed, Reach, Smooth };

    Mode mode = Mode::Minimax;
    const PointSet* set = nullptr;
    // Per compared point: the target and (Minimax) the phase; the programme
    // keeps the phase's turn there.
    PointScratch* point = nullptr;
    const PhaseBox* box = nullptr;  // Relaxed: per compared point
    int reachPoint = 0;             // Reach: the point whose response goes furthest
    double reachAngle = 0.0;        // Reach: in this direction
    double cap = 1.0;               // Smooth: the largest ratio |H_p| / T_p at a centre

    // Takes the phases and boxes as they now are; before every solve.
    void Prepare();

    int Variables() const override;
    double Objective(int variable) const override;
    void Make(const RowId& id, Row* row) const override;
    double MostViolated(const double* z, RowId* id) override;

private:
    struct BoxTurns {
        Turn mid, lo, hi;
        double chord;  // cos of the half width
    };
    Turn reachTurn_ = {1.0, 0.0};
    BoxTurns boxTurn_[MAX_FIT_BANDS] = {};
};

struct SmoothSearch {
    double x[MAX_UNKNOWNS];  // the last solution (scale-free)
    double rise;             // its v: the largest |H_q| / max(T_b, T_b+1) at a midpoint
    int steps;
    bool solving;
    bool found;  // x holds a solution
    bool done;
};

struct LocalSearch {
    double x[MAX_UNKNOWNS];
    double errorDb;  // worst scale-free error of x
    int steps;
    bool solving;
    bool done;
};

// How far the response at a point can go while every compared point stays
// within its target (|H_q| <= T_q, the factor bounds): the support of that
// convex set's image in each of a few directions, each one programme, bounds
// it by a polygon. If even the polygon's furthest vertex stays short of
// T_p / u, no setting has a spread of ratios below u; and the phases where the
// polygon reaches T_p / u are the only ones H_p can have at such a spread.
struct ReachSearch {
    int point[MAX_REACH_POINTS];
    int points;
    int current;                           // index into point
    double angle[MAX_REACH_DIRECTIONS];    // ascending from the first
    double support[MAX_REACH_DIRECTIONS];  // max Re(e^{-j angle} H_p), at least
    int directions;
    double pending;  // the direction being solved
    bool solving;
    double boundDb;                  // the largest bound over the points done
    PhaseBox box[MAX_REACH_POINTS];  // where each point's phase can be (threshold of the start)
    bool infeasible;                 // no phase reaches: the best setting is within the gap
    bool done;
};

struct Node {
    int parent;
    int point;     // whose box this node narrows; -1 for the root
    float lo, hi;  // the box (a split's children share the float between them)
    double bound;  // on the least max ratio of the settings in the node
};

struct BranchAndBound {
    Node node[MAX_NODES];
    int nodes;
    int open[MAX_NODES];  // a binary heap of node numbers, least bound first
    int openCount;
    int current;     // the node being solved, or -1
    int dive;        // a child of the node just split, solved next from its basis, or -1
    bool searching;  // a local search from the current node's setting runs
    bool searched;   // one has run since the last node was solved
    int localRuns;
    int improvedAt;      // nodes when the best setting last improved
    double leastClosed;  // least bound of the nodes closed without being split
    bool done;
    double boundDb;  // once done: no setting has a smaller worst error
    bool proven;     // once done: every node was bounded (not stopped by the budget)
};

// A minimax fit's workspace. Plain data.
struct MinimaxJob {
    PointSet set;
    PointScratch* point;  // set.points of them, the owner's
    double targetScale;   // the largest compared target's magnitude
    PhaseBox box[MAX_FIT_BANDS];
    Programme programme;
    LpState lp;
    double best[MAX_UNKNOWNS];  // the best setting found (scale-free)
    double bestDb;
    double localDb;  // the best after the first local searches
    LocalSearch local;
    SmoothSearch smooth;
    ReachSearch reach;
    BranchAndBound branch;
    long work;   // pivots and programme starts so far
    long limit;  // the work the present stage may go to
};

// Takes the problem and its targets (FitPoint::targetDb), and room for
// set.points points.
void SetUpMinimax(const PointSet& set, PointScratch* scratch, MinimaxJob* job);
// The worst error of x (x_0, x_1..x_n in the job's scale) when the overall
// gain is the best for it: half the spread of the ratios, dB.
double SpreadDb(const MinimaxJob& job, const double* x);
// Offers x as the best setting; true when it is better than the best.
bool Offer(MinimaxJob* job, const double* x);

// A local search from x, or (x null) from the programme with the phases
// the job holds.
void BeginLocal(MinimaxJob* job, const double* x);
// Works for at most *budget units (one pivot or one programme set up each),
// taking them off *budget; true once the search has ended (job->local).
bool StepLocal(MinimaxJob* job, long* budget);

// The reach bound at the points whose ratio is lowest in the best setting.
void BeginReach(MinimaxJob* job);
bool StepReach(MinimaxJob* job, long* budget);

// The smooth programmes, from the best setting's phases, with the spread
// held within capDb (the worst error the settings may have); at most
// SMOOTH_WORK units. job->smooth.found once one is solved.
void BeginSmooth(MinimaxJob* job, double capDb);
bool StepSmooth(MinimaxJob* job, long* budget);

// The branch and bound, its root holding the phase boxes the reach bound
// found (when there is one).
void BeginBranch(MinimaxJob* job);
bool StepBranch(MinimaxJob* job, long* budget);

}  // namespace match
}  // namespace vemo

#endif
