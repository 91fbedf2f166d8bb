#include "decoders.h"

#include <FLAC/stream_decoder.h>
#include <mpg123.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "failure.h"

namespace vemo_eq {

void Decoder::Lost(int64_t at, int64_t lost, int64_t silenced) {
    // Damage right after damage is one place.
    if (!damage_.empty() && damage_.back().at + damage_.back().silenced == at) {
        damage_.back().lost += lost;
        damage_.back().silenced += silenced;
        return;
    }
    damage_.push_back({at, lost, silenced});
}

namespace {

std::string Seconds(int64_t frames, int rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", static_cast<double>(frames) / rate);
    return text;
}

// libFLAC's stream decoder over the reader. Each frame says where it belongs
// (libFLAC numbers them by sample), so one that comes later than the one
// before ended shows what was lost; libFLAC itself fills what it lost to
// damage with silent frames.
class FlacDecoder : public Decoder {
public:
    FlacDecoder(const std::string& name, int channels, ByteReader read)
        : name_(name), channels_(static_cast<size_t>(channels)), read_(std::move(read)) {
        decoder_ = FLAC__stream_decoder_new();
        if (!decoder_) throw std::bad_alloc();
        FLAC__stream_decoder_set_md5_checking(decoder_, false);
        if (FLAC__stream_decoder_init_stream(decoder_, ReadBytes, nullptr, nullptr, nullptr,
                                             nullptr, WriteFrame, nullptr, Error,
                                             this) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
            Fail(ExitCode::Internal, name_ + ": libFLAC cannot start a decoder");
    }
    ~FlacDecoder() override { FLAC__stream_decoder_delete(decoder_); }

    size_t Read(double* out, size_t frames) override {
        while (buffer_.size() - at_ < frames * channels_ && !ended_) {
            if (at_ > 0) {
                buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at_));
                at_ = 0;
            }
            if (!FLAC__stream_decoder_process_single(decoder_) ||
                FLAC__stream_decoder_get_state(decoder_) == FLAC__STREAM_DECODER_END_OF_STREAM)
                ended_ = true;
            if (failed_)
                FailSystem(ExitCode::Input, error_,
                           name_ + ": read failed: " + std::strerror(error_));
        }
        const size_t n = std::min(frames * channels_, buffer_.size() - at_);
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(at_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(at_ + n), out);
        at_ += n;
        return n / channels_;
    }

private:
    static FLAC__StreamDecoderReadStatus ReadBytes(const FLAC__StreamDecoder*, FLAC__byte buffer[],
                                                   size_t* bytes, void* self) {
        FlacDecoder& d = *static_cast<FlacDecoder*>(self);
        const long n = d.read_(buffer, *bytes);
        if (n < 0) {
            d.failed_ = true;
            d.error_ = errno;
            *bytes = 0;
            return FLAC__STREAM_DECODER_READ_STATUS_ABORT;
        }
        *bytes = static_cast<size_t>(n);
        return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM
                      : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
    }

    static void Error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status,
                      void* self) {
        // libFLAC goes on by itself: it looks for the next frame and gives
        // the frames it could not find as silence, and a frame that fails its
        // check as silence too.
        FlacDecoder& d = *static_cast<FlacDecoder*>(self);
        if (status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH)
            d.silenced_ = true;
        else
            d.searching_ = true;
    }

    static FLAC__StreamDecoderWriteStatus WriteFrame(const FLAC__StreamDecoder*,
                                                     const FLAC__Frame* frame,
                                                     const FLAC__int32* const channel[],
                                                     void* self) {
        static_cast<FlacDecoder*>(self)->Take(*frame, channel);
        return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
    }

    void Take(const FLAC__Frame& frame, const FLAC__int32* const channel[]) {
        const FLAC__FrameHeader& h = frame.header;
        const int64_t first = h.number_type == FLAC__FRAME_NUMBER_TYPE_SAMPLE_NUMBER
                                  ? static_cast<int64_t>(h.number.sample_number)
                                  : static_cast<int64_t>(h.number.frame_number) * h.blocksize;
        const bool silenced = silenced_;
        silenced_ = false;
        if (h.channels != channels_ || first < expected_) return;  // not this stream's, or again
        if (first > expected_) Lost(written_, first - expected_, 0);
        // After lost sync, the silent frames before the next real one are
        // libFLAC's filling.
        bool silent = searching_;
        for (unsigned i = 0; silent && i < h.blocksize; ++i)
            for (size_t c = 0; c < channels_; ++c) silent = silent && channel[c][i] == 0;
        searching_ = silent;
        if (silenced || silent) Lost(written_, 0, h.blocksize);
        const double scale = 1.0 / static_cast<double>(int64_t{1} << (h.bits_per_sample - 1));
        for (unsigned i = 0; i < h.blocksize; ++i)
            for (size_t c = 0; c < channels_; ++c) buffer_.push_back(channel[c][i] * scale);
        expected_ = first + h.blocksize;
        written_ += h.blocksize;
    }

