/*
 * Packs the part of a context that changes during processing into a fixed-length byte string and
 * restores it. Saving and loading walk the filter memory through the same visitor, so both use one
 * order. Loading checks the header and dither bytes before its first write, so a refused string
 * leaves the context untouched.
 */
#include "stream.h"

#include <cstdint>
#include <cstring>

#include "engine/engine.h"

namespace vemo_py {

namespace {

constexpr char FORMAT = 1;  // the layout below
constexpr size_t MEMORY_FLOATS = vemo::MAX_BANDS * vemo::MAX_CHANNELS * 6;
constexpr size_t STREAM_BYTES = 3 + vemo::DITHER_LEN + 4 * MEMORY_FLOATS;

void PutFloat(std::string& out, float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    // Shifting the value puts the low byte first whatever the host's byte order.
    for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((u >> shift) & 0xFF);
}

float GetFloat(const unsigned char* in) {
    const uint32_t u =
        uint32_t{in[0]} | uint32_t{in[1]} << 8 | uint32_t{in[2]} << 16 | uint32_t{in[3]} << 24;
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Each band's memory, x then y, band by band and channel by channel.
template <typename Ctx, typename Visit>
void EachMemorySlot(Ctx& ctx, Visit visit) {
    for (auto& band : ctx.history)
        for (auto& h : band) {
            for (auto& x : h.x) visit(x);
            for (auto& y : h.y) visit(y);
        }
}

void SetSlots(VemoContext* ctx, int cur) {
    ctx->cur = cur;
    // Adding 2 steps back one slot modulo 3 without going negative: cur 0 gives prev 2 and prev2
    // 1.
    ctx->prev = (cur + 2) % 3;
    ctx->prev2 = (cur + 1) % 3;
}

}  // namespace

std::string SaveStream(const VemoContext& ctx) {
    std::string out;
    out.reserve(STREAM_BYTES);
    out += FORMAT;
    out += static_cast<char>(ctx.cur);
    out += static_cast<char>(ctx.ditherPos);
    for (float d : ctx.dither) out += static_cast<char>(static_cast<int>(d) + 2);  // -2..1
    EachMemorySlot(ctx, [&out](float v) { PutFloat(out, v); });
    return out;
}

bool LoadStream(VemoContext* ctx, const std::string& bytes) {
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    static_assert(vemo::DITHER_LEN == 256, "the dither position is saved in one byte");
    // The length is tested first, so the header bytes are read only when present; in[2] needs no
    // check, as 0..255 covers the whole dither table.
    if (bytes.size() != STREAM_BYTES || in[0] != FORMAT || in[1] > 2) return false;
    for (int i = 0; i < vemo::DITHER_LEN; ++i)
        if (in[3 + i] > 3) return false;
    SetSlots(ctx, in[1]);
    ctx->ditherPos = in[2];
    for (int i = 0; i < vemo::DITHER_LEN; ++i) ctx->dither[i] = static_cast<float>(in[3 + i] - 2);
    const unsigned char* memory = in + 3 + vemo::DITHER_LEN;
    // The pointer is captured by reference so that it advances from slot to slot.
    EachMemorySlot(*ctx, [&memory](float& v) {
        v = GetFloat(memory);
        memory += 4;
    });
    return true;
}

void RestartStream(VemoContext* ctx) {
    vemo::ClearFilterMemory(ctx);
    SetSlots(ctx, 2);
    ctx->ditherPos = 0;
}

}  // namespace vemo_py
