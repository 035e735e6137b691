// setup-test: writes "Setup Test", lets the command interpreter wait for a
// key, and exits with status 0. Failures are deliberately not checked: a
// failed write stays in cout's state and system()'s result is not used.
#include <cstdlib>
#include <iostream>

// Everything that differs between platforms is chosen here.
#if defined(_WIN32)
// The console start-up passes wide-character vectors to wmain (-municode).
#define SETUP_TEST_ENTRY int wmain(int, wchar_t*[], wchar_t*[])
constexpr char pause_command[] = "pause";
#else
#include <csignal>
#include "posix_pause.h"
#define SETUP_TEST_ENTRY int main(int, char*[], char*[])
constexpr char pause_command[] = POSIX_PAUSE_COMMAND;
// A reader that has gone away must not kill the program: with SIGPIPE
// ignored, the failed write is recorded in cout's state like any other.
[[maybe_unused]] const auto sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN);
#endif

SETUP_TEST_ENTRY
{
    std::cout << "Setup Test" << std::endl;
    std::system(pause_command);
    return 0;
}
