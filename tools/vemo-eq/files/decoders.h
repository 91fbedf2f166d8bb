// Decoders that read past damage, as FFmpeg and sox do, for the two
// formats whose libsndfile readers stop at the first bad frame: FLAC
// (libFLAC, which finds the next frame after lost sync and gives frames
// that fail their check as silence) and MPEG audio (libmpg123, searching
// the whole stream for the next frame). They give what libsndfile's readers
// give where nothing is damaged, and say where data was lost.
#ifndef VEMO_EQ_DECODERS_H
#define VEMO_EQ_DECODERS_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vemo_eq {

// Reads up to `bytes` bytes of the stream from its current place into
// `into`; 0 at the end, -1 on an error (errno kept).
using ByteReader = std::function<long(void* into, size_t bytes)>;
// Moves to `offset` from the stream's start; -1 where it cannot.
using ByteSeeker = std::function<long long(long long offset)>;

// A place where the input was damaged: from frame `at` of what was read,
// `lost` frames missing (skipped to the next good frame) and `silenced`
// frames that failed their check and were given as silence.
struct Damage {
    int64_t at = 0;
    int64_t lost = 0;
    int64_t silenced = 0;
};

class Decoder {
public:
    virtual ~Decoder() = default;
    // Up to `frames` interleaved frames of floats, full scale 1.0; 0 at the
    // end. Throws Failure (ExitCode::Input) where the bytes cannot be read.
    virtual size_t Read(double* out, size_t frames) = 0;
    const std::vector<Damage>& damage() const { return damage_; }
    // How the stream was cut short, once read to the end; "" where it was
    // not.
    const std::string& cutShort() const { return cutShort_; }

protected:
    void Lost(int64_t at, int64_t lost, int64_t silenced);
    std::vector<Damage> damage_;
    std::string cutShort_;
};

// `name` is the input's, for messages; `rate` and `channels` what its
// header says (a frame of another layout is damage).
std::unique_ptr<Decoder> OpenFlacDecoder(const std::string& name, int channels, ByteReader read);
std::unique_ptr<Decoder> OpenMpegDecoder(const std::string& name, int rate, int channels,
                                         ByteReader read, ByteSeeker seek);

// "at 4.93 s, 0.19 s lost" for a note; "" without damage.
std::string DamageText(const std::vector<Damage>& damage, int rate);

}  // namespace vemo_eq

#endif
