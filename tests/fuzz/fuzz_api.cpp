// Fuzz target over the five exported functions.
//
// The input is a little program: each step picks a call (create, release,
// set levels, process in place, process to floats) and its arguments, any
// integers and doubles (NaN, infinities, huge, denormal), buffer lengths
// (zero, odd, negative, larger than the input has bytes for). Buffers are
// always exactly as long as the call says, on the heap, so AddressSanitizer
// sees any access past them. After every call the target checks the
// documented contract:
//   - return values (NULL on refused creation, 1/0 from VemoSetParam, the
//     length or 0 from the processing calls);
//   - nothing past the last whole frame is touched, nothing at all on a NULL
//     argument or a length below one sample;
//   - the float path leaves its input alone;
//   - in-place output agrees with the float path run on a byte copy of the
//     context: NaN gives 0, beyond the 16-bit range saturates by sign,
//     otherwise truncation toward zero; both leave the same context state;
//   - splitting a call at a frame boundary changes neither output nor state,
//     unless the filter memory went beyond its bound (or non-finite) at the
//     end or at the cut (a call that ends so clears it, and the memory is all
//     zeros afterwards); after every call the filter memory is within the
//     bound;
//   - every kernel (plain frame loop, vector kernels) followed by the
//     interface's clearing of memory beyond its bound agrees bit for bit with the
//     public call, output and state (in the filter memory any NaN equals any
//     NaN);
//   - VemoSetParam changes only the preamp and the slots it was given;
//   - the context's indexes and dither table stay well formed.
// A failed check prints what went wrong and aborts.

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/fast_engine.h"
#include "fuzz_common.h"
#include "interface/context.h"
#include "interface/level_maps.h"
#include "vemo.h"

namespace {

// Reads the input front to back; past its end every read gives zeros.
class Reader {
public:
    Reader(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool Done() const { return n_ == 0; }
    uint8_t Byte() {
        if (n_ == 0) return 0;
        --n_;
        return *p_++;
    }
    uint32_t U32() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
        return v;
    }
    uint64_t U64() { return U32() | (static_cast<uint64_t>(U32()) << 32); }
    // Copies up to `max` bytes of the input; returns how many.
    size_t Take(void* dst, size_t max) {
        const size_t k = max < n_ ? max : n_;
        if (k != 0) std::memcpy(dst, p_, k);
        p_ += k;
        n_ -= k;
        return k;
    }

