#include "input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "failure.h"
#include "formats.h"
#include "interface/sample_quantize.h"
#include "standard.h"

namespace vemo_eq {

struct Source::ForwardReader {
    // The first bytes stay readable after they went by: headers are parsed,
    // then read again from the start.
    static constexpr size_t KEPT = 1 << 20;
    int fd = -1;
    std::vector<char> head;   // bytes 0 .. head.size() of the stream
    sf_count_t consumed = 0;  // bytes taken from fd
    sf_count_t pos = 0;       // libsndfile's position
    bool failed = false;
    int error = 0;

    // Reads from fd up to `n` bytes at the stream's end into `dst` (or
    // discards them when dst is null); returns the count, 0 at the end.
    sf_count_t Take(char* dst, sf_count_t n) {
        char scratch[65536];
        char* into = dst ? dst : scratch;
        const size_t want = static_cast<size_t>(dst ? n : std::min<sf_count_t>(n, sizeof scratch));
        ssize_t got;
        do {
            got = read(fd, into, want);
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            failed = true;
            error = errno;
            return 0;
        }
        if (head.size() < KEPT && static_cast<sf_count_t>(head.size()) == consumed) {
            const size_t keep = std::min(static_cast<size_t>(got), KEPT - head.size());
            head.insert(head.end(), into, into + keep);
        }
        consumed += got;
        return got;
    }

    static sf_count_t Length(void*) { return sf_count_t{1} << 62; }
    static sf_count_t Tell(void* self) { return static_cast<ForwardReader*>(self)->pos; }
    static sf_count_t Write(const void*, sf_count_t, void*) { return 0; }

    static sf_count_t Seek(sf_count_t offset, int whence, void* self) {
        ForwardReader& r = *static_cast<ForwardReader*>(self);
        sf_count_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? r.pos + offset : -1;
        if (to < 0) return -1;
        // Back only into the kept start; forward by reading on.
        if (to < r.consumed && to > static_cast<sf_count_t>(r.head.size())) return -1;
        while (r.consumed < to)
            if (r.Take(nullptr, to - r.consumed) == 0) break;
        r.pos = std::min(to, r.consumed);
        return r.pos;
    }

