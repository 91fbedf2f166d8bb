// The lossy encoders' bitrates and FLAC's compression level: checked for an
// output, and handed to libsndfile.
#ifndef VEMO_EQ_ENCODERS_H
#define VEMO_EQ_ENCODERS_H

#include <sndfile.h>

#include <string>

#include "formats.h"
#include "settings.h"

namespace vemo_eq {

// Checks --bitrate and --compression against the output's format (set in
// `format`) and fills in its encoder settings. Throws Failure
// (ExitCode::Usage) naming what the format takes.
void ChooseEncoder(const std::string& shown, const FileOptions& options, int rate, int channels,
                   OutputFormat* format);

// Sets the encoder of an opened output; false when libsndfile refuses.
bool ApplyEncoder(SNDFILE* file, const OutputFormat& format, int rate, int channels);

}  // namespace vemo_eq

#endif