    int Int() {
        // clang-format off
        static const int INTERESTING[] = {0,  1,  -1, 2,  3,  7,  9,  10, 11, 14, 15, 16,
                                          24, 25, 26, 30, 31, 32, 33, 64, -32, INT_MIN, INT_MAX};
        // clang-format on
        const uint8_t sel = Byte();
        if (sel < 200) return INTERESTING[sel % (sizeof INTERESTING / sizeof *INTERESTING)];
        return static_cast<int>(U32());
    }
    int Rate() {
        static const int RATES[] = {8000, 16000, 22050, 32000, 44100, 48000, 11025, 0, 96000};
        const uint8_t sel = Byte();
        if (sel < 224) return RATES[sel % (sizeof RATES / sizeof *RATES)];
        return Int();
    }
    int Channels() {
        const uint8_t sel = Byte();
        if (sel < 240) return 1 + (sel & 1);
        return Int();
    }
    double Level() {
        // clang-format off
        static const double SPECIAL[] = {
            0.0,
            -0.0,
            std::numeric_limits<double>::quiet_NaN(),
            -std::numeric_limits<double>::quiet_NaN(),
            std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(),
            std::numeric_limits<double>::max(),
            -std::numeric_limits<double>::max(),
            std::numeric_limits<double>::denorm_min(),
            -std::numeric_limits<double>::denorm_min(),
            std::numeric_limits<double>::min(),
            1e300, -1e300, 1e39, 3.5e38, 1e30, 1260.0, 1130.0, 1000.0, 88.7,
            -1000.0, 20.0, -20.0, 12.0, -12.0, 0.1, 0.1000000001,
        };
        // clang-format on
        const uint8_t sel = Byte();
        if (sel < 96) return SPECIAL[sel % (sizeof SPECIAL / sizeof *SPECIAL)];
        if (sel < 224) return (static_cast<int>(Byte()) - 128) * 0.25;  // -32..32 dB
        uint64_t bits = U64();
        double d;
        std::memcpy(&d, &bits, sizeof d);  // any double, signalling NaNs too
        return d;
    }
    int Length() {
        const uint8_t sel = Byte();
        switch (sel % 8) {
            case 0: return 0;
            case 1: return sel & 1 ? 1 : -1;
            case 2: return sel & 1 ? std::numeric_limits<int>::min() : -2;
            case 3: return -static_cast<int>(U32() & 0x7FFFFFFFu);
            case 4:
            case 5: return Byte();                             // 0..255 bytes
            default: return static_cast<int>(U32() % 16384u);  // up to 8191 samples
        }
    }

private:
    const uint8_t* p_;
    size_t n_;
};

bool IsAcceptedRate(int rate) {
    return rate == 8000 || rate == 16000 || rate == 22050 || rate == 32000 || rate == 44100 ||
           rate == 48000;
}

bool SameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// memcmp that accepts empty ranges, whose pointers may be null.
bool SameBytes(const void* a, const void* b, size_t n) {
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// Filter memory compared bit for bit, except that any NaN equals any NaN:
// which NaN arithmetic propagates depends on operand order, and the kernels
// (plain frame loop, SSE2, AVX2) hold NaNs of different sign there
// (regressions/fuzz_api/nan_sign_differs_between_kernels). Outputs are
// compared byte for byte: every engine writes a NaN as the one quiet NaN.
bool SameFloats(const float* a, const float* b, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (!SameBits(a[i], b[i]) && !(std::isnan(a[i]) && std::isnan(b[i]))) return false;
    return true;
}

// Context states compared the same way: the filter memory as floats, every
// other byte exactly.
bool SameState(const VemoContext* a, const VemoContext* b) {
    constexpr size_t HISTORY_FLOATS = sizeof a->history / sizeof(float);
    static_assert(offsetof(VemoContext, history) == 0, "filter memory first");
    static_assert(sizeof a->history == offsetof(VemoContext, bandGain), "then the gains");
    return SameFloats(&a->history[0][0].x[0], &b->history[0][0].x[0], HISTORY_FLOATS) &&
           SameBytes(reinterpret_cast<const uint8_t*>(a) + sizeof a->history,
                     reinterpret_cast<const uint8_t*>(b) + sizeof a->history,
                     sizeof(VemoContext) - sizeof a->history);
}

struct Slot {
    VemoContext* ctx = nullptr;
    int channels = 0;
    int rate = 0;
};

void CheckWellFormed(const Slot& s) {
    const VemoContext* c = s.ctx;
    CHECK(c->cur >= 0 && c->cur < 3, c->cur, 0);
    CHECK(c->prev == (c->cur + 2) % 3, c->prev, c->cur);
    CHECK(c->prev2 == (c->cur + 1) % 3, c->prev2, c->cur);
    CHECK(c->ditherPos >= 0 && c->ditherPos < vemo::DITHER_LEN, c->ditherPos, 0);
    CHECK(c->channels == s.channels, c->channels, s.channels);
    CHECK(c->sampleRate == s.rate, c->sampleRate, s.rate);
    CHECK(c->bandCount <= vemo::MAX_BANDS, c->bandCount, 0);
    for (float d : c->dither) CHECK(d == -2.0f || d == -1.0f || d == 0.0f || d == 1.0f, 0, 0);
}

// Fills `n` samples: a count byte says how many come from the input (up to
// 255, so later steps of the program keep their bytes), the rest is noise
// over the full 16-bit range from a seed the input gives.
void FillSamples(Reader& in, int16_t* dst, size_t n) {
    size_t fromInput = in.Byte();
    if (fromInput > n) fromInput = n;
    const size_t got = in.Take(dst, fromInput * sizeof(int16_t)) / sizeof(int16_t);
    uint32_t seed = in.U32();
    for (size_t i = got; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        dst[i] = static_cast<int16_t>(seed >> 16);
    }
}

// Every kernel this build and processor have (the plain frame loop and the
// vector kernels), followed by the clearing of filter memory beyond its
// bound the public call does, must give, from the same state and input, bit for bit
// the buffer and the state the public call left: `result` is the call's
// buffer (in place) or its float output. Returns whether the memory was
// cleared.
bool CheckKernelsAgree(const std::vector<uint8_t>& stateBefore, const std::vector<uint8_t>& input,
                       const VemoContext* after, const uint8_t* result16, const float* resultFloat,
                       int length, bool inPlace) {
    const size_t bytes = input.size();
    const size_t samples = bytes / 2;
    bool cleared = false;
    for (vemo::Kernel k : vemo::ALL_KERNELS) {
        if (!vemo::KernelAvailable(k)) continue;
        std::unique_ptr<VemoContext, void (*)(void*)> copy(
            static_cast<VemoContext*>(std::malloc(sizeof(VemoContext))), std::free);
        CHECK(copy != nullptr, 0, 0);
        std::memcpy(copy.get(), stateBefore.data(), sizeof(VemoContext));
        std::unique_ptr<uint8_t[]> buf(new uint8_t[bytes]);
        if (bytes != 0) std::memcpy(buf.get(), input.data(), bytes);
        auto* pcm = static_cast<int16_t*>(static_cast<void*>(buf.get()));  // new[] aligns it
        if (inPlace) {
            const int r = vemo::ProcessInt16With(k, copy.get(), pcm, length, copy->channels);
            CHECK(r == length, r, static_cast<int>(k));
            CHECK(SameBytes(buf.get(), result16, bytes), length, static_cast<int>(k));
        } else {
            std::unique_ptr<float[]> out(new float[samples]);
            for (size_t i = 0; i < samples; ++i) out[i] = -1.25e-3f;
            const int r =
                vemo::ProcessToFloatWith(k, copy.get(), pcm, out.get(), length, copy->channels);
            CHECK(r == length, r, static_cast<int>(k));
            CHECK(SameBytes(out.get(), resultFloat, samples * sizeof(float)), length,
                  static_cast<int>(k));
        }
        const bool c = vemo::ClearFilterMemoryIfBeyondBound(copy.get());
        if (k == vemo::Kernel::Plain) cleared = c;
        CHECK(c == cleared, length, static_cast<int>(k));
        CHECK(SameState(copy.get(), after), length, static_cast<int>(k));
    }
    return cleared;
}

// Whether a public call of `bytes` bytes of `input` from the context state
// `state` clears the filter memory at its end.
bool CallClears(const std::vector<uint8_t>& state, const int16_t* input, int bytes) {
    std::unique_ptr<VemoContext, void (*)(void*)> copy(
        static_cast<VemoContext*>(std::malloc(sizeof(VemoContext))), std::free);
    CHECK(copy != nullptr, 0, 0);
    std::memcpy(copy.get(), state.data(), sizeof(VemoContext));
    std::vector<float> out(static_cast<size_t>(bytes / 2) + 1);
    vemo::ProcessToFloat(copy.get(), input, out.data(), bytes, copy->channels);
    return vemo::ClearFilterMemoryIfBeyondBound(copy.get());
}

// One processing call of either kind, checked against the other kind run on
// a byte copy of the context.
void Process(Reader& in, Slot* slot, bool inPlace) {
    const uint8_t flags = in.Byte();
    const bool nullCtx = slot->ctx == nullptr || (flags & 0x07) == 0;
    const bool nullIn = (flags & 0x18) == 0x18 && (flags & 0x20);
    const bool nullOut = !inPlace && (flags & 0xC0) == 0xC0;
    const int length = in.Length();

    // Buffers exactly as long as the call says: `length` bytes of samples and
    // length / 2 floats (none for a length below 2).
    const size_t bytes = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t samples = bytes / 2;
    std::unique_ptr<uint8_t[]> buf(new uint8_t[bytes]);
    {
        std::vector<int16_t> tmp(samples + 1);
        FillSamples(in, tmp.data(), samples + 1);
        if (bytes != 0) std::memcpy(buf.get(), tmp.data(), bytes);
    }
    const std::vector<uint8_t> original(buf.get(), buf.get() + bytes);
    std::unique_ptr<float[]> out(new float[samples]);
    for (size_t i = 0; i < samples; ++i) out[i] = -1.25e-3f;  // sentinel

    VemoContext* ctx = nullCtx ? nullptr : slot->ctx;
    auto* pcm = static_cast<int16_t*>(static_cast<void*>(buf.get()));  // new[] aligns it
    std::vector<uint8_t> stateBefore;
    if (ctx != nullptr) {
        const auto* p = reinterpret_cast<const uint8_t*>(ctx);
        stateBefore.assign(p, p + sizeof(VemoContext));
    }

    const int r =
        inPlace ? VemoDo(ctx, nullIn ? nullptr : pcm, length)
                : VemoDo_Float(ctx, nullIn ? nullptr : pcm, nullOut ? nullptr : out.get(), length);
    const bool refused = ctx == nullptr || nullIn || nullOut;
    CHECK(r == (refused ? 0 : length), r, length);

    const size_t processed =
        refused || samples == 0
            ? 0
            : samples / static_cast<size_t>(slot->channels) * static_cast<size_t>(slot->channels);
    if (!inPlace || processed == 0) {
        // The input is never written by the float path, nor by a call that
        // processes nothing.
        CHECK(SameBytes(buf.get(), original.data(), bytes), length, inPlace);
    } else {
        CHECK(SameBytes(buf.get() + processed * 2, original.data() + processed * 2,
                        bytes - processed * 2),
              length, static_cast<long long>(processed));
    }
    if (inPlace || processed == 0) {
        for (size_t i = 0; i < samples; ++i)
            CHECK(SameBits(out[i], -1.25e-3f), static_cast<long long>(i), length);
    } else {
        for (size_t i = processed; i < samples; ++i)
            CHECK(SameBits(out[i], -1.25e-3f), static_cast<long long>(i), length);
    }
    if (ctx == nullptr) return;
    const bool cleared = !refused && CheckKernelsAgree(stateBefore, original, ctx, buf.get(),
                                                       out.get(), length, inPlace);
    // Whatever the levels, every public call leaves filter memory within its
    // bound (finite); memory it had to clear is all zeros.
    for (const auto& band : ctx->history) {
        for (const auto& h : band) {
            for (int i = 0; i < 3; ++i) {
                CHECK(std::fabs(h.x[i]) <= vemo::MEMORY_BOUND &&
                          std::fabs(h.y[i]) <= vemo::MEMORY_BOUND,
                      i, length);
                if (cleared) CHECK(h.x[i] == 0.0f && h.y[i] == 0.0f, i, length);
            }
        }
    }
    if (processed == 0) {
        CHECK(SameBytes(ctx, stateBefore.data(), sizeof(VemoContext)), length, 0);
        return;
    }

    // The other path over the same frames, on a copy of the state before.
    std::unique_ptr<VemoContext, void (*)(void*)> twin(
        static_cast<VemoContext*>(std::malloc(sizeof(VemoContext))), std::free);
    CHECK(twin != nullptr, 0, 0);
    std::memcpy(twin.get(), stateBefore.data(), sizeof(VemoContext));
    const int n = static_cast<int>(processed * 2);
    std::vector<int16_t> inPlaceOut(processed);
    std::vector<float> floatOut(processed);
    if (inPlace) {
        std::memcpy(inPlaceOut.data(), buf.get(), processed * 2);
        std::vector<int16_t> src(processed);
        std::memcpy(src.data(), original.data(), processed * 2);
        CHECK(VemoDo_Float(twin.get(), src.data(), floatOut.data(), n) == n, n, 0);
    } else {
        std::memcpy(floatOut.data(), out.get(), processed * sizeof(float));
        std::memcpy(inPlaceOut.data(), original.data(), processed * 2);
        CHECK(VemoDo(twin.get(), inPlaceOut.data(), n) == n, n, 0);
    }
    CHECK(SameState(twin.get(), ctx), n, 0);

    // The same path in two calls, split at a frame boundary the input picks,
    // continues the stream without a seam: same output, same state. Not so
    // where the memory went beyond its bound (or non-finite) by the end of
    // the whole call or at the cut (from where it may have come back within
    // the bound by the end): a call that ends there clears it.
    if (!cleared) {
        const size_t channels = static_cast<size_t>(slot->channels);
        const size_t cut = in.Byte() % (processed / channels + 1) * channels;
        std::memcpy(twin.get(), stateBefore.data(), sizeof(VemoContext));
        std::vector<int16_t> src(processed);
        std::memcpy(src.data(), original.data(), processed * 2);
        const int first = static_cast<int>(cut * 2);
        const int rest = n - first;
        if (CallClears(stateBefore, src.data(), first)) {
            // Nothing to compare.
        } else if (inPlace) {
            CHECK(VemoDo(twin.get(), src.data(), first) == first, first, 0);
            CHECK(VemoDo(twin.get(), src.data() + cut, rest) == rest, rest, 0);
            CHECK(SameBytes(src.data(), inPlaceOut.data(), processed * 2), first, n);
        } else {
            std::vector<float> split(processed);
            CHECK(VemoDo_Float(twin.get(), src.data(), split.data(), first) == first, first, 0);
            CHECK(VemoDo_Float(twin.get(), src.data() + cut, split.data() + cut, rest) == rest,
                  rest, 0);
            CHECK(SameBytes(split.data(), floatOut.data(), processed * sizeof(float)), first, n);
        }
        CHECK(SameState(twin.get(), ctx), first, n);
    }

    for (size_t i = 0; i < processed; ++i) {
        const float f = floatOut[i];
        const int o = inPlaceOut[i];
        const long long at = static_cast<long long>(i);
        if (std::isnan(f)) {
            CHECK(o == 0, at, o);
        } else if (f >= 32768.0f) {
            CHECK(o == 32767, at, o);
        } else if (f <= -32769.0f) {
            CHECK(o == -32768, at, o);
        } else {
            // Rounding the double result to float can only move it across an
            // integer by landing on that integer.
            const double t = std::trunc(static_cast<double>(f));
            const long long want = t > 32767.0    ? 32767
                                   : t < -32768.0 ? -32768
                                                  : static_cast<long long>(t);
            if (t == static_cast<double>(f))
                CHECK(o >= want - 1 && o <= want + 1, at, o);
            else
                CHECK(o == want, at, o);
        }
    }
}

void SetParam(Reader& in, Slot* slot) {
    const uint8_t flags = in.Byte();
    VemoContext* ctx = (flags & 0x0F) == 0 ? nullptr : slot->ctx;
    const bool nullLevels = (flags & 0x30) == 0x30;
    const int count = in.Int();
    const double preamp = in.Level();
    // Exactly as many levels as the call may read: `count`, at most 32.
    const size_t given = count <= 0 ? 0 : count > 32 ? 32 : static_cast<size_t>(count);
    std::unique_ptr<double[]> levels(new double[given]);
    for (size_t i = 0; i < given; ++i) levels[i] = in.Level();

    std::vector<uint8_t> before;
    if (ctx != nullptr) {
        const auto* p = reinterpret_cast<const uint8_t*>(ctx);
        before.assign(p, p + sizeof(VemoContext));
    }
    const int r = VemoSetParam(ctx, count, preamp, nullLevels ? nullptr : levels.get());
    CHECK(r == (ctx == nullptr ? 0 : 1), r, count);
    if (ctx == nullptr) return;

    VemoContext expected;
    std::memcpy(&expected, before.data(), sizeof expected);
    expected.preampGain[0] = expected.preampGain[1] = vemo::PreampFactor(preamp);
    const size_t set = nullLevels ? 0 : given;
    for (size_t b = 0; b < set; ++b)
        expected.bandGain[b][0] = expected.bandGain[b][1] = vemo::BandFactor(levels[b]);
    CHECK(SameBytes(&expected, ctx, sizeof expected), count, nullLevels);
}

void Init(Reader& in, Slot* slot) {
    if (slot->ctx != nullptr) {
        VemoUninit(slot->ctx);
        slot->ctx = nullptr;
    }
    const int bands = in.Int();
    const int rate = in.Rate();
    const int channels = in.Channels();
    const int preset = in.Int();
    VemoContext* ctx = VemoInit(bands, rate, channels, preset);
    const bool accept = (channels == 1 || channels == 2) && IsAcceptedRate(rate) && bands <= 32;
    CHECK((ctx != nullptr) == accept, bands, rate);
    if (ctx == nullptr) return;
    CHECK(ctx->bandCount == (rate == 22050 ? 10 : bands), ctx->bandCount, bands);
    CHECK(ctx->ditherPos == 0 && ctx->cur == 2, ctx->ditherPos, ctx->cur);
    for (const auto& band : ctx->history)
        for (const auto& h : band)
            for (int i = 0; i < 3; ++i) CHECK(h.x[i] == 0.0f && h.y[i] == 0.0f, i, 0);
    slot->ctx = ctx;
    slot->channels = channels;
    slot->rate = rate;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in(data, size);
    Slot slots[3];
    for (int step = 0; step < 64 && !in.Done(); ++step) {
        const uint8_t op = in.Byte();
        Slot* slot = &slots[(op >> 4) % 3];
        switch (op & 0x0F) {
            case 0:
            case 1:
            case 2: Init(in, slot); break;
            case 3:
                VemoUninit(slot->ctx);  // NULL when the slot is empty
                slot->ctx = nullptr;
                break;
            case 4:
            case 5:
            case 6: SetParam(in, slot); break;
            case 7:
            case 8:
            case 9:
            case 10: Process(in, slot, true); break;
            case 11:
            case 12:
            case 13:
            case 14: Process(in, slot, false); break;
            default: VemoUninit(nullptr); break;
        }
        for (const Slot& s : slots)
            if (s.ctx != nullptr) CheckWellFormed(s);
    }
    for (Slot& s : slots) VemoUninit(s.ctx);
    return 0;
}
