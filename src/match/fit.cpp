#include "fit.h"

#include <cmath>

#include "interface/level_maps.h"
#include "vemo_match.h"

namespace vemo {
namespace match {

namespace {

double PreampCurve(double level) {
    return PREAMP_SCALE * std::exp(PREAMP_RATE * (level + 20.0)) + PREAMP_FLOOR;
}

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Levels from a preamplifier factor and band factors, as the floats the
// library rounds them to (the preamplifier's after adding 20).
void Levels(int bands, double preampFactor, const double* bandFactor, FitResult* r) {
    const double preamp = Clamp(PreampLevelFor(preampFactor), VEMO_MATCH_PREAMP_LEVEL_MIN,
                                VEMO_MATCH_PREAMP_LEVEL_MAX);
    r->preampLevel = static_cast<double>(static_cast<float>(preamp + 20.0)) - 20.0;
    for (int b = 0; b < bands; ++b)
        r->bandLevel[b] = static_cast<double>(static_cast<float>(Clamp(
            BandLevelFor(bandFactor[b]), VEMO_MATCH_BAND_LEVEL_MIN, VEMO_MATCH_BAND_LEVEL_MAX)));
}

// The errors of the result's levels at the compared points.
void Errors(const PointSet& set, FitResult* r) {
    double worst = 0.0, squares = 0.0;
    for (int p = 0; p < set.compared; ++p) {
        const double e =
            std::fabs(ModelDb(set, r->preampLevel, r->bandLevel, p) - set.point[p].targetDb);
        worst = e > worst ? e : worst;
        squares += e * e;
    }
    r->worstErrorDb = worst;
    r->rmsErrorDb = std::sqrt(squares / set.compared);
}

// The descent's levels, with their errors.
void DescentResult(const FitJob& job, FitResult* r) {
    Levels(job.set.bands, PreampCurve(job.descent.preampLevel), job.descent.bandFactor, r);
    Errors(job.set, r);
}

void Finish(FitJob* job, const FitResult& levels) {
    const double bound = job->result.boundDb;
    job->result = levels;
    job->result.boundDb = bound;
    job->result.work = job->work;
    job->stage = FitJob::Stage::Done;
    job->done = true;
}

// The descent's setting as x in the minimax job's scale.
void DescentSetting(const FitJob& job, double* x) {
    const double p = PreampCurve(job.descent.preampLevel) / job.minimax.targetScale;
    x[0] = 0.25 * p;
    for (int b = 0; b < job.set.bands; ++b) x[1 + b] = p * job.descent.bandFactor[b];
}

bool Flat(const PointSet& set) {
    for (int p = 0; p < set.points; ++p)
        if (set.point[p].targetDb != 0.0) return false;
    return true;
}

// A minimax setting x (scale-free) as levels: its ratios centred, the
// overall gain inside the preamplifier's range.
void SettingLevels(const FitJob& job, const double* x, FitResult* r) {
    const MinimaxJob& mm = job.minimax;
    double lo = HUGE_VAL, hi = 0.0;
    for (int p = 0; p < job.set.compared; ++p) {
        const Complex h = ResponseAt(job.set, x, p);
        const double ratio = std::sqrt(h.re * h.re + h.im * h.im) / mm.point[p].target;
        lo = ratio < lo ? ratio : lo;
        hi = ratio > hi ? ratio : hi;
    }
    // x_0 = P / 4 in the scale of the targets, the largest compared one 1.
    const double p =
        Clamp(4.0 * x[0] * mm.targetScale / std::sqrt(lo * hi),
              PreampCurve(VEMO_MATCH_PREAMP_LEVEL_MIN), PreampCurve(VEMO_MATCH_PREAMP_LEVEL_MAX));
    double g[MAX_FIT_BANDS];
    for (int b = 0; b < job.set.bands; ++b) g[b] = x[1 + b] / (4.0 * x[0]);
    Levels(job.set.bands, p, g, r);
    Errors(job.set, r);
}

void BestLevels(const FitJob& job, FitResult* r) { SettingLevels(job, job.minimax.best, r); }

// How far the levels' response rises above the larger of two neighbouring
// centres' targets between them, at most, dB (a layout's problem).
double RiseDb(const PointSet& set, const FitResult& r) {
    double rise = -HUGE_VAL;
    for (int b = 0; b + 1 < set.bands; ++b) {
        const FitPoint& lo = set.point[b];
        const FitPoint& hi = set.point[b + 1];
        const double top = lo.targetDb > hi.targetDb ? lo.targetDb : hi.targetDb;
        for (int i = 1; i <= RISE_POINTS; ++i) {
            const double w = lo.omega * std::pow(hi.omega / lo.omega, i / (RISE_POINTS + 1.0));
            const double e = ModelDbAt(set, r.preampLevel, r.bandLevel, w) - top;
            rise = e > rise ? e : rise;
        }
    }
    return rise;
}

// The settled levels, or, for a layout, the smooth programme's first.
void Settle(FitJob* job, const FitResult& levels) {
    if (job->set.points == job->set.compared) {
        Finish(job, levels);
        return;
    }
    job->held = levels;
    BeginSmooth(&job->minimax, job->minimax.bestDb + SMOOTH_SLACK_DB);
    job->stage = FitJob::Stage::Smooth;
}

// The smooth programme's setting where it is within KEEP_DB of the best and
// rises SMOOTH_GAIN_DB less than the held levels between the centres, else
// those.
void AfterSmooth(FitJob* job) {
    if (job->minimax.smooth.found) {
        FitResult best, smooth;
        BestLevels(*job, &best);
        SettingLevels(*job, job->minimax.smooth.x, &smooth);
        if (smooth.worstErrorDb <= best.worstErrorDb + KEEP_DB &&
            RiseDb(job->set, smooth) < RiseDb(job->set, job->held) - SMOOTH_GAIN_DB) {
            Finish(job, smooth);
            return;
        }
    }
    Finish(job, job->held);
}

// The least-squares fit held under the cap, from `levels`.
void StartConstrained(FitJob* job, const FitResult& levels, bool fromBest) {
    double factor[MAX_FIT_BANDS];
    for (int b = 0; b < job->set.bands; ++b) factor[b] = BandFactor(levels.bandLevel[b]);
    BeginDescentFrom(job->set, levels.preampLevel, factor, job->capDb, &job->descent);
    job->fromBest = fromBest;
    job->stage = FitJob::Stage::Constrained;
}

// The searches are done: the least-squares fit when it is as good as the
// best found (within KEEP_DB), else the least-squares fit held within
// CAP_SLACK_DB of the best: from the least-squares fit, and if that does not
// get there, from the best.
void AfterSearch(FitJob* job) {
    FitResult best;
    BestLevels(*job, &best);
    if (job->leastSquares.worstErrorDb <= best.worstErrorDb + KEEP_DB) {
        Finish(job, job->leastSquares);
        return;
    }
    job->capDb = best.worstErrorDb + CAP_SLACK_DB;
    StartConstrained(job, job->leastSquares, false);
}

void AfterConstrained(FitJob* job) {
    FitResult held;
    DescentResult(*job, &held);
    if (held.worstErrorDb <= job->capDb - CAP_SLACK_DB + KEEP_DB) {
        Settle(job, held);
        return;
    }
    FitResult best;
    BestLevels(*job, &best);
    if (!job->fromBest) {
        StartConstrained(job, best, true);
        return;
    }
    Settle(job, best);
}

void AfterLocals(FitJob* job) {
    MinimaxJob& mm = job->minimax;
    mm.localDb = mm.bestDb;
    mm.branch.boundDb = 0.0;
    mm.branch.done = false;
    mm.reach.done = false;
    if (mm.bestDb > BRANCH_GAP_DB) {
        BeginReach(&mm);
        job->stage = FitJob::Stage::Reach;
        return;
    }
    AfterSearch(job);
}

// The reach bound is in: proven already, or on to the branch and bound
// (layouts only).
void AfterReach(FitJob* job) {
    MinimaxJob& mm = job->minimax;
    job->result.boundDb = mm.reach.boundDb;
    if (mm.reach.infeasible) {
        job->result.boundDb = std::fmax(mm.reach.boundDb, mm.bestDb - BRANCH_GAP_DB);
    } else if (job->set.compared <= MAX_FIT_BANDS) {
        BeginBranch(&mm);
        job->stage = FitJob::Stage::Branch;
        return;
    }
    AfterSearch(job);
}

// A budget as the descent takes it.
int Chunk(long budget) {
    return budget < MAX_DESCENT_EVALUATIONS ? static_cast<int>(budget) : MAX_DESCENT_EVALUATIONS;
}

// Starts the local searches from scattered phases, one by one; false once
// they are all done.
bool NextStart(FitJob* job) {
    MinimaxJob& mm = job->minimax;
    if (!(mm.bestDb > BRANCH_GAP_DB) || job->start >= SCATTERED_STARTS) return false;
    ++job->start;
    for (int p = 0; p < job->set.compared; ++p) {
        job->random = job->random * 1664525u + 1013904223u;
        mm.point[p].phase = SCATTER * ((job->random >> 8) / 8388608.0 - 1.0);
    }
    BeginLocal(&mm, nullptr);
    return true;
}

}  // namespace

void BeginFit(const PointSet& set, const double* centreDb, FitMethod method, PointScratch* scratch,
              FitJob* job) {
    job->set = set;
    job->scratch = scratch;
    job->method = method;
    job->work = 0;
    job->done = false;
    job->result.boundDb = 0.0;
    if (Flat(set)) {
        // A flat target at 0 dB is the library's flat setting, exactly.
        FitResult flat{};
        Errors(set, &flat);
        Finish(job, flat);
        return;
    }
    BeginDescent(set, centreDb, &job->descent);
    job->stage = FitJob::Stage::Descent;
}

void BeginFit(const LayoutProblem& problem, LayoutFit* fit) {
    double centreDb[MAX_FIT_BANDS];
    for (int b = 0; b < problem.bands; ++b) centreDb[b] = problem.point[b].targetDb;
    BeginFit(problem.View(), centreDb, FitMethod::Minimax, fit->scratch, &fit->job);
}

bool ContinueFit(FitJob* job, long budget) {
    MinimaxJob& mm = job->minimax;
    while (!job->done && budget > 0) {
        const long before = budget;
        switch (job->stage) {
            case FitJob::Stage::Descent: {
                budget -= ContinueDescent(job->set, &job->descent, Chunk(budget));
                if (!job->descent.done) break;
                DescentResult(*job, &job->leastSquares);
                if (job->method == FitMethod::Rms) {
                    Finish(job, job->leastSquares);
                    break;
                }
                SetUpMinimax(job->set, job->scratch, &mm);
                double x[MAX_UNKNOWNS];
                DescentSetting(*job, x);
                BeginLocal(&mm, x);
                job->stage = FitJob::Stage::LocalFromDescent;
                break;
            }
            case FitJob::Stage::LocalFromDescent:
                if (!StepLocal(&mm, &budget)) break;
                for (int p = 0; p < job->set.compared; ++p) mm.point[p].phase = 0.0;
                BeginLocal(&mm, nullptr);
                job->stage = FitJob::Stage::LocalFromZero;
                break;
            case FitJob::Stage::LocalFromZero:
                if (!StepLocal(&mm, &budget)) break;
                job->stage = FitJob::Stage::Starts;
                job->start = 0;
                job->random = 12345u;
                if (!NextStart(job)) AfterLocals(job);
                break;
            case FitJob::Stage::Starts:
                if (!StepLocal(&mm, &budget)) break;
                if (!NextStart(job)) AfterLocals(job);
                break;
            case FitJob::Stage::Reach:
                if (!StepReach(&mm, &budget)) break;
                AfterReach(job);
                break;
            case FitJob::Stage::Branch:
                if (!StepBranch(&mm, &budget)) break;
                job->result.boundDb = std::fmax(mm.reach.boundDb, mm.branch.boundDb);
                AfterSearch(job);
                break;
            case FitJob::Stage::Constrained:
                budget -= ContinueDescent(job->set, &job->descent, Chunk(budget));
                if (job->descent.done) AfterConstrained(job);
                break;
            case FitJob::Stage::Smooth:
                if (StepSmooth(&mm, &budget)) AfterSmooth(job);
                break;
            case FitJob::Stage::Done: break;
        }
        job->work += before - budget;
    }
    if (job->done) job->result.work = job->work;
    return job->done;
}

const FitResult* FirstLevels(const FitJob& job) {
    if (job.done) return &job.result;
    return job.stage == FitJob::Stage::Descent ? nullptr : &job.leastSquares;
}

void Fit(const LayoutProblem& problem, LayoutFit* fit, FitResult* result) {
    BeginFit(problem, fit);
    while (!ContinueFit(&fit->job, MAX_FIT_WORK)) {
    }
    *result = fit->job.result;
}

}  // namespace match
}  // namespace vemo
