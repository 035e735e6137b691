# What the executable holds, written beside its documents whenever it is
# installed (cmake --install, and CPack for every package): a CycloneDX SBOM
# and a notice with the licences' texts, made by cmake/write-sbom.cmake from
# the map of the link (-Map, which GNU ld, gold and lld write), the shared
# libraries that the program needs, and what dpkg says of each file.
#
# Takes: the setup-test target; doc_destination (cmake/packages.cmake).
# Gives the files after it:
#   compiler_query_flags  the compiler's flags with its target, for asking
#                         it which files it links (-print-file-name)
if(MSVC)
  return()  # link.exe's map is another format; that branch is not built here
endif()
set(link_map ${PROJECT_BINARY_DIR}/setup-test.map)
# What finds the shared libraries that an ELF program needs: readelf, and
# the compiler with the build's flags and the target a toolchain file names.
set(sbom_readelf)
if(NOT WIN32)
  set(sbom_readelf ${CMAKE_READELF})
endif()
set(compiler_query_flags "${CMAKE_CXX_FLAGS}")
if(CMAKE_CXX_COMPILER_TARGET)
  string(APPEND compiler_query_flags " --target=${CMAKE_CXX_COMPILER_TARGET}")
endif()
target_link_options(setup-test PRIVATE LINKER:-Map=${link_map})
set_property(TARGET setup-test APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${link_map})
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DMAP=${link_map}\"
    \"-DEXECUTABLE=\${root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:setup-test>\"
    \"-DOUTPUT_DIR=\${root}/${doc_destination}\" -DNAME=${PROJECT_NAME}
    -DVERSION=${PROJECT_VERSION} -DMACHINE=${CMAKE_SYSTEM_PROCESSOR} -DPROJECT_LICENSE=MIT
    \"-DREADELF=${sbom_readelf}\" \"-DCXX=${CMAKE_CXX_COMPILER}\" \"-DCXX_FLAGS=${compiler_query_flags}\"
    -P \"${PROJECT_SOURCE_DIR}/cmake/write-sbom.cmake\" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS \"Writing: \${root}/${doc_destination}/${PROJECT_NAME}.cdx.json\")
")
