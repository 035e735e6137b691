# What the executable holds, written at build time beside it, in sbom/ of
# the build, and installed with it (cmake --install, and CPack for every
# package): a CycloneDX SBOM and, beside the documents, a notice with the
# licences' texts, made by cmake/write-sbom.cmake from the map of the link
# (-Map, which GNU ld, gold and lld write), the shared libraries that the
# program needs, what dpkg says of each file, and the git commit that the
# source is, where it is one (cmake/source-commit.cmake, which runs at
# every build and changes its file only when the commit or the tree's
# state does). The SBOM is made again when any of them changes, dpkg's
# packages included. Its time is SOURCE_DATE_EPOCH's as configure sees it,
# as the manual page's date is, or none. On Linux the SBOM goes to
# share/setup-test, not with the documents, which rpm --excludedocs and
# dpkg's path-exclude=/usr/share/doc/* leave out, where scanners need it
# most: in small container images.
#
# Takes: the setup-test target; doc_destination and the release_* names
# (cmake/packages.cmake).
# Gives the files after it:
#   sbom_dir              the folder of the SBOM, the notices and
#                         debian-sources (the Debian source packages of the
#                         libraries inside, "name version" a line), which
#                         cmake/release-files.cmake hands the release
#   sbom_file             the SBOM in it
#   compiler_query_flags  the compiler's flags with its target, for asking
#                         it which files it links (-print-file-name)
if(MSVC)
  return()  # link.exe's map is another format; that branch is not built here
endif()
include(cmake/os-release.cmake)
set(link_map ${PROJECT_BINARY_DIR}/setup-test.map)
set(sbom_dir ${PROJECT_BINARY_DIR}/sbom)
set(sbom_file ${sbom_dir}/${PROJECT_NAME}.cdx.json)
set(notices THIRD-PARTY-NOTICES)
if(WIN32)
  set(notices THIRD-PARTY-NOTICES.txt)
endif()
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
target_link_options(setup-test PRIVATE LINKER:-Map=${link_map})
set_property(TARGET setup-test APPEND PROPERTY ADDITIONAL_CLEAN_FILES ${link_map})

find_package(Git QUIET)
add_custom_target(source-commit
  COMMAND ${CMAKE_COMMAND} -D SOURCE_DIR=${PROJECT_SOURCE_DIR} -D OUTPUT=${sbom_dir}/commit
    -D GIT=${GIT_EXECUTABLE} -P ${PROJECT_SOURCE_DIR}/cmake/source-commit.cmake
  BYPRODUCTS ${sbom_dir}/commit COMMENT "Reading the source's git commit" VERBATIM)
# What the SBOM says, in a file that changes only when configure changes
# one of them (file(GENERATE) leaves an unchanged file as it is), as
# bracket arguments, which CMake reads as they stand.
os_release(sbom_os)
set(sbom_date)
if(DEFINED ENV{SOURCE_DATE_EPOCH})
  set(sbom_date $ENV{SOURCE_DATE_EPOCH})
endif()
set(sbom_inputs)
foreach(pair IN ITEMS
    "MAP=${link_map}" "EXECUTABLE=$<TARGET_FILE:setup-test>" "NAME=${PROJECT_NAME}"
    "VERSION=${release_package}" "MACHINE=${CMAKE_SYSTEM_PROCESSOR}" "PROJECT_LICENSE=MIT"
    "SBOM_PATH=${sbom_destination}/${PROJECT_NAME}.cdx.json"
    "SOURCE_TARBALL=${PROJECT_NAME}-${release_name}.tar.gz" "TRIAL=${release_trial}"
    "COMMIT_FILE=${sbom_dir}/commit" "DISTRO=${sbom_os_distro}"
    "SOURCE_DATE_EPOCH=${sbom_date}" "READELF=${sbom_readelf}"
    "CXX=${CMAKE_CXX_COMPILER}" "CXX_FLAGS=${compiler_query_flags}"
    "WINDOWS_TEXT=$<BOOL:${WIN32}>")
  string(FIND "${pair}" "=" at)
  string(SUBSTRING "${pair}" 0 ${at} name)
  math(EXPR at "${at} + 1")
  string(SUBSTRING "${pair}" ${at} -1 value)
  string(APPEND sbom_inputs "set(${name} [==[${value}]==])\n")
endforeach()
file(GENERATE OUTPUT ${sbom_dir}/inputs.cmake CONTENT "${sbom_inputs}")
# dpkg's database, where there is one: a toolchain's package upgraded
# makes the SBOM again.
set(dpkg_status)
if(EXISTS /var/lib/dpkg/status)
  set(dpkg_status /var/lib/dpkg/status)
endif()
add_custom_command(
  OUTPUT ${sbom_file} ${sbom_dir}/${notices} ${sbom_dir}/debian-sources
  COMMAND ${CMAKE_COMMAND} -D INPUTS=${sbom_dir}/inputs.cmake -D OUTPUT_DIR=${sbom_dir}
    -P ${PROJECT_SOURCE_DIR}/cmake/write-sbom.cmake
  DEPENDS setup-test ${sbom_dir}/commit ${sbom_dir}/inputs.cmake ${dpkg_status}
    cmake/write-sbom.cmake cmake/json-text.cmake
  COMMENT "Writing the SBOM and the notices" VERBATIM)
add_custom_target(sbom ALL DEPENDS ${sbom_file})
add_dependencies(sbom source-commit)
install(FILES ${sbom_file} DESTINATION ${sbom_destination})
install(FILES ${sbom_dir}/${notices} DESTINATION ${doc_destination})