    static sf_count_t Read(void* ptr, sf_count_t count, void* self) {
        ForwardReader& r = *static_cast<ForwardReader*>(self);
        char* out = static_cast<char*>(ptr);
        sf_count_t done = 0;
        while (done < count) {
            if (r.pos < static_cast<sf_count_t>(r.head.size()) && r.pos < r.consumed) {
                const sf_count_t n =
                    std::min(count - done, static_cast<sf_count_t>(r.head.size()) - r.pos);
                std::memcpy(out + done, r.head.data() + r.pos, static_cast<size_t>(n));
                done += n;
                r.pos += n;
                continue;
            }
            if (r.pos != r.consumed) break;  // a gap that cannot be read again
            const sf_count_t n = r.Take(out + done, count - done);
            if (n == 0) break;
            done += n;
            r.pos += n;
        }
        return done;
    }
};

namespace {

// The first bytes of a pipe without taking them from it, or "" when the
// descriptor is not a pipe.
std::string PeekPipe(int fd) {
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) return "";
    std::string bytes;
    // tee() waits for the first bytes; a writer that sends fewer than four
    // gets a moment to send the rest.
    ssize_t n = -1;
    for (int attempt = 0; attempt < 100; ++attempt) {
        do {
            n = tee(fd, p[1], 16, 0);
        } while (n < 0 && errno == EINTR);
        if (n <= 0 || n >= 4) break;
        char drain[4];
        if (read(p[0], drain, static_cast<size_t>(n)) != n) break;
        usleep(10000);
    }
    if (n > 0) {
        bytes.resize(static_cast<size_t>(n));
        if (read(p[0], &bytes[0], bytes.size()) != n) bytes.clear();
    }
    close(p[0]);
    close(p[1]);
    return bytes;
}

std::string SfMessage(SNDFILE* file) { return SndfileMessage(sf_strerror(file)); }

// libsndfile shortens the data of a file cut short to what is there and
// says so only in its log: "data : 192000 (should be 20000)" (WAV), "Riff
// size : 192096 (should be 20096)" (RF64), "riff : 192080 (should be
// 20080)" (W64), "Data Size : 192000 (should be 20000)" (AU), "Chunk size
// 192008 > file length 20054" (AIFF), or, once read to the end, that an Ogg
// stream (Vorbis, Opus; also through a pipe) ends without its last page. A
// stream's header ("unknown": 0 or 0xFFFFFFFF) is no lie.
std::string CutShort(SNDFILE* file) {
    char log[8192] = "";
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    const char* line = log;
    while (*line) {
        while (*line == ' ') ++line;
        unsigned long long said = 0, there = 0;
        if ((std::sscanf(line, "data : %llu (should be %llu)", &said, &there) == 2 ||
             std::sscanf(line, "Data Size : %llu (should be %llu)", &said, &there) == 2) &&
            said > there && said != 0xFFFFFFFFull)
            return "its data chunk says " + std::to_string(said) + " bytes, the file holds " +
                   std::to_string(there);
        if ((std::sscanf(line, "riff : %llu (should be %llu)", &said, &there) == 2 ||
             std::sscanf(line, "Riff size : %llu (should be %llu)", &said, &there) == 2) &&
            said > there)
            return "its header says " + std::to_string(said) + " bytes, the file holds " +
                   std::to_string(there);
        if (std::sscanf(line, "*** Chunk size %llu > file length %llu", &said, &there) == 2)
            return "a chunk says " + std::to_string(said) + " bytes, the whole file has " +
                   std::to_string(there);
        if (std::strncmp(line, "Ogg : File ended unexpectedly", 29) == 0)
            return "the Ogg stream ends without its last page";
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return "";
}

// A WAV or AU stream's header gives the size of its data: "data : N" or
// "Data Size : N" in libsndfile's log, N neither 0 nor 0xFFFFFFFF ("unknown").
bool StreamSizeGiven(SNDFILE* file, int format) {
    const int major = format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_WAV && major != SF_FORMAT_WAVEX && major != SF_FORMAT_AU) return false;
    char log[8192] = "";
    sf_command(file, SFC_GET_LOG_INFO, log, sizeof log);
    for (const char* line = log; *line;) {
        while (*line == ' ') ++line;
        unsigned long long size = 0;
        if (std::sscanf(line, "data : %llu", &size) == 1 ||
            std::sscanf(line, "Data Size : %llu", &size) == 1)
            return size != 0 && size != 0xFFFFFFFFull;
        const char* next = std::strchr(line, '\n');
        if (!next) break;
        line = next + 1;
    }
    return false;
}

}  // namespace

std::unique_ptr<Source> Source::Open(const std::string& path) {
    int fd = -1;
    std::string name = path;
    if (path == "-") {
        name = "standard input";
        if (StartedClosed(STDIN_FILENO))
            Fail(ExitCode::Input,
                 "standard input is closed; pipe audio into it or name an INPUT file");
        if (isatty(STDIN_FILENO))
            Fail(ExitCode::Usage,
                 "standard input is a terminal; pipe audio into it or name an INPUT file");
        fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 3);
        if (fd < 0)
            FailSystem(ExitCode::Input, errno, name + ": cannot be read: " + std::strerror(errno));
    } else {
        struct stat st;
        if (stat(path.c_str(), &st) != 0) {
            const int err = errno;
            if (err == ENOENT) FailSystem(ExitCode::Input, ENOENT, path + ": no such file");
            FailSystem(ExitCode::Input, err, path + ": cannot be read: " + std::strerror(err));
        }
        if (S_ISDIR(st.st_mode))
            FailSystem(ExitCode::Input, EISDIR, path + ": is a folder, not an audio file");
        fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            FailSystem(ExitCode::Input, errno, path + ": cannot be read: " + std::strerror(errno));
        if (isatty(fd)) {
            close(fd);
            Fail(ExitCode::Usage,
                 path + " is a terminal; pipe audio into standard input or name an INPUT file");
        }
    }
    return FromFd(fd, name);
}

