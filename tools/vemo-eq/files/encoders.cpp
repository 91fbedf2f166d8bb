#include "encoders.h"

#include <cstring>
#include <vector>

#include "failure.h"

namespace vemo_eq {

namespace {

// MP3 bitrates, kbps: MPEG-1 (32000 Hz and up), MPEG-2 (16000 to 24000 Hz)
// and MPEG-2.5 (below 16000 Hz; LAME takes up to 64 there).
const int MPEG1_KBPS[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const int MPEG2_KBPS[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};

std::vector<int> Mp3Bitrates(int rate) {
    if (rate >= 32000) return {std::begin(MPEG1_KBPS), std::end(MPEG1_KBPS)};
    std::vector<int> kbps;
    for (int k : MPEG2_KBPS)
        if (rate >= 16000 || k <= 64) kbps.push_back(k);
    return kbps;
}

// Opus: libopus's range, 6 to 256 kbps a channel.
constexpr int OPUS_MIN_KBPS = 6, OPUS_MAX_KBPS = 256;

// Vorbis has no fixed bitrate, only a quality (0 to 10); these are the
// nominal bitrates of each quality for one channel of 44.1 kHz audio (half
// libvorbis's stereo figures).
const double VORBIS_KBPS[] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 250};

std::string List(const std::vector<int>& values) {
    std::string text;
    for (size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : i + 1 == values.size() ? " or " : ", ") + std::to_string(values[i]);
    return text;
}

void CheckBitrate(const std::string& shown, int kbps, int rate, int channels, int sf,
                  const std::string& label) {
    const std::string at = label + " at " + std::to_string(rate) + " Hz";
    switch (sf & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_MPEG_LAYER_III: {
            const std::vector<int> allowed = Mp3Bitrates(rate);
            for (int k : allowed)
                if (k == kbps) return;
            Fail(ExitCode::Usage,
                 "--bitrate: " + shown + " is " + at + ", which takes " + List(allowed) + " kbps");
        }
        case SF_FORMAT_OPUS:
            if (kbps >= OPUS_MIN_KBPS * channels && kbps <= OPUS_MAX_KBPS * channels) return;
            Fail(ExitCode::Usage, "--bitrate: " + shown + " is Opus, which takes " +
                                      std::to_string(OPUS_MIN_KBPS * channels) + " to " +
                                      std::to_string(OPUS_MAX_KBPS * channels) + " kbps for " +
                                      std::to_string(channels) + " channel" +
                                      (channels == 1 ? "" : "s"));
        case SF_FORMAT_VORBIS:
            if (kbps >= VORBIS_KBPS[0] * channels && kbps <= VORBIS_KBPS[10] * channels) return;
            Fail(ExitCode::Usage,
                 "--bitrate: " + shown + " is Ogg Vorbis, which takes about " +
                     std::to_string(static_cast<int>(VORBIS_KBPS[0]) * channels) + " to " +
                     std::to_string(static_cast<int>(VORBIS_KBPS[10]) * channels) + " kbps for " +
                     std::to_string(channels) + " channel" + (channels == 1 ? "" : "s"));
        default:
            Fail(ExitCode::Usage, "--bitrate: " + shown + " is " + label +
                                      ", which is not compressed with a bitrate; --bitrate is for "
                                      "mp3, opus and ogg (Vorbis) outputs");
    }
}

// The quality (0 to 1) whose nominal bitrate is `kbps` for `channels`.
double VorbisQuality(int kbps, int channels) {
    const double per = static_cast<double>(kbps) / channels;
    for (int q = 0; q < 10; ++q)
        if (per <= VORBIS_KBPS[q + 1])
            return (q + (per - VORBIS_KBPS[q]) / (VORBIS_KBPS[q + 1] - VORBIS_KBPS[q])) / 10.0;
    return 1.0;
}

bool SetCompression(SNDFILE* file, double level) {
    return sf_command(file, SFC_SET_COMPRESSION_LEVEL, &level, sizeof level) == SF_TRUE;
}

}  // namespace

Encoder ChooseEncoder(const std::string& shown, const FileOptions& options, int sf,
                      const std::string& label, int rate, int channels) {
    Encoder encoder;
    if (options.bitrateKbps > 0) {
        CheckBitrate(shown, options.bitrateKbps, rate, channels, sf, label);
        encoder.bitrateKbps = options.bitrateKbps;
    }
    if (options.compression >= 0) {
        if ((sf & SF_FORMAT_TYPEMASK) != SF_FORMAT_FLAC)
            Fail(ExitCode::Usage, "--compression: " + shown + " is " + label +
                                      "; --compression is for flac outputs (--bitrate for mp3, "
                                      "opus and ogg)");
        encoder.flacLevel = options.compression;
    }
    return encoder;
}

bool ApplyEncoder(SNDFILE* file, int sf, const Encoder& encoder, int rate, int channels) {
    const int kbps = encoder.bitrateKbps;
    switch (sf & SF_FORMAT_SUBMASK) {
        case SF_FORMAT_MPEG_LAYER_III: {
            // Constant bitrate, as sox and FFmpeg write MP3; LAME picks its
            // default for the rate and channels unless asked.
            // (libsndfile 1.2.0 answers false here while no level is set,
            // though LAME takes the mode.)
            int mode = SF_BITRATE_MODE_CONSTANT;
            sf_command(file, SFC_SET_BITRATE_MODE, &mode, sizeof mode);
            if (kbps == 0) return true;
            // libsndfile maps the level c to 320 - 288 c kbps (MPEG-1), 160 -
            // 152 c (MPEG-2), 64 - 56 c (MPEG-2.5), cut to whole kbps.
            const double top = rate >= 32000 ? 320 : rate >= 16000 ? 160 : 64;
            const double span = rate >= 32000 ? 288 : rate >= 16000 ? 152 : 56;
            return SetCompression(file, (top - kbps - 0.5) / span);
        }
        case SF_FORMAT_OPUS: {
            // libsndfile sets (1 - c) 250 + 6 kbps a channel, cut to whole bps.
            const int total = kbps > 0        ? kbps
                              : channels == 1 ? 64
                              : channels == 2 ? 96
                                              : 48 * channels;
            const double perChannel = total * 1000.0 / channels;
            return SetCompression(file, 1.0 - (perChannel + 0.5 - 6000.0) / 250000.0);
        }
        case SF_FORMAT_VORBIS:
            // Quality 3 unless asked, as sox and FFmpeg write Vorbis.
            return SetCompression(file, 1.0 - (kbps > 0 ? VorbisQuality(kbps, channels) : 0.3));
        default:
            // FLAC: libsndfile's level is flac's level / 8 (5 unless asked).
            if ((sf & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC && encoder.flacLevel != 5)
                return SetCompression(file, encoder.flacLevel / 8.0);
            return true;
    }
}

}  // namespace vemo_eq
