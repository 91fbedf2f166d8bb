/*
 * Writes interleaved samples to an Output in one of two ways: as a WAV stream whose bytes it lays
 * out itself, or through a libsndfile handle. The constructor settles the route and either sends
 * the WAV header or opens the handle. CopyTags belongs before the first Write, since some headers
 * go out with the first samples, and Close comes last. The Write calls add to a byte count, which
 * enforces the format's size limit and later tells Close whether the output is empty. Around
 * library writes errno is cleared first and saved right after, so a failure can be traced to its
 * system cause.
 */
#include "sink.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "encoders.h"
#include "failure.h"
#include "output.h"
#include "text.h"

namespace vemo_eq {

namespace {

// Stores the low byte first by shifting, so the result does not depend on the host's byte order.
void Put16(unsigned char* p, unsigned v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void Put32(unsigned char* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

const char* TagName(int str) {
    switch (str) {
        case SF_STR_TITLE: return "title";
        case SF_STR_COPYRIGHT: return "copyright";
        case SF_STR_SOFTWARE: return "software";
        case SF_STR_ARTIST: return "artist";
        case SF_STR_COMMENT: return "comment";
        case SF_STR_DATE: return "date";
        case SF_STR_ALBUM: return "album";
        case SF_STR_LICENSE: return "license";
        case SF_STR_TRACKNUMBER: return "track number";
        case SF_STR_GENRE: return "genre";
        default: return "text";
    }
}

// A WAV stream, as sox and ffmpeg write one to a pipe: the standard header
// with both sizes at 0xFFFFFFFF, "length unknown"; the samples follow.
std::vector<unsigned char> WavStreamHeader(SampleKind kind, int channels, int rate) {
    const bool isFloat = kind == SampleKind::Float || kind == SampleKind::Double;
    const unsigned bytes = static_cast<unsigned>(SampleBytes(kind));
    // 46 bytes is the float header; the PCM one lacks the two-byte extension size and is cut to 44
    // at the end.
    std::vector<unsigned char> h(46);
    std::memcpy(&h[0], "RIFF", 4);
    Put32(&h[4], 0xFFFFFFFFu);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    Put32(&h[16], isFloat ? 18 : 16);
    Put16(&h[20], isFloat ? 3 : 1);  // IEEE float, PCM
    Put16(&h[22], static_cast<unsigned>(channels));
    Put32(&h[24], static_cast<uint32_t>(rate));
    // Bytes per second, then bytes per frame: stereo 24-bit at 48000 Hz gives 288000 and 6.
    Put32(&h[28], static_cast<uint32_t>(rate) * static_cast<uint32_t>(channels) * bytes);
    Put16(&h[32], static_cast<unsigned>(channels) * bytes);
    Put16(&h[34], bytes * 8);
    size_t at = 36;
    if (isFloat) {
        Put16(&h[at], 0);  // no extra format bytes
        at += 2;
    }
    std::memcpy(&h[at], "data", 4);
    Put32(&h[at + 4], 0xFFFFFFFFu);
    h.resize(at + 8);
    return h;
}

bool LittleEndianHost() {
    const uint16_t one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    return first == 1;
}

}  // namespace

// Lets libsndfile write FLAC to an output that cannot seek. It is told that seeking works, and
// position follows its seeks, but bytes leave strictly in order and an attempt to rewrite sent
// ones is swallowed. The invariant is 0 <= position <= sent. The object is the user data of the
// open handle, so it must outlive that handle.
struct Sink::AppendOnly {
    Output* output = nullptr;
    sf_count_t sent = 0;      // bytes written to the stream
    sf_count_t position = 0;  // where libsndfile believes it is
    // An exception must not travel through libsndfile's C code, so Write parks it here and the
    // Sink rethrows it once the library call has returned.
    std::unique_ptr<Failure> failure;

    static sf_count_t Length(void* self) { return static_cast<AppendOnly*>(self)->sent; }
    static sf_count_t Tell(void* self) { return static_cast<AppendOnly*>(self)->position; }
    static sf_count_t Read(void*, sf_count_t, void*) { return 0; }
    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        AppendOnly& s = *static_cast<AppendOnly*>(self);
        const sf_count_t to = whence == SEEK_SET   ? offset
                              : whence == SEEK_CUR ? s.position + offset
                                                   : s.sent + offset;
        // Refusing to go past the end keeps gaps out of the stream, which could not be filled
        // later.
        if (to < 0 || to > s.sent) return -1;
        s.position = to;
        return to;
    }
    static sf_count_t Write(const void* data, sf_count_t count, void* self) {
        AppendOnly& s = *static_cast<AppendOnly*>(self);
        if (s.failure) return 0;
        const char* p = static_cast<const char*>(data);
        sf_count_t n = count;
        // A rewrite of bytes already sent: dropped.
        const sf_count_t skip = std::min(n, std::max<sf_count_t>(0, s.sent - s.position));
        // With 100 bytes sent and position at 90, a write of 30 skips 10 and sends the other 20.
        p += skip;
        n -= skip;
        s.position += skip;
        try {
            if (n > 0) s.output->Write(p, static_cast<size_t>(n));
        } catch (const Failure& failure) {
            s.failure = std::make_unique<Failure>(failure);
            return 0;
        }
        s.sent += n;
        s.position += n;
        // Dropped bytes are reported as written too, otherwise libsndfile would take the skipped
        // rewrite for a failed one.
        return count;
    }
};

Sink::Sink(Output& output, const OutputFormat& format, int rate, int channels, size_t maxFrames)
    : output_(output),
      channels_(channels),
      ownWav_(format.ownWav),
      lossy_(format.lossy),
      name_(output.name()),
      format_(format) {
    // These conversion buffers are sized once, so a Write call must not bring more than maxFrames
    // frames.
    if (lossy_) floats_.resize(maxFrames * static_cast<size_t>(channels));
    if (format.kind == SampleKind::Double)
        doubles_.resize(maxFrames * static_cast<size_t>(channels));
    // On this route file_ stays null, which is how CopyTags and Close know that there is nothing
    // for them to do.
    if (ownWav_) {
        const std::vector<unsigned char> header = WavStreamHeader(format.kind, channels, rate);
        WriteBytes(header.data(), header.size());
        return;
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof info);
    info.samplerate = rate;
    info.channels = channels;
    info.format = format.sf;
    if ((format.sf & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && !output.seekable()) {
        stream_ = std::make_unique<AppendOnly>();
        stream_->output = &output;
        SF_VIRTUAL_IO io{AppendOnly::Length, AppendOnly::Seek, AppendOnly::Read, AppendOnly::Write,
                         AppendOnly::Tell};
        file_ = sf_open_virtual(&io, SFM_WRITE, &info, stream_.get());
    } else {
        // SF_FALSE leaves the descriptor open when the handle is closed; it stays with the Output.
        file_ = sf_open_fd(output.fd(), SFM_WRITE, &info, SF_FALSE);
    }
    // Saved at once, because the calls below may change errno.
    const int err = errno;
    // A failure parked by the stream names the real cause, so it goes ahead of libsndfile's own
    // message.
    if (stream_ && stream_->failure) throw *stream_->failure;
    if (!file_) {
        const std::string raw = sf_strerror(nullptr);
        if (raw.rfind("System error", 0) == 0)  // writing the header failed
            FailWrite(output.name(), SndfileMessage(raw), err);
        Fail(ExitCode::Output, output.name() + ": cannot be written as " + format.label + " (" +
                                   SndfileMessage(raw) + ")");
    }
    if (!ApplyEncoder(file_, format.sf, format.encoder, rate, channels))
        Fail(ExitCode::Output, output.name() + ": libsndfile refused the " + format.label +
                                   " encoder's settings (" + SndfileMessage(sf_strerror(file_)) +
                                   ")");
}

// Reached with an open handle when Close was not called, as when an exception unwinds the run.
// Errors are ignored here; Close is the place that reports them.
Sink::~Sink() {
    if (file_) sf_close(file_);
}

// Returns the names of the tags that could not be turned into UTF-8, so the caller can tell the
// user. With the WAV stream the list is empty, and no tag is carried over.
std::vector<std::string> Sink::CopyTags(SNDFILE* from) {
    std::vector<std::string> dropped;
    if (!file_) return dropped;
    for (int str = SF_STR_FIRST; str <= SF_STR_LAST; ++str) {
        const char* text = sf_get_string(from, str);
        if (!text) continue;
        // libFLAC frees a comment twice when it is not UTF-8, and every
        // reader expects UTF-8 in the others.
        std::string utf8;
        if (TagAsUtf8(text, &utf8))
            sf_set_string(file_, str, utf8.c_str());
        else
            dropped.push_back(TagName(str));
    }
    // Which speaker each channel is for (WAVEX, CAF, ...), where both
    // formats say it.
    std::vector<int> map(static_cast<size_t>(channels_));
    const int bytes = static_cast<int>(map.size() * sizeof(int));
    if (sf_command(from, SFC_GET_CHANNEL_MAP_INFO, map.data(), bytes) == SF_TRUE)
        sf_command(file_, SFC_SET_CHANNEL_MAP_INFO, map.data(), bytes);
    return dropped;
}

void Sink::WriteBytes(const void* data, size_t bytes) { output_.Write(data, bytes); }

// A failed write, with the system's error number where libsndfile's
// message is the system's own words for errno (a full disk, a file too
// large), so that callers of the pipeline can tell them apart.
void Sink::FailWrite(const std::string& name, const std::string& why, int err) {
    const int errnum = err != 0 && why == std::strerror(err) ? err : 0;
    FailSystem(ExitCode::Output, errnum, name + ": write failed: " + why);
}

// libsndfile's Ogg writer reports a failed write (a full disk) as an
// internal error; the system's own cause is still in errno.
std::string Sink::Why(const std::string& message, int err) {
    const std::string why = SndfileMessage(message);
    if (err != 0 && why == "Unspecified internal error") return std::strerror(err);
    return why;
}

void Sink::Check(sf_count_t written, size_t frames) {
    // Callers set errno to 0 before the library call, so a value found here comes from that call
    // and not from something earlier.
    const int err = errno;
    if (stream_ && stream_->failure) throw *stream_->failure;
    if (written == static_cast<sf_count_t>(frames)) return;
    const std::string why = Why(sf_strerror(file_), err);
    // A reader that closed its end of a pipe is told apart from other write errors, but just when
    // the output is a stream.
    if (output_.isStream() && why == std::strerror(EPIPE)) FailBrokenPipe();
    FailWrite(output_.name(), why, err);
}

// Called before the samples are written, so a block that would pass the limit fails before any of
// it goes out. A limit of 0 or less means none.
void Sink::Count(size_t frames, size_t bytesPerSample) {
    sampleBytes_ += static_cast<int64_t>(frames * static_cast<size_t>(channels_) * bytesPerSample);
    if (format_.maxSampleBytes > 0 && sampleBytes_ > format_.maxSampleBytes)
        Fail(ExitCode::Output, TooLargeMessage(name_, format_));
}

void Sink::Write(const int16_t* pcm, size_t frames) {
    Count(frames, sizeof(int16_t));
    const size_t n = frames * static_cast<size_t>(channels_);
    if (ownWav_) {
        if (LittleEndianHost()) return WriteBytes(pcm, n * sizeof(int16_t));
        for (size_t done = 0; done < n;) {
            // Swaps up to 4096 samples per round in a fixed buffer, so no memory is allocated on
            // this path.
            unsigned char buf[8192];
            size_t k = 0;
            for (; k < sizeof buf / 2 && done < n; ++k, ++done)
                Put16(buf + 2 * k, static_cast<uint16_t>(pcm[done]));
            WriteBytes(buf, 2 * k);
        }
        return;
    }
    // Lossy formats get floats at full scale 1.0, so -32768 becomes -1.0.
    if (lossy_) {
        // Dividing by a power of two is exact.
        for (size_t i = 0; i < n; ++i) floats_[i] = static_cast<float>(pcm[i]) * (1.0f / 32768.0f);
        errno = 0;
        return Check(sf_writef_float(file_, floats_.data(), static_cast<sf_count_t>(frames)),
                     frames);
    }
    errno = 0;
    Check(sf_writef_short(file_, pcm, static_cast<sf_count_t>(frames)), frames);
}

void Sink::Write(const float* samples, size_t frames) {
    Count(frames, static_cast<size_t>(SampleBytes(format_.kind)));
    const size_t n = frames * static_cast<size_t>(channels_);
    if (format_.kind == SampleKind::Double) {
        // Each float widens to a double without loss, so the 64-bit output holds the same values.
        for (size_t i = 0; i < n; ++i) doubles_[i] = samples[i];
        if (ownWav_) return WriteLittleEndian(doubles_.data(), n, 8);
        errno = 0;
        return Check(sf_writef_double(file_, doubles_.data(), static_cast<sf_count_t>(frames)),
                     frames);
    }
    if (ownWav_) return WriteLittleEndian(samples, n, 4);
    errno = 0;
    Check(sf_writef_float(file_, samples, static_cast<sf_count_t>(frames)), frames);
}

void Sink::Write(const int32_t* samples, size_t frames) {
    const int bytes = SampleBytes(format_.kind);
    Count(frames, static_cast<size_t>(bytes));
    const size_t n = frames * static_cast<size_t>(channels_);
    if (ownWav_) {
        // Left-justified: the top `bytes` bytes, lowest first.
        for (size_t done = 0; done < n;) {
            unsigned char buf[8192];
            size_t k = 0;
            // Testing for four free bytes means a sample is not split between rounds. At 3 bytes
            // each, a full round is 2730 samples, or 8190 bytes.
            for (; k + 4 <= sizeof buf && done < n; ++done) {
                const uint32_t v = static_cast<uint32_t>(samples[done]);
                // For 24 bits b runs from 1 to 3, so 0x12345600 is written as 56 34 12 and the
                // empty low byte is left out.
                for (int b = 4 - bytes; b < 4; ++b)
                    buf[k++] = static_cast<unsigned char>(v >> (8 * b));
            }
            WriteBytes(buf, k);
        }
        return;
    }
    // libsndfile takes ints as full-scale 32-bit values and keeps the top bits for narrower
    // formats, which is why left-justified samples can be passed as they are.
    errno = 0;
    Check(sf_writef_int(file_, samples, static_cast<sf_count_t>(frames)), frames);
}

// Samples of `width` bytes (4: float, 8: double) as they are on a
// little-endian host, else byte by byte.
void Sink::WriteLittleEndian(const void* samples, size_t n, size_t width) {
    if (LittleEndianHost()) return WriteBytes(samples, n * width);
    const unsigned char* p = static_cast<const unsigned char*>(samples);
    for (size_t done = 0; done < n;) {
        unsigned char buf[8192];
        size_t k = 0;
        // Reverses the bytes within each sample, while the samples themselves keep their order.
        for (; k + width <= sizeof buf && done < n; ++done, p += width)
            for (size_t b = 0; b < width; ++b) buf[k++] = p[width - 1 - b];
        WriteBytes(buf, k);
    }
}

// Does nothing on a second call or for the WAV stream, which has no trailing data to write.
void Sink::Close() {
    if (!file_) return;
    // An empty output still gets its header (libsndfile's FLAC and MP3
    // writers start the stream only with the first samples).
    const int major = format_.sf & SF_FORMAT_TYPEMASK;
    if (sampleBytes_ == 0 && (major == SF_FORMAT_FLAC || major == SF_FORMAT_MPEG))
        sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
    // Closing writes the final header; its errors count as much as any.
    const std::string pending =
        sf_error(file_) != SF_ERR_NO_ERROR ? SndfileMessage(sf_strerror(file_)) : "";
    errno = 0;
    const int closed = sf_close(file_);
    const int err = errno;
    // Cleared before anything below can throw, so the destructor does not close the handle a
    // second time.
    file_ = nullptr;
    if (stream_ && stream_->failure) throw *stream_->failure;
    // An error already pending on the handle is reported ahead of one from closing, as it came
    // first.
    if (closed != 0 || !pending.empty())
        FailWrite(output_.name(), pending.empty() ? Why(sf_error_number(closed), err) : pending,
                  err);
}

}  // namespace vemo_eq