std::unique_ptr<Source> Source::FromFd(int fd, const std::string& name) {
    std::unique_ptr<Source> source(new Source);
    source->name_ = name;
    struct stat st;
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        FailSystem(ExitCode::Input, err, name + ": cannot be read: " + std::strerror(err));
    }
    source->dev_ = st.st_dev;
    source->ino_ = st.st_ino;
    source->regular_ = S_ISREG(st.st_mode);
    source->OpenSndfile(fd);
    const int subtype = source->info_.format & SF_FORMAT_SUBMASK;
    // Float files, the lossy formats (whose decoders give floats that may
    // go beyond full scale; libsndfile's own 16-bit reads of those wrap
    // around or use another scale) and integers of more than 16 bits (which
    // libsndfile's 16-bit reads cut downward): read as doubles, exactly, and
    // reduced to 16 bits by the one rule.
    source->floats_ = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE ||
                      subtype == SF_FORMAT_MPEG_LAYER_I || subtype == SF_FORMAT_MPEG_LAYER_II ||
                      subtype == SF_FORMAT_MPEG_LAYER_III || subtype == SF_FORMAT_VORBIS ||
                      subtype == SF_FORMAT_OPUS || subtype == SF_FORMAT_PCM_24 ||
                      subtype == SF_FORMAT_PCM_32 || subtype == SF_FORMAT_DWVW_24 ||
                      subtype == SF_FORMAT_ALAC_20 || subtype == SF_FORMAT_ALAC_24 ||
                      subtype == SF_FORMAT_ALAC_32;
    source->fd_ = fd;
    source->OpenDecoder();
    if (source->decoder_) source->floats_ = true;
    if (source->regular_) source->cutShort_ = CutShort(source->file_);
    source->lengthKnown_ =
        source->info_.frames > 0 && source->info_.frames < SF_COUNT_MAX &&
        (source->regular_ || (source->info_.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC ||
         StreamSizeGiven(source->file_, source->info_.format));
    return source;
}

void Source::OpenSndfile(int fd) {
    if (!regular_) {
        const std::string magic = PeekPipe(fd);
        if (magic.rfind("caff", 0) == 0 || magic.rfind("RF64", 0) == 0) {
            close(fd);
            Fail(ExitCode::Input, name_ + ": " + (magic[0] == 'c' ? "CAF" : "RF64") +
                                      " cannot be read from a pipe; give the file's name instead");
        }
        // MPEG audio: an ID3 tag or a frame's sync bits. libsndfile's own
        // pipe reading overruns a buffer on it (AddressSanitizer shows it
        // on every MP3 piped in).
        const bool mpeg = magic.rfind("ID3", 0) == 0 ||
                          (magic.size() >= 2 && static_cast<unsigned char>(magic[0]) == 0xFF &&
                           (static_cast<unsigned char>(magic[1]) & 0xE0) == 0xE0);
        if (magic.rfind("fLaC", 0) == 0 || mpeg) {
            reader_.reset(new ForwardReader);
            reader_->fd = fd;
            SF_VIRTUAL_IO io{ForwardReader::Length, ForwardReader::Seek, ForwardReader::Read,
                             ForwardReader::Write, ForwardReader::Tell};
            file_ = sf_open_virtual(&io, SFM_READ, &info_, reader_.get());
            if (!file_) {
                close(fd);
                Fail(ExitCode::Input, name_ + ": not an audio file libsndfile can read (" +
                                          SfMessage(nullptr) + ")");
            }
            return;
        }
    }
    file_ = sf_open_fd(fd, SFM_READ, &info_, SF_TRUE);
    if (!file_)
        Fail(ExitCode::Input,
             name_ + ": not an audio file libsndfile can read (" + SfMessage(nullptr) + ")");
}

