#include "lp.h"

#include <cmath>

namespace vemo {
namespace match {

namespace {

// A row enters when its scaled violation exceeds this.
constexpr double ENTER_TOLERANCE = 1e-9;
// Basis coordinates smaller than this do not limit a step.
constexpr double PIVOT_TOLERANCE = 1e-9;
// Bound slack of the ratio test's first pass (Harris): among the rows that
// limit the step within this, the one with the largest coordinate leaves.
constexpr double BOUND_SLACK = 1e-12;
// The basis inverse is recomputed from the rows this often.
constexpr int REFACTOR_PIVOTS = 64;
// A basis whose multipliers come out further than this below zero for the
// new rows is not taken up again.
constexpr double RESTART_TOLERANCE = 1e-9;
// A solve that has not ended after this many pivots is given up.
constexpr int MAX_PIVOTS = 40 * LP_MAX_VARIABLES;

void PrimalPoint(LpState* lp) {
    for (int j = 0; j < lp->n; ++j) {
        double v = 0.0;
        for (int i = 0; i < lp->n; ++i) v += lp->inverse[i][j] * lp->b[i];
        lp->z[j] = v;
    }
}

// Inverts the basis matrix (column i is basis row i, made again) by
// Gauss-Jordan elimination with partial pivoting and recomputes the
// multipliers and the point; *deficit receives how far the multipliers were
// below zero before they were clamped. False when the basis is singular.
bool Refactor(const RowSource& source, LpState* lp, double* deficit = nullptr) {
    const int n = lp->n;
    double m[LP_MAX_VARIABLES][LP_MAX_VARIABLES];
    Row row;
    for (int c = 0; c < n; ++c) {
        source.Make(lp->id[c], &row);
        lp->b[c] = row.b;
        for (int r = 0; r < n; ++r) m[r][c] = row.a[r];
    }
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c) lp->inverse[r][c] = r == c ? 1.0 : 0.0;
    for (int c = 0; c < n; ++c) {
        int best = c;
        for (int r = c + 1; r < n; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[best][c])) best = r;
        if (!(std::fabs(m[best][c]) > 1e-300)) return false;
        for (int k = 0; k < n; ++k) {
            double t = m[c][k];
            m[c][k] = m[best][k];
            m[best][k] = t;
            t = lp->inverse[c][k];
            lp->inverse[c][k] = lp->inverse[best][k];
            lp->inverse[best][k] = t;
        }
        const double d = 1.0 / m[c][c];
        for (int k = 0; k < n; ++k) {
            m[c][k] *= d;
            lp->inverse[c][k] *= d;
        }
        for (int r = 0; r < n; ++r) {
            if (r == c || m[r][c] == 0.0) continue;
            const double f = m[r][c];
            for (int k = 0; k < n; ++k) {
                m[r][k] -= f * m[c][k];
                lp->inverse[r][k] -= f * lp->inverse[c][k];
            }
        }
    }
    // The multipliers solve M y = -c.
    double worst = 0.0;
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int j = 0; j < n; ++j) v -= lp->inverse[i][j] * source.Objective(j);
        // Rounding may take a multiplier a hair below zero.
        if (v < 0.0) {
            worst = std::fmax(worst, -v);
            v = 0.0;
        }
        lp->y[i] = v;
    }
    if (deficit != nullptr) *deficit = worst;
    PrimalPoint(lp);
    lp->sinceRefactor = 0;
    return true;
}

// The ratio test: the basis position that leaves first as the entering
// multiplier rises (basis multipliers fall by t w), or -1 when none does;
// *step receives the rise.
int Leaving(const LpState& lp, const double* w, double* step) {
    double slackLimit = HUGE_VAL;
    for (int i = 0; i < lp.n; ++i)
        if (w[i] > PIVOT_TOLERANCE)
            slackLimit = std::fmin(slackLimit, (lp.y[i] + BOUND_SLACK) / w[i]);
    if (!(slackLimit < HUGE_VAL)) return -1;
    int leave = -1;
    double largest = 0.0;
    for (int i = 0; i < lp.n; ++i) {
        if (!(w[i] > PIVOT_TOLERANCE)) continue;
        const double ratio = lp.y[i] / w[i];
        if (ratio <= slackLimit && w[i] > largest) {
            largest = w[i];
            leave = i;
            *step = ratio > 0.0 ? ratio : 0.0;
        }
    }
    return leave;
}

}  // namespace

