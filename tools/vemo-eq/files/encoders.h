// The lossy encoders' bitrates and FLAC's compression level: checked for an
// output, and handed to libsndfile.
#ifndef VEMO_EQ_ENCODERS_H
#define VEMO_EQ_ENCODERS_H

#include <sndfile.h>

#include <string>

#include "settings.h"

namespace vemo_eq {

// Encoder settings: kbps for MP3 (constant), Opus (target) and Vorbis (the
// quality of that nominal bitrate), 0: the encoder's default (MP3: LAME's
// constant bitrate for the rate, as sox and FFmpeg write it; Opus 64 kbps a
// channel, 96 for stereo; Vorbis quality 3); the FLAC level, 0 to 8.
struct Encoder {
    int bitrateKbps = 0;
    int flacLevel = 5;
};

// Checks --bitrate and --compression against the output's libsndfile
// format `sf` (called `label` in messages) and gives the encoder settings.
// Throws Failure (ExitCode::Usage) naming what the format takes.
Encoder ChooseEncoder(const std::string& shown, const FileOptions& options, int sf,
                      const std::string& label, int rate, int channels);

// Sets the encoder of an opened output; false when libsndfile refuses.
bool ApplyEncoder(SNDFILE* file, int sf, const Encoder& encoder, int rate, int channels);

}  // namespace vemo_eq

#endif
