// The measured response of a setting, as vemo-eq response measures it (the
// method and its constants: interface/response_grid.h).
#ifndef VEMO_WEB_RESPONSE_H
#define VEMO_WEB_RESPONSE_H

namespace vemo_web {

// Points of the curve at `rate` Hz; 0 for a rate the module does not run.
int ResponsePoints(int rate);

// Measures the response of `bands` bands at `rate` Hz started with
// `preset`, then (when setLevels) given `preamp` and `count` levels. Writes
// ResponsePoints(rate) frequencies (Hz) and magnitudes (dB) and returns
// their number; 0 when the library refuses the setting, -1 when `points` is
// smaller than ResponsePoints(rate).
int MeasureResponse(int bands, int rate, int preset, bool setLevels, double preamp,
                    const double* levels, int count, double* hz, double* db, int points);

}  // namespace vemo_web

#endif
