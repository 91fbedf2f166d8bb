#include "fit.h"

#include <cmath>

#include "design/band_sets.h"
#include "design/band_table.h"
#include "interface/level_maps.h"
#include "vemo_match.h"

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
// A weak pull of every level towards its start keeps the steps well posed
// where the errors do not depend on a level (dB^2 per level^2).
constexpr double REGULARIZATION = 1e-6;
// Targets are clamped to this range for the fit (errors are reported against
// the targets as given).
constexpr double TARGET_LIMIT_DB = 200.0;
constexpr double TWO_PI = 6.283185307179586;
constexpr double DB_PER_NEPER = 8.685889638065035;  // 20 / ln 10
constexpr double POWER_FLOOR = 1e-30;               // |S|^2, i.e. -300 dB
constexpr double NEGLIGIBLE_COST = 1e-14;           // dB^2: every error below 1e-7 dB
constexpr int FIRST_STEPS = 20;  // evaluations for each start before the best goes on

struct Complex {
    double re, im;
};

// H_b at one point.
Complex BandResponse(const BandFilter& f, const FitPoint& p) {
    // 1 - z^-2 and 1 - gamma z^-1 + beta z^-2 with z^-1 = cos w - j sin w.
    const double nr = f.alpha * (1.0 - p.cos2);
    const double ni = f.alpha * p.sin2;
    const double dr = 1.0 - f.gamma * p.cos1 + f.beta * p.cos2;
    const double di = f.gamma * p.sin1 - f.beta * p.sin2;
    const double d2 = dr * dr + di * di;
    return {(nr * dr + ni * di) / d2, (ni * dr - nr * di) / d2};
}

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

using State = FitState;

