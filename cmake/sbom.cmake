# What the executable holds, written whenever it is installed (cmake
# --install, and CPack for every package): a CycloneDX SBOM and, beside the
# documents, a notice with the licences' texts, made by
# cmake/write-sbom.cmake from the map of the link (-Map, which GNU ld, gold
# and lld write), the shared libraries that the program needs, what dpkg
# says of each file, and the git commit that the source is, where it is one.
# On Linux the SBOM goes to share/setup-test, not with the documents, which
# rpm --excludedocs and dpkg's path-exclude=/usr/share/doc/* leave out,
# where scanners need it most: in small container images.
#
# Takes: the setup-test target; doc_destination and the release_* names
# (cmake/packages.cmake).
# Gives the files after it:
#   compiler_query_flags  the compiler's flags with its target, for asking
#                         it which files it links (-print-file-name)
if(MSVC)
  return()  # link.exe's map is another format; that branch is not built here
endif()
set(link_map ${PROJECT_BINARY_DIR}/setup-test.map)
# What the last install wrote, kept for the next (cmake/write-sbom.cmake):
# release-files takes the SBOM and its Debian source packages from here
# (cmake/release-files.cmake), for the release.
set(sbom_cache ${PROJECT_BINARY_DIR}/sbom)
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
set(sbom_destination .)
if(NOT WIN32)
  set(sbom_destination ${CMAKE_INSTALL_DATADIR}/${PROJECT_NAME})
endif()
find_package(Git QUIET)
target_link_options(setup-test PRIVATE LINKER:-Map=${link_map})
set_property(TARGET setup-test APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${link_map} ${sbom_cache})
# The commit, read at install time: only where the source folder is the top
# of its own git checkout (not a release's source unpacked inside another
# one), whoever owns it.
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  set(git \"${GIT_EXECUTABLE}\" -c \"safe.directory=${PROJECT_SOURCE_DIR}\"
    -C \"${PROJECT_SOURCE_DIR}\")
  set(commit)
  if(EXISTS \"${GIT_EXECUTABLE}\")
    execute_process(COMMAND \${git} rev-parse --show-toplevel HEAD
      OUTPUT_VARIABLE top RESULT_VARIABLE failed ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
    file(REAL_PATH \"${PROJECT_SOURCE_DIR}\" source)
    if(NOT failed AND top MATCHES \"^([^\\n]*)\\n([0-9a-f]+)\$\")
      set(commit \${CMAKE_MATCH_2})
      file(REAL_PATH \"\${CMAKE_MATCH_1}\" top)
      # Only reads: no refreshed index written back, no lock that a copy
      # of the tree made meanwhile could trip on.
      execute_process(COMMAND \${git} --no-optional-locks status --porcelain --untracked-files=no
        OUTPUT_VARIABLE changes RESULT_VARIABLE failed ERROR_QUIET)
      if(NOT top STREQUAL source OR failed)
        set(commit)
      elseif(changes)
        string(APPEND commit \" modified\")
      endif()
    endif()
  endif()
  execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DMAP=${link_map}\"
    \"-DEXECUTABLE=\${root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:setup-test>\"
    \"-DOUTPUT_DIR=\${root}/${doc_destination}\" \"-DSBOM_DIR=\${root}/${sbom_destination}\"
    \"-DSBOM_PATH=${sbom_destination}/${PROJECT_NAME}.cdx.json\" \"-DCOMMIT=\${commit}\"
    -DNAME=${PROJECT_NAME}
    -DVERSION=${release_package} -DMACHINE=${CMAKE_SYSTEM_PROCESSOR} -DPROJECT_LICENSE=MIT
    -DWINDOWS_TEXT=$<BOOL:${WIN32}>
    -DSOURCE_TARBALL=${PROJECT_NAME}-${release_name}.tar.gz \"-DTRIAL=${release_trial}\"
    \"-DCACHE_DIR=${sbom_cache}\"
    \"-DREADELF=${sbom_readelf}\" \"-DCXX=${CMAKE_CXX_COMPILER}\" \"-DCXX_FLAGS=${compiler_query_flags}\"
    -P \"${PROJECT_SOURCE_DIR}/cmake/write-sbom.cmake\" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS \"Writing: \${root}/${sbom_destination}/${PROJECT_NAME}.cdx.json\")
")
