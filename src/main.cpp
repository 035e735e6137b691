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
constexpr auto prepare_for_pause = [] {};
// The console start-up hands wmain the wide-character vectors that it
// makes anyway (-municode); plain main would have it convert them to the
// ANSI code page first, for arguments that are never read.
int wmain(int, wchar_t*[], wchar_t*[])
#else
#include <csignal>
#include <unistd.h>
// POSIX sh has no "pause": the build embeds posix_pause.sh as this string.
#include "posix_pause.h"
constexpr char pause_command[] = POSIX_PAUSE_COMMAND;
extern "C" char** environ;
char shell_path[64] = "PATH=";
char* shell_environment[] = {shell_path, nullptr};
constexpr auto prepare_for_pause = [] {
    // Ignored, and inherited as ignored by the shell that system() starts:
    // a reader that has gone away neither kills the program (the failed
    // write stays in cout's state) nor the pause, whose prompt would
    // otherwise end its shell with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    // The shell gets nothing of the caller's environment (bash as /bin/sh
    // takes options and functions from it before the script runs), only the
    // system's standard PATH: with none, the command search is the shell's
    // own, and yash then finds no built-in [ or echo.
    confstr(_CS_PATH, shell_path + 5, sizeof shell_path - 5);
    environ = shell_environment;
    // The shell starts in /: in a working folder that has been removed, or
    // whose name the C locale can't decode, shells complain on standard
    // error (dash: "getcwd() failed", yash: "failed to set $PWD") before
    // the script can silence them.
    std::ignore = chdir("/");
};
int main(int, char*[], char*[])
#endif
{
    prepare_for_pause();
    std::cout << "Setup Test" << std::endl;
    // Assigned to std::ignore, not cast to void: a fortified glibc marks
    // system() warn_unused_result, and GCC still warns after a cast.
    std::ignore = std::system(pause_command);
    return 0;
}
