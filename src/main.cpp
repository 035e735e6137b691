// setup-test: writes "Setup Test", lets the command interpreter wait for a
// key, and exits with status 0. Failures are deliberately not checked: a
// failed write stays in cout's state and system()'s result is not used.
#include <cstdlib>
#include <iostream>
#include <tuple>

// Everything that differs between platforms is chosen here, down to the
// entry's signature; the body below is the same for all.
#if defined(_WIN32)
constexpr char pause_command[] = "pause";
// The console start-up passes wide-character vectors to wmain (-municode).
int wmain(int, wchar_t*[], wchar_t*[])
#else
#include <csignal>
// POSIX sh has no "pause": the build embeds posix_pause.sh as this string.
#include "posix_pause.h"
constexpr char pause_command[] = POSIX_PAUSE_COMMAND;
// A reader that has gone away must not kill the program: with SIGPIPE
// ignored, the failed write is recorded in cout's state like any other.
[[maybe_unused]] const auto sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN);
// system() hands the shell the process's environment, and bash as /bin/sh
// takes options (SHELLOPTS, BASHOPTS) and functions (BASH_FUNC_*) from it
// before the script runs. The script needs nothing from it, so the shell
// gets an empty one.
extern "C" char** environ;
char* no_environment[] = {nullptr};
[[maybe_unused]] const auto environment_dropped = environ = no_environment;
int main(int, char*[], char*[])
#endif
{
    std::cout << "Setup Test" << std::endl;
    // Assigned to std::ignore, not cast to void: a fortified glibc marks
    // system() warn_unused_result, and GCC still warns after a cast.
    std::ignore = std::system(pause_command);
    return 0;
}
