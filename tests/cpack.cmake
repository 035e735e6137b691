# The cpack fixture: the packages that the package tests read, made once a
# run as `package` makes them, into OUTPUT, emptied first so that nothing of
# an earlier run or version is left there.
#   cmake -D CPACK_COMMAND=... -D CONFIG=<build>/CPackConfig.cmake -D OUTPUT=...
#     -P tests/cpack.cmake
# with SOURCE_DATE_EPOCH in the environment.
file(REMOVE_RECURSE "${OUTPUT}")
execute_process(COMMAND "${CPACK_COMMAND}" --config "${CONFIG}" -B "${OUTPUT}"
  COMMAND_ERROR_IS_FATAL ANY)