void LpStart(RowSource& source, LpState* lp) {
    const int n = source.Variables();
    lp->n = n;
    lp->status = LpStatus::Running;
    lp->pivots = 0;
    lp->sinceRefactor = 0;
    // Box row i is +-e_i, its own inverse: y_i = |c_i|, z_i = -+LP_BOX.
    for (int i = 0; i < n; ++i) {
        const double c = source.Objective(i);
        const bool high = c <= 0.0;
        const double sign = high ? 1.0 : -1.0;
        lp->id[i] = {high ? LP_BOX_HIGH : LP_BOX_LOW, i, 0.0};
        for (int j = 0; j < n; ++j) lp->inverse[i][j] = 0.0;
        lp->inverse[i][i] = sign;
        lp->b[i] = LP_BOX;
        lp->y[i] = -sign * c;
        lp->z[i] = sign * LP_BOX;
    }
}

bool LpRestart(RowSource& source, LpState* lp) {
    if (lp->n != source.Variables()) return false;
    double deficit;
    if (!Refactor(source, lp, &deficit) || deficit > RESTART_TOLERANCE) return false;
    lp->status = LpStatus::Running;
    lp->pivots = 0;
    return true;
}

bool LpPivot(RowSource& source, LpState* lp) {
    if (lp->status != LpStatus::Running) return false;
    if (++lp->pivots > MAX_PIVOTS) {
        lp->status = LpStatus::Stalled;
        return false;
    }
    RowId id;
    if (!(source.MostViolated(lp->z, &id) > ENTER_TOLERANCE)) {
        lp->status = LpStatus::Optimal;
        return false;
    }
    Row row;
    source.Make(id, &row);
    const int n = lp->n;
    double residual = -row.b;
    for (int j = 0; j < n; ++j) residual += row.a[j] * lp->z[j];
    double w[LP_MAX_VARIABLES];
    for (int i = 0; i < n; ++i) {
        double v = 0.0;
        for (int j = 0; j < n; ++j) v += lp->inverse[i][j] * row.a[j];
        w[i] = v;
    }
    double step = 0.0;
    const int p = Leaving(*lp, w, &step);
    if (p < 0) {
        // The dual rises without end: no point meets every row.
        lp->status = LpStatus::Infeasible;
        return false;
    }
    for (int i = 0; i < n; ++i) lp->y[i] -= step * w[i];
    lp->id[p] = id;
    lp->b[p] = row.b;
    lp->y[p] = step;
    const double d = 1.0 / w[p];
    for (int k = 0; k < n; ++k) lp->inverse[p][k] *= d;
    for (int i = 0; i < n; ++i) {
        if (i == p || w[i] == 0.0) continue;
        for (int k = 0; k < n; ++k) lp->inverse[i][k] -= w[i] * lp->inverse[p][k];
    }
    if (++lp->sinceRefactor >= REFACTOR_PIVOTS) {
        if (!Refactor(source, lp)) lp->status = LpStatus::Stalled;
        return lp->status == LpStatus::Running;
    }
    // The point moves along row p of the new inverse (which the other basis
    // rows are blind to) until the entering row holds with equality.
    for (int j = 0; j < n; ++j) lp->z[j] -= residual * lp->inverse[p][j];
    return true;
}

double LpDualObjective(const LpState& lp) {
    double v = 0.0;
    for (int i = 0; i < lp.n; ++i) v -= lp.b[i] * lp.y[i];
    return v;
}

}  // namespace match
}  // namespace vemo
