# The tools that the POSIX pause (src/posix_pause.sh) runs: the list's one
# home, in the order that the documents name them.
#
#   posix_pause_tools
#     The list. The build holds the script's code to it
#     (cmake/embed-script.cmake, run from cmake/posix-pause.cmake). It hands
#     it to the release with the .deb, for the container image to link each
#     tool to busybox (cmake/packages.cmake), and to the tests
#     (tests/CMakeLists.txt). cmake/docs.cmake writes the documents' lists.
#
# Works at configure time and in script mode (-P).
include_guard(GLOBAL)
set(posix_pause_tools stty dd printf)
