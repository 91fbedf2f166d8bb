// Samples between the caller's arrays and the library's interleaved
// 16-bit blocks.
#ifndef VEMO_PYTHON_SAMPLES_H
#define VEMO_PYTHON_SAMPLES_H

#include <pybind11/numpy.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace vemo_py {

namespace py = pybind11;

// Frames per library call and per copy between the caller's array and the
// interleaved buffer; calls split at frame boundaries continue one stream,
// so the block size never shows in the output.
constexpr py::ssize_t BLOCK_FRAMES = 16384;

// The dtypes accepted as input.
enum class SampleType { Int16, Float32, Float64 };

// Where sample (frame f, channel c) of an array lives:
// data + f * frameStride + c * channelStride, strides in bytes.
struct SampleView {
    char* data = nullptr;
    SampleType type = SampleType::Int16;
    py::ssize_t frames = 0;
    py::ssize_t frameStride = 0;
    py::ssize_t channelStride = 0;
};

// The dtype as NumPy prints it ("int16", ">i2").
std::string DtypeText(const py::array& x);

// Float samples in -1.0..1.0 to int16, as 16-bit PCM is made from float
// audio: scaled by 32768 (exact), rounded to the nearest integer with ties
// to even, saturated to -32768..32767; NaN gives 0. The rounding is done by
// hand so that it does not depend on the floating-point environment.
int16_t QuantizeSample(double x);

// Copies frames [first, first + count) of a view into an interleaved buffer,
// quantizing float samples.
void Gather(const SampleView& v, int channels, py::ssize_t first, py::ssize_t count, int16_t* out);

// Copies an interleaved block back to frames [first, first + count) of a
// view of T samples.
template <typename T>
void Scatter(const T* in, int channels, py::ssize_t first, py::ssize_t count, const SampleView& v) {
    for (py::ssize_t f = 0; f < count; ++f) {
        char* frame = v.data + (first + f) * v.frameStride;
        for (int c = 0; c < channels; ++c)
            std::memcpy(frame + c * v.channelStride, in++, sizeof(T));
    }
}

// True when the view's samples of T lie interleaved and back to back.
template <typename T>
bool IsInterleaved(const SampleView& v, int channels) {
    const auto size = static_cast<py::ssize_t>(sizeof(T));
    return (v.frames <= 1 || v.frameStride == channels * size) &&
           (channels == 1 || v.channelStride == size);
}

}  // namespace vemo_py

#endif
