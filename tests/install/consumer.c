/* A user of the installed library: equalizes a few samples and checks the
 * flat-level figure (every sample one step toward zero). */
#include <stdio.h>

#include <vemo.h>

int main(void) {
    VemoContext* eq = VemoInit(10, 44100, 1, -1);
    int16_t pcm[3] = {1000, -1000, 0};
    if (eq == NULL || VemoDo(eq, pcm, (int)sizeof pcm) != (int)sizeof pcm) return 1;
    VemoUninit(eq);
    if (pcm[0] != 999 || pcm[1] != -999 || pcm[2] != 0) return 1;
    printf("consumer ok, vemo %d\n", VEMO_VERSION);
    return 0;
}
