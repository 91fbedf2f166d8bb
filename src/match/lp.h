// A small dense linear-programme solver for the minimax fit.
//
// The programmes have at most LP_MAX_VARIABLES unknowns z (the bank's
// linear factors and one bound) and many rows a.z <= b, most of them
// implicit: a family of rows "Re(e^{-j theta} H_p) <= bound" for every
// angle theta stands for |H_p| <= bound, and only the rows a solution
// touches are ever written out:
//
//     minimise  c.z  subject to  a_r.z <= b_r  for every row r.
//
// It runs the primal simplex on the dual programme
//
//     maximise  -sum_r b_r y_r   subject to  sum_r a_r y_r = -c,  y >= 0,
//
// (the dual simplex method, seen from the rows), whose basis is a square
// matrix of at most LP_MAX_VARIABLES rows: every iterate is dual feasible,
// so its objective is a lower bound on the primal optimum (what the branch
// and bound needs), and the primal point z is the one the basis rows hold
// with equality. The row that z violates most enters, so rows are made only
// when they are needed. A box |z_j| <= LP_BOX keeps every programme bounded
// and is the first basis; a programme whose rows have moved a little from
// the last one's can start from that one's basis (LpRestart).
//
// Why a solver of its own: the programmes are tiny and dense (at most 33
// unknowns), their rows come from a continuous family priced in closed form,
// a fit solves hundreds of them in a row from each other's bases, and the
// work must be bounded, allocation-free and resumable pivot by pivot on a
// real-time thread. A general LP library brings none of that and a
// dependency the component does not otherwise have.
//
// Plain data, no allocation; one pivot per step, so a solve can be carried
// on over several calls and takes the same pivots however it is split.
#ifndef VEMO_MATCH_LP_H
#define VEMO_MATCH_LP_H

namespace vemo {
namespace match {

constexpr int LP_MAX_VARIABLES = 33;

// Which row: a kind and an index, both the programme's own, and for the
// rows of a continuous family their angle.
struct RowId {
    int kind;
    int index;
    double angle;
};

struct Row {
    double a[LP_MAX_VARIABLES];
    double b;
};

// What a solver asks of the programme it solves.
class RowSource {
public:
    virtual int Variables() const = 0;
    virtual double Objective(int variable) const = 0;  // c
    virtual void Make(const RowId& id, Row* row) const = 0;
    // The row that z violates most, with its violation divided by the row's
    // scale (0 or less when none is violated).
    virtual double MostViolated(const double* z, RowId* id) = 0;

protected:
    ~RowSource() = default;
};

enum class LpStatus { Running, Optimal, Infeasible, Stalled };

struct LpState {
    int n = 0;
    LpStatus status = LpStatus::Stalled;
    RowId id[LP_MAX_VARIABLES];  // the basis rows (made again from these when needed)
    double b[LP_MAX_VARIABLES];
    double y[LP_MAX_VARIABLES];  // their multipliers
    // Inverse of the matrix whose columns are the basis rows.
    double inverse[LP_MAX_VARIABLES][LP_MAX_VARIABLES];
    double z[LP_MAX_VARIABLES];  // the primal point
    int pivots;
    int sinceRefactor;
};

// Starts a solve with the box rows as the basis.
void LpStart(RowSource& source, LpState* lp);
// Starts a solve of a programme whose rows may have moved a little from
// the last one solved (same kinds, same numbers, other coefficients) from
// that solve's basis, when its multipliers still hold for the new rows;
// false (and nothing to go on with) when they do not.
bool LpRestart(RowSource& source, LpState* lp);
// One pivot; false once the solve has ended (lp->status says how).
bool LpPivot(RowSource& source, LpState* lp);
// The dual objective: the primal optimum once Optimal, a lower bound on it
// at every step before.
double LpDualObjective(const LpState& lp);

// The half-width of the box on every unknown; programmes are scaled so that
// their solutions lie well inside it.
constexpr double LP_BOX = 1e6;
// The row kinds the solver itself adds (the box); the programme's own kinds
// start at LP_FIRST_KIND.
enum : int { LP_BOX_HIGH = 0, LP_BOX_LOW = 1, LP_FIRST_KIND = 2 };

}  // namespace match
}  // namespace vemo

#endif
