// Samples between the caller's arrays and the library's interleaved 16-bit
// blocks: the layouts and dtypes the module takes, read into blocks and
// written back.
#ifndef VEMO_PYTHON_SAMPLES_H
#define VEMO_PYTHON_SAMPLES_H

#include <pybind11/numpy.h>

#include <cstdint>
#include <string>
#include <vector>

#include "interface/sample_quantize.h"

namespace vemo_py {

namespace py = pybind11;

// Frames per library call and per copy between the caller's array and the
// interleaved buffer; calls split at frame boundaries continue one stream,
// so the block size never shows in the output.
constexpr py::ssize_t BLOCK_FRAMES = 16384;

// The dtypes taken: 16-bit samples as the library runs them, 32-bit samples
// (full scale 2^31) and float samples (full scale 1.0), both reduced to 16
// bits by the one rule of interface/sample_quantize.h.
enum class SampleType { Int16, Int32, Float32, Float64 };

// The type of an array's samples; false for any other dtype (byte-swapped
// ones included).
bool ReadSampleType(const py::array& a, SampleType* type);
size_t SampleSize(SampleType type);
bool IsFloat(SampleType type);
// The dtype as NumPy prints it ("int16", ">i2").
std::string DtypeText(const py::array& a);

// Where sample (frame f, channel c) of an array lives:
// data + f * frameStride + c * channelStride, strides in bytes.
struct SampleView {
    char* data = nullptr;
    SampleType type = SampleType::Int16;
    int channels = 1;
    py::ssize_t frames = 0;
    py::ssize_t frameStride = 0;
    py::ssize_t channelStride = 0;

    // Channels [first, first + count) as a view of their own.
    SampleView Channels(int first, int count) const;
    // True when the samples lie interleaved and back to back, aligned.
    bool Interleaved() const;
    // True when each of several channels' samples lie back to back,
    // aligned: a (channels, frames) array.
    bool Planar() const;
    // Frame f's first sample.
    char* Frame(py::ssize_t f) const { return data + f * frameStride; }
};

// Room for one block of any type, reused from block to block.
using Scratch = std::vector<double>;

// Frames [first, first + count) of v into interleaved int16: copied, or
// reduced from 32-bit and float samples by the rule of interface/sample_quantize.h.
void ReadPcm(const SampleView& v, py::ssize_t first, py::ssize_t count, int16_t* out,
             Scratch& scratch);

// An interleaved int16 block back to frames [first, first + count) of v,
// int16 or int32 (the 16-bit value shifted back to the top).
void WritePcm(const int16_t* in, const SampleView& v, py::ssize_t first, py::ssize_t count,
              Scratch& scratch);

// An interleaved float block in the 16-bit scale to frames
// [first, first + count) of v, float32 or float64, times `scale` (1, or
// 1/32768 for a full scale of 1.0: exact). `in` may be v's own samples.
void WriteFloats(float* in, const SampleView& v, py::ssize_t first, py::ssize_t count, float scale,
                 Scratch& scratch);

// The float samples of v that do not come through the reduction to 16 bits
// as they are (interface/sample_quantize.h); none for integer samples.
vemo::Overloads CountOverloads(const SampleView& v);

}  // namespace vemo_py

#endif