// Sum of squared weighted errors at x; with `normal` and `gradient` also the
// Gauss-Newton normal matrix J^T W J and gradient J^T W r (row-major,
// unknowns x unknowns).
double Evaluate(const FitProblem& pb, const State& s, const State& ref, double* normal,
                double* gradient) {
    const int n = pb.bands + 1;
    const double* gain = s.x + 1;
    const double preamp = PreampCurve(s.x[0]);
    if (normal) {
        for (int i = 0; i < n * n; ++i) normal[i] = 0.0;
        for (int i = 0; i < n; ++i) gradient[i] = 0.0;
    }
    double cost = 0.0;
    Complex h[MAX_FIT_BANDS];
    double row[MAX_UNKNOWNS];
    for (int k = 0; k < pb.points; ++k) {
        const FitPoint& p = pb.point[k];
        Complex sum{0.25, 0.0};
        for (int b = 0; b < pb.bands; ++b) {
            h[b] = BandResponse(pb.filter[b], p);
            sum.re += gain[b] * h[b].re;
            sum.im += gain[b] * h[b].im;
        }
        const double r = ResponseDb(preamp, sum) - p.targetDb;
        const double w2 = p.weight * p.weight;
        cost += w2 * r * r;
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
void Start(const FitProblem& pb, double baselineDb, State* s) {
    const double preampFactor = 4.0 * std::pow(10.0, baselineDb / 20.0);
    s->x[0] = Clamp(PreampLevelFor(preampFactor), VEMO_MATCH_PREAMP_LEVEL_MIN,
                    VEMO_MATCH_PREAMP_LEVEL_MAX);
    const double baseDb = DB_PER_NEPER * std::log(PreampCurve(s->x[0]) * 0.25);
    for (int b = 0; b < pb.bands; ++b) {
        const double lift = std::pow(10.0, (pb.point[b].targetDb - baseDb) / 20.0);
        double factor = (lift - 1.0) * 0.25;
        if (factor < -0.99 * BAND_SCALE) factor = -0.99 * BAND_SCALE;
        s->x[1 + b] = Clamp(factor, LowerBound(1), UpperBound(1));
    }
}

void BeginRefinement(const FitProblem& pb, const State& start, Refinement* r) {
    r->s = start;
    r->ref = start;
    for (int b = 0; b < pb.bands; ++b) r->ref.x[1 + b] = 0.0;
    r->cost = Evaluate(pb, r->s, r->ref, nullptr, nullptr);
    r->damping = 1e-3;
    r->done = false;
    r->haveNormal = false;
}

// Levenberg-Marquardt steps on refinement r of the job, with unknowns at a
// bound held there while the gradient pushes them out, until converged or
// `budget` evaluations of the errors are spent; every evaluation is one step
// of the loop, so the steps taken do not depend on how the budget is split.
// Returns the evaluations used.
int Refine(const FitProblem& pb, FitJob* job, int index, int budget) {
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
            r->cost = Evaluate(pb, s, r->ref, normal, gradient);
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
        const double cost = Evaluate(pb, trial, r->ref, nullptr, nullptr);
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

// The levels of the best refinement, as the floats the library rounds to,
// and their worst error at a centre.
void Finish(const FitProblem& pb, FitJob* job) {
    const State& s = job->r[job->best].s;
    FitResult* result = &job->result;
    // The library rounds levels to float (the preamplifier's after adding
    // 20), so the result is given as those floats.
    result->preampLevel = static_cast<double>(static_cast<float>(s.x[0] + 20.0)) - 20.0;
    for (int b = 0; b < pb.bands; ++b)
        result->bandLevel[b] = static_cast<double>(static_cast<float>(
            Clamp(BandLevelFor(s.x[1 + b]), VEMO_MATCH_BAND_LEVEL_MIN, VEMO_MATCH_BAND_LEVEL_MAX)));
    double worst = 0.0;
    for (int b = 0; b < pb.bands; ++b) {
        const double e = std::fabs(ModelDb(pb, result->preampLevel, result->bandLevel, b) -
                                   pb.point[b].targetDb);
        if (e > worst) worst = e;
    }
    result->worstErrorDb = worst;
    result->evaluations = job->used;
    job->done = true;
}

}  // namespace

bool SetUpLayout(int bandCount, int sampleRate, FitProblem* pb) {
    if (!IsLayerSampleRate(sampleRate) || bandCount < 1 || bandCount > MAX_FIT_BANDS) return false;
    // Only a layout's own count: any other count (and, at 22050 Hz, any
    // count but ten) runs a row with another number of bands.
    if (!RunsLayout(bandCount, sampleRate)) return false;
    const BandTableRow* row = &BAND_TABLE[SelectBandRow(bandCount, sampleRate)];
    // The rate the engine's coefficients are designed at: the row's own, or
    // an extended rate itself.
    const double designRate = DesignRate(*row, sampleRate);
    const int n = bandCount;
    pb->bands = n;
    for (int b = 0; b < n; ++b) {
        BandCoeffs c{};
        DesignBand(row->frequencies[b], row->widthOctaves, designRate, &c);
        pb->filter[b] = {c.alpha, c.beta, c.gamma};
    }

    // Frequencies in Hz at the design rate, where the filters' angles are
    // those of the real rate.
    const double* f = row->frequencies;
    int k = 0;
    auto add = [&](double hz, double weight) {
        const double w = TWO_PI * hz / designRate;
        FitPoint& p = pb->point[k++];
        p.cos1 = std::cos(w);
        p.sin1 = std::sin(w);
        p.cos2 = std::cos(2.0 * w);
        p.sin2 = std::sin(2.0 * w);
        p.targetDb = 0.0;
        p.weight = weight;
    };
    for (int b = 0; b < n; ++b) add(f[b], 1.0);
    for (int b = 0; b + 1 < n; ++b) add(std::sqrt(f[b] * f[b + 1]), MID_WEIGHT);
    add(f[0] * std::sqrt(f[0] / f[1]), EDGE_WEIGHT);
    const double above = f[n - 1] * std::sqrt(f[n - 1] / f[n - 2]);
    if (above < EDGE_LIMIT * 0.5 * designRate) add(above, EDGE_WEIGHT);
    pb->points = k;
    return true;
}

void SetTargets(double targetPreampDb, const double* targetDb, FitProblem* pb) {
    const int n = pb->bands;
    auto target = [&](int b) {
        return Clamp(targetPreampDb + targetDb[b], -TARGET_LIMIT_DB, TARGET_LIMIT_DB);
    };
    for (int b = 0; b < n; ++b) pb->point[b].targetDb = target(b);
    for (int b = 0; b + 1 < n; ++b) pb->point[n + b].targetDb = 0.5 * (target(b) + target(b + 1));
    pb->point[2 * n - 1].targetDb = target(0);
    if (pb->points > 2 * n) pb->point[2 * n].targetDb = target(n - 1);
}

double ModelDb(const FitProblem& pb, double preampLevel, const double* bandLevel, int point) {
    Complex sum{0.25, 0.0};
    for (int b = 0; b < pb.bands; ++b) {
        const Complex h = BandResponse(pb.filter[b], pb.point[point]);
        const double g = BandFactor(bandLevel[b]);
        sum.re += g * h.re;
        sum.im += g * h.im;
    }
    return ResponseDb(PreampFactor(preampLevel), sum);
}

void BeginFit(const FitProblem& pb, FitJob* job) {
    job->phase = 0;
    job->best = 0;
    job->active = -1;
    job->used = 0;
    job->begun = false;
    job->phaseUsed = 0;
    job->done = false;
    // A flat target at 0 dB is the library's flat setting, exactly.
    bool flat = true;
    for (int k = 0; k < pb.points; ++k) flat = flat && pb.point[k].targetDb == 0.0;
    if (flat) {
        for (Refinement& r : job->r) {
            for (double& x : r.s.x) x = 0.0;
            r.cost = 0.0;
            r.done = true;
        }
        job->phase = START_COUNT;
        Finish(pb, job);
        job->result.preampLevel = 0.0;
        for (int b = 0; b < pb.bands; ++b) job->result.bandLevel[b] = 0.0;
    }
}

bool ContinueFit(const FitProblem& pb, FitJob* job, int budget) {
    if (job->done) return true;
    // Three starts, from a preamplifier at the highest, the mean and the
    // lowest target (bands cutting, both ways, or lifting): which basin
    // holds the best fit depends on the curve. Each gets a few steps, then
    // the best one goes on.
    int spent = 0;
    while (job->phase < START_COUNT && spent < budget) {
        const int i = job->phase;
        Refinement* r = &job->r[i];
        if (!job->begun) {
            double lo = pb.point[0].targetDb, hi = lo, mean = 0.0;
            for (int b = 0; b < pb.bands; ++b) {
                const double t = pb.point[b].targetDb;
                lo = t < lo ? t : lo;
                hi = t > hi ? t : hi;
                mean += t;
            }
            mean /= pb.bands;
            const double baselines[START_COUNT] = {hi, mean, lo};
            State start;
            Start(pb, baselines[i], &start);
            BeginRefinement(pb, start, r);  // one evaluation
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
    if (job->phase < START_COUNT) return false;
    const int left = VEMO_MATCH_MAX_ITERATIONS - job->used;
    const int chunk = left < budget - spent ? left : budget - spent;
    if (chunk > 0) job->used += Refine(pb, job, job->best, chunk);
    if (job->r[job->best].done || job->used >= VEMO_MATCH_MAX_ITERATIONS) {
        Finish(pb, job);
        return true;
    }
    return false;
}

void Fit(const FitProblem& pb, FitResult* result) {
    FitJob job;
    BeginFit(pb, &job);
    ContinueFit(pb, &job, VEMO_MATCH_MAX_ITERATIONS);
    *result = job.result;
}

}  // namespace match
}  // namespace vemo