void Source::OpenDecoder() {
    const int major = info_.format & SF_FORMAT_TYPEMASK;
    if (major != SF_FORMAT_FLAC && major != SF_FORMAT_MPEG) return;
    ByteReader read;
    ByteSeeker seek;
    if (regular_) {
        // By position: libsndfile's own offset in the descriptor stays.
        read = [this](void* into, size_t bytes) -> long {
            ssize_t n;
            do {
                n = pread(fd_, into, bytes, offset_);
            } while (n < 0 && errno == EINTR);
            if (n > 0) offset_ += n;
            return static_cast<long>(n);
        };
        seek = [this](long long offset) { return offset_ = offset; };
    } else if (reader_ && reader_->consumed <= static_cast<sf_count_t>(reader_->head.size())) {
        // The pipe's bytes again from the start: the kept start holds all
        // that libsndfile took.
        reader_->pos = 0;
        read = [this](void* into, size_t bytes) -> long {
            const sf_count_t n =
                ForwardReader::Read(into, static_cast<sf_count_t>(bytes), reader_.get());
            if (reader_->failed) {
                errno = reader_->error;
                return -1;
            }
            return static_cast<long>(n);
        };
    } else {
        return;  // libsndfile reads it, and stops at damage
    }
    decoder_ = major == SF_FORMAT_FLAC
                   ? OpenFlacDecoder(name_, info_.channels, read)
                   : OpenMpegDecoder(name_, info_.samplerate, info_.channels, read, seek);
}

Source::~Source() {
    if (file_) sf_close(file_);
    if (reader_) close(reader_->fd);
}

void Source::SetGain(double factor) {
    gain_ = factor;
    if (gain_ != 1.0) floats_ = true;
}

sf_count_t Source::Read(int16_t* pcm, sf_count_t frames) {
    if (!damaged_.empty()) return 0;
    sf_count_t n;
    if (floats_) {
        const size_t count = static_cast<size_t>(frames) * static_cast<size_t>(info_.channels);
        if (scratch_.size() < count) scratch_.resize(count);
        // Read unscaled: 1.0 is full scale.
        n = decoder_ ? static_cast<sf_count_t>(
                           decoder_->Read(scratch_.data(), static_cast<size_t>(frames)))
                     : sf_readf_double(file_, scratch_.data(), frames);
        const size_t got = static_cast<size_t>(n > 0 ? n : 0) * static_cast<size_t>(info_.channels);
        if (gain_ != 1.0)
            for (size_t i = 0; i < got; ++i) scratch_[i] *= gain_;
        // Beyond full scale (not the last half step below it, which rounds
        // to 32767 as well): saturated, with the peak before the gain.
        vemo::Overloads overloads;
        vemo::CountOverloads(scratch_.data(), got, &overloads);
        notNumbers_ += static_cast<int64_t>(overloads.notNumbers);
        if (overloads.beyondFullScale > 0) {
            clip_.samples += static_cast<int64_t>(overloads.beyondFullScale);
            for (size_t i = 0; i < got; ++i)
                clip_.peak = std::max(clip_.peak, std::fabs(scratch_[i]) / gain_);
        }
        vemo::QuantizeSamples(scratch_.data(), pcm, got);
        clip_.total += static_cast<int64_t>(got);
    } else {
        n = sf_readf_short(file_, pcm, frames);
    }
    if (reader_ && reader_->failed)
        FailSystem(ExitCode::Input, reader_->error,
                   name_ + ": read failed: " + std::strerror(reader_->error));
    if (n < frames && sf_error(file_) != SF_ERR_NO_ERROR) {
        const std::string why = SfMessage(file_);
        // The system's errors fail the run; a decoder that gives up (a
        // damaged or cut FLAC or MP3 says "lost sync" or less) ends the
        // input where it stopped, as a file cut short does, once there
        // was audio before.
        if (sf_error(file_) == SF_ERR_SYSTEM)
            Fail(ExitCode::Input, name_ + ": read failed: " + why);
        if (framesRead_ == 0 && n <= 0)
            Fail(ExitCode::Input, name_ + ": no audio could be decoded (" + why + ")");
        damaged_ = why;
    }
    if (n > 0) framesRead_ += n;
    // At the end, what libsndfile found on the way: an Ogg stream without its
    // last page is noticed only there.
    if (n <= 0 && cutShort_.empty()) cutShort_ = decoder_ ? decoder_->cutShort() : CutShort(file_);
    return n < 0 ? 0 : n;
}

}  // namespace vemo_eq
