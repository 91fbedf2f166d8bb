// Writing the equalized samples into an output in its format.
#ifndef VEMO_EQ_SINK_H
#define VEMO_EQ_SINK_H

#include <sndfile.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats.h"

namespace vemo_eq {

class Output;

class Sink {
public:
    // Starts the output's format; blocks of at most `maxFrames` frames
    // follow. Throws Failure.
    Sink(Output& output, const OutputFormat& format, int rate, int channels, size_t maxFrames);
    ~Sink();
    Sink(const Sink&) = delete;
    Sink& operator=(const Sink&) = delete;

    // Copies the text tags (title, artist, ...) and the channel layout of an
    // input. Tags go out as UTF-8 (plain Latin-1 converted); returns the
    // names of those that are neither and were left out.
    std::vector<std::string> CopyTags(SNDFILE* from);
    // 16-bit samples. The lossy formats get them as floats of exactly the
    // value / 32768: libsndfile's MP3 encoder mangles 16-bit writes.
    void Write(const int16_t* pcm, size_t frames);
    // Float samples, full scale 1.0: the float and double kinds.
    void Write(const float* samples, size_t frames);
    // 24- or 32-bit samples, left-justified in 32 bits.
    void Write(const int32_t* samples, size_t frames);
    // Writes what libsndfile still holds and the final header. Throws.
    void Close();

private:
    void WriteBytes(const void* data, size_t bytes);
    void WriteLittleEndian(const void* samples, size_t n, size_t width);
    void Check(sf_count_t written, size_t frames);
    // Counts what a write adds; fails before a header's sizes would wrap.
    void Count(size_t frames, size_t bytesPerSample);
    static std::string Why(const std::string& message, int err);
    [[noreturn]] static void FailWrite(const std::string& name, const std::string& why, int err);
    // FLAC to a pipe: libsndfile's own pipe writing lets the encoder
    // "seek" back at the end and rewrite its header there, after the last
    // frame, which decoders then report as lost sync. Through these calls
    // the stream only grows: bytes meant for a place already sent are
    // dropped, and the header keeps its "length unknown" values.
    struct AppendOnly;

    Output& output_;
    int channels_;
    SNDFILE* file_ = nullptr;
    bool ownWav_ = false;
    bool lossy_ = false;
    std::vector<float> floats_;    // lossy output from 16 bits
    std::vector<double> doubles_;  // the double kind
    std::unique_ptr<AppendOnly> stream_;
    std::string name_;  // the output's, for messages
    OutputFormat format_;
    int64_t sampleBytes_ = 0;  // written so far
};

}  // namespace vemo_eq

#endif
