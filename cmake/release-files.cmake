# Run by the target release-files, after `package`: writes what the build
# hands a release into OUTPUT (release-files/ of the build folder): the
# SBOM of the packages, as SBOM_NAME, and files.list (cmake/packages.cmake
# says what it holds): configure's packages.list there, then the SBOM, with
# the Debian source package of each library inside, "source=name version"
# each. Both from what the build wrote in SBOM_DIR (cmake/sbom.cmake),
# which nothing outside the build reads.
#   cmake -D OUTPUT=<build>/release-files -D SBOM_DIR=<build>/sbom
#         -D SBOM_NAME=<the release's name of the SBOM> -P release-files.cmake
cmake_minimum_required(VERSION 3.25)
foreach(variable IN ITEMS OUTPUT SBOM_DIR SBOM_NAME)
  if("${${variable}}" STREQUAL "")
    message(FATAL_ERROR "release-files.cmake needs -D ${variable}=...")
  endif()
endforeach()
file(READ "${OUTPUT}/packages.list" list)
file(COPY_FILE "${SBOM_DIR}/setup-test.cdx.json" "${OUTPUT}/${SBOM_NAME}")
file(STRINGS "${SBOM_DIR}/debian-sources" sources)
string(APPEND list "sbom\trelease-files/${SBOM_NAME}")
foreach(source IN LISTS sources)
  string(APPEND list "\tsource=${source}")
endforeach()
file(WRITE "${OUTPUT}/files.list" "${list}\n")
