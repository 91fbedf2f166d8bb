/*
 * A small host of the vemo library: equalizes a generated tone mix in
 * blocks, as an audio application would, and prints a before/after summary.
 * Uses only the public header.
 */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "vemo.h"

#define RATE 44100
#define CHANNELS 2
#define FRAMES (RATE * 2)
#define BLOCK 512

static int16_t gBefore[FRAMES * CHANNELS];
static int16_t gAfter[FRAMES * CHANNELS];

/* Three tones, one in each region the summary reports. */
static const double TONES[3] = {62.0, 1000.0, 8000.0};
static const char* const REGIONS[3] = {"bass 62 Hz", "mid 1 kHz", "treble 8 kHz"};

/* RMS of one tone in the left channel, by correlating with it. */
static double ToneRms(const int16_t* pcm, double hz) {
    const double pi = 3.14159265358979323846;
    double re = 0.0, im = 0.0;
    /* Skip the first half second while the filters settle. */
    for (int f = RATE / 2; f < FRAMES; ++f) {
        const double w = 2.0 * pi * hz * f / RATE;
        re += pcm[f * CHANNELS] * cos(w);
        im += pcm[f * CHANNELS] * sin(w);
    }
    const int n = FRAMES - RATE / 2;
    return sqrt(re * re + im * im) * 2.0 / n / sqrt(2.0);
}

static void Summary(const char* label, const int16_t* pcm) {
    int peak = 0;
    double sum = 0.0;
    for (int i = 0; i < FRAMES * CHANNELS; ++i) {
        const int v = pcm[i] < 0 ? -pcm[i] : pcm[i];
        if (v > peak) peak = v;
        sum += (double)pcm[i] * pcm[i];
    }
    printf("%-7s peak %5d  rms %8.1f ", label, peak, sqrt(sum / (FRAMES * CHANNELS)));
    for (int t = 0; t < 3; ++t) printf(" | %s %7.1f", REGIONS[t], ToneRms(pcm, TONES[t]));
    printf("\n");
}

int main(void) {
    const double pi = 3.14159265358979323846;
    for (int f = 0; f < FRAMES; ++f) {
        double v = 0.0;
        for (int t = 0; t < 3; ++t) v += 6000.0 * sin(2.0 * pi * TONES[t] * f / RATE);
        gBefore[f * CHANNELS] = gBefore[f * CHANNELS + 1] = (int16_t)v;
    }
    memcpy(gAfter, gBefore, sizeof gBefore);

    VemoContext* eq = VemoInit(10, RATE, CHANNELS, -1);
    if (eq == NULL) {
        fprintf(stderr, "vemo_example: VemoInit refused 10 bands at %d Hz\n", RATE);
        return 1;
    }
    /* Bass up, mids flat, treble down, preamplifier a little lower. */
    const double levels[10] = {6.0, 6.0, 3.0, 0.0, 0.0, 0.0, 0.0, -3.0, -9.0, -9.0};
    VemoSetParam(eq, 10, -3.0, levels);
    for (int f = 0; f < FRAMES; f += BLOCK) {
        const int n = FRAMES - f < BLOCK ? FRAMES - f : BLOCK;
        const int bytes = n * CHANNELS * (int)sizeof(int16_t);
        if (VemoDo(eq, gAfter + f * CHANNELS, bytes) != bytes) {
            fprintf(stderr, "vemo_example: VemoDo failed\n");
            VemoUninit(eq);
            return 1;
        }
    }
    VemoUninit(eq);

    printf("vemo %d.%d.%d: 10 bands, %d Hz stereo, preamp -3 dB, bass +6 dB, treble -9 dB\n",
           VEMO_VERSION_MAJOR, VEMO_VERSION_MINOR, VEMO_VERSION_PATCH, RATE);
    Summary("before", gBefore);
    Summary("after", gAfter);
    return 0;
}
