/* The matching component's header stands alone in C99, with the constants
 * callers use, those kept for earlier callers too. */
#include <vemo_match.h>

typedef char max_iterations_is_a_positive_constant[VEMO_MATCH_MAX_ITERATIONS > 0 ? 1 : -1];
typedef char max_work_bounds_more[VEMO_MATCH_MAX_WORK > VEMO_MATCH_MAX_ITERATIONS ? 1 : -1];

int header_match_c99(void);
int header_match_c99(void) {
    double target[10] = {0}, preamp, levels[10];
    return VemoMatchLevels(10, 44100, 0.0, target, &preamp, levels, (double*)0) == VEMO_MATCH_OK;
}
