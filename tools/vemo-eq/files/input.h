// Reading an input with libsndfile: a file, standard input or a pipe.
#ifndef VEMO_EQ_INPUT_H
#define VEMO_EQ_INPUT_H

#include <sndfile.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "decoders.h"
#include "samples.h"

namespace vemo_eq {

class Source {
public:
    // Opens INPUT ("-": standard input). Throws Failure (ExitCode::Input,
    // or ExitCode::Usage for a terminal) naming the input and the cause.
    static std::unique_ptr<Source> Open(const std::string& path);
    // Reads from a descriptor it takes over, shown in messages as `name`.
    static std::unique_ptr<Source> FromFd(int fd, const std::string& name);
    ~Source();
    Source(const Source&) = delete;
    Source& operator=(const Source&) = delete;

    const std::string& name() const { return name_; }
    const SF_INFO& info() const { return info_; }
    SNDFILE* file() const { return file_; }
    // The header's frame count can be trusted: a regular file, FLAC (whose
    // header says 0, "unknown", when it was written to a pipe), or a WAV or
    // AU stream whose header gives its real size (sox writes one; 0 and
    // 0xFFFFFFFF say "unknown").
    bool lengthKnown() const { return lengthKnown_; }
    // A file cut short: its header says more audio than it holds
    // (libsndfile reads what is there). Empty when not so.
    const std::string& cutShort() const { return cutShort_; }
    // The decoder stopped early on damaged data: what it said, after the
    // frames before were read (Read gives 0 from then on). Empty when not
    // so.
    const std::string& damaged() const { return damaged_; }
    // Where a FLAC or MPEG input was damaged and read past (decoders.h).
    std::vector<Damage> damage() const {
        return decoder_ ? decoder_->damage() : std::vector<Damage>{};
    }
    // The identity of the opened input (any kind of file).
    dev_t dev() const { return dev_; }
    ino_t ino() const { return ino_; }

    // Reads up to `frames` frames as 16-bit samples; 0 at the end. Throws
    // Failure when the input cannot be read. Float samples (32- and 64-bit
    // files, what the MP3, Vorbis and Opus decoders give) and integers of
    // more than 16 bits become 16 bits by the rule of every layer above the
    // library (interface/sample_quantize.h): x * 32768 rounded to nearest,
    // ties to even, saturated; NaN gives 0.
    sf_count_t Read(int16_t* pcm, sf_count_t frames);
    // Scales every sample by `factor` before the rule (--gain); call before
    // reading.
    void SetGain(double factor);
    // The samples the rule saturated so far (beyond full scale after the
    // gain), with their peak before the gain; all samples it reduced.
    const Clipping& inputClipping() const { return clip_; }
    // Samples that were not numbers (NaN), which the rule takes as 0.
    int64_t notNumbers() const { return notNumbers_; }

    // Serves libsndfile from a pipe where its own pipe reading fails (FLAC)
    // or overruns a buffer (MPEG): forward reading, with the start kept for
    // the header's rewind.
    struct ForwardReader;

private:
    Source() = default;
    void OpenSndfile(int fd);
    void OpenDecoder();

    std::string name_;
    SF_INFO info_{};
    SNDFILE* file_ = nullptr;
    bool regular_ = false;
    bool lengthKnown_ = false;
    dev_t dev_ = 0;
    ino_t ino_ = 0;
    std::unique_ptr<ForwardReader> reader_;
    // FLAC and MPEG samples come from a decoder that reads past damage
    // (libsndfile still reads the header and the tags).
    std::unique_ptr<Decoder> decoder_;
    int fd_ = -1;
    long long offset_ = 0;  // the decoder's place in a file
    bool floats_ = false;
    std::string cutShort_;
    std::string damaged_;
    int64_t framesRead_ = 0;
    std::vector<double> scratch_;  // float samples of one read
    double gain_ = 1.0;
    Clipping clip_;
    int64_t notNumbers_ = 0;
};

}  // namespace vemo_eq

#endif
