// --curve: a whole target response read from a file, in either of the two
// forms headphone and room corrections come in:
//
//   CSV     one "Hz,dB" line per point (commas, or else spaces or tabs,
//           between the two numbers); a header line before the first point
//           and lines starting with # are passed over, as are blank lines.
//   GraphicEQ  the text headphone-correction databases publish for
//           Equalizer APO: "GraphicEQ: 20 -1.2; 25 0.4; ..." (one line; #
//           comments around it allowed).
//
// The points must make a curve: frequencies above 0 Hz and rising, each
// once, and levels (dB measured at the output) within the level range.
#ifndef VEMO_EQ_CURVE_FILE_H
#define VEMO_EQ_CURVE_FILE_H

#include <string>
#include <vector>

namespace vemo_eq {

struct CurvePoints {
    std::vector<double> hz, db;
};

// Reads the curve file `path`; a file that is no curve stops the run with
// one line naming it and the line at fault (Failure, ExitCode::Usage).
CurvePoints ReadCurveFile(const std::string& path);

// The same for the file's text; `name` is what the messages call it.
CurvePoints ParseCurve(const std::string& text, const std::string& name);

}  // namespace vemo_eq

#endif
