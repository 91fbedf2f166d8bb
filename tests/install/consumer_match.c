/* A user of the installed matching component: levels for a flat +6 dB. */
#include <stdio.h>

#include <vemo_match.h>

int main(void) {
    double target[10] = {6, 6, 6, 6, 6, 6, 6, 6, 6, 6};
    double preamp = 0.0, levels[10], worst = 99.0;
    if (VemoMatchLevels(10, 44100, 0.0, target, &preamp, levels, &worst) != VEMO_MATCH_OK) return 1;
    if (!(worst < VEMO_MATCH_TOLERANCE_DB)) return 1;
    printf("match consumer ok, preamp %.2f\n", preamp);
    return 0;
}
