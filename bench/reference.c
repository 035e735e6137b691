/* The floor for a compiled program: the same line and the same wait, from C.
 * posix_pause.h is the pause script that the native build generates. */
#include <stdio.h>
#include <stdlib.h>

#include "posix_pause.h"

int main(void)
{
    puts("Setup Test");
    fflush(stdout);
    system(POSIX_PAUSE_COMMAND);
    return 0;
}
