// Fuzz target for the command-line tool's reading path: arbitrary bytes as
// an audio file, read the way vemo-eq reads its input (libsndfile, checked
// for one or two channels and a rate it runs, clipping on, 16-bit frames
// read block-wise, interleaved) and passed block by block through the
// library (88.2 to 192 kHz through the layers' entry), in place or to
// floats.
//
// The bytes are served from memory through libsndfile's virtual I/O, so no
// file is written per input. The last byte of the input is not part of the
// file: it picks the block size, the band count and the output path.
//
// Checks: libsndfile never reports more frames than asked, every block's
// processing call returns its length, the float path leaves its input
// alone, and no block buffer is overrun (AddressSanitizer; each block buffer
// is exactly as long as the largest read).

#include <sndfile.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "design/band_table.h"
#include "fuzz_common.h"
#include "interface/extended_init.h"
#include "vemo.h"

namespace {

struct Memory {
    const uint8_t* data;
    sf_count_t size;
    sf_count_t pos;
};

sf_count_t GetLength(void* user) { return static_cast<Memory*>(user)->size; }

sf_count_t Seek(sf_count_t offset, int whence, void* user) {
    auto* m = static_cast<Memory*>(user);
    sf_count_t base = 0;
    switch (whence) {
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = m->pos; break;
        case SEEK_END: base = m->size; break;
        default: return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) return -1;
    m->pos = base + offset;  // past the end is allowed; reads then give 0 bytes
    return m->pos;
}

sf_count_t Read(void* dst, sf_count_t count, void* user) {
    auto* m = static_cast<Memory*>(user);
    if (count <= 0 || m->pos >= m->size) return 0;
    const sf_count_t n = count < m->size - m->pos ? count : m->size - m->pos;
    std::memcpy(dst, m->data + m->pos, static_cast<size_t>(n));
    m->pos += n;
    return n;
}

sf_count_t Write(const void*, sf_count_t, void*) { return 0; }  // read-only

sf_count_t Tell(void* user) { return static_cast<Memory*>(user)->pos; }

struct SndfileCloser {
    void operator()(SNDFILE* f) const { sf_close(f); }
};
struct ContextCloser {
    void operator()(VemoContext* c) const { VemoUninit(c); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const vemo_fuzz::FileSettings settings = vemo_fuzz::DecodeFileSettings(data[size - 1]);
    const int blockFrames = settings.blockFrames;
    const int bands = settings.bands;

    Memory mem{data, static_cast<sf_count_t>(size - 1), 0};
    SF_VIRTUAL_IO io{GetLength, Seek, Read, Write, Tell};
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    std::unique_ptr<SNDFILE, SndfileCloser> in(sf_open_virtual(&io, SFM_READ, &info, &mem));
    if (!in) return 0;
    // The tool's checks before it creates a context.
    if (info.channels < 1 || info.channels > 2 || !vemo::IsLayerSampleRate(info.samplerate)) return 0;
    const int channels = info.channels;
    sf_command(in.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    for (int str = SF_STR_FIRST; str <= SF_STR_LAST; ++str) {
        if (const char* text = sf_get_string(in.get(), str))
            CHECK(std::strlen(text) < (1u << 24), str, 0);
    }

    std::unique_ptr<VemoContext, ContextCloser> ctx(
        vemo::InitExtended(bands, info.samplerate, channels, settings.preset));
    CHECK(ctx != nullptr, bands, info.samplerate);

    const size_t blockSamples = static_cast<size_t>(blockFrames) * static_cast<size_t>(channels);
    std::unique_ptr<int16_t[]> samples(new int16_t[blockSamples]);
    std::unique_ptr<int16_t[]> copy(new int16_t[blockSamples]);
    std::unique_ptr<float[]> floats(new float[blockSamples]);
    // The data of a file is at most its size; a bound keeps huge sparse
    // claims (compressed formats, tiny blocks) within the time limit.
    int64_t budget = 1 << 20;
    while (budget > 0) {
        const sf_count_t frames = sf_readf_short(in.get(), samples.get(), blockFrames);
        if (frames <= 0) break;
        CHECK(frames <= blockFrames, frames, blockFrames);
        const int bytes = static_cast<int>(frames) * channels * static_cast<int>(sizeof(int16_t));
        const size_t n = static_cast<size_t>(frames) * static_cast<size_t>(channels);
        if (settings.floatOutput) {
            std::memcpy(copy.get(), samples.get(), n * sizeof(int16_t));
            CHECK(VemoDo_Float(ctx.get(), samples.get(), floats.get(), bytes) == bytes, bytes, 0);
            CHECK(std::memcmp(copy.get(), samples.get(), n * sizeof(int16_t)) == 0, bytes, 0);
        } else {
            CHECK(VemoDo(ctx.get(), samples.get(), bytes) == bytes, bytes, 0);
        }
        budget -= static_cast<int64_t>(n);
    }
    return 0;
}