    std::string name_;
    size_t channels_;
    ByteReader read_;
    FLAC__StreamDecoder* decoder_ = nullptr;
    std::vector<double> buffer_;  // decoded frames not yet read
    size_t at_ = 0;
    int64_t expected_ = 0;  // the next sample the stream should give
    int64_t written_ = 0;   // frames given
    bool silenced_ = false, searching_ = false, ended_ = false, failed_ = false;
    int error_ = 0;
};

// libmpg123 set as libsndfile sets it (float samples, gapless, no
// resampling), but looking through the whole stream for the next frame
// where libsndfile gives up after 1 kB, and dropping frames of another
// layout where libsndfile ends. Skipped bytes show as a
// jump in the byte position of the frames beyond what the frames decoded
// take; at the stream's bitrate that is the time lost.
class MpegDecoder : public Decoder {
    static constexpr int FRAME_STEP = 576;  // MPEG-2 layer III's frame; MPEG-1's is twice

public:
    MpegDecoder(const std::string& name, int rate, int channels, ByteReader read, ByteSeeker seek)
        : name_(name),
          rate_(rate),
          channels_(static_cast<size_t>(channels)),
          read_(std::move(read)),
          seek_(std::move(seek)) {
        static std::once_flag once;
        std::call_once(once, [] { mpg123_init(); });
        int error = 0;
        handle_ = mpg123_new(nullptr, &error);
        if (!handle_) Fail(ExitCode::Internal, name_ + ": libmpg123 cannot start a decoder");
        mpg123_param(handle_, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0.0);
        mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_GAPLESS | MPG123_QUIET,
                     0.0);
        mpg123_param(handle_, MPG123_RESYNC_LIMIT, -1, 0.0);
        if (!seek_) mpg123_param(handle_, MPG123_ADD_FLAGS, MPG123_NO_PEEK_END, 0.0);
        mpg123_replace_reader_handle(handle_, ReadBytes, SeekBytes, nullptr);
        // Every layout goes out as floats: a damaged frame that reads as
        // another rate or channel count is dropped, not the end of the stream
        // (libsndfile's readers end there, as a stream stuck to another).
        mpg123_format_all(handle_);
        if (mpg123_open_handle(handle_, this) != MPG123_OK)
            Fail(ExitCode::Input,
                 name_ + ": libmpg123 cannot read it (" + mpg123_strerror(handle_) + ")");
    }
    ~MpegDecoder() override {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }

    size_t Read(double* out, size_t frames) override {
        floats_.resize(frames * channels_);
        size_t got = 0;
        while (got < frames && !ended_) {
            // About a frame at a time, so that each frame's place is seen.
            const size_t want = std::min(frames - got, static_cast<size_t>(FRAME_STEP));
            size_t bytes = 0;
            const int status = mpg123_read(
                handle_, reinterpret_cast<unsigned char*>(floats_.data() + got * channels_),
                want * channels_ * sizeof(float), &bytes);
            if (failed_)
                FailSystem(ExitCode::Input, error_,
                           name_ + ": read failed: " + std::strerror(error_));
            const size_t n = bytes / sizeof(float) / channels_;
            if (ours_) {
                got += n;
            } else if (n > 0) {  // frames of another layout: damage taken for a frame
                Lost(decoded_ + static_cast<int64_t>(got), static_cast<int64_t>(n), 0);
            }
            if (status == MPG123_NEW_FORMAT) {
                long rate = 0;
                int channels = 0, encoding = 0;
                mpg123_getformat(handle_, &rate, &channels, &encoding);
                ours_ = rate == rate_ && static_cast<size_t>(channels) == channels_;
            } else if (status != MPG123_OK) {
                ended_ = true;
            }
            Track(got);
            if (ended_) CheckEnd();
        }
        for (size_t i = 0; i < got * channels_; ++i) out[i] = floats_[i];
        decoded_ += static_cast<int64_t>(got);
        return got;
    }

