#include "samples.h"

#include <cmath>

namespace vemo_py {

std::string DtypeText(const py::array& x) { return py::str(x.dtype()).cast<std::string>(); }

int16_t QuantizeSample(double x) {
    const double t = x * 32768.0;
    if (t >= 32767.0) return 32767;
    if (t <= -32768.0) return -32768;
    if (std::isnan(t)) return 0;
    double r = std::floor(t);
    const double rest = t - r;  // exact: |t| < 2^15
    if (rest > 0.5 || (rest == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    return static_cast<int16_t>(r);
}

void Gather(const SampleView& v, int channels, py::ssize_t first, py::ssize_t count, int16_t* out) {
    for (py::ssize_t f = 0; f < count; ++f) {
        const char* frame = v.data + (first + f) * v.frameStride;
        for (int c = 0; c < channels; ++c) {
            const char* p = frame + c * v.channelStride;
            int16_t s = 0;
            switch (v.type) {
                case SampleType::Int16: std::memcpy(&s, p, sizeof s); break;
                case SampleType::Float32: {
                    float x;
                    std::memcpy(&x, p, sizeof x);
                    s = QuantizeSample(x);
                    break;
                }
                case SampleType::Float64: {
                    double x;
                    std::memcpy(&x, p, sizeof x);
                    s = QuantizeSample(x);
                    break;
                }
            }
            *out++ = s;
        }
    }
}

}  // namespace vemo_py
