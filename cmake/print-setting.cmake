# Prints one variable of a CPack settings file, for scripts/release.sh.
#   cmake -D config=build/CPackConfig.cmake -D name=CPACK_PACKAGE_VERSION -P print-setting.cmake
cmake_minimum_required(VERSION 3.25)
include(${config})
execute_process(COMMAND ${CMAKE_COMMAND} -E echo "${${name}}")
