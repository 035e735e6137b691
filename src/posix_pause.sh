# The pause of POSIX builds. POSIX sh has no "pause", so system() runs this
# script, which behaves like the Windows one: it shows the prompt and waits
# for one key. The build embeds it into the program as a C string literal
# (cmake/embed-script.cmake), without its comment lines.
#
# - It trusts nothing from the environment: every variable it reads is set
#   here first, and the tools it runs are the system's own, found through
#   the standard path (command -p), which is also the only PATH the program
#   gives the shell. cmake/pause-tools.cmake lists them, for the documents
#   and the container image, and the build holds the code to that list.
# - stderr goes to /dev/null first: nothing is reported, whatever fails.
# - On a terminal: no canonical mode and no echo, set before the prompt
#   shows, so one key ends the pause without Enter and is never echoed.
#   MIN 255 with TIME 1 makes one read take every byte that arrives within
#   0.1 s of the one before, so an arrow or function key's escape sequence
#   is consumed whole; the first byte has no time-out.
#   The read runs in the background so that Ctrl+C, SIGTERM and SIGHUP
#   interrupt `wait` at once. The trap stops the read with SIGKILL, which
#   a child that has not yet exec'd dd can't catch with the handler it
#   inherited, and a read started after the trap ran is stopped too. The
#   reader's process ID is kept in a variable of the script's own: before
#   any background job, yash expands $! to 0, and `kill 0` would kill the
#   whole process group, the program with it. The reader is dd itself
#   (exec, found in the standard PATH that the program gives the shell):
#   yash and ksh93 run `command -p dd &` in a child of the process that $!
#   names, which SIGKILL to that process would leave reading the terminal.
#   The settings saved by `stty -g` are then restored on every path, by an
#   stty that ignores those signals: the SIGHUP that the terminal's group
#   gets when the program itself is killed must not kill it too.
#   The prompt is written by a subshell: zsh runs a trap inside its signal
#   handler, even in the middle of a built-in's write, and the trap's own
#   built-ins flush the shell's output again, so a Ctrl+C right after the
#   prompt was written would show it twice.
# - Otherwise: exactly one byte is consumed (dd with bs=1 reads no more),
#   and end of input ends the pause at once.
exec 2>/dev/null
saved=
stopped=
reader=
if [ -t 0 ]; then
  saved=$(command -p stty -g)
  trap 'stopped=1; [ -z "$reader" ] || kill -s KILL "$reader"' INT TERM HUP
  command -p stty -icanon -echo min 255 time 1
fi
(command -p printf 'Press any key to continue . . . ')
if [ -n "$saved" ]; then
  exec 3<&0
  exec dd bs=255 count=1 of=/dev/null <&3 &
  reader=$!
  [ -z "$stopped" ] || kill -s KILL "$reader"
  wait "$reader"
  trap '' INT TERM HUP
  command -p stty "$saved"
else
  command -p dd bs=1 count=1 of=/dev/null
fi
echo