private:
    static ssize_t ReadBytes(void* self, void* into, size_t bytes) {
        MpegDecoder& d = *static_cast<MpegDecoder*>(self);
        const long n = d.read_(into, bytes);
        if (n < 0) {
            d.failed_ = true;
            d.error_ = errno;
            return -1;
        }
        d.at_ += n;
        // The last bytes, to tell an ID3v1 tag from a frame cut short.
        const char* p = static_cast<const char*>(into);
        d.tail_.append(p, static_cast<size_t>(n));
        if (d.tail_.size() > 256) d.tail_.erase(0, d.tail_.size() - 128);
        return n;
    }
    static off_t SeekBytes(void* self, off_t offset, int whence) {
        MpegDecoder& d = *static_cast<MpegDecoder*>(self);
        if (!d.seek_ || whence != SEEK_SET) return -1;
        return static_cast<off_t>(d.at_ = d.seek_(offset));
    }

    // Bytes after the last whole frame, but for an ID3v1 tag and padding,
    // are a frame cut short.
    void CheckEnd() {
        if (lastPosition_ < 0) return;
        const long long after = at_ - (lastPosition_ + lastBytes_);
        const bool tag =
            after == 128 && tail_.size() >= 128 && tail_.compare(tail_.size() - 128, 3, "TAG") == 0;
        if (after < 0 || (after > 4 && !tag)) cutShort_ = "its last frame is cut short";
    }

    // Compares where the frame just parsed starts with where the one before
    // ended: bytes skipped between them (to find the next frame after
    // damage) are lost frames of about that size, at the frames decoded so
    // far.
    void Track(size_t got) {
        const long long position = mpg123_framepos(handle_);
        mpg123_frameinfo info;
        if (position < 0 || mpg123_info(handle_, &info) != MPG123_OK || info.framesize <= 0) return;
        if (position == lastPosition_) return;
        const long long bytes = info.framesize;  // header included
        if (lastPosition_ >= 0) {
            // (a frame may carry one byte of padding)
            const long long skipped = position - (lastPosition_ + lastBytes_) - 1;
            if (skipped > 0) {
                const double frames = static_cast<double>(skipped) / static_cast<double>(bytes);
                Lost(decoded_ + static_cast<int64_t>(got),
                     static_cast<int64_t>(frames * mpg123_spf(handle_) + 0.5), 0);
            }
        }
        lastPosition_ = position;
        lastBytes_ = bytes;
    }

    std::string name_;
    int rate_;
    size_t channels_;
    ByteReader read_;
    ByteSeeker seek_;
    mpg123_handle* handle_ = nullptr;
    std::vector<float> floats_;
    int64_t decoded_ = 0;
    long long lastPosition_ = -1, lastBytes_ = 0;  // the frame parsed last
    long long at_ = 0;                             // bytes into the stream
    std::string tail_;                             // its last bytes
    bool ours_ = true;  // the frames decoded now have the stream's layout
    bool ended_ = false, failed_ = false;
    int error_ = 0;
};

}  // namespace

std::unique_ptr<Decoder> OpenFlacDecoder(const std::string& name, int channels, ByteReader read) {
    return std::make_unique<FlacDecoder>(name, channels, std::move(read));
}

std::unique_ptr<Decoder> OpenMpegDecoder(const std::string& name, int rate, int channels,
                                         ByteReader read, ByteSeeker seek) {
    return std::make_unique<MpegDecoder>(name, rate, channels, std::move(read), std::move(seek));
}

std::string DamageText(const std::vector<Damage>& damage, int rate) {
    if (damage.empty()) return "";
    int64_t lost = 0, silenced = 0;
    for (const Damage& d : damage) lost += d.lost, silenced += d.silenced;
    std::string text = damage.size() == 1 ? "at " + Seconds(damage[0].at, rate)
                                          : "in " + std::to_string(damage.size()) +
                                                " places from " + Seconds(damage[0].at, rate);
    if (lost > 0) text += ", " + Seconds(lost, rate) + " lost";
    if (silenced > 0) text += ", " + Seconds(silenced, rate) + " given as silence";
    return text;
}

}  // namespace vemo_eq
