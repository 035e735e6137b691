# The cpack fixture: the packages that the package tests read, made once a
# run as `package` makes them, into OUTPUT, emptied first so that nothing of
# an earlier run or version is left there.
#   cmake -D CPACK_COMMAND=... -D CONFIG=<build>/CPackConfig.cmake -D OUTPUT=...
#     -P tests/cpack.cmake
# with SOURCE_DATE_EPOCH in the environment.
file(REMOVE_RECURSE "${OUTPUT}")
# In a UTF-8 locale, as scripts/release.sh packages (its comment says why).
set(ENV{LC_ALL} C.UTF-8)
execute_process(COMMAND "${CPACK_COMMAND}" --config "${CONFIG}" -B "${OUTPUT}"
  COMMAND_ERROR_IS_FATAL ANY)
