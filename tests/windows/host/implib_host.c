/* Calls the five functions through the import library, bound when the
 * loader maps vemo.dll, as a C program compiled with vemo.h does. Checks the
 * answers the header promises and that a stereo block comes back equalized. */
#include <stdio.h>
#include <string.h>

#include "vemo.h"

#define FRAMES 512

int main(void) {
    static int16_t pcm[FRAMES * 2];
    static float out[FRAMES * 2];
    static const double LEVELS[10] = {12, 12, 12, 12, 12, 12, 12, 12, 12, 12};
    VemoContext* eq;
    int i, changed = 0, failed = 0;

    if (VemoInit(10, 11025, 2, 0) != NULL || VemoInit(10, 44100, 3, 0) != NULL) {
        fprintf(stderr, "VemoInit accepted a refused format\n");
        failed = 1;
    }
    eq = VemoInit(10, 44100, 2, -1);
    if (eq == NULL) {
        fprintf(stderr, "VemoInit(10, 44100, 2, -1) failed\n");
        return 1;
    }
    if (VemoSetParam(eq, 10, 0.0, LEVELS) != 1) failed = 1;
    for (i = 0; i < FRAMES * 2; ++i) pcm[i] = (int16_t)((i / 2) % 40 < 20 ? 8000 : -8000);
    if (VemoDo_Float(eq, pcm, NULL, (int)sizeof pcm) != 0) failed = 1;
    if (VemoDo_Float(eq, pcm, out, (int)sizeof pcm) != (int)sizeof pcm) failed = 1;
    if (VemoDo(eq, pcm, (int)sizeof pcm) != (int)sizeof pcm) failed = 1;
    for (i = 0; i < FRAMES * 2; ++i)
        if (pcm[i] != (int16_t)((i / 2) % 40 < 20 ? 8000 : -8000)) ++changed;
    if (changed < FRAMES) {
        fprintf(stderr, "+12 dB on every band left %d of %d samples unchanged\n",
                FRAMES * 2 - changed, FRAMES * 2);
        failed = 1;
    }
    VemoUninit(eq);
    VemoUninit(NULL);
    printf("import library host: %s\n", failed ? "FAILED" : "ok");
    return failed;
}
