# What the executable holds, written beside its documents whenever it is
# installed (cmake --install, and CPack for every package): a CycloneDX SBOM
# and a notice with the licences' texts, made by cmake/write-sbom.cmake from
# the map of the link (ld -Map) and what dpkg says of each file in it.
#
# Takes: the setup-test target; doc_destination (cmake/packages.cmake).
if(MSVC)
  return()  # link.exe's map is another format; that branch is not built here
endif()
set(link_map ${PROJECT_BINARY_DIR}/setup-test.map)
target_link_options(setup-test PRIVATE LINKER:-Map=${link_map})
set_property(TARGET setup-test APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${link_map})
install(CODE "
  set(root \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}\")
  execute_process(COMMAND \"${CMAKE_COMMAND}\" \"-DMAP=${link_map}\"
    \"-DEXECUTABLE=\${root}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:setup-test>\"
    \"-DOUTPUT_DIR=\${root}/${doc_destination}\" -DNAME=${PROJECT_NAME}
    -DVERSION=${PROJECT_VERSION} -DMACHINE=${CMAKE_SYSTEM_PROCESSOR} -DPROJECT_LICENSE=MIT
    -P \"${PROJECT_SOURCE_DIR}/cmake/write-sbom.cmake\" COMMAND_ERROR_IS_FATAL ANY)
  message(STATUS \"Writing: \${root}/${doc_destination}/${PROJECT_NAME}.cdx.json\")
")
