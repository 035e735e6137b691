/* The wait of POSIX builds. POSIX sh has no "pause", so system() gets this
 * script, which behaves like the Windows one: it shows the prompt and waits
 * for one key. Plain C string literals, so a C program can use it too.
 *
 * - stderr goes to /dev/null first: nothing is reported, whatever fails.
 * - On a terminal: no canonical mode and no echo, set before the prompt
 *   shows, so one key ends the wait without Enter and is never echoed.
 *   MIN 255 with TIME 1 makes one read take every byte that arrives within
 *   0.1 s of the one before, so an arrow or function key's escape sequence
 *   is consumed whole; the first byte has no time-out.
 *   The read runs in the background so that Ctrl+C, SIGTERM and SIGHUP
 *   interrupt `wait` at once. The trap stops the read with SIGKILL, which
 *   a child that has not yet exec'd dd can't catch with the handler it
 *   inherited, and a read started after the trap ran is stopped too; the
 *   settings saved by `stty -g` are then restored on every path, by an
 *   stty that ignores those signals: the SIGHUP that the terminal's group
 *   gets when the program itself is killed must not kill it too.
 * - Otherwise: exactly one byte is consumed (dd with bs=1 reads no more),
 *   and end of input ends the wait at once. */
#ifndef SETUP_TEST_POSIX_PAUSE_H
#define SETUP_TEST_POSIX_PAUSE_H

#define POSIX_PAUSE_COMMAND                               \
    "exec 2>/dev/null\n"                                  \
    "if [ -t 0 ]; then\n"                                 \
    "  saved=$(stty -g)\n"                                \
    "  trap 'stopped=1; kill -s KILL $!' INT TERM HUP\n"  \
    "  stty -icanon -echo min 255 time 1\n"               \
    "fi\n"                                                \
    "printf 'Press any key to continue . . . '\n"         \
    "if [ -n \"$saved\" ]; then\n"                        \
    "  exec 3<&0\n"                                       \
    "  dd bs=255 count=1 of=/dev/null <&3 &\n"            \
    "  [ -z \"$stopped\" ] || kill -s KILL $!\n"          \
    "  wait $!\n"                                         \
    "  trap '' INT TERM HUP\n"                            \
    "  stty \"$saved\"\n"                                 \
    "else\n"                                              \
    "  dd bs=1 count=1 of=/dev/null\n"                    \
    "fi\n"                                                \
    "echo\n"

#endif
