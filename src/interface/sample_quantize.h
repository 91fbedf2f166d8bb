// Float audio to the library's 16-bit input: the one rule of every layer
// above the library that takes float samples (full scale -1.0..1.0).
//
// x * 32768 (exact), rounded to the nearest integer with ties to even,
// saturated to -32768..32767; NaN gives 0. Done in integers after the exact
// product, so it calls nothing and does not depend on the floating-point
// rounding mode. Header-only: include it as "interface/sample_quantize.h"
// with src/ on the include path.
#ifndef VEMO_INTERFACE_SAMPLE_QUANTIZE_H
#define VEMO_INTERFACE_SAMPLE_QUANTIZE_H

#include <cstdint>

namespace vemo {

inline int16_t QuantizeFloatSample(double x) {
    const double v = x * 32768.0;  // exact: a power of two
    if (!(v == v)) return 0;       // NaN
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    int i = static_cast<int>(v);  // toward zero
    const double rest = v - i;    // exact, in (-1, 1)
    if (rest > 0.5 || (rest == 0.5 && (i & 1))) ++i;
    if (rest < -0.5 || (rest == -0.5 && (i & 1))) --i;
    return static_cast<int16_t>(i);
}

}  // namespace vemo

#endif
