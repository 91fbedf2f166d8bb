#include "descent.h"

#include <cmath>

#include "interface/level_maps.h"
#include "vemo_match.h"

namespace vemo {
namespace match {

namespace {

// A weak pull of every level towards its start keeps the steps well posed
// where the errors do not depend on a level (dB^2 per level^2).
constexpr double REGULARIZATION = 1e-6;
constexpr double DB_PER_NEPER = 8.685889638065035;  // 20 / ln 10
constexpr double POWER_FLOOR = 1e-30;               // |S|^2, i.e. -300 dB
constexpr double NEGLIGIBLE_COST = 1e-14;           // dB^2: every error below 1e-7 dB
constexpr int FIRST_STEPS = 20;  // evaluations for each start before the best goes on

double PreampCurve(double level) {
    return PREAMP_SCALE * std::exp(PREAMP_RATE * (level + 20.0)) + PREAMP_FLOOR;
}

// d ln P / d level
double PreampSlope(double level) {
    const double e = PREAMP_SCALE * std::exp(PREAMP_RATE * (level + 20.0));
    return PREAMP_RATE * e / (e + PREAMP_FLOOR);
}

double BandCurve(double level) { return BAND_SCALE * std::expm1(BAND_RATE * level); }

double Clamp(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

double LowerBound(int i) {
    return i == 0 ? VEMO_MATCH_PREAMP_LEVEL_MIN : BandCurve(VEMO_MATCH_BAND_LEVEL_MIN);
}
double UpperBound(int i) {
    return i == 0 ? VEMO_MATCH_PREAMP_LEVEL_MAX : BandCurve(VEMO_MATCH_BAND_LEVEL_MAX);
}

// Response in dB from the preamplifier factor and S = 1/4 + sum G_b H_b.
double ResponseDb(double preamp, Complex s) {
    const double power = s.re * s.re + s.im * s.im;
    return DB_PER_NEPER * std::log(preamp) +
           0.5 * DB_PER_NEPER * std::log(power > POWER_FLOOR ? power : POWER_FLOOR);
}

using State = DescentState;

// Weight of the squared excess of an error at a compared point over the
// cap (a penalty that holds the errors under it within about 0.005 dB).
constexpr double CAP_WEIGHT = 1e4;
// With the compared points held under a cap, the points between them count
// this much more: the cap leaves the centres little room, and the curve
// between them is what is left to keep smooth.
constexpr double CAPPED_BETWEEN_SCALE = 10.0;

// Sum of squared weighted errors at x, with the penalty on the compared
// points' errors beyond capDb; with `normal` and `gradient` also the
// Gauss-Newton normal matrix J^T W J and gradient J^T W r (row-major,
// unknowns x unknowns).
double Evaluate(const PointSet& pb, double capDb, double betweenScale, const State& s,
                const State& ref, double* normal, double* gradient) {
    const int n = pb.bands + 1;
    const double* gain = s.x + 1;
    const double preamp = PreampCurve(s.x[0]);
    if (normal) {
        for (int i = 0; i < n * n; ++i) normal[i] = 0.0;
        for (int i = 0; i < n; ++i) gradient[i] = 0.0;
    }
    double cost = 0.0;
    double row[MAX_UNKNOWNS];
    for (int k = 0; k < pb.points; ++k) {
        const FitPoint& p = pb.point[k];
        const Complex* h = pb.response[k] + 1;
        Complex sum{0.25, 0.0};
        for (int b = 0; b < pb.bands; ++b) {
            sum.re += gain[b] * h[b].re;
            sum.im += gain[b] * h[b].im;
        }
        const double r = ResponseDb(preamp, sum) - p.targetDb;
        const double weight = k < pb.compared ? p.weight : p.weight * betweenScale;
        const double w2 = weight * weight;
        cost += w2 * r * r;
        // Beyond the cap, the excess adds its own square (its derivative is
        // the error's, signed).
        const double excess = k < pb.compared ? std::fabs(r) - capDb : 0.0;
        if (excess > 0.0) cost += CAP_WEIGHT * excess * excess;
        if (!normal) continue;
        double power = sum.re * sum.re + sum.im * sum.im;
        if (power < POWER_FLOOR) power = POWER_FLOOR;
        row[0] = DB_PER_NEPER * PreampSlope(s.x[0]);
        for (int b = 0; b < pb.bands; ++b)
            row[1 + b] = DB_PER_NEPER * (sum.re * h[b].re + sum.im * h[b].im) / power;
        for (int i = 0; i < n; ++i) {
            const double wi = w2 * row[i];
            gradient[i] += wi * r;
            double* line = normal + i * n;
            for (int j = 0; j <= i; ++j) line[j] += wi * row[j];
        }
        if (excess > 0.0) {
            const double signedExcess = r > 0.0 ? excess : -excess;
            for (int i = 0; i < n; ++i) {
                const double wi = CAP_WEIGHT * row[i];
                gradient[i] += wi * signedExcess;
                double* line = normal + i * n;
                for (int j = 0; j <= i; ++j) line[j] += wi * row[j];
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const double d = s.x[i] - ref.x[i];
        cost += REGULARIZATION * d * d;
        if (normal) {
            gradient[i] += REGULARIZATION * d;
            normal[i * n + i] += REGULARIZATION;
        }
    }
    if (normal)
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j) normal[i * n + j] = normal[j * n + i];
    return cost;
}

// Solves m d = rhs for a symmetric positive definite m (n x n, destroyed).
// Returns false when m is not positive definite.
bool SolveCholesky(double* m, double* rhs, int n) {
    for (int j = 0; j < n; ++j) {
        double d = m[j * n + j];
        for (int k = 0; k < j; ++k) d -= m[j * n + k] * m[j * n + k];
        if (!(d > 0.0)) return false;
        d = std::sqrt(d);
        m[j * n + j] = d;
        for (int i = j + 1; i < n; ++i) {
            double v = m[i * n + j];
            for (int k = 0; k < j; ++k) v -= m[i * n + k] * m[j * n + k];
            m[i * n + j] = v / d;
        }
    }
    for (int i = 0; i < n; ++i) {
        double v = rhs[i];
        for (int k = 0; k < i; ++k) v -= m[i * n + k] * rhs[k];
        rhs[i] = v / m[i * n + i];
    }
    for (int i = n - 1; i >= 0; --i) {
        double v = rhs[i];
        for (int k = i + 1; k < n; ++k) v -= m[k * n + i] * rhs[k];
        rhs[i] = v / m[i * n + i];
    }
    return true;
}

// A start: the preamplifier alone gives baselineDb, and each band alone
// lifts or cuts its centre from there to its target.
void Start(const PointSet& pb, const double* centreDb, double baselineDb, State* s) {
    const double preampFactor = 4.0 * std::pow(10.0, baselineDb / 20.0);
    s->x[0] = Clamp(PreampLevelFor(preampFactor), VEMO_MATCH_PREAMP_LEVEL_MIN,
                    VEMO_MATCH_PREAMP_LEVEL_MAX);
    const double baseDb = DB_PER_NEPER * std::log(PreampCurve(s->x[0]) * 0.25);
    for (int b = 0; b < pb.bands; ++b) {
        const double lift = std::pow(10.0, (centreDb[b] - baseDb) / 20.0);
        double factor = (lift - 1.0) * 0.25;
        if (factor < -0.99 * BAND_SCALE) factor = -0.99 * BAND_SCALE;
        s->x[1 + b] = Clamp(factor, LowerBound(1), UpperBound(1));
    }
}

void BeginRefinement(const PointSet& pb, const DescentJob* job, const State& start, Refinement* r) {
    r->s = start;
    r->ref = start;
    for (int b = 0; b < pb.bands; ++b) r->ref.x[1 + b] = 0.0;
    r->cost = Evaluate(pb, job->capDb, job->betweenScale, r->s, r->ref, nullptr, nullptr);
    r->damping = 1e-3;
    r->done = false;
    r->haveNormal = false;
}

// Levenberg-Marquardt steps on refinement r of the job, with unknowns at a
// bound held there while the gradient pushes them out, until converged or
// `budget` evaluations of the errors are spent; every evaluation is one step
// of the loop, so the steps taken do not depend on how the budget is split.
// Returns the evaluations used.
int Refine(const PointSet& pb, DescentJob* job, int index, int budget) {
    Refinement* r = &job->r[index];
    if (job->active != index) {
        if (job->active >= 0) job->r[job->active].haveNormal = false;
        job->active = index;
        r->haveNormal = false;
    }
    const int n = pb.bands + 1;
    State& s = r->s;
    double* normal = job->normal;
    double* gradient = job->gradient;
    bool* fixed = job->fixed;
    double* m = job->scratch;
    int used = 0;
    while (!r->done && used < budget) {
        if (!r->haveNormal) {
            r->cost = Evaluate(pb, job->capDb, job->betweenScale, s, r->ref, normal, gradient);
            ++used;
            if (r->cost < NEGLIGIBLE_COST) {
                r->done = true;
                break;
            }
            for (int i = 0; i < n; ++i)
                fixed[i] = (s.x[i] <= LowerBound(i) && gradient[i] > 0.0) ||
                           (s.x[i] >= UpperBound(i) && gradient[i] < 0.0);
            r->haveNormal = true;
            continue;
        }
        double step[MAX_UNKNOWNS];
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j)
                m[i * n + j] = fixed[i] || fixed[j] ? (i == j ? 1.0 : 0.0) : normal[i * n + j];
            if (!fixed[i]) m[i * n + i] += r->damping * (normal[i * n + i] + 1e-9);
            step[i] = fixed[i] ? 0.0 : -gradient[i];
        }
        if (!SolveCholesky(m, step, n)) {
            r->damping *= 10.0;
            if (r->damping > 1e12) r->done = true;
            continue;
        }
        State trial;
        double largest = 0.0;
        for (int i = 0; i < n; ++i) {
            trial.x[i] = Clamp(s.x[i] + step[i], LowerBound(i), UpperBound(i));
            const double d = std::fabs(trial.x[i] - s.x[i]);
            if (d > largest) largest = d;
        }
        const double cost =
            Evaluate(pb, job->capDb, job->betweenScale, trial, r->ref, nullptr, nullptr);
        ++used;
        if (cost < r->cost) {
            // Converged when the step or the gain has become tiny.
            if (largest < 1e-6 || r->cost - cost <= 1e-12 * (1.0 + cost)) r->done = true;
            s = trial;
            r->cost = cost;
            r->damping = r->damping * 0.3 > 1e-9 ? r->damping * 0.3 : 1e-9;
            r->haveNormal = false;
        } else {
            // Converged when no step, however short, lowers the cost.
            r->damping *= 4.0;
            if (r->damping > 1e12) r->done = true;
        }
    }
    return used;
}

void Finish(const PointSet& pb, DescentJob* job) {
    const State& s = job->r[job->best].s;
    job->preampLevel = s.x[0];
    for (int b = 0; b < pb.bands; ++b) job->bandFactor[b] = s.x[1 + b];
    job->done = true;
}

}  // namespace

void BeginDescent(const PointSet& pb, const double* centreDb, DescentJob* job) {
    job->phase = 0;
    job->best = 0;
    job->active = -1;
    job->used = 0;
    job->begun = false;
    job->phaseUsed = 0;
    job->done = false;
    job->capDb = HUGE_VAL;
    job->betweenScale = 1.0;
    for (int b = 0; b < pb.bands; ++b) job->centreDb[b] = centreDb[b];
}

void BeginDescentFrom(const PointSet& pb, double preampLevel, const double* bandFactor,
                      double capDb, DescentJob* job) {
    job->best = 0;
    job->active = -1;
    job->used = 0;
    job->done = false;
    job->capDb = capDb;
    job->betweenScale = CAPPED_BETWEEN_SCALE;
    State start;
    start.x[0] = Clamp(preampLevel, LowerBound(0), UpperBound(0));
    for (int b = 0; b < pb.bands; ++b)
        start.x[1 + b] = Clamp(bandFactor[b], LowerBound(1), UpperBound(1));
    BeginRefinement(pb, job, start, &job->r[0]);
    job->used = 1;
    // The one start goes on at once.
    job->phase = START_COUNT;
}

int ContinueDescent(const PointSet& pb, DescentJob* job, int budget) {
    if (job->done) return 0;
    // Three starts, from a preamplifier at the highest, the mean and the
    // lowest target (bands cutting, both ways, or lifting): which basin
    // holds the best fit depends on the curve. Each gets a few steps, then
    // the best one goes on.
    int spent = 0;
    while (job->phase < START_COUNT && spent < budget) {
        const int i = job->phase;
        Refinement* r = &job->r[i];
        if (!job->begun) {
            double lo = job->centreDb[0], hi = lo, mean = 0.0;
            for (int b = 0; b < pb.bands; ++b) {
                const double t = job->centreDb[b];
                lo = t < lo ? t : lo;
                hi = t > hi ? t : hi;
                mean += t;
            }
            mean /= pb.bands;
            const double baselines[START_COUNT] = {hi, mean, lo};
            State start;
            Start(pb, job->centreDb, baselines[i], &start);
            BeginRefinement(pb, job, start, r);  // one evaluation
            job->begun = true;
            job->phaseUsed = 1;
            ++job->used;
            ++spent;
            continue;
        }
        const int left = 1 + FIRST_STEPS - job->phaseUsed;
        const int used = Refine(pb, job, i, left < budget - spent ? left : budget - spent);
        job->used += used;
        job->phaseUsed += used;
        spent += used;
        if (r->done || job->phaseUsed >= 1 + FIRST_STEPS) {
            if (r->cost < job->r[job->best].cost) job->best = i;
            ++job->phase;
            job->begun = false;
        }
    }
    if (job->phase < START_COUNT) return spent;
    const int left = MAX_DESCENT_EVALUATIONS - job->used;
    const int chunk = left < budget - spent ? left : budget - spent;
    if (chunk > 0) {
        const int used = Refine(pb, job, job->best, chunk);
        job->used += used;
        spent += used;
    }
    if (job->r[job->best].done || job->used >= MAX_DESCENT_EVALUATIONS) Finish(pb, job);
    return spent;
}

}  // namespace match
}  // namespace vemo
