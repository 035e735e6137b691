/* The floor for a compiled program: the same line and the same wait, from C. */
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
