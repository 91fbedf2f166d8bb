// The equalizer context: the whole state of one stream, one fixed-size block.
#ifndef VEMO_INTERFACE_CONTEXT_H
#define VEMO_INTERFACE_CONTEXT_H

#include "vemo.h"

namespace vemo {

constexpr int MAX_BANDS = 32;    // band slots in every per-band array
constexpr int MAX_CHANNELS = 2;  // channel slots: mono or interleaved stereo
constexpr int DITHER_LEN = 256;  // dither table length, one entry per frame

// Filter memory of one band on one channel; slots are chosen by the
// context's cur/prev/prev2 indexes.
struct BandHistory {
    float x[3];  // last three filter inputs
    float y[3];  // last three filter outputs
};

// Coefficients of one band for y[n] = alpha*(x[n]-x[n-2]) + gamma*y[n-1]
// - beta*y[n-2]; the factor 2 of this filter form is folded into all three.
struct BandCoeffs {
    float beta;
    float alpha;
    float gamma;
    float spare;  // never written, stays 0
};

}  // namespace vemo

// Plain record; created zero-filled, holds no pointers. Levels (presetDb,
// presetPreampDb) are in the library's level scale; gains are the linear
// factors the level maps give.
struct VemoContext {
    // Filter memory [band][channel]; advances per frame.
    vemo::BandHistory history[vemo::MAX_BANDS][vemo::MAX_CHANNELS];
    float bandGain[vemo::MAX_BANDS][vemo::MAX_CHANNELS];  // 0 at level 0
    double presetDb[vemo::MAX_BANDS];                     // preset levels; 15..31 stay 0
    double presetPreampDb;                                // 0 for every preset
    vemo::BandCoeffs coeffs[vemo::MAX_BANDS];             // copied from the selected band set
    float preampGain[vemo::MAX_CHANNELS];                 // just below 4 at level 0
    int sampleRate;                                       // Hz, as created
    int bandCount;                   // bands processed; 10 at 22050 Hz; 0 or less runs none
    int channels;                    // 1 or 2
    int cur;                         // slot of the current frame, advances per frame
    int prev;                        // (cur + 2) % 3
    int prev2;                       // (cur + 1) % 3
    float dither[vemo::DITHER_LEN];  // each -2, -1, 0 or 1
    int ditherPos;                   // dither index of the current frame, advances per frame
};

#endif
