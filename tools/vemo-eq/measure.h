// The measured magnitude response of the real engine for a setting.
#ifndef VEMO_EQ_MEASURE_H
#define VEMO_EQ_MEASURE_H

#include <vector>

#include "files/settings.h"

namespace vemo_eq {

struct Response {
    int rate = 0;
    int bands = 0;           // bands the library runs
    std::vector<double> hz;  // log-spaced, 20 Hz to rate / 2
    std::vector<double> db;
};

// Measures the response of the engine with these settings at `rate`.
// Throws Failure (ExitCode::Internal) when the library refuses.
Response MeasureResponse(const EqSettings& eq, int rate);

}  // namespace vemo_eq

#endif
