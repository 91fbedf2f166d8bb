/* The matching component's header stands alone in C99. */
#include <vemo_match.h>

int header_match_c99(void);
int header_match_c99(void) {
    double target[10] = {0}, preamp, levels[10];
    return VemoMatchLevels(10, 44100, 0.0, target, &preamp, levels, (double*)0) == VEMO_MATCH_OK;
}
