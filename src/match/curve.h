// A whole-curve target: points at any frequencies, as a headphone or room
// correction gives them.
//
// The curve is the points joined by straight lines in dB over log
// frequency, flat beyond the first and the last. The fit compares the
// response with it from CURVE_LOW_HZ to CURVE_HIGH_FRACTION x the rate: at
// the given points in that range and, where they are further apart than
// CURVE_STEP_OCTAVES (or stop short of its ends), at steps of that size on
// the lines between them. A curve that would need more than
// MAX_CURVE_POINTS points is compared at MAX_CURVE_POINTS frequencies
// spread evenly in log frequency over the range instead.
#ifndef VEMO_MATCH_CURVE_H
#define VEMO_MATCH_CURVE_H

#include "problem.h"

namespace vemo {
namespace match {

constexpr double CURVE_LOW_HZ = 20.0;
constexpr double CURVE_HIGH_FRACTION = 0.45;
constexpr double CURVE_STEP_OCTAVES = 1.0 / 12.0;

// What keeps points from making a curve: none at all, a frequency or level
// that is not a finite number, a frequency not above 0 Hz, or one not
// above the one before it.
enum class CurveFault { None, NoPoints, NotFinite, NotPositive, NotRising };
// The first fault of the points, and in *index the point it is at.
CurveFault FindCurveFault(int count, const double* hz, const double* db, int* index);

// True when the points make a curve (no fault).
bool ValidCurve(int count, const double* hz, const double* db);

// The curve's dB at `f` (the lines between the points, flat beyond).
double CurveDb(int count, const double* hz, const double* db, double f);

// The layout's filters and the curve's compared points, targetPreampDb
// added to every level; false for a band count or rate with no layout of
// that count, or a curve that is not valid.
// centreDb receives the curve at each band's centre (the fit's start).
bool SetUpCurve(int bandCount, int sampleRate, double targetPreampDb, int count, const double* hz,
                const double* db, CurveProblem* problem, double* centreDb);

}  // namespace match
}  // namespace vemo

#endif
