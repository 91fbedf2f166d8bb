/*
 * Moves blocks of samples between an array view with arbitrary strides and a packed interleaved
 * buffer, changing the sample type on the way where the two differ. Both directions first ask the
 * view for its layout: interleaved data is used in place, planar data is walked one channel at a
 * time, and anything else passes through byte copies. ReadPcm, WritePcm and WriteFloats work on
 * one frame range per call and hold no state, so the caller owns the scratch buffer and keeps the
 * range inside the view. CountOverloads walks the whole view by itself, block by block.
 */
#include "samples.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "interface/sample_quantize.h"

namespace vemo_py {

namespace {

// Copies the samples of frames [first, first + count) of a view to a packed
// buffer, or back, Size bytes each; a channel at a time where each
// channel's samples lie back to back ((channels, frames) arrays).
template <size_t Size>
void PackFrames(const SampleView& v, py::ssize_t first, py::ssize_t count, char* out) {
    // Bytes between one channel's neighbouring samples in the packed buffer. For 16-bit stereo it
    // is 4, so channel 1 of frame 3 lands at byte 2 + 3 * 4 = 14.
    const size_t step = Size * static_cast<size_t>(v.channels);
    // Looks only at the stride, not at alignment as Planar() does: memcpy takes misaligned
    // addresses.
    if (v.frameStride == static_cast<py::ssize_t>(Size)) {
        for (int c = 0; c < v.channels; ++c) {
            const char* in = v.Frame(first) + c * v.channelStride;
            char* to = out + c * Size;
            for (py::ssize_t f = 0; f < count; ++f) std::memcpy(to + f * step, in + f * Size, Size);
        }
        return;
    }
    for (py::ssize_t f = 0; f < count; ++f) {
        const char* frame = v.Frame(first + f);
        // `out` runs on across both loops, so each frame starts where the last one ended.
        for (int c = 0; c < v.channels; ++c, out += Size)
            std::memcpy(out, frame + c * v.channelStride, Size);
    }
}

// The inverse of PackFrames, with the same two paths; bytes of the array between the view's
// samples are left untouched.
template <size_t Size>
void UnpackFrames(const char* in, const SampleView& v, py::ssize_t first, py::ssize_t count) {
    const size_t step = Size * static_cast<size_t>(v.channels);
    if (v.frameStride == static_cast<py::ssize_t>(Size)) {
        for (int c = 0; c < v.channels; ++c) {
            char* to = v.Frame(first) + c * v.channelStride;
            const char* from = in + c * Size;
            for (py::ssize_t f = 0; f < count; ++f)
                std::memcpy(to + f * Size, from + f * step, Size);
        }
        return;
    }
    for (py::ssize_t f = 0; f < count; ++f) {
        char* frame = v.Frame(first + f);
        for (int c = 0; c < v.channels; ++c, in += Size)
            std::memcpy(frame + c * v.channelStride, in, Size);
    }
}

// Bytes move unchanged, so only the sample size matters, and int32 and float share a case. The
// size is a template argument to give memcpy a constant length.
void Pack(const SampleView& v, py::ssize_t first, py::ssize_t count, void* out) {
    char* bytes = static_cast<char*>(out);
    switch (SampleSize(v.type)) {
        case 2: PackFrames<2>(v, first, count, bytes); break;
        case 4: PackFrames<4>(v, first, count, bytes); break;
        default: PackFrames<8>(v, first, count, bytes); break;
    }
}

void Unpack(const void* in, const SampleView& v, py::ssize_t first, py::ssize_t count) {
    const char* bytes = static_cast<const char*>(in);
    switch (SampleSize(v.type)) {
        case 2: UnpackFrames<2>(bytes, v, first, count); break;
        case 4: UnpackFrames<4>(bytes, v, first, count); break;
        default: UnpackFrames<8>(bytes, v, first, count); break;
    }
}

// Both factors are widened before multiplying; `count` must not be negative.
size_t SampleCount(const SampleView& v, py::ssize_t count) {
    return static_cast<size_t>(count) * static_cast<size_t>(v.channels);
}

// The samples of frames [first, first + count) back to back: where they
// lie, or packed into the scratch buffer.
template <typename T>
const T* Packed(const SampleView& v, py::ssize_t first, py::ssize_t count, Scratch& scratch) {
    // Interleaved() includes the alignment check that makes this cast valid. The result points
    // into either the array or `scratch`, so it lasts only until the scratch is next resized.
    if (v.Interleaved()) return reinterpret_cast<const T*>(v.Frame(first));
    // Scratch elements are doubles, so one per sample is room enough, and aligned, for every type.
    scratch.resize(SampleCount(v, count));
    Pack(v, first, count, scratch.data());
    return reinterpret_cast<const T*>(scratch.data());
}

// Frames [first, first + count) of int32 or float samples to interleaved
// int16: straight from the array where the samples lie back to back, a
// channel at a time from (channels, frames) arrays, else through a packed
// copy.
template <typename T>
void QuantizeFrames(const SampleView& v, py::ssize_t first, py::ssize_t count, int16_t* out,
                    Scratch& scratch) {
    if (v.Interleaved()) {
        vemo::QuantizeSamples(reinterpret_cast<const T*>(v.Frame(first)), out,
                              SampleCount(v, count));
    } else if (v.Planar()) {
        scratch.resize(static_cast<size_t>(count));
        int16_t* row = reinterpret_cast<int16_t*>(scratch.data());
        for (int c = 0; c < v.channels; ++c) {
            vemo::QuantizeSamples(reinterpret_cast<const T*>(v.Frame(first) + c * v.channelStride),
                                  row, static_cast<size_t>(count));
            // Spreads the finished row over the interleaved block: with two channels, frame 3 of
            // channel 1 goes to out[7].
            for (py::ssize_t f = 0; f < count; ++f) out[f * v.channels + c] = row[f];
        }
    } else {
        // Packing first also covers misaligned arrays, since the samples are then read as T from
        // aligned scratch memory.
        scratch.resize(SampleCount(v, count));
        Pack(v, first, count, scratch.data());
        vemo::QuantizeSamples(reinterpret_cast<const T*>(scratch.data()), out,
                              SampleCount(v, count));
    }
}

// An interleaved block to frames [first, first + count) of v as T, each
// sample through `convert`: in place where v's samples lie back to back, a
// channel at a time into (channels, frames) arrays, else through a packed
// copy.
template <typename T, typename From, typename Convert>
void WriteFrames(const From* in, const SampleView& v, py::ssize_t first, py::ssize_t count,
                 Convert convert, Scratch& scratch) {
    const size_t n = SampleCount(v, count);
    if (v.Interleaved()) {
        T* out = reinterpret_cast<T*>(v.Frame(first));
        // `in` and `out` may be the same memory when From and T have the same size, as each sample
        // is read before its place is written.
        for (size_t i = 0; i < n; ++i) out[i] = convert(in[i]);
    } else if (v.Planar()) {
        for (int c = 0; c < v.channels; ++c) {
            T* row = reinterpret_cast<T*>(v.Frame(first) + c * v.channelStride);
            for (py::ssize_t f = 0; f < count; ++f) row[f] = convert(in[f * v.channels + c]);
        }
    } else {
        // `in` must not lie in the scratch buffer, which is resized and overwritten here.
        scratch.resize(n);
        T* out = reinterpret_cast<T*>(scratch.data());
        for (size_t i = 0; i < n; ++i) out[i] = convert(in[i]);
        Unpack(out, v, first, count);
    }
}

template <typename T>
void CountView(const SampleView& v, vemo::Overloads* found) {
    Scratch scratch;
    for (py::ssize_t first = 0; first < v.frames; first += BLOCK_FRAMES) {
        // The last block takes what is left: 40000 frames run as 16384, 16384 and 7232.
        const py::ssize_t count = std::min(BLOCK_FRAMES, v.frames - first);
        vemo::CountOverloads(Packed<T>(v, first, count, scratch), SampleCount(v, count), found);
    }
}

}  // namespace

// On false, *type keeps its old value.
bool ReadSampleType(const py::array& a, SampleType* type) {
    if (py::isinstance<py::array_t<int16_t>>(a))
        *type = SampleType::Int16;
    else if (py::isinstance<py::array_t<int32_t>>(a))
        *type = SampleType::Int32;
    else if (py::isinstance<py::array_t<float>>(a))
        *type = SampleType::Float32;
    else if (py::isinstance<py::array_t<double>>(a))
        *type = SampleType::Float64;
    else
        return false;
    return true;
}

size_t SampleSize(SampleType type) {
    switch (type) {
        case SampleType::Int16: return 2;
        case SampleType::Int32:
        case SampleType::Float32: return 4;
        case SampleType::Float64: break;
    }
    return 8;
}

bool IsFloat(SampleType type) { return type == SampleType::Float32 || type == SampleType::Float64; }

std::string DtypeText(const py::array& a) { return py::str(a.dtype()).cast<std::string>(); }

// Strides stay as they were, so one channel of an interleaved stereo view has a frame stride of
// two samples and, beyond one frame, is no longer Interleaved(). The range must lie within the
// view's channels.
SampleView SampleView::Channels(int firstChannel, int count) const {
    SampleView v = *this;
    v.data += firstChannel * channelStride;
    v.channels = count;
    return v;
}

bool SampleView::Planar() const {
    const auto size = static_cast<py::ssize_t>(SampleSize(type));
    // A single channel is left to Interleaved(). The channel stride must be a multiple of the
    // sample size so that every row, not just the first, is aligned.
    return channels > 1 && frameStride == size && channelStride % size == 0 &&
           reinterpret_cast<uintptr_t>(data) % static_cast<uintptr_t>(size) == 0;
}

bool SampleView::Interleaved() const {
    const auto size = static_cast<py::ssize_t>(SampleSize(type));
    // A stride along an axis of length one is never stepped over, so its value is ignored.
    // Otherwise 16-bit stereo needs a frame stride of 4 and a channel stride of 2.
    return reinterpret_cast<uintptr_t>(data) % static_cast<uintptr_t>(size) == 0 &&
           (frames <= 1 || frameStride == channels * size) &&
           (channels == 1 || channelStride == size);
}

void ReadPcm(const SampleView& v, py::ssize_t first, py::ssize_t count, int16_t* out,
             Scratch& scratch) {
    switch (v.type) {
        case SampleType::Int16:
            // 16-bit samples go straight to `out` without the scratch buffer; `out` must not
            // overlap the array, as both paths use memcpy.
            if (v.Interleaved())
                std::memcpy(out, v.Frame(first), SampleCount(v, count) * sizeof(int16_t));
            else
                Pack(v, first, count, out);
            break;
        case SampleType::Int32: QuantizeFrames<int32_t>(v, first, count, out, scratch); break;
        case SampleType::Float32: QuantizeFrames<float>(v, first, count, out, scratch); break;
        case SampleType::Float64: QuantizeFrames<double>(v, first, count, out, scratch); break;
    }
}

void WritePcm(const int16_t* in, const SampleView& v, py::ssize_t first, py::ssize_t count,
              Scratch& scratch) {
    if (v.type == SampleType::Int32) {
        // Multiplying stays in range at both ends: -32768 gives -2147483648 and 32767 gives
        // 2147418112.
        WriteFrames<int32_t>(
            in, v, first, count, [](int16_t s) { return int32_t{s} * 65536; }, scratch);
    } else if (!v.Interleaved()) {
        Unpack(in, v, first, count);
    } else if (v.Frame(first) != reinterpret_cast<const char*>(in)) {
        // Nothing is copied when the block already lies in the array, which also keeps memcpy from
        // being given the same memory twice.
        std::memcpy(v.Frame(first), in, SampleCount(v, count) * sizeof(int16_t));
    }
}

void WriteFloats(float* in, const SampleView& v, py::ssize_t first, py::ssize_t count, float scale,
                 Scratch& scratch) {
    // Here `in` must not share memory with v: each double written would cover two floats, one of
    // them still unread.
    if (v.type == SampleType::Float64) {
        const double wide = scale;
        WriteFrames<double>(
            in, v, first, count, [wide](float f) { return static_cast<double>(f) * wide; },
            scratch);
    } else if (scale != 1.0f || reinterpret_cast<char*>(in) != v.Frame(first)) {
        // Skipped only when the scale is 1 and `in` is already the frames' own memory; with
        // another scale the samples are rescaled in place.
        WriteFrames<float>(
            in, v, first, count, [scale](float f) { return f * scale; }, scratch);
    }
}

// T must match v.type, because Packed reinterprets the bytes without converting them.
vemo::Overloads CountOverloads(const SampleView& v) {
    vemo::Overloads found;
    if (v.type == SampleType::Float32)
        CountView<float>(v, &found);
    else if (v.type == SampleType::Float64)
        CountView<double>(v, &found);
    return found;
}

}  // namespace vemo_py
