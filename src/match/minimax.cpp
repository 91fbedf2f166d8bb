#include "minimax.h"

#include <cmath>

#include "interface/level_maps.h"
#include "vemo_match.h"

namespace vemo {
namespace match {

namespace {

enum RowKind : int {
    FLOOR = LP_FIRST_KIND,  // 4 G_min x_0 - x_b <= 0
    CEIL,                   // x_b - 4 G_max x_0 <= 0
    LOWER,                  // Re(e^{-j phi} H_p) >= T_p
    UPPER,                  // Re(e^{-j theta} H_p) <= u T_p (Reach: <= T_p)
    CHORD,                  // Re(e^{-j mid} H_p) >= T_p cos(half width)
    CONE_LOW,               // Im(e^{-j lo} H_p) >= 0
    CONE_HIGH,              // Im(e^{-j hi} H_p) <= 0
    BETWEEN,                // Re(e^{-j theta} H_q) <= v max(T_b, T_b+1) (Smooth)
};

constexpr double PI = 3.141592653589793;
// Targets below this fraction of the largest are taken at it (-120 dB).
constexpr double TARGET_FLOOR = 1e-6;
// A local search from a relaxed node's setting when that setting is within
// this of the best worst error.
constexpr double LOCAL_TRIGGER_DB = 1.0;
// A step must lower the error by this to count.
constexpr double PROGRESS_DB = 1e-7;

double FactorLow() { return 4.0 * BAND_SCALE * std::expm1(BAND_RATE * VEMO_MATCH_BAND_LEVEL_MIN); }
double FactorHigh() { return 4.0 * BAND_SCALE * std::expm1(BAND_RATE * VEMO_MATCH_BAND_LEVEL_MAX); }

// Re and Im of e^{-j angle} h.
double Along(Complex h, double c, double s) { return h.re * c + h.im * s; }
double Across(Complex h, double c, double s) { return h.im * c - h.re * s; }

double Magnitude(Complex h) { return std::sqrt(h.re * h.re + h.im * h.im); }

// Row a_j = alpha Re(e^{-j angle} H_j) + beta Im(e^{-j angle} H_j), with c
// and s the angle's cos and sin.
void Rotated(const PointSet& set, int p, double c, double s, double alpha, double beta, double* a) {
    const Complex* h = set.response[p];
    for (int k = 0; k <= set.bands; ++k)
        a[k] = alpha * Along(h[k], c, s) + beta * Across(h[k], c, s);
}

// Minimax and Relaxed have the bound u as their last unknown, Smooth the
// bound v.
bool HasBound(Programme::Mode mode) { return mode != Programme::Mode::Reach; }

// The larger target of the centres around midpoint q of a layout's problem
// (its midpoints follow its centres).
double Larger(const PointSet& set, const PointScratch* point, int q) {
    const int b = q - set.compared;
    return point[b].target > point[b + 1].target ? point[b].target : point[b + 1].target;
}

}  // namespace

int Programme::Variables() const { return set->bands + (HasBound(mode) ? 2 : 1); }

double Programme::Objective(int variable) const {
    if (mode == Mode::Reach) {
        const Complex h = set->response[reachPoint][variable];
        return -Along(h, reachTurn_.c, reachTurn_.s);
    }
    return HasBound(mode) && variable == set->bands + 1 ? 1.0 : 0.0;
}

void Programme::Prepare() {
    reachTurn_ = {std::cos(reachAngle), std::sin(reachAngle)};
    if (mode == Mode::Minimax || mode == Mode::Smooth)
        for (int p = 0; p < set->compared; ++p)
            point[p].turn = {std::cos(point[p].phase), std::sin(point[p].phase)};
    if (mode == Mode::Relaxed)
        for (int p = 0; p < set->compared; ++p) {
            if (!box[p].set) continue;
            const double mid = 0.5 * (box[p].lo + box[p].hi);
            boxTurn_[p] = {{std::cos(mid), std::sin(mid)},
                           {std::cos(box[p].lo), std::sin(box[p].lo)},
                           {std::cos(box[p].hi), std::sin(box[p].hi)},
                           std::cos(0.5 * (box[p].hi - box[p].lo))};
        }
}

void Programme::Make(const RowId& id, Row* row) const {
    const int n = Variables();
    const int u = set->bands + 1;
    for (int j = 0; j < n; ++j) row->a[j] = 0.0;
    row->b = 0.0;
    const int p = id.index;
    switch (id.kind) {
        case LP_BOX_HIGH:
        case LP_BOX_LOW:
            row->a[p] = id.kind == LP_BOX_HIGH ? 1.0 : -1.0;
            row->b = LP_BOX;
            break;
        case FLOOR:
            row->a[0] = FactorLow();
            row->a[p] = -1.0;
            break;
        case CEIL:
            row->a[p] = 1.0;
            row->a[0] = -FactorHigh();
            break;
        case LOWER:
            Rotated(*set, p, point[p].turn.c, point[p].turn.s, -1.0, 0.0, row->a);
            row->b = -point[p].target;
            break;
        case UPPER:
            Rotated(*set, p, std::cos(id.angle), std::sin(id.angle), 1.0, 0.0, row->a);
            if (mode == Mode::Smooth)
                row->b = cap * point[p].target;
            else if (HasBound(mode))
                row->a[u] = -point[p].target;
            else
                row->b = point[p].target;
            break;
        case BETWEEN:
            Rotated(*set, p, std::cos(id.angle), std::sin(id.angle), 1.0, 0.0, row->a);
            row->a[u] = -Larger(*set, point, p);
            break;
        case CHORD:
            Rotated(*set, p, boxTurn_[p].mid.c, boxTurn_[p].mid.s, -1.0, 0.0, row->a);
            row->b = -point[p].target * boxTurn_[p].chord;
            break;
        case CONE_LOW:
            Rotated(*set, p, boxTurn_[p].lo.c, boxTurn_[p].lo.s, 0.0, -1.0, row->a);
            break;
        case CONE_HIGH:
            Rotated(*set, p, boxTurn_[p].hi.c, boxTurn_[p].hi.s, 0.0, 1.0, row->a);
            break;
        default: break;
    }
}

double Programme::MostViolated(const double* z, RowId* id) {
    double worst = 0.0;
    int kind = 0, index = 0;
    auto consider = [&](double violation, int k, int i) {
        if (violation > worst) {
            worst = violation;
            kind = k;
            index = i;
        }
    };
    const double low = FactorLow(), high = FactorHigh();
    for (int b = 1; b <= set->bands; ++b) {
        consider(low * z[0] - z[b], FLOOR, b);
        consider(z[b] - high * z[0], CEIL, b);
    }
    const double u = HasBound(mode) ? z[set->bands + 1] : 1.0;
    Complex best{0.0, 0.0};
    for (int p = 0; p < set->compared; ++p) {
        const Complex h = ResponseAt(*set, z, p);
        const double before = worst;
        const double t = point[p].target;
        const double m = Magnitude(h);
        switch (mode) {
            case Mode::Minimax:
                consider(1.0 - Along(h, point[p].turn.c, point[p].turn.s) / t, LOWER, p);
                consider(m / t - u, UPPER, p);
                break;
            case Mode::Relaxed: {
                consider(m / t - u, UPPER, p);
                if (!box[p].set) break;
                const BoxTurns& bt = boxTurn_[p];
                consider(bt.chord - Along(h, bt.mid.c, bt.mid.s) / t, CHORD, p);
                consider(-Across(h, bt.lo.c, bt.lo.s) / t, CONE_LOW, p);
                consider(Across(h, bt.hi.c, bt.hi.s) / t, CONE_HIGH, p);
                break;
            }
            case Mode::Reach: consider(m / t - u, UPPER, p); break;
            case Mode::Smooth:
                consider(1.0 - Along(h, point[p].turn.c, point[p].turn.s) / t, LOWER, p);
                consider(m / t - cap, UPPER, p);
                break;
        }
        if (worst > before) best = h;
    }
    if (mode == Mode::Smooth)
        for (int q = set->compared; q < set->compared + set->bands - 1; ++q) {
            const Complex h = ResponseAt(*set, z, q);
            const double before = worst;
            consider(Magnitude(h) / Larger(*set, point, q) - u, BETWEEN, q);
            if (worst > before) best = h;
        }
    // The family's row at the response's own angle is the one most violated.
    const double angle = kind == UPPER || kind == BETWEEN ? std::atan2(best.im, best.re) : 0.0;
    *id = {kind, index, angle};
    return worst;
}

// ---------------------------------------------------------------------------

void SetUpMinimax(const PointSet& set, PointScratch* scratch, MinimaxJob* job) {
    job->set = set;
    job->point = scratch;
    double top = -HUGE_VAL;
    for (int p = 0; p < set.compared; ++p)
        if (set.point[p].targetDb > top) top = set.point[p].targetDb;
    job->targetScale = std::pow(10.0, top / 20.0);
    for (int p = 0; p < set.points; ++p) {
        const double t = std::pow(10.0, (set.point[p].targetDb - top) / 20.0);
        job->point[p].target = t > TARGET_FLOOR ? t : TARGET_FLOOR;
    }
    job->programme.set = &job->set;
    job->programme.point = scratch;
    job->programme.box = job->box;
    job->bestDb = HUGE_VAL;
    job->work = 0;
    job->limit = SEARCH_WORK;
}

double SpreadDb(const MinimaxJob& job, const double* x) {
    double lo = HUGE_VAL, hi = 0.0;
    for (int p = 0; p < job.set.compared; ++p) {
        const double r = Magnitude(ResponseAt(job.set, x, p)) / job.point[p].target;
        lo = r < lo ? r : lo;
        hi = r > hi ? r : hi;
    }
    if (!(lo > 0.0) || !(hi < HUGE_VAL)) return HUGE_VAL;
    return 10.0 * std::log10(hi / lo);
}

bool Offer(MinimaxJob* job, const double* x) {
    // Only settings inside the factor bounds (the solver's rows hold to
    // rounding) and with a positive preamplifier.
    if (!(x[0] > 0.0)) return false;
    double y[MAX_UNKNOWNS];
    const double low = FactorLow() * x[0], high = FactorHigh() * x[0];
    y[0] = x[0];
    for (int b = 1; b <= job->set.bands; ++b) y[b] = x[b] < low ? low : x[b] > high ? high : x[b];
    const double e = SpreadDb(*job, y);
    if (!(e < job->bestDb)) return false;
    job->bestDb = e;
    for (int k = 0; k <= job->set.bands; ++k) job->best[k] = y[k];
    return true;
}

namespace {

// Starts the programme the job's fields describe (from the last basis when
// `again` and it still holds); one unit of work.
void StartProgramme(MinimaxJob* job, Programme::Mode mode, bool again, long* budget) {
    const bool same = job->programme.mode == mode;
    job->programme.mode = mode;
    job->programme.Prepare();
    if (!(again && same && LpRestart(job->programme, &job->lp))) LpStart(job->programme, &job->lp);
    ++job->work;
    --*budget;
}

// Pivots while the budget lasts; true once the solve has ended (or has been
// stopped at the stage's limit: Stalled).
bool Solve(MinimaxJob* job, long* budget) {
    while (*budget > 0) {
        if (job->work >= job->limit && job->lp.status == LpStatus::Running)
            job->lp.status = LpStatus::Stalled;
        ++job->work;
        --*budget;
        if (!LpPivot(job->programme, &job->lp)) return true;
    }
    return job->lp.status != LpStatus::Running;
}

// Holds the phase of each of the first `points` points at those of x.
void PhasesOf(MinimaxJob* job, const double* x, int points) {
    for (int p = 0; p < points; ++p) {
        const Complex h = ResponseAt(job->set, x, p);
        job->point[p].phase = std::atan2(h.im, h.re);
    }
}

bool Solved(const LpState& lp) { return lp.status == LpStatus::Optimal; }

}  // namespace

// ---------------------------------------------------------------------------
// Local search.

void BeginLocal(MinimaxJob* job, const double* x) {
    LocalSearch& l = job->local;
    l.steps = 0;
    l.solving = false;
    l.done = false;
    if (x != nullptr) {
        for (int k = 0; k <= job->set.bands; ++k) l.x[k] = x[k];
        l.errorDb = SpreadDb(*job, l.x);
        PhasesOf(job, l.x, job->set.compared);
    } else {
        l.errorDb = HUGE_VAL;
    }
}

bool StepLocal(MinimaxJob* job, long* budget) {
    LocalSearch& l = job->local;
    while (!l.done && *budget > 0) {
        if (!l.solving) {
            StartProgramme(job, Programme::Mode::Minimax, l.steps > 0, budget);
            l.solving = true;
            continue;
        }
        if (!Solve(job, budget)) return false;
        l.solving = false;
        ++l.steps;
        bool better = false;
        if (Solved(job->lp)) {
            const double e = SpreadDb(*job, job->lp.z);
            if (e < l.errorDb - PROGRESS_DB) {
                for (int k = 0; k <= job->set.bands; ++k) l.x[k] = job->lp.z[k];
                l.errorDb = e;
                better = true;
            }
        }
        if (!better || l.steps >= MAX_LOCAL_STEPS) {
            l.done = true;
            if (l.errorDb < HUGE_VAL) Offer(job, l.x);
        } else {
            PhasesOf(job, l.x, job->set.compared);
        }
    }
    return l.done;
}

// ---------------------------------------------------------------------------
// Smooth.

void BeginSmooth(MinimaxJob* job, double capDb) {
    SmoothSearch& s = job->smooth;
    s.steps = 0;
    s.solving = false;
    s.found = false;
    s.done = false;
    s.rise = HUGE_VAL;
    job->programme.cap = std::pow(10.0, capDb / 10.0);
    job->limit = job->work + SMOOTH_WORK;
    PhasesOf(job, job->best, job->set.compared);
}

bool StepSmooth(MinimaxJob* job, long* budget) {
    SmoothSearch& s = job->smooth;
    while (!s.done && *budget > 0) {
        if (!s.solving) {
            StartProgramme(job, Programme::Mode::Smooth, s.steps > 0, budget);
            s.solving = true;
            continue;
        }
        if (!Solve(job, budget)) return false;
        s.solving = false;
        ++s.steps;
        const int v = job->set.bands + 1;
        const bool better =
            Solved(job->lp) && job->lp.z[0] > 0.0 && job->lp.z[v] < s.rise * (1.0 - PROGRESS_DB);
        if (better) {
            for (int k = 0; k <= job->set.bands; ++k) s.x[k] = job->lp.z[k];
            s.rise = job->lp.z[v];
            s.found = true;
        }
        if (!better || s.steps >= MAX_LOCAL_STEPS || job->work >= job->limit)
            s.done = true;
        else
            PhasesOf(job, s.x, job->set.compared);
    }
    return s.done;
}

// ---------------------------------------------------------------------------
// Reach bound.

namespace {

constexpr double TWO_PI = 2.0 * PI;
// The polygon is close enough once its furthest vertex is within this of
// the furthest support found.
constexpr double REACH_TIGHT = 1e-4;
// Points whose ratio in the best setting is within this of the lowest.
constexpr double REACH_POINTS_DB = 0.05;
constexpr int REACH_FIRST_DIRECTIONS = 8;

double Wrap(double a) { return a - TWO_PI * std::floor(a / TWO_PI); }  // into [0, 2 pi)

// The vertex of the polygon between support lines i and i + 1 (cyclic):
// its radius and angle.
void Vertex(const ReachSearch& r, int i, double* radius, double* angle) {
    const int j = (i + 1) % r.directions;
    const double t1 = r.angle[i], t2 = r.angle[j] + (j == 0 ? TWO_PI : 0.0);
    const double h1 = r.support[i], h2 = r.support[j];
    const double det = std::sin(t2 - t1);
    if (!(det > 1e-12)) {
        *radius = HUGE_VAL;
        *angle = 0.5 * (t1 + t2);
        return;
    }
    const double x = (h1 * std::sin(t2) - h2 * std::sin(t1)) / det;
    const double y = (h2 * std::cos(t1) - h1 * std::cos(t2)) / det;
    *radius = std::sqrt(x * x + y * y);
    *angle = std::atan2(y, x);
}

// The furthest vertex; *angle receives its direction.
double Furthest(const ReachSearch& r, double* angle) {
    double far = 0.0;
    for (int i = 0; i < r.directions; ++i) {
        double v, a;
        Vertex(r, i, &v, &a);
        if (v > far) {
            far = v;
            *angle = a;
        }
    }
    return far;
}

// Where on the circle of radius rho the polygon reaches: the circle less
// the arcs |psi - angle_i| < acos(support_i / rho). Sets *box to the one
// interval left when it is narrower than a half turn (box->set false
// otherwise) and returns false when nothing is left.
bool Reachable(const ReachSearch& r, double rho, PhaseBox* box) {
    // The arcs cut away, as [start, start + width) from r.angle[0].
    double start[MAX_REACH_DIRECTIONS], width[MAX_REACH_DIRECTIONS];
    int arcs = 0;
    for (int i = 0; i < r.directions; ++i) {
        if (!(r.support[i] < rho)) continue;
        const double d = std::acos(r.support[i] / rho);
        start[arcs] = Wrap(r.angle[i] - d - r.angle[0]);
        width[arcs] = 2.0 * d;
        ++arcs;
    }
    box->set = false;
    if (arcs == 0) return true;
    // Sort the arcs by start (few), then walk the circle once from the
    // first arc's start, merging.
    for (int i = 1; i < arcs; ++i)
        for (int j = i; j > 0 && start[j] < start[j - 1]; --j) {
            double t = start[j];
            start[j] = start[j - 1];
            start[j - 1] = t;
            t = width[j];
            width[j] = width[j - 1];
            width[j - 1] = t;
        }
    const double origin = start[0];
    double covered = width[0];  // from origin
    int gaps = 0;
    double gapLo = 0.0, gapHi = 0.0;
    for (int i = 1; i < arcs; ++i) {
        const double s = start[i] - origin;
        if (s > covered) {
            ++gaps;
            gapLo = covered;
            gapHi = s;
        }
        covered = std::fmax(covered, s + width[i]);
    }
    if (covered < TWO_PI) {
        ++gaps;
        gapLo = covered;
        gapHi = TWO_PI;
    }
    if (gaps == 0) return false;
    if (gaps == 1 && gapHi - gapLo < 0.95 * PI) {
        const double base = r.angle[0] + origin;
        *box = {true, base + gapLo, base + gapHi};
    }
    return true;
}

void InsertDirection(ReachSearch* r, double angle, double support) {
    // Kept ascending from the first direction.
    double a = r->angle[0] + Wrap(angle - r->angle[0]);
    int i = r->directions++;
    if (i == 0) a = angle;
    while (i > 0 && r->angle[i - 1] > a) {
        r->angle[i] = r->angle[i - 1];
        r->support[i] = r->support[i - 1];
        --i;
    }
    r->angle[i] = a;
    r->support[i] = support;
}

// The current point is done: its bound, and its phases at the threshold.
void SettlePoint(MinimaxJob* job) {
    ReachSearch& r = job->reach;
    const int p = r.point[r.current];
    double angle = 0.0;
    const double far = Furthest(r, &angle);
    if (far < job->point[p].target) {
        const double bound = 10.0 * std::log10(job->point[p].target / far);
        r.boundDb = std::fmax(r.boundDb, bound);
    }
    const double threshold = std::pow(10.0, (job->bestDb - BRANCH_GAP_DB) / 10.0);
    if (!Reachable(r, job->point[p].target / threshold, &r.box[r.current])) r.infeasible = true;
    ++r.current;
    r.directions = 0;
}

}  // namespace

void BeginReach(MinimaxJob* job) {
    ReachSearch& r = job->reach;
    r.points = 0;
    r.current = 0;
    r.directions = 0;
    r.solving = false;
    r.boundDb = 0.0;
    r.infeasible = false;
    r.done = false;
    double ratio[MAX_CURVE_POINTS], lowest = HUGE_VAL;
    for (int p = 0; p < job->set.compared; ++p) {
        ratio[p] = Magnitude(ResponseAt(job->set, job->best, p)) / job->point[p].target;
        lowest = std::fmin(lowest, ratio[p]);
    }
    // The lowest ratios first.
    const double limit = lowest * std::pow(10.0, REACH_POINTS_DB / 20.0);
    while (r.points < MAX_REACH_POINTS) {
        int pick = -1;
        for (int p = 0; p < job->set.compared; ++p)
            if (ratio[p] <= limit && (pick < 0 || ratio[p] < ratio[pick])) pick = p;
        if (pick < 0) break;
        r.point[r.points++] = pick;
        ratio[pick] = HUGE_VAL;
    }
}

bool StepReach(MinimaxJob* job, long* budget) {
    ReachSearch& r = job->reach;
    while (!r.done && *budget > 0) {
        if (r.current >= r.points || (!r.solving && job->work >= job->limit)) {
            r.done = true;
            break;
        }
        const int p = r.point[r.current];
        if (r.solving) {
            if (!Solve(job, budget)) return false;
            r.solving = false;
            InsertDirection(&r, r.pending, -LpDualObjective(job->lp));
            continue;
        }
        double angle, reached = 0.0;
        for (int i = 0; i < r.directions; ++i) reached = std::fmax(reached, r.support[i]);
        // Without a branch and bound to give boxes to (a curve's points), a
        // point that reaches its target has nothing more to give.
        if (job->set.compared > MAX_FIT_BANDS && reached >= job->point[p].target) {
            SettlePoint(job);
            continue;
        }
        if (r.directions < REACH_FIRST_DIRECTIONS) {
            const Complex h = ResponseAt(job->set, job->best, p);
            angle = std::atan2(h.im, h.re) + r.directions * (TWO_PI / REACH_FIRST_DIRECTIONS);
        } else {
            const double far = Furthest(r, &angle);
            if (far <= reached * (1.0 + REACH_TIGHT) || r.directions >= MAX_REACH_DIRECTIONS) {
                SettlePoint(job);
                continue;
            }
        }
        r.pending = angle;
        job->programme.reachPoint = p;
        job->programme.reachAngle = angle;
        StartProgramme(job, Programme::Mode::Reach, r.directions > 0, budget);
        r.solving = true;
    }
    return r.done;
}

// ---------------------------------------------------------------------------
// Branch and bound.

namespace {

bool Before(const Node& a, int ia, const Node& b, int ib) {
    return a.bound < b.bound || (a.bound == b.bound && ia > ib);
}

void Push(BranchAndBound* bb, int index) {
    int i = bb->openCount++;
    bb->open[i] = index;
    while (i > 0) {
        const int parent = (i - 1) / 2;
        if (!Before(bb->node[bb->open[i]], bb->open[i], bb->node[bb->open[parent]],
                    bb->open[parent]))
            break;
        const int t = bb->open[i];
        bb->open[i] = bb->open[parent];
        bb->open[parent] = t;
        i = parent;
    }
}

int Pop(BranchAndBound* bb) {
    const int top = bb->open[0];
    bb->open[0] = bb->open[--bb->openCount];
    int i = 0;
    for (;;) {
        const int l = 2 * i + 1, r = l + 1;
        int m = i;
        if (l < bb->openCount &&
            Before(bb->node[bb->open[l]], bb->open[l], bb->node[bb->open[m]], bb->open[m]))
            m = l;
        if (r < bb->openCount &&
            Before(bb->node[bb->open[r]], bb->open[r], bb->node[bb->open[m]], bb->open[m]))
            m = r;
        if (m == i) break;
        const int t = bb->open[i];
        bb->open[i] = bb->open[m];
        bb->open[m] = t;
        i = m;
    }
    return top;
}

// The least max ratio below which a node is worth opening.
double Threshold(const MinimaxJob& job) {
    return std::pow(10.0, (job.bestDb - BRANCH_GAP_DB) / 10.0);
}

void Finish(MinimaxJob* job, double leastBound, bool proven) {
    BranchAndBound& bb = job->branch;
    const double least = leastBound < bb.leastClosed ? leastBound : bb.leastClosed;
    bb.boundDb = least > 1.0 ? 10.0 * std::log10(least) : 0.0;
    if (bb.boundDb > job->bestDb) bb.boundDb = job->bestDb;
    bb.proven = proven;
    bb.done = true;
}

// The boxes of a node: the narrowest box of each point on its way to the root.
void BoxesOf(MinimaxJob* job, int index) {
    for (int p = 0; p < job->set.compared; ++p) job->box[p].set = false;
    for (int i = index; i >= 0; i = job->branch.node[i].parent) {
        const Node& n = job->branch.node[i];
        if (n.point < 0 || job->box[n.point].set) continue;
        job->box[n.point] = {true, n.lo, n.hi};
    }
}

// Boxes are kept as floats rounded outwards, so that a split's children
// (and the reach's boxes) always cover what they stand for.
float Down(double v) { return std::nextafter(static_cast<float>(v), -HUGE_VALF); }
float Up(double v) { return std::nextafter(static_cast<float>(v), HUGE_VALF); }

// The first child of a split is solved next (from its parent's basis); the
// others wait in the heap.
void AddChild(BranchAndBound* bb, int parent, int point, double lo, double hi, double bound,
              bool first) {
    const int i = bb->nodes++;
    bb->node[i] = {parent, point, Down(lo), Up(hi), bound};
    if (first)
        bb->dive = i;
    else
        Push(bb, i);
}

// Splits the current node at the point whose relaxed response falls
// shortest of its target; false when there is no room for the children or
// nothing falls short.
bool Split(MinimaxJob* job, const double* x, double bound) {
    BranchAndBound& bb = job->branch;
    int worst = -1;
    double shortfall = 1e-9;
    Complex at{0.0, 0.0};
    for (int p = 0; p < job->set.compared; ++p) {
        const Complex h = ResponseAt(job->set, x, p);
        const double s = 1.0 - Magnitude(h) / job->point[p].target;
        if (s > shortfall) {
            shortfall = s;
            worst = p;
            at = h;
        }
    }
    if (worst < 0) return false;
    const PhaseBox& box = job->box[worst];
    double angle = Magnitude(at) > 1e-12 ? std::atan2(at.im, at.re) : 0.0;
    if (!box.set) {
        if (bb.nodes + 4 > MAX_NODES) return false;
        for (int k = 0; k < 4; ++k)
            AddChild(&bb, bb.current, worst, angle + k * 0.5 * PI, angle + (k + 1) * 0.5 * PI,
                     bound, k == 0);
        return true;
    }
    if (bb.nodes + 2 > MAX_NODES || !(box.hi - box.lo > 1e-9)) return false;
    angle = box.lo + std::fmod(std::fmod(angle - box.lo, 2.0 * PI) + 2.0 * PI, 2.0 * PI);
    const double width = box.hi - box.lo;
    if (!(angle > box.lo + 0.1 * width && angle < box.hi - 0.1 * width))
        angle = 0.5 * (box.lo + box.hi);
    AddChild(&bb, bb.current, worst, box.lo, angle, bound, true);
    AddChild(&bb, bb.current, worst, angle, box.hi, bound, false);
    return true;
}

// The current node's programme has ended: bound it, offer its setting,
// split it or close it.
void Settle(MinimaxJob* job) {
    BranchAndBound& bb = job->branch;
    Node& node = bb.node[bb.current];
    if (job->lp.status == LpStatus::Infeasible) return;
    const double dual = LpDualObjective(job->lp);
    if (dual > node.bound) node.bound = dual;
    if (node.bound >= Threshold(*job)) {
        if (node.bound < bb.leastClosed) bb.leastClosed = node.bound;
        return;
    }
    const double* x = job->lp.z;
    if (Offer(job, x)) bb.improvedAt = bb.nodes;
    if (!Split(job, x, node.bound)) {
        if (node.bound < bb.leastClosed) bb.leastClosed = node.bound;
        return;
    }
    if (bb.localRuns < MAX_LOCAL_RUNS && x[0] > 0.0 &&
        SpreadDb(*job, x) < job->bestDb + LOCAL_TRIGGER_DB) {
        ++bb.localRuns;
        BeginLocal(job, x);
        bb.searching = true;
    }
}

}  // namespace

void BeginBranch(MinimaxJob* job) {
    BranchAndBound& bb = job->branch;
    bb.nodes = 1;
    bb.node[0] = {-1, -1, 0.0f, 0.0f, 0.0};
    // The phase boxes the reach bound found make a chain below the root.
    const ReachSearch& r = job->reach;
    const double least = r.done ? std::pow(10.0, r.boundDb / 10.0) : 0.0;
    for (int i = 0; r.done && i < r.points; ++i) {
        if (!r.box[i].set) continue;
        bb.node[bb.nodes] = {bb.nodes - 1, r.point[i], Down(r.box[i].lo), Up(r.box[i].hi), least};
        ++bb.nodes;
    }
    bb.node[bb.nodes - 1].bound = least;
    bb.openCount = 0;
    Push(&bb, bb.nodes - 1);
    bb.current = -1;
    bb.dive = -1;
    bb.searching = false;
    bb.searched = false;
    bb.localRuns = 0;
    bb.improvedAt = 0;
    bb.leastClosed = HUGE_VAL;
    bb.done = false;
    bb.boundDb = 0.0;
    bb.proven = false;
}

bool StepBranch(MinimaxJob* job, long* budget) {
    BranchAndBound& bb = job->branch;
    while (!bb.done && *budget > 0) {
        if (bb.searching) {
            const double before = job->bestDb;
            if (!StepLocal(job, budget)) return false;
            bb.searching = false;
            bb.searched = true;
            if (job->bestDb < before) bb.improvedAt = bb.nodes;
            continue;
        }
        if (bb.current >= 0) {
            if (!Solve(job, budget)) return false;
            Settle(job);
            bb.current = -1;
            continue;
        }
        if (bb.dive >= 0 && job->work >= job->limit) {
            const double open = bb.openCount > 0 ? bb.node[bb.open[0]].bound : HUGE_VAL;
            Finish(job, std::fmin(open, bb.node[bb.dive].bound), false);
            break;
        }
        if (bb.dive >= 0) {
            // Only while the child is still worth it and the basis is the
            // parent's (a local search has not taken the solver since).
            const int child = bb.dive;
            bb.dive = -1;
            if (bb.node[child].bound >= Threshold(*job)) {
                bb.leastClosed = std::fmin(bb.leastClosed, bb.node[child].bound);
                continue;
            }
            bb.current = child;
            BoxesOf(job, child);
            StartProgramme(job, Programme::Mode::Relaxed, !bb.searched, budget);
            continue;
        }
        if (bb.openCount == 0) {
            Finish(job, HUGE_VAL, true);
            break;
        }
        const int next = bb.open[0];
        if (bb.node[next].bound >= Threshold(*job)) {
            Finish(job, bb.node[next].bound, true);
            break;
        }
        if (bb.nodes + 4 > MAX_NODES || job->work >= job->limit) {
            Finish(job, bb.node[next].bound, false);
            break;
        }
        bb.searched = false;
        bb.current = Pop(&bb);
        BoxesOf(job, bb.current);
        StartProgramme(job, Programme::Mode::Relaxed, false, budget);
    }
    return bb.done;
}

}  // namespace match
}  // namespace vemo
